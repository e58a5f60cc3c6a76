/*
 * Keeps a fixed place in a parent layout while the one widget inside it is swapped whole, so
 * neighbouring rows keep their order.
 */
#include "content_holder.hpp"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace palomir::settings {

QWidget* makeHolder(QVBoxLayout* column) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (column) column->addWidget(widget);
    return widget;
}

QVBoxLayout* replaceContent(QWidget* holder, int spacing) {
    QLayout* layout = holder->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // Deletion waits for the event loop, so a widget inside the old content can trigger
            // its own replacement; hiding covers the wait.
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    layout->addWidget(content);
    return column;
}

}  // namespace palomir::settings
