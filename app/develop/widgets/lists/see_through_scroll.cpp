/*
 * Builds a frameless scroll area that lets its surroundings show through, around a column without
 * margins that ends in a stretch.
 */
#include "palomir/develop/lists/see_through_scroll.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

namespace palomir::develop {

SeeThroughScroll makeSeeThroughScroll(QWidget* parent, Qt::ScrollBarPolicy vertical) {
    SeeThroughScroll made;
    made.scroll = new QScrollArea(parent);
    made.scroll->setFrameShape(QFrame::NoFrame);
    made.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    made.scroll->setVerticalScrollBarPolicy(vertical);
    made.scroll->setWidgetResizable(true);
    made.scroll->setAutoFillBackground(false);
    made.scroll->viewport()->setAutoFillBackground(false);
    made.content = new QWidget;
    made.column = new QVBoxLayout(made.content);
    made.column->setContentsMargins(0, 0, 0, 0);
    made.column->setSpacing(0);
    // The stretch takes the spare height and keeps rows at the top. Rows have to be inserted by
    // index before it: one appended with addWidget() would land below the stretch.
    made.column->addStretch(1);
    made.scroll->setWidget(made.content);
    // The scroll area fills what it holds; the card shows through instead.
    made.content->setAutoFillBackground(false);
    return made;
}

}  // namespace palomir::develop
