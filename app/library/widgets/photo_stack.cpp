/*
 * Draws one pile of photos on the map as a card with its top thumbnail, cards beneath, a count
 * badge, a pointer and a dot, and passes clicks on to callbacks. The selection decides the top
 * photo, and that choice drives both the thumbnail fetch and the photo that is opened. look() and
 * paint() each ask for the thumbnail first, so a new selection or cluster is picked up at the next
 * drawing without a separate call. The fetch runs as a coroutine that stores the image and
 * notifies when it comes. Hovering runs an animator whose value from 0 to 1 feeds the edge colour,
 * the lift and the scale.
 */
#include "palomir/library/photo_stack.hpp"

#include <QHash>
#include <QPainter>
#include <array>
#include <cmath>

#include "palomir/design/marks_and_badges.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {
namespace {

const QString kOpenAction = QStringLiteral("library.lens.open");

// The card under a thumbnail that has not come.
QColor emptyCard() { return QColor(51, 51, 49); }

// Mixes channel by channel, with t held to 0 to 1, so an animation that overshoots cannot leave
// the range between the two colours. From red 0.2 to red 0.6 at t = 0.5 gives 0.4. The alpha of
// both inputs is ignored and the result is opaque.
QColor blend(const QColor& from, const QColor& to, double t) {
    const double f = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * f),
                            float(from.greenF() + (to.greenF() - from.greenF()) * f),
                            float(from.blueF() + (to.blueF() - from.blueF()) * f));
}

// The design system's count badge, drawn once per count, lighting and scale.
const QImage& badgeImage(int count, bool lit, double ratio) {
    // One cache serves all stacks. The function hands out a reference into it, so a caller should
    // use the image before asking for another badge, since an insertion may move or drop entries.
    static QHash<QString, QImage> kept;
    const QString key = QStringLiteral("%1/%2/%3").arg(count).arg(lit).arg(ratio);
    const auto found = kept.constFind(key);
    if (found != kept.constEnd()) return found.value();
    // Scales and counts could pile up without end, so the whole cache is emptied once it holds
    // more than 256 images. This comes before the insertion, so the image about to be returned
    // survives.
    if (kept.size() > 256) kept.clear();
    design::CountBadge badge(count, lit);
    // Rounding up keeps the last partial pixel: a badge 21 points wide at a ratio of 1.5 needs
    // 31.5 pixels and gets 32.
    QImage image(
        QSize(int(std::ceil(badge.width() * ratio)), int(std::ceil(badge.height() * ratio))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    // Only the children flag is passed, without the window background, so the area around the
    // badge stays transparent.
    badge.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return kept.insert(key, image).value();
}

// The part of an image that fills a square when scaled to fill it.
QRectF squareSource(const QImage& image) {
    // The longer side is cut equally at both ends. An image of 300 by 200 gives a square of 200
    // that starts at x = 50, y = 0.
    const double w = image.width();
    const double h = image.height();
    const double side = std::min(w, h);
    return QRectF((w - side) / 2, (h - side) / 2, side, side);
}

}  // namespace

PhotoStack::PhotoStack(LibraryModel& model, const map::MapCluster& group, QWidget& host,
                       style::FrameTicker& ticker, OnClick onClick, OnOpen onOpen)
    : model_(&model),
      group_(group),
      host_(&host),
      onClick_(std::move(onClick)),
      onOpen_(std::move(onOpen)),
      hover_(ticker, 0.0) {
    // Each animation step asks for a redraw. The animator is a member, so the connection cannot
    // outlive the stack.
    QObject::connect(&hover_, &style::Animator::valueChanged, [this] { notifyChanged(); });
}

PhotoStack::~PhotoStack() = default;

void PhotoStack::setCluster(const map::MapCluster& cluster) { group_ = cluster; }

// With several selected photos in the pile, the first in marker order wins.
std::optional<QString> PhotoStack::selectedID() const {
    if (!model_) return std::nullopt;
    for (const map::MapMarker& marker : group_.markers)
        if (model_->selection().isSelectedInLens(marker.id)) return marker.id;
    return std::nullopt;
}

// A selected photo comes to the top so that the pile shows it; otherwise the first marker does. An
// empty group gives an empty string, which requestThumbnail() takes as nothing to fetch.
QString PhotoStack::top() const {
    if (const std::optional<QString> selected = selectedID()) return *selected;
    return group_.markers.empty() ? QString() : group_.markers.front().id;
}

double PhotoStack::hoverProgress() const { return hover_.value().toDouble(); }

QColor PhotoStack::litEdge() { return style::Theme::accent(); }
QColor PhotoStack::restEdge() { return style::Theme::lightNeutral(); }

// Selection gives the full lit colour at once, whatever the hover state. An unselected pile fades
// with the animation and is halfway between the two colours at a progress of 0.5.
QColor PhotoStack::edgeColor() const {
    if (isSelected()) return litEdge();
    return blend(restEdge(), litEdge(), hoverProgress());
}

bool PhotoStack::reduceMotion() const {
    const style::ViewContext* context = host_ ? style::ViewContext::of(host_) : nullptr;
    return context && context->reduceMotion();
}

// Repeated calls with the same state are dropped, so they do not restart the animation. The flag
// changes at once while the progress follows later, which is why a redraw is asked for here as
// well as on each animator step.
void PhotoStack::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    hover_.animateTo(hovering ? 1.0 : 0.0, style::Motion::quick(), reduceMotion());
    notifyChanged();
}

