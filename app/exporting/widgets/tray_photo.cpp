/*
 * Draws one photo of the tray with its shadow, lift on hover, spinner, failure dot and working
 * rim, and keeps its picture up to date. Changes of place, settings, nearness or screen go through
 * refreshTask, which restarts the coroutine refresh only when the render key or nearness differs.
 * That coroutine may fetch a sharper thumbnail first and later the rendered preview, and painting
 * uses the best picture that fits the current frame. Opacity is the product of the landed and mark
 * animations, so a tile stays invisible until it has landed.
 */
#include "palomir/exporting/tray_photo.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <map>

#include "palomir/client/backend_texts.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/exporting/tray_layout.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/motion_views.hpp"
#include "palomir/style/rim_overlays.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {

namespace {

namespace v1 = palomir::v1;

constexpr double kTrayShadowOpacity = 0.32;
constexpr double kTrayShadowRadius = 12;
constexpr double kTrayShadowDrop = 6;
constexpr double kSpinnerPadding = 6;
constexpr double kDotPadding = 7;
constexpr double kDimmed = 0.4;
constexpr double kFadeSeconds = 0.18;

// Shadow, clip and rim must use the same radius, or the rim and the picture's edge would part.
double cornerRadius(bool framed) { return framed ? 2 : 8; }

bool isDimmed(const ExportMark& mark) {
    return mark.kind == ExportMark::Kind::waiting || mark.kind == ExportMark::Kind::failed;
}

bool reduceMotionOf(const QWidget* widget) {
    const style::ViewContext* context = style::ViewContext::of(widget);
    return context && context->reduceMotion();
}

// The part of `image` that fills a box of `aspect` (width over height), the
// overflow cut evenly on both sides.
QRectF fillingSource(const QImage& image, double aspect) {
    // An image of 400 by 200 for a box of aspect 1 has aspect 2, so it is cut to a width of 200
    // starting at x = 100. The image must not be empty and the aspect must be above 0; drawFilling
    // checks both.
    const double imageAspect = double(image.width()) / image.height();
    if (imageAspect > aspect) {
        const double w = image.height() * aspect;
        return QRectF((image.width() - w) / 2, 0, w, image.height());
    }
    const double h = image.width() / aspect;
    return QRectF(0, (image.height() - h) / 2, image.width(), h);
}

}  // namespace

void TrayPhoto::drawFilling(QPainter& painter, const QRectF& target, const QImage& image,
                            Scaled& cache) const {
    if (image.isNull() || target.isEmpty()) return;
    const QRectF source = fillingSource(image, target.width() / target.height());
    // Scaled once for the tile's size: a scroll repaints the tile many times.
    const double pixels = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QSize size = (target.size() * pixels).toSize();
    // One cache holds one result, valid for this image, pixel size and cut. Pictures drawn in the
    // same paint therefore need caches of their own, or they would evict each other and be
    // rescaled each time.
    if (cache.key != image.cacheKey() || cache.image.size() != size || cache.source != source) {
        cache.key = image.cacheKey();
        cache.source = source;
        cache.image = image.copy(source.toAlignedRect())
                          .scaled(size.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio,
                                  Qt::SmoothTransformation);
        cache.image.setDevicePixelRatio(pixels);
    }
    painter.drawImage(target, cache.image);
}

namespace {}  // namespace

