#pragma once

// A frameless vertical scroll area over a column of widgets that lets the
// card behind it show through. GUI thread.

#include <Qt>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace palomir::develop {

// The column's widgets go before its closing stretch. Never scrolls sideways.
struct SeeThroughScroll {
    QScrollArea* scroll = nullptr;
    QWidget* content = nullptr;
    QVBoxLayout* column = nullptr;
};
SeeThroughScroll makeSeeThroughScroll(QWidget* parent, Qt::ScrollBarPolicy vertical);

}  // namespace palomir::develop