void PhotoStack::click(Qt::KeyboardModifiers modifiers) {
    if (onClick_) onClick_(group_, modifiers);
}

void PhotoStack::doubleClick(Qt::KeyboardModifiers) {
    if (onOpen_) onOpen_(top(), group_);
}

QString PhotoStack::toolTip() const {
    return viewString(QStringLiteral("library.lens.photos %lld"),
                      {std::int64_t(group_.markers.size())});
}

QString PhotoStack::accessibleName() const {
    return viewString(QStringLiteral("library.lens.pile %lld"),
                      {std::int64_t(group_.markers.size())});
}

std::vector<map::MapMarkerView::Action> PhotoStack::actions() const {
    return {Action{kOpenAction, viewString(kOpenAction)}};
}

void PhotoStack::act(const QString& name) {
    if (name == kOpenAction && onOpen_) onOpen_(top(), group_);
}

// --- Geometry ---------------------------------------------------------------
// The column of card, pointer, space and dot (54 + 6 + 3 + 5 = 68 points)
// stands on the frame's bottom edge, centred.

QRectF PhotoStack::cardRect() {
    const double top = kFrame.height() - (kCard + kPointerHeight + kDotSpace + kDot);
    return QRectF((kFrame.width() - kCard) / 2, top, kCard, kCard);
}

// Each lower card sits 4 points further up and to the right: card 0 is shifted by 4, card 1 by 8.
QRectF PhotoStack::underCardRect(int i) {
    const double shift = 4.0 * (i + 1);
    return cardRect().translated(shift, -shift);
}

QRectF PhotoStack::pointerRect() {
    // For a QRectF, bottom() is top plus height, so the pointer starts exactly on the card's lower
    // edge with no gap.
    const QRectF card = cardRect();
    return QRectF(card.center().x() - kPointerWidth / 2, card.bottom(), kPointerWidth,
                  kPointerHeight);
}

QRectF PhotoStack::dotRect() {
    return QRectF(kFrame.width() / 2 - kDot / 2, kFrame.height() - kDot, kDot, kDot);
}

QPainterPath PhotoStack::triangle(const QRectF& rect) {
    QPainterPath path;
    path.moveTo(rect.left(), rect.top());
    path.lineTo(rect.right(), rect.top());
    path.lineTo(rect.center().x(), rect.bottom());
    path.closeSubpath();
    return path;
}

// --- Thumbnail --------------------------------------------------------------

void PhotoStack::requestThumbnail() {
    const double ratio = host_ ? host_->devicePixelRatioF() : 1.0;
    // The size is in device pixels and cut to a whole number: a 54-point card asks for 108 at a
    // ratio of 2 and for 67 at 1.25. Moving to a screen with another ratio therefore leads to a
    // new request.
    const auto size = std::int64_t(kCard * ratio);
    const QString id = top();
    // Drawing calls this often, so a request equal to the last one, running or finished, must end
    // here. Without the check each repaint would cancel and restart its own fetch.
    if (id.isEmpty() || (id == requested_ && size == requestedSize_)) return;
    // The old thumbnail stays on the card until the new one comes.
    if (loading_) loading_->cancel();
    requested_ = id;
    requestedSize_ = size;
    loading_ = scope_.start(loadThumbnail(id, size));
}

