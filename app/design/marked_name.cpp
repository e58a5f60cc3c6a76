/*
 * Shows a painted name with an optional picture, at a given scale. The size hint and the painting
 * ask the same painter for the size and add the same overhang, so what is drawn matches what the
 * layout was told. Scale and picture affect the size, hence both setters renew the geometry and
 * repaint; a theme change only repaints.
 */
#include "palomir/design/marked_name.hpp"

#include <QEvent>
#include <QPainter>
#include <cmath>

#include "palomir/style/marked_name.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

MarkedName::MarkedName(double scale, QWidget* parent)
    : QWidget(parent), scale_(scale), picture_(style::MarkPicture::shared()) {
    setAccessibleName(style::MarkedNamePainter::name());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    follow();
}

void MarkedName::setScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    updateGeometry();
    update();
}

void MarkedName::setPicture(std::optional<style::MarkPicture> picture) {
    picture_ = std::move(picture);
    updateGeometry();
    update();
}

double MarkedName::leadingOverhang() const {
    if (!picture_) return 0;
    // A picture frame starting at -3.2 needs 4 points of room on the left; one starting at 0 or
    // further right needs none.
    return std::ceil(std::max(0.0, -style::MarkBefore::frame(0, 0, scale_, *picture_).left()));
}

QSize MarkedName::sizeHint() const {
    const QSizeF size = style::MarkedNamePainter::size(scale_, picture_);
    // With a picture the height is at least 30 times the scale, so 45 at scale 1.5.
    return QSize(int(std::ceil(leadingOverhang() + size.width())),
                 int(std::ceil(std::max(size.height(), picture_ ? 30 * scale_ : 0.0))));
}

void MarkedName::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = style::MarkedNamePainter::size(scale_, picture_);
    style::MarkedNamePainter::paint(painter,
                                    QPointF(leadingOverhang(), (height() - size.height()) / 2),
                                    scale_, style::ViewContext::themeOf(this), picture_);
}

bool MarkedName::event(QEvent* event) {
    // A context installed after the widget was made is found when it is first shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) follow();
    return QWidget::event(event);
}

void MarkedName::follow() {
    // Without this, every parent change would leave one more connection behind, the old context's
    // included.
    disconnect(following_);
    if (style::ViewContext* context = style::ViewContext::of(this))
        following_ =
            connect(context, &style::ViewContext::changed, this, qOverload<>(&QWidget::update));
    update();
}

}  // namespace palomir::design