// The starting values of the animators matter: landed 0 hides the tile, mark 1 leaves it undimmed,
// and fadeIn 1 means that no preview is fading.
TrayPhoto::TrayPhoto(ExportModel& model, ExportPhoto photo, ThumbnailSource thumbnail,
                     client::Clock& clock, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      photo_(std::move(photo)),
      thumbnail_(std::move(thumbnail)),
      clock_(clock),
      ticker_(ticker),
      landedOpacity_(ticker, 0.0),
      markOpacity_(ticker, 1.0),
      lift_(ticker, 0.0),
      fadeIn_(ticker, 1.0) {
    setObjectName(QStringLiteral("trayPhoto"));
    setAccessibleName(photo_.name);
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    face_ = new QWidget(this);
    face_->setObjectName(QStringLiteral("face"));
    // The face and the spinner let the mouse through, so that hovering over them still reaches the
    // tile.
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot_ = new design::FailureDot(true, this);
    dot_->setObjectName(QStringLiteral("failureDot"));
    dot_->hide();
    spinner_ = new design::Spinner(ticker, this);
    spinner_->setObjectName(QStringLiteral("renderSpinner"));
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner_->hide();
    rim_ =
        new style::WorkingRimModifier(face_, style::roundedRectShape(cornerRadius(false)), ticker);
    for (style::Animator* animator : {&landedOpacity_, &markOpacity_, &fadeIn_}) {
        connect(animator, &style::Animator::valueChanged, this, [this] {
            updateSpinner();
            update();
        });
    }
    // Unlike the opacities above, the lift moves the picture, so the face, dot and spinner have to
    // be placed again.
    connect(&lift_, &style::Animator::valueChanged, this, [this] {
        placeChildren();
        update();
    });
    connect(&model, &ExportModel::settingsChanged, this, [this] {
        // The rim follows the tile's corners, which follow the frame.
        const bool framed = model_ && model_->frame();
        // The rim is rebuilt only when a frame appears or disappears, since only that changes the
        // radius. The replacement is then given the current working state.
        if (framed != framedRim_) {
            framedRim_ = framed;
            rim_->setWorking(false);
            rim_->deleteLater();
            rim_ = new style::WorkingRimModifier(
                face_, style::roundedRectShape(cornerRadius(framed)), ticker_);
            rim_->setWorking(mark_.kind == ExportMark::Kind::working && landed_);
        }
        refreshTask();
        update();
    });
}

TrayPhoto::~TrayPhoto() = default;

void TrayPhoto::setShape(const FramedShape& shape) {
    if (shape == shape_) return;
    shape_ = shape;
    update();
}

// The widget is larger than its place by kMargin on each side, which leaves room for the shadow
// and the lift. Neighbouring widgets may therefore overlap, while tileRect marks the picture's own
// area.
void TrayPhoto::setPlace(const QRectF& place) {
    place_ = place;
    setGeometry(place.toAlignedRect().adjusted(-kMargin, -kMargin, kMargin, kMargin));
    placeChildren();
    refreshTask();
    update();
}

void TrayPhoto::setFlownImage(const std::optional<QImage>& image) {
    flown_ = image;
    update();
}

// Landing also releases the decorations: dot, rim and spinner are held back until then, even if
// the mark or the rendering came earlier.
void TrayPhoto::setLanded(bool landed) {
    if (landed == landed_) return;
    landed_ = landed;
    // Inside the page's withMotion the tile fades in with the page's spring.
    landedOpacity_.animateTo(landed ? 1.0 : 0.0, std::nullopt, reduceMotionOf(this));
    updateMarkDecorations();
    updateSpinner();
}

void TrayPhoto::setNear(bool near) {
    if (near == near_) return;
    near_ = near;
    refreshTask();
}

void TrayPhoto::setMark(const ExportMark& mark) {
    if (mark == mark_) return;
    mark_ = mark;
    markOpacity_.animateTo(isDimmed(mark_) ? kDimmed : 1.0, style::Motion::gentle(),
                           reduceMotionOf(this));
    updateMarkDecorations();
}

QRectF TrayPhoto::tileRect() const {
    return QRectF(kMargin, kMargin, place_.width(), place_.height());
}

// Only the frame has to match. A preview of another size or watermark still counts and stays
// visible until its successor arrives.
bool TrayPhoto::showsRendered() const {
    return rendered_ && sameFrame(rendered_->key.frame, renderKey().frame);
}

std::optional<TrayRenderKey> TrayPhoto::renderedKey() const {
    if (!rendered_) return std::nullopt;
    return rendered_->key;
}

double TrayPhoto::scale() const { return devicePixelRatioF(); }

TrayRenderKey TrayPhoto::renderKey() const {
    TrayRenderKey key;
    key.longEdge = trayLongEdge(place_.size(), scale());
    if (model_) {
        key.frame = model_->frame();
        // The watermark joins the key only once the model is ready, so becoming ready can change
        // the key and lead to a new render.
        if (model_->isReady()) key.watermark = model_->watermark();
    }
    return key;
}

// Does nothing before the tile has a place, as the long edge is derived from it. Callers may call
// it freely: an equal key keeps the running task, a different one cancels it and starts anew.
void TrayPhoto::refreshTask() {
    if (place_.isEmpty()) return;
    const TaskKey key{renderKey(), near_};
    if (taskKey_ && *taskKey_ == key) return;
    taskKey_ = key;
    task_.cancel();
    task_ = scope_.start(refresh(key.render, key.near));
}

// The key comes by value, so it stays valid across the suspensions and describes the request even
// if the tile has changed since.
client::Task<> TrayPhoto::refresh(TrayRenderKey key, bool near) {
    // Far from the visible part the tile gives up its pictures and their scaled copies to save
    // memory. The flown image is kept and serves as the placeholder.
    if (!near) {
        sharper_.reset();
        rendered_.reset();
        previous_.reset();
        renderedScaled_ = {};
        otherScaled_ = {};
        insideScaled_ = {};
        update();
        co_return;
    }
    const std::optional<v1::PictureFrame> onHand =
        rendered_ ? rendered_->key.frame : std::optional<v1::PictureFrame>();
    // A rendered picture in another frame can no longer be painted, so a thumbnail bridges the
    // time until the new preview is there. One already held is reused.
    if (!sharper_ && !sameFrame(onHand, key.frame) && thumbnail_) {
        // Kept as it comes, even when the refresh was cancelled meanwhile.
        sharper_ = co_await thumbnail_(photo_.id, std::int64_t(key.longEdge));
        update();
    }
    // Every new key cancels the task before it, so during a quick series of changes only a key
    // that lasts for kQuiet gets as far as rendering.
    const client::Status quiet = co_await clock_.sleep(kQuiet);
    if (!quiet.ok()) co_return;
    if ((co_await client::currentStopToken()).stop_requested()) co_return;
    // The model may have gone during the waits above, so it is checked again before use.
    const QPointer<ExportModel> model = model_;
    if (!model) co_return;
    rendering_ = true;
    updateSpinner();
    client::Result<std::optional<ExportPreview>> preview =
        co_await model->preview(photo_.id, key.longEdge);
    const bool cancelled = (co_await client::currentStopToken()).stop_requested();
    // A cancelled, failed or empty preview leaves the picture on hand untouched.
    if (!cancelled && preview.ok() && preview.value()) {
        // What showed until now stays under the new preview while it fades in.
        previous_ = rendered_;
        // The key is stored with the preview, so that painting can tell later whether it still
        // fits the frame.
        rendered_ = Rendered{*preview.value(), key};
        fadeIn_.setValue(0.0);
        fadeIn_.animateTo(1.0, style::MotionCurve::easeInOut(kFadeSeconds), reduceMotionOf(this));
        sharper_.reset();
    }
    rendering_ = false;
    updateSpinner();
    update();
}

void TrayPhoto::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    // The target is negative because y grows downwards: hovering raises the tile.
    lift_.animateTo(hovering ? -kLift : 0.0, style::Motion::quick(), reduceMotionOf(this));
}

