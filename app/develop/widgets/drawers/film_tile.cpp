/*
 * Draws one film choice as a checkable button: a rounded picture with the name below, where a
 * dimmed grey base shows until the film's own preview develops over it. State comes in through
 * setValues(), which stores it, starts the develop animation when a preview arrives and refreshes
 * the glow; painting reads that state and the animators' current values. One animator uncovers the
 * preview, the other breathes the glow while a preview is awaited. The tile's own painting leaves
 * the glow out: glowChanged() announces it, and glowOpacity() and paintGlow() supply it.
 */
#include "palomir/develop/drawers/film_tile.hpp"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "palomir/client/backend_texts.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

// The accent of the chosen border and the glow: 242, 207, 29.
QColor accent() { return QColor(242, 207, 29); }

double nameLineHeight() { return std::ceil(QFontMetricsF(style::Typography::body()).height()); }

// The wipe's soft edge: one row of a step from opaque to clear, blurred as
// blurImage blurs (radius 8 points), `2 × reach` points wide with the step in
// its middle. Made once per pixel ratio.
constexpr double kEdgeReach = 24;

// The ratio becomes a whole number of hundredths, so 1.25 gives key 125 and nearly equal ratios
// share an entry. A std::map leaves its elements in place when others are added, so the returned
// reference outlives later calls.
const QImage& wipeEdge(double ratio) {
    static std::map<int, QImage> made;
    const int key = int(std::lround(ratio * 100));
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    // Tall enough that the middle row keeps its full opacity, wide enough
    // that both ends are settled.
    const int width = int(std::ceil(2 * kEdgeReach * ratio));
    // The | 1 makes the height odd, so one row lies exactly in the middle: at ratio 1 the width is
    // 48, the height 49, and row 24 has 24 rows on either side.
    const int height = int(std::ceil(2 * kEdgeReach * ratio)) | 1;
    QImage step(width, height, QImage::Format_ARGB32_Premultiplied);
    step.fill(Qt::transparent);
    {
        QPainter painter(&step);
        // The opaque side runs past the left end so the blur keeps it opaque there.
        painter.fillRect(QRect(0, 0, width / 2, height), Qt::black);
    }
    QImage blurred = style::blurImage(std::move(step), FilmTile::kWipeBlur * ratio);
    QImage row = blurred.copy(0, height / 2, width, 1);
    // The far left of the row lost opacity to the clear outside of the
    // image; the mask's opaque side begins there, so hold it opaque.
    const int settled = int(std::floor((kEdgeReach - 3 * FilmTile::kWipeBlur / 2) * ratio));
    auto* line = reinterpret_cast<QRgb*>(row.scanLine(0));
    for (int x = 0; x < std::min(settled, width); ++x) line[x] = qRgba(0, 0, 0, 255);
    return made.emplace(key, std::move(row)).first->second;
}

// The glow's picture for one picture size and ratio, at full opacity.
QImage glowImage(const QSizeF& picture, double ratio) {
    static std::pair<std::pair<QSizeF, double>, QImage> last;
    if (last.first == std::make_pair(picture, ratio) && !last.second.isNull()) return last.second;
    // This clear margin gives the blur room to fade out on each side. paintGlow() shifts the image
    // back by the same 2 × kGlowBlur, so the two must change together.
    const double pad = 2 * FilmTile::kGlowBlur;
    const QSize pixels =
        (QSizeF(picture.width() + 2 * pad, picture.height() + 2 * pad) * ratio).toSize();
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        painter.fillPath(
            style::continuousRoundedRect(QRectF(QPointF(pad, pad), picture), FilmTile::kRadius),
            accent());
    }
    image = style::blurImage(std::move(image), FilmTile::kGlowBlur * ratio);
    image.setDevicePixelRatio(ratio);
    last = {{picture, ratio}, image};
    return image;
}

}  // namespace

