/*
 * Paints card, glass and grain backgrounds as widgets that let the mouse through. SurfaceWidget
 * supplies the outline and the theme and repaints when the view context changes; each subclass
 * hands these to a painting routine.
 */
#include "palomir/style/surfaces.hpp"

#include <QEvent>
#include <QPainter>

#include "palomir/style/glass_painter.hpp"

namespace palomir::style {

SurfaceWidget::SurfaceWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    follow();
}

void SurfaceWidget::setCornerRadius(double radius) {
    if (radius == radius_) return;
    radius_ = radius;
    update();
}

void SurfaceWidget::setShadowMargins(const QMargins& margins) {
    if (margins == margins_) return;
    margins_ = margins;
    update();
}

QPainterPath SurfaceWidget::shape() const {
    // The margins leave room inside the widget around the shape. A negative radius asks for a
    // capsule, while 0 still goes to the rounded rectangle.
    const QRectF r = QRectF(rect().marginsRemoved(margins_));
    return radius_ < 0 ? capsule(r) : continuousRoundedRect(r, radius_);
}

Theme SurfaceWidget::theme() const { return ViewContext::themeOf(this); }

bool SurfaceWidget::reduceTransparency() const {
    const ViewContext* context = ViewContext::of(this);
    return context && context->reduceTransparency();
}

bool SurfaceWidget::event(QEvent* event) {
    // A context installed after the widget was made is found when it is first shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) follow();
    return QWidget::event(event);
}

void SurfaceWidget::follow() {
    // Drops the link to the former context first, so that a reparented surface hears only its
    // present one; with none, it simply stops following.
    disconnect(following_);
    if (ViewContext* context = ViewContext::of(this))
        following_ = connect(context, &ViewContext::changed, this, qOverload<>(&QWidget::update));
    update();
}

void CardSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    GlassPainter::paintCard(painter, shape(), theme(), reduceTransparency());
}

void OverPhotoGlassSurface::setRim(bool rim) {
    if (rim == rim_) return;
    rim_ = rim;
    update();
}

void OverPhotoGlassSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    GlassPainter::paintOverPhoto(painter, shape(), theme(), reduceTransparency(), rim_);
}

void GrainOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGrain(painter, shape(), theme());
}

}  // namespace palomir::style