// Places the children relative to the lifted tile, so they move with the picture. For a tile
// ending at x = 108 and a spinner 16 wide, the spinner starts at 108 - 6 - 16 = 86.
void TrayPhoto::placeChildren() {
    const QRectF tile = tileRect().translated(0, lift_.value().toDouble());
    face_->setGeometry(tile.toAlignedRect());
    const QSize spinner = spinner_->sizeHint();
    spinner_->setGeometry(int(std::round(tile.right() - kSpinnerPadding - spinner.width())),
                          int(std::round(tile.bottom() - kSpinnerPadding - spinner.height())),
                          spinner.width(), spinner.height());
    const QSize dot = dot_->sizeHint();
    dot_->setGeometry(int(std::round(tile.right() - kDotPadding - dot.width())),
                      int(std::round(tile.top() + kDotPadding)), dot.width(), dot.height());
}

void TrayPhoto::updateMarkDecorations() {
    const bool failed = mark_.kind == ExportMark::Kind::failed && landed_;
    if (failed) {
        dot_->setToolTip(client::localizedText(mark_.error).resolved().toHtmlEscaped());
        // Checked so that a repeated update of a failed mark does not start the fade again.
        if (dot_->isHidden()) {
            style::MotionTransition* fade = style::motionTransition(dot_, ticker_);
            style::withMotion(style::Motion::gentle(), reduceMotionOf(this),
                              [fade] { fade->insert(); });
        }
    } else if (!dot_->isHidden()) {
        style::MotionTransition* fade = style::motionTransition(dot_, ticker_);
        style::withMotion(style::Motion::gentle(), reduceMotionOf(this),
                          [fade] { fade->remove(); });
    }
    rim_->setWorking(mark_.kind == ExportMark::Kind::working && landed_);
}

