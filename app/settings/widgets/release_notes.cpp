#include "palomir/settings/release_notes.hpp"

#include <QScrollBar>
#include <algorithm>

#include "palomir/style/typography.hpp"

namespace palomir::settings {

ReleaseNotes::ReleaseNotes(const QString& notes, double height, int width, design::InkRole ink,
                           QWidget* parent)
    : QScrollArea(parent), notes_(notes), height_(height) {
    setObjectName(QStringLiteral("releaseNotes"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    label_ = new design::TextLabel(notes, style::Typography::body(), std::move(ink), true);
    label_->setObjectName(QStringLiteral("notesText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setAutoFillBackground(false);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The whole text's height at the full width; when it does not fit, the
    // text makes room for the scroll bar and scrolls.
    const int whole = label_->heightForWidth(width);
    const int limit = int(height);
    if (whole <= limit) {
        label_->setFixedWidth(width);
        setFixedSize(width, whole);
    } else {
        const int inner = width - verticalScrollBar()->sizeHint().width();
        label_->setFixedWidth(inner);
        label_->setMinimumHeight(label_->heightForWidth(inner));
        setFixedSize(width, limit);
    }
    setWidget(label_);
    // The scroll area paints its content's background; the notes stand on
    // the card or the tab instead.
    label_->setAutoFillBackground(false);
}

}  // namespace palomir::settings