client::Task<> PhotoStack::loadThumbnail(QString id, std::int64_t size) {
    // The model may be destroyed while the coroutine waits, so it is held by a guarded pointer.
    // The id is a parameter by value and stays valid across the wait.
    const QPointer<LibraryModel> model = model_;
    if (!model) co_return;
    std::optional<Thumbnail> thumbnail = co_await model->thumbnails().thumbnail(id, size);
    // A fetch for a photo that is no longer on top is dropped.
    if (id != requested_) co_return;
    // A fetch that brings nothing clears the image, and paint() then fills the card with the plain
    // colour.
    image_ = thumbnail ? thumbnail->image : QImage();
    notifyChanged();
}

// --- Painting ---------------------------------------------------------------

std::optional<std::size_t> PhotoStack::look() {
    requestThumbnail();
    const style::Theme theme = host_ ? style::ViewContext::themeOf(host_) : style::Theme();
    // Condenses what the drawing depends on into one number: the image, the pile size, the
    // selection, the hover state and the ink. A new input to paint() belongs here too, or a change
    // in it would leave this value the same. Progress is rounded to thousandths, so 0.1234 counts
    // as 123.
    return qHashMulti(0, image_.cacheKey(), qsizetype(group_.markers.size()), isSelected(),
                      hovering_, qRound64(hoverProgress() * 1000), theme.backdropInk().rgba());
}

void PhotoStack::paint(QPainter& painter, QSizeF) {
    requestThumbnail();
    const style::Theme theme = host_ ? style::ViewContext::themeOf(host_) : style::Theme();
    const int n = int(group_.markers.size());
    const bool isLit = lit();
    const QColor edge = edgeColor();
    const double v = hoverProgress();
    const QRectF card = cardRect();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // The pile with its badge grows about its bottom centre and lifts.
    painter.save();
    // Moving the bottom centre to the origin, scaling and moving back keeps that point fixed while
    // the pile grows around it. At v = 0 the transform changes nothing; at v = 1 it gives the full
    // kHoverScale and kHoverLift.
    const QPointF bottom(card.center().x(), card.bottom());
    painter.translate(bottom + QPointF(0, -kHoverLift * v));
    const double scale = 1 + (kHoverScale - 1) * v;
    painter.scale(scale, scale);
    painter.translate(-bottom);

    // A single photo has no card beneath it, two photos have one, and larger piles stop at
    // kMostUnderCards. That constant must not exceed 2, the number of shades indexed below. An
    // empty group gives -1 and the loop does not run.
    const int under = std::min(n - 1, kMostUnderCards);
    const std::array<QColor, 2> shades = style::Theme::neutralShades();
    // Runs from the furthest card to the nearest, so that each nearer one covers the one behind
    // it.
    for (int i = under - 1; i >= 0; --i) {
        const QPainterPath shape = style::continuousRoundedRect(underCardRect(i), kCornerRadius);
        painter.fillPath(shape, shades[std::size_t(i)]);
        style::strokeInside(painter, shape, edge, isLit ? 2 : 1.5);
    }
    const QPainterPath shape = style::continuousRoundedRect(card, kCornerRadius);
    style::paintShadow(painter, shape, QColor(0, 0, 0, int(std::round(0.45 * 255))), 7,
                       QPointF(0, 4));
    if (image_.isNull()) {
        painter.fillPath(shape, emptyCard());
    } else {
        painter.save();
        // Intersecting keeps a clip already set on the painter; replacing it would let the
        // thumbnail draw outside that area. The restore below removes the card's clip before the
        // edge and badge are drawn.
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.drawImage(card, image_, squareSource(image_));
        painter.restore();
    }
    style::strokeInside(painter, shape, edge, 2);
    if (n >= 2) {
        // The cached image is measured in device pixels, so dividing by the ratio gives points: 64
        // pixels at a ratio of 2 are 32 points. The badge then reaches 10 points past the card's
        // right edge and starts 11 above its top.
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QImage& badge = badgeImage(n, isLit, ratio);
        const QSizeF size(badge.width() / ratio, badge.height() / ratio);
        painter.drawImage(QPointF(card.right() + 10 - size.width(), card.top() - 11), badge);
    }
    painter.restore();

    // The pile's transform has been undone by now, so the pointer and dot stay on their place on
    // the map while the pile lifts.
    painter.fillPath(triangle(pointerRect()), edge);
    QPainterPath dot;
    dot.addEllipse(dotRect());
    painter.fillPath(dot, theme.backdropInk());
    style::strokeInside(painter, dot, QColor(0, 0, 0, int(std::round(0.6 * 255))), 1.5);
    painter.restore();
}

}  // namespace palomir::library
