/*
 * Lays child widgets over one another by giving each the parent's full rectangle, redone when the
 * parent resizes or a child is added or polished; children that are windows keep their own
 * geometry.
 */
#include "palomir/design/layer_stack.hpp"

#include <QChildEvent>
#include <QResizeEvent>

namespace palomir::design {

LayerStack::LayerStack(QWidget* parent) : QWidget(parent) {}

bool LayerStack::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) layOut();
    return QWidget::event(event);
}

void LayerStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void LayerStack::layOut() {
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            widget->setGeometry(rect());
}

}  // namespace palomir::design
