/*
 * Lays out a grid of merge buttons, one for each offered kind, with a note beneath that appears
 * when fewer than two photos are acted on. Clicking a button starts a merge of its kind through
 * the model. Changes in the selection, the current photo or page loading all run follow(), which
 * sets the grid and the note together from one count.
 */
#include "palomir/library/merge_buttons.hpp"

#include <QGridLayout>
#include <QVBoxLayout>

#include "palomir/design/labels.hpp"
#include "palomir/library/merge_kind_tile.hpp"
#include "palomir/library/merge_texts.hpp"
#include "palomir/library/merging.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {

MergeButtons::MergeButtons(LibraryModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("MergeButtons"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(kSpacing));

    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("mergeButtonsGrid"));
    auto* cells = new QGridLayout(grid_);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(int(kGridSpacing));
    cells->setVerticalSpacing(int(kGridSpacing));
    int index = 0;
    for (const palomir::v1::MergeKind kind : Merging::kOfferedKinds) {
        // Created without a parent; adding the button to the grid's layout below makes grid_ its
        // owner.
        auto* button = new MergeKindButton(kind, true, kColumnMinimumWidth);
        button->setDims(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setObjectName(mergeKindTitleKey(kind));
        connect(button, &QAbstractButton::clicked, this, [this, kind] {
            if (model_) model_->merges().beginMerging(std::nullopt, kind);
        });
        // Cells fill row by row. Were kColumns 2, index 2 would land in row 1, column 0.
        cells->addWidget(button, index / kColumns, index % kColumns);
        buttons_.push_back(button);
        ++index;
    }
    for (int c = 0; c < kColumns; ++c) {
        // Equal stretch shares spare width evenly between the columns, while the minimum keeps
        // them from shrinking below kColumnMinimumWidth.
        cells->setColumnStretch(c, 1);
        cells->setColumnMinimumWidth(c, int(kColumnMinimumWidth));
    }
    column->addWidget(grid_);

    needsTwo_ = new design::TextLabel(
        mergeString(QStringLiteral("library.panel.mergeNeedsTwo")), style::Typography::body(),
        [](const style::Theme& theme) { return theme.secondaryInk(); }, true);
    needsTwo_->setObjectName(QStringLiteral("mergeNeedsTwo"));
    needsTwo_->setTextFormat(Qt::PlainText);
    column->addWidget(needsTwo_);
    // The stretch takes up spare height, keeping the grid and note at the top.
    column->addStretch(1);

    const auto again = [this] { follow(); };
    connect(&model.selection(), &LibrarySelection::changed, this, again);
    connect(&model, &LibraryModel::currentChanged, this, again);
    connect(&model.pages(), &PhotoPages::loadingChanged, this, again);
    // Sets the first state without waiting for a signal. It must come after both grid_ and
    // needsTwo_ exist, as follow() uses them unchecked.
    follow();
}

void MergeButtons::follow() {
    // A count of 0 or 1 disables merging, 2 or more enables it, and a missing model counts as
    // disabled.
    enabled_ = model_ && model_->actedOnCount() > 1;
    // Disabling the grid disables the buttons inside it, so they take no clicks. The note sits
    // outside the grid and keeps its normal state.
    grid_->setEnabled(enabled_);
    needsTwo_->setVisible(!enabled_);
    for (MergeKindButton* button : buttons_) button->update();
}

}  // namespace palomir::library
