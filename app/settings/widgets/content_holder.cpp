#include "content_holder.hpp"

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace palomir::settings {

QVBoxLayout* replaceContent(QWidget* holder, int spacing) {
    QLayout* layout = holder->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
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