void TrayPhoto::updateSpinner() {
    const bool shows = rendering_ && landed_;
    spinner_->setVisible(shows);
    if (!shows) return;
    // The spinner is dimmed with the picture.
    const double opacity = markOpacity_.value().toDouble() * landedOpacity_.value().toDouble();
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(spinner_->graphicsEffect());
    if (opacity >= 1) {
        // Passing null makes Qt delete the effect, so at full opacity the spinner is painted
        // without the detour through an offscreen image.
        if (effect) spinner_->setGraphicsEffect(nullptr);
    } else {
        if (!effect) {
            effect = new QGraphicsOpacityEffect(spinner_);
            spinner_->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    }
}

// Looks first at the tile's own shadow, then in the map shared by all tiles, and blurs a new one
// only if both miss. The reference points to a member and is good until the next call with other
// values.
const QImage& TrayPhoto::shadowImage(const QSizeF& tile, double radius) {
    const double pixels = scale();
    if (tile == shadowSize_ && pixels == shadowScale_ && radius == shadowRadius_ &&
        !shadow_.isNull()) {
        return shadow_;
    }
    shadowSize_ = tile;
    shadowScale_ = pixels;
    shadowRadius_ = radius;
    // Tiles of one shape share their shadow: a tray holds few shapes, and a
    // blur is the costliest part of a tile's first paint.
    struct Key {
        double width, height, radius, scale;
        auto operator<=>(const Key&) const = default;
    };
    static std::map<Key, QImage> shared;
    const Key key{tile.width(), tile.height(), radius, pixels};
    if (const auto found = shared.find(key); found != shared.end()) {
        shadow_ = found->second;
        return shadow_;
    }
    const double pad = kMargin;
    // The padding on all sides gives the blur room to fade out. At scale 2 a tile 100 wide needs
    // (100 + 2 * kMargin) * 2 pixels, rounded up.
    QImage image(QSize(int(std::ceil((tile.width() + 2 * pad) * pixels)),
                       int(std::ceil((tile.height() + 2 * pad) * pixels))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(pixels, pixels);
        painter.fillPath(style::continuousRoundedRect(QRectF(QPointF(pad, pad), tile), radius),
                         QColor(0, 0, 0, int(std::round(255 * kTrayShadowOpacity))));
    }
    shadow_ = style::blurImage(std::move(image), kTrayShadowRadius * pixels);
    shadow_.setDevicePixelRatio(pixels);
    // A handful of shapes at a time; the oldest sizes of a resized tray go.
    if (shared.size() >= 64) shared.clear();
    shared.emplace(key, shadow_);
    return shadow_;
}

// Paints the rendered picture if its frame fits. Otherwise it builds the placeholder: the frame's
// colour, or the theme's fill without a frame, with a thumbnail in the photo's part of the tile.
void TrayPhoto::paintPicture(QPainter& painter, const QRectF& tile,
                             const std::optional<Rendered>& rendered, const TrayRenderKey& key) {
    if (rendered && sameFrame(rendered->key.frame, key.frame)) {
        // No display here shows extended range: the standard picture always.
        drawFilling(painter, tile, rendered->preview.picture,
                    &rendered == &rendered_ ? renderedScaled_ : otherScaled_);
        return;
    }
    QColor fill = style::ViewContext::themeOf(this).wellFill();
    if (key.frame) fill = key.frame->tone() == v1::FRAME_TONE_BLACK ? Qt::black : Qt::white;
    painter.fillRect(tile, fill);
    // The sharper thumbnail wins over the flown image; with neither, the plain fill remains.
    const std::optional<QImage>& inside = sharper_ ? sharper_ : flown_;
    if (!inside) return;
    // The shape holds fractions of the tile. With a tile 100 wide at x = 10, a photo from 0.1 with
    // width 0.8 gives a box from 20 to 100.
    const QRectF box(tile.x() + tile.width() * shape_.photo.x(),
                     tile.y() + tile.height() * shape_.photo.y(),
                     tile.width() * shape_.photo.width(), tile.height() * shape_.photo.height());
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    drawFilling(painter, box, *inside, insideScaled_);
    painter.restore();
}

void TrayPhoto::paintTile(QPainter& painter, bool decorated) {
    if (place_.isEmpty()) return;
    const TrayRenderKey key = renderKey();
    const QRectF tile = tileRect().translated(0, lift_.value().toDouble());
    // Without decoration just the picture is painted: no shadow, rounded clip, fade or opacity.
    if (!decorated) {
        paintPicture(painter, tile, rendered_, key);
        return;
    }
    const double opacity = landedOpacity_.value().toDouble() * markOpacity_.value().toDouble();
    if (opacity <= 0) return;
    painter.setOpacity(opacity);
    const double radius = cornerRadius(key.frame.has_value());
    const QImage& shadow = shadowImage(tile.size(), radius);
    // The shadow image carries kMargin of padding, so it starts that far outside the tile, and it
    // is then lowered by the drop.
    painter.drawImage(tile.topLeft() + QPointF(-kMargin, -kMargin + kTrayShadowDrop), shadow);
    painter.save();
    painter.setClipPath(style::continuousRoundedRect(tile, radius), Qt::IntersectClip);
    const double fade = fadeIn_.value().toDouble();
    // The earlier form is painted at the tile's full opacity and the new one on top at the fade's
    // share, so the tile does not turn see-through halfway. setOpacity replaces the painter's
    // value instead of multiplying it, hence the product; restore brings the old value back.
    if (fade < 1) {
        // The form that showed before, with the placeholder's pictures it had.
        paintPicture(painter, tile, previous_, key);
        painter.setOpacity(opacity * std::clamp(fade, 0.0, 1.0));
    }
    paintPicture(painter, tile, rendered_, key);
    painter.restore();
}

void TrayPhoto::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintTile(painter, true);
}

void TrayPhoto::mouseMoveEvent(QMouseEvent* event) {
    // Tested against the tile at rest, not the lifted one. Otherwise a pointer at the lower edge
    // would lose the tile as it rises and make it bounce. The margin around the tile does not
    // count as hovering.
    setHovering(tileRect().contains(event->position()));
    QWidget::mouseMoveEvent(event);
}

// No move event arrives once the pointer has left the widget, so the lift is ended here.
void TrayPhoto::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

bool TrayPhoto::event(QEvent* event) {
    // Another screen can have another pixel ratio, which changes the long edge in the render key.
    // If the key comes out the same, refreshTask does nothing.
    if (event->type() == QEvent::ScreenChangeInternal) {
        refreshTask();
    }
    return QWidget::event(event);
}

}  // namespace palomir::exporting