FilmTile::FilmTile(v1::EnumerationValue film, style::FrameTicker& ticker,
                   std::function<void()> action, std::function<void(bool)> hover, QWidget* parent)
    : QAbstractButton(parent),
      film_(std::move(film)),
      ticker_(ticker),
      action_(std::move(action)),
      hover_(std::move(hover)) {
    follower_.follow(this, [this] { refreshGlow(); });
    setObjectName(QStringLiteral("FilmTile-") + QString::fromStdString(film_.id()));
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setText(label());
    setToolTip(label().toHtmlEscaped());
    setAccessibleName(label());
    // Each animator has the tile as its QObject parent and a smart pointer as its owner. Members
    // are destroyed before QObject deletes the remaining children, so an animator is deleted once.
    developed_ = std::make_unique<style::Animator>(ticker_, 0.0, this);
    pulse_ = std::make_unique<style::Animator>(ticker_, 0.0, this);
    connect(developed_.get(), &style::Animator::valueChanged, this, [this] { update(); });
    connect(pulse_.get(), &style::Animator::valueChanged, this, &FilmTile::glowChanged);
    connect(pulse_.get(), &style::Animator::finished, this, &FilmTile::pulse);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

FilmTile::~FilmTile() = default;

QString FilmTile::label() const {
    return client::BackendText::resource(QString::fromStdString(film_.label_key())).resolved();
}

namespace {

// The same picture, or both absent.
bool samePicture(const std::optional<QImage>& a, const std::optional<QImage>& b) {
    // cacheKey() identifies the pixel data, so copies of one QImage match without a look at the
    // pixels. The same picture decoded twice counts as different and leads to a repaint.
    return a.has_value() == b.has_value() && (!a || a->cacheKey() == b->cacheKey());
}

}  // namespace

void FilmTile::setValues(Values values) {
    // The drawer hands every tile its values on each change of the model: the
    // same ones change nothing.
    if (samePicture(values.tile, values_.tile) && samePicture(values.base, values_.base) &&
        values.failed == values_.failed && values.waits == values_.waits &&
        values.isChosen == values_.isChosen && values.aspect == values_.aspect) {
        return;
    }
    const bool had = values_.tile.has_value();
    const bool resized = values.aspect != values_.aspect;
    values_ = std::move(values);
    setChecked(values_.isChosen);
    // Only a first preview on a tile that has been shown develops in. One that replaces another is
    // swapped at once, and so is one that returns after being taken away while developed() still
    // stands at 1. The old state is read into had above because values_ is overwritten before this
    // test.
    if (appeared_ && !had && values_.tile && developed() < 1) {
        // The preview arrives: a fade under reduce motion, else the wipe.
        const style::MotionCurve curve = reduceMotion()
                                             ? style::MotionCurve::easeOut(kFadeSeconds)
                                             : style::MotionCurve::easeInOut(kWipeSeconds);
        developed_->animateTo(1.0, curve, false);
    }
    if (resized) updateGeometry();
    refreshGlow();
    update();
}

double FilmTile::developed() const { return developed_->value().toDouble(); }
bool FilmTile::isDeveloping() const { return developed_->isRunning(); }

bool FilmTile::showsGlow() const { return !values_.tile && values_.waits && !values_.failed; }

// Maps the pulse value from 0 to 1 onto the span between low and high: with a span of 0.2 to 0.6,
// a value of 0.5 would give 0.4. A hidden tile gives 0.
double FilmTile::glowOpacity() const {
    if (!showsGlow() || !isVisible()) return 0;
    if (reduceMotion()) return kGlowSteady;
    return kGlowLow + (kGlowHigh - kGlowLow) * pulse_->value().toDouble();
}

// The clamp keeps the shape between 1:2 and 2:1 and rules out a division by zero: at width 100, an
// aspect of 3 counts as 2 and gives a height of 50. heightFor() must clamp alike, or the layout
// would reserve the wrong room.
QRectF FilmTile::pictureRect() const {
    const double aspect = std::clamp(values_.aspect, 0.5, 2.0);
    return QRectF(0, 0, width(), width() / aspect);
}

// Shrinks the name just enough to fit: a natural width of 120 in a tile 90 wide gives 0.75, unless
// kSmallestNameScale is larger. What is still too long then is shortened by shownName().
double FilmTile::nameScale() const {
    const double natural = QFontMetricsF(style::Typography::body()).horizontalAdvance(label());
    if (natural <= width() || natural <= 0) return 1;
    return std::max(kSmallestNameScale, width() / natural);
}

QString FilmTile::shownName() const {
    QFont font = style::Typography::body();
    font.setPointSizeF(font.pointSizeF() * nameScale());
    return QFontMetricsF(font).elidedText(label(), Qt::ElideMiddle, width());
}

double FilmTile::heightFor(double width, double aspect) {
    return std::ceil(width / std::clamp(aspect, 0.5, 2.0)) + kSpacing + nameLineHeight();
}

QSize FilmTile::sizeHint() const {
    return QSize(int(kWidth), int(heightFor(kWidth, values_.aspect)));
}

int FilmTile::heightForWidth(int width) const { return int(heightFor(width, values_.aspect)); }

bool FilmTile::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void FilmTile::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void FilmTile::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void FilmTile::setHovering(bool hovering) {
    // Repeated states stop here, so hover_ hears of changes and not of each event.
    if (hovering_ == hovering) return;
    // A disabled drawer does not answer the pointer; leaving always passes.
    if (hovering && !isEnabled()) return;
    hovering_ = hovering;
    update();
    if (hover_) hover_(hovering);
}

void FilmTile::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // Coming on screen: the picture as it is, without developing in.
    appeared_ = true;
    // A preview that came before the first show, or while the tile was hidden, is whole from the
    // first paint. appeared_ stays set from now on, which lets setValues() animate a preview that
    // arrives later.
    developed_->setValue(values_.tile ? 1.0 : 0.0);
    refreshGlow();
}

