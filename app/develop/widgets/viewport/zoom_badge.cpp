/*
 * Draws a short text in a glass capsule that fades in and out over the photo and ignores the
 * mouse. Text changes resize the widget around the capsule, and visibility changes drive a
 * transition created once in the constructor. Painting insets the widget's rectangle by the same
 * margin that the size hint adds, so those two must change together.
 */
#include "palomir/develop/viewport/zoom_badge.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/motion_views.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

constexpr double kHeight = 24;
constexpr double kPadding = 10;
// Room around the capsule for the glass's shadow (radius 14, 6 down).
constexpr int kBadgeShade = 20;

const style::MotionCurve& hiding() {
    static const style::MotionCurve curve = style::MotionCurve::spring(0.4, 1);
    return curve;
}

}  // namespace

ZoomBadge::ZoomBadge(style::FrameTicker& ticker, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    transition_ = style::motionTransition(this, ticker);
    hide();
}

// The width depends on the text, so a new text needs a new size as well as a repaint.
void ZoomBadge::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    resize(sizeHint());
    update();
}

void ZoomBadge::setShows(bool shows) {
    // Repeating the current state must not start the motion again.
    if (shows == shows_) return;
    shows_ = shows;
    // Fixed springs: reduce motion does not drop them.
    if (shows) {
        style::withMotion(style::Motion::quick(), false, [this] { transition_->insert(); });
    } else {
        style::withMotion(hiding(), false, [this] { transition_->remove(); });
    }
}

double ZoomBadge::opacity() const { return transition_->opacity(); }

QSize ZoomBadge::sizeHint() const {
    // A text 31.2 wide gives 51.2 with padding, rounded up to 52 so that it isn't cut, then 92
    // with the margins. The height is 24 + 40 = 64.
    const QFontMetricsF metrics(style::Typography::numeric());
    const double width = std::ceil(metrics.horizontalAdvance(text_) + 2 * kPadding);
    return QSize(static_cast<int>(width) + 2 * kBadgeShade,
                 static_cast<int>(kHeight) + 2 * kBadgeShade);
}

void ZoomBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const auto* context = style::ViewContext::of(this);
    const QRectF shape =
        QRectF(rect()).adjusted(kBadgeShade, kBadgeShade, -kBadgeShade, -kBadgeShade);
    // A widget may have no view context; the glass is then painted without reduced transparency.
    style::GlassPainter::paintOverPhoto(painter, style::capsule(shape), theme,
                                        context && context->reduceTransparency(), false);
    painter.setFont(style::Typography::numeric());
    painter.setPen(theme.primaryInk());
    painter.drawText(shape, Qt::AlignCenter, text_);
}

}  // namespace palomir::develop
