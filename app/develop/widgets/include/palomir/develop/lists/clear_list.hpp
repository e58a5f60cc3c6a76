#pragma once

// A vertical list that scrolls over the card beneath it: no frame, no
// sideways bar, and neither the area nor its content fills a background, so
// that the card shows through. A scroll area fills the widget it is given;
// that is undone here once, for every drawer and sheet list. GUI thread.

#include <QMargins>
#include <QString>
#include <Qt>

class QScrollArea;
class QVBoxLayout;

namespace palomir::develop {

struct ClearList {
    QScrollArea* area = nullptr;
    // The content's column: rows go here, before or after the list is shown.
    QVBoxLayout* column = nullptr;
};

ClearList makeClearList(const QString& name, Qt::ScrollBarPolicy vertical, QMargins margins,
                        int spacing);

}  // namespace palomir::develop