void FilmTile::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    refreshGlow();
}

// Brings the pulse in line with the present state. breathing_ remembers whether the loop runs, so
// repeated calls do not restart it, and it is cleared before the reset so that a later finished()
// finds pulse() with nothing to do. glowChanged() goes out even when the loop is untouched,
// because a steady glow may have come or gone.
void FilmTile::refreshGlow() {
    const bool shown = showsGlow() && isVisible();
    if (shown && !reduceMotion() && !breathing_) {
        breathing_ = true;
        pulse_->setValue(0.0);
        pulse_->animateTo(1.0, style::MotionCurve::easeInOut(kPulseSeconds), false);
    } else if ((!shown || reduceMotion()) && breathing_) {
        // Off screen, or steady under reduce motion: no animation.
        breathing_ = false;
        pulse_->setValue(0.0);
    }
    emit glowChanged();
}

void FilmTile::pulse() {
    // Forever, reversing each time, while the glow shows.
    if (!breathing_) return;
    // Picks the opposite end: after a run up to 1 the next goes to 0, then back to 1. Comparing
    // with 0.5 avoids relying on an exact end value.
    const double next = pulse_->value().toDouble() >= 0.5 ? 0.0 : 1.0;
    pulse_->animateTo(next, style::MotionCurve::easeInOut(kPulseSeconds), false);
}

// Scales the picture to cover the frame, keeping its shape, and centres it: 300 × 200 in a 100 ×
// 100 frame takes the larger factor 0.5 and becomes 150 × 100, with 25 hanging over on the left
// and right. The caller has to clip that.
QRectF FilmTile::filled(const QSizeF& picture, const QRectF& frame) {
    if (picture.isEmpty()) return frame;
    const double scale =
        std::max(frame.width() / picture.width(), frame.height() / picture.height());
    const QSizeF size = picture * scale;
    return QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QImage FilmTile::fitted(const QImage& picture, const QSize& pixels, double ratio) {
    QImage made(pixels, QImage::Format_ARGB32_Premultiplied);
    made.fill(Qt::transparent);
    {
        QPainter painter(&made);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QImage plain = picture;
        // Everything here is measured in pixels, so the copy's ratio is set to 1, which leaves the
        // caller's picture as it was. The result gets its real ratio once painting is over.
        plain.setDevicePixelRatio(1);
        painter.drawImage(filled(QSizeF(plain.size()), QRectF(QPointF(), QSizeF(pixels))), plain);
    }
    made.setDevicePixelRatio(ratio);
    return made;
}

QImage FilmTile::greyBase(const QImage& base) {
    static std::pair<qint64, QImage> last{-1, QImage()};
    if (last.first == base.cacheKey() && !last.second.isNull()) return last.second;
    QImage grey = base.convertToFormat(QImage::Format_RGB32);
    const int lowered = int(std::lround(-kBaseBrightness * 255));
    for (int y = 0; y < grey.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = line[x];
            // Luminance with the Rec. 709 weights, then the brightness shift.
            const int luminance =
                (2126 * qRed(p) + 7152 * qGreen(p) + 722 * qBlue(p) + 5000) / 10000;
            // Red 200, green 100 and blue 50 give a luminance of 118; the added 5000 rounds to the
            // nearest whole number. A brightness of -0.2 would make lowered 51 and v 67. The clamp
            // stops dark pixels at 0.
            const int v = std::clamp(luminance - lowered, 0, 255);
            line[x] = qRgb(v, v, v);
        }
    }
    grey.setDevicePixelRatio(base.devicePixelRatio());
    last = {base.cacheKey(), grey};
    return grey;
}

