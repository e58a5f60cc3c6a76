/*
 * Builds a frameless scroll area that paints no background, around an empty column, and hands back
 * both.
 */
#include "palomir/develop/lists/clear_list.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

namespace palomir::develop {

ClearList makeClearList(const QString& name, Qt::ScrollBarPolicy vertical, QMargins margins,
                        int spacing) {
    // The area has no parent yet, so it belongs to the caller until it is put in a layout or under
    // a widget.
    auto* area = new QScrollArea;
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(vertical);
    area->setWidgetResizable(true);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    area->setWidget(content);
    // QScrollArea::setWidget() turns the content's background filling on, so this has to come
    // after it.
    content->setAutoFillBackground(false);
    return {area, column};
}

}  // namespace palomir::develop