void FilmTile::paintGlow(QPainter& painter, const QRectF& picture, double opacity, double ratio) {
    if (opacity <= 0) return;
    const QImage glow = glowImage(picture.size(), ratio);
    const double pad = 2 * kGlowBlur;
    painter.save();
    // The opacity is multiplied into the painter's own, so a fade already set by the caller still
    // counts. The shift by pad then lays the shape inside the padded image exactly over the
    // picture.
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(picture.topLeft() - QPointF(pad, pad), glow);
    painter.restore();
}

void FilmTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTile(painter, devicePixelRatioF());
}

void FilmTile::paintTile(QPainter& painter, double ratio, bool effects) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF frame = pictureRect();
    painter.save();
    // The clip holds for the picture alone. It is undone before the name is drawn, which lies
    // below the frame and would otherwise be cut away.
    painter.setClipPath(style::continuousRoundedRect(frame, kRadius), Qt::IntersectClip);
    paintPicture(painter, frame, ratio, effects);
    painter.restore();
    paintOutline(painter, frame, theme, ratio);

    // shownName() shortens the text for this same font and scale; if the two differ, the name may
    // no longer fit.
    QFont font = style::Typography::body();
    font.setPointSizeF(font.pointSizeF() * nameScale());
    painter.setFont(font);
    painter.setPen(values_.isChosen || hovering_ ? theme.primaryInk() : theme.ink());
    const QRectF name(0, frame.bottom() + kSpacing, width(), nameLineHeight());
    painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, shownName());
}

void FilmTile::paintPicture(QPainter& painter, const QRectF& frame, double ratio,
                            bool effects) const {
    const style::Theme theme = style::ViewContext::themeOf(this);
    painter.fillRect(frame, theme.wellFill());
    const QSize pixels = (frame.size() * ratio).toSize();
    if (values_.base) {
        painter.save();
        if (effects) {
            painter.setOpacity(kBaseOpacity);
            // One grey, fitted picture for every tile of the same base and size.
            static std::pair<std::pair<qint64, QSize>, QImage> shared{{-1, QSize()}, QImage()};
            // The first tile to paint a new base or size builds the entry and the following ones
            // reuse it. Another base or size replaces it, since just one is kept.
            const std::pair<qint64, QSize> key{values_.base->cacheKey(), pixels};
            if (shared.first != key) shared = {key, fitted(greyBase(*values_.base), pixels, ratio)};
            painter.drawImage(frame.topLeft(), shared.second);
        } else {
            painter.drawImage(filled(values_.base->deviceIndependentSize(), frame), *values_.base);
        }
        painter.restore();
    }
    if (values_.tile) {
        const QImage& image = *values_.tile;
        const double d = developed();
        if (!effects) {
            painter.drawImage(filled(image.deviceIndependentSize(), frame), image);
        } else {
            // The fitted preview is kept per tile and rebuilt when the image or the pixel size
            // changes, so the steps of the wipe do not scale it again.
            const std::pair<qint64, QSize> key{image.cacheKey(), pixels};
            if (fittedFor_ != key) {
                fitted_ = fitted(image, pixels, ratio);
                fittedFor_ = key;
            }
            if (reduceMotion()) {
                painter.save();
                painter.setOpacity(d);
                painter.drawImage(frame.topLeft(), fitted_);
                painter.restore();
            } else if (d > 0) {
                // The mask's soft edge travels from the picture's leading edge:
                // opaque before it, the blurred step across it, clear after.
                const double w = frame.width();
                // In a frame 100 wide with the edge at 50, from is 26 and to is 74: the preview is
                // whole up to 26, passes through the mask from 26 to 74, and leaves the base
                // visible beyond. kWipeOvershoot adds to the distance so that the soft edge can
                // travel past the right side.
                const double edge = (w + kWipeOvershoot) * d;
                const double from = edge - kEdgeReach;
                const double to = edge + kEdgeReach;
                if (from >= w) {
                    painter.drawImage(frame.topLeft(), fitted_);
                } else {
                    if (from > 0) {
                        painter.drawImage(QRectF(frame.left(), frame.top(), from, frame.height()),
                                          fitted_, QRectF(0, 0, from * ratio, pixels.height()));
                    }
                    // The band is the masked strip in whole pixels, cut to the picture. With the
                    // edge at 10, from is -14 and to is 34, so at ratio 1 it covers columns 0 to
                    // 33 and the mask's first 14 columns fall outside it.
                    const int x0 = int(std::floor(std::max(from, 0.0) * ratio));
                    const int x1 = int(std::ceil(std::min(to, w) * ratio));
                    if (x1 > x0) {
                        QImage band = fitted_.copy(QRect(x0, 0, x1 - x0, pixels.height()));
                        {
                            QPainter onBand(&band);
                            // DestinationIn keeps the band's own colours and multiplies them by
                            // the mask's alpha, so the mask's black is not seen.
                            onBand.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                            onBand.drawImage(
                                QRectF(from * ratio - x0, 0, (to - from) * ratio, pixels.height()),
                                wipeEdge(ratio));
                            // Rounding x1 up can leave a sliver that the mask does not reach,
                            // where the preview would show as a thin line. At ratio 1.5 with the
                            // edge at 50.5, the mask ends at 111.75 while x1 is 112.
                            if (to * ratio < x1) {
                                onBand.fillRect(
                                    QRectF(to * ratio - x0, 0, x1 - to * ratio, pixels.height()),
                                    Qt::transparent);
                            }
                        }
                        band.setDevicePixelRatio(ratio);
                        painter.drawImage(QPointF(frame.left() + x0 / ratio, frame.top()), band);
                    }
                }
            }
        }
    }
    if (values_.failed) {
        const QRectF glyph(frame.center() - QPointF(kGlyphPoints / 2, kGlyphPoints / 2),
                           QSizeF(kGlyphPoints, kGlyphPoints));
        style::SymbolCatalog::paint(painter, style::symbol("exclamationmark.triangle"), glyph,
                                    theme.ink());
    }
}

void FilmTile::paintOutline(QPainter& painter, const QRectF& frame, const style::Theme& theme,
                            double ratio) const {
    const QPainterPath shape = style::continuousRoundedRect(frame, kRadius);
    // Being chosen wins over hovering. The border goes into an image of its own, with coordinates
    // starting at 0,0, because paintAccentEdge() takes an image and the point where it belongs.
    if (values_.isChosen) {
        QImage border((frame.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        border.fill(Qt::transparent);
        {
            QPainter onBorder(&border);
            onBorder.setRenderHint(QPainter::Antialiasing);
            onBorder.scale(ratio, ratio);
            style::strokeInside(
                onBorder, style::continuousRoundedRect(QRectF(QPointF(), frame.size()), kRadius),
                accent(), 2);
        }
        border.setDevicePixelRatio(ratio);
        style::paintAccentEdge(painter, border, frame.topLeft(), theme, true);
    } else if (hovering_) {
        style::strokeInside(painter, shape, theme.secondaryInk(), 1);
    }
}

}  // namespace palomir::develop
