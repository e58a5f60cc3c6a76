/*
 * Builds the inspector column: a header card with the command buttons, histogram and capture
 * facts, and below it either the list of adjustment groups or the two cards of the mask or heal
 * tool. The constructor lays out the lasting frame, ties the model's signals to the rebuild and
 * refresh methods, then runs the main ones once by hand to fill it. rebuildGroups makes the cards
 * and records them in groupViews_, which reorder, refreshOpenGroups and the lookups then share.
 * refreshTool swaps the cards below the header and has rebuildCapture remake the capture area when
 * its shape must change.
 */
#include "palomir/develop/inspector/inspector.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/client/strings.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/card_section.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "palomir/develop/inspector/adjustment_reorder.hpp"
#include "palomir/develop/inspector/inspector_capture.hpp"
#include "palomir/develop/inspector/inspector_panels.hpp"
#include "palomir/develop/masks/mask_inspector.hpp"
#include "palomir/develop/masks/mask_list.hpp"
#include "palomir/develop/parts/view_transitions.hpp"
#include "palomir/develop/retouch/spot_inspector.hpp"
#include "palomir/develop/retouch/spot_list.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/motion_views.hpp"
#include "palomir/style/rim_overlays.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace {

using Dragged = DevelopArrangement::Dragged;

constexpr int kStackSpacing = 10;
constexpr int kHeaderHeight = 40;
constexpr double kHeaderButton = 28;
constexpr int kListPadding = 8;
constexpr int kGroupSpacing = 6;
constexpr int kBlockSpacing = 10;
// The same 14 as the left margin of the header row, so the title and the histogram start at one
// edge.
constexpr int kCapturePadding = 14;

// These two tools bring a pair of cards of their own, so the header gives up height to them by
// showing the short form of the capture area.
bool isToolCompact(Tool tool) { return tool == Tool::mask || tool == Tool::heal; }

// The card's content on a plain, see-through ground.
QWidget* plainContent(QWidget* parent = nullptr) {
    auto* widget = new QWidget(parent);
    widget->setAutoFillBackground(false);
    return widget;
}

}  // namespace

// The order of the steps matters: the cards and groups_ must exist before the signals are tied to
// methods that use them, and the first fill comes last.
Inspector::Inspector(DevelopModel& model, client::Clock& clock, QWidget* parent)
    : QWidget(parent), model_(&model), ticker_(clock) {
    setFixedWidth(kWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kStackSpacing);

    auto* header = plainContent();
    headerColumn_ = new QVBoxLayout(header);
    headerColumn_->setContentsMargins(0, 0, 0, 0);
    headerColumn_->setSpacing(0);
    headerColumn_->addWidget(makeHeaderRow());
    headerCard_ = design::Card::standard(header, false, this);
    // The header keeps the height its content asks for. The list card, or the second card of a
    // tool, has stretch 1 and takes what is left.
    headerCard_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column_->addWidget(headerCard_);

    // The adjustment list: the group cards in a scroll view without bars.
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the viewport's width, so the cards need no sideways scrolling. Its
    // height can still outgrow the viewport, which is what scrolls.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
    auto* contents = plainContent();
    auto* padded = new QVBoxLayout(contents);
    padded->setContentsMargins(kListPadding, kListPadding, kListPadding, kListPadding);
    padded->setSpacing(0);
    groups_ = new OrderedStack(kGroupSpacing, ticker_, contents);
    padded->addWidget(groups_);
    // Takes up the spare height when the cards are shorter than the viewport, so they stay at the
    // top instead of spreading out.
    padded->addStretch(1);
    scroll_->setWidget(contents);
    // setWidget fills the content in the window's colour, the backdrop's;
    // the card shows through instead.
    contents->setAutoFillBackground(false);
    listCard_ = design::Card::standard(scroll_, false, this);
    column_->addWidget(listCard_, 1);

    // A new layout makes the widgets again, while a change of order or of open groups goes to the
    // lighter methods that keep the existing widgets and their state.
    connect(&model.catalogue(), &AdjustmentCatalogue::layoutChanged, this,
            &Inspector::rebuildGroups);
    connect(&model.arrangement(), &DevelopArrangement::ordersChanged, this, &Inspector::reorder);
    connect(&model.arrangement(), &DevelopArrangement::openGroupsChanged, this,
            &Inspector::refreshOpenGroups);
    connect(&model, &DevelopModel::documentChanged, this, &Inspector::refreshEnabled);
    connect(&model.renderViewport(), &RenderViewport::compareChanged, this,
            &Inspector::refreshEnabled);
    connect(&model, &DevelopModel::toolChanged, this, &Inspector::refreshTool);
    connect(&model, &DevelopModel::detailsChanged, this, &Inspector::rebuildCapture);
    connect(&model.renderViewport(), &RenderViewport::histogramChanged, this,
            &Inspector::refreshHistogram);
    connect(&model.renderViewport(), &RenderViewport::screenChanged, this,
            &Inspector::refreshScreen);

    // Set before refreshTool runs, which then finds the shape unchanged and does not build the
    // capture area a second time.
    builtCompact_ = isCompact();
    rebuildCapture();
    rebuildGroups();
    refreshTool();
    refreshScreen();
}

// Members are destroyed after this body but before the QWidget base, which deletes the remaining
// children. Left to the base, the cards would outlive ticker_ and could still reach for it.
Inspector::~Inspector() {
    // The cards animate on the inspector's ticker: they go before it.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

bool Inspector::isCompact() const { return model_ && isToolCompact(model_->tool()); }

QWidget* Inspector::makeHeaderRow() {
    auto* row = plainContent();
    row->setFixedHeight(kHeaderHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 0, 8, 0);
    line->setSpacing(2);
    const style::TextStyle label = style::sectionLabel(QColor());
    auto* title = new design::TextLabel(
        label.apply(developWord("develop.inspector.edit")), label.font,
        [](const style::Theme& theme) { return theme.primaryInk(); }, false, row);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line->addWidget(title);
    line->addStretch(1);

    // The button sits in a holder that also carries the 6 pixel gap to its right. Hiding the
    // holder takes both out of the row, so no empty space stays before the undo button.
    sdrHolder_ = plainContent(row);
    auto* holder = new QHBoxLayout(sdrHolder_);
    holder->setContentsMargins(0, 0, 6, 0);
    holder->setSpacing(0);
    sdr_ = new design::IconButton(
        developWord("develop.preview.sdr.help"), false, kHeaderButton,
        [this] {
            if (model_) model_->setPreviewsSDR(!model_->renderViewport().previewsSDR());
        },
        [](QPainter& painter, const QRectF& frame, const QColor& ink) {
            QFont font = style::Typography::font(9, QFont::DemiBold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
            painter.setFont(font);
            painter.setPen(ink);
            // The text may run 8 pixels past the frame on both sides, so a frame 28 wide gives the
            // letters 44 and they are not cut at its edge.
            painter.drawText(frame.adjusted(-8, 0, 8, 0), Qt::AlignCenter | Qt::TextSingleLine,
                             QStringLiteral("SDR"));
        },
        sdrHolder_);
    holder->addWidget(sdr_);
    line->addWidget(sdrHolder_);

    undo_ = new design::IconButton(
        style::symbol("arrow.uturn.backward"), developWord("develop.command.undo"), false,
        kHeaderButton,
        [this] {
            if (model_) model_->undo();
        },
        row);
    redo_ = new design::IconButton(
        style::symbol("arrow.uturn.forward"), developWord("develop.command.redo"), false,
        kHeaderButton,
        [this] {
            if (model_) model_->redo();
        },
        row);
    resetAll_ = new design::IconButton(
        style::symbol("arrow.counterclockwise"), developWord("develop.command.resetAll"), false,
        kHeaderButton,
        [this] {
            if (model_) model_->resetAll();
        },
        row);
    line->addWidget(undo_);
    line->addWidget(redo_);
    line->addWidget(resetAll_);
    return row;
}

// Gives null while the holder is hidden. isVisibleTo asks whether it would show if the inspector
// did, so the answer does not depend on the inspector being on screen.
design::IconButton* Inspector::sdrToggle() const {
    return sdrHolder_->isVisibleTo(this) ? sdr_ : nullptr;
}

// Shows the SDR button only for a screen that shows HDR and brings its state in line with the
// viewport. The histogram follows because it is drawn with the headroom, which is read from the
// same viewport.
void Inspector::refreshScreen() {
    if (!model_) return;
    sdrHolder_->setVisible(model_->renderViewport().screenShowsHDR());
    sdr_->setOn(model_->renderViewport().previewsSDR());
    refreshHistogram();
}

// histogram_ is null until rebuildCapture has made the first well, and an early call then does
// nothing.
void Inspector::refreshHistogram() {
    if (!model_ || !histogram_) return;
    histogram_->setHistogram(model_->renderViewport().histogram(),
                             model_->renderViewport().shownHeadroom());
}

CaptureColumn* Inspector::captureColumn() const { return captureColumn_; }
CaptureLine* Inspector::captureLine() const { return captureLine_; }
int Inspector::captureBottomPadding() const { return captureBottom_; }

// Builds the area below the header row from scratch, since its two shapes share no layout. The
// compact one puts a 150 by 44 histogram beside a column of facts; the full one puts a histogram
// 88 high above a line of facts. At most one of captureColumn_ and captureLine_ is set afterwards.
void Inspector::rebuildCapture() {
    if (!model_) return;
    if (capture_) {
        headerColumn_->removeWidget(capture_);
        delete capture_;
    }
    // Both pointed into the widget just deleted. They are cleared here because the branches below
    // set one of them at most, and neither when there are no details.
    captureColumn_ = nullptr;
    captureLine_ = nullptr;
    const bool compact = isCompact();
    captureBottom_ = compact ? 12 : 14;
    capture_ = plainContent(headerCard_->content());
    histogram_ = new HistogramWell(capture_);
    const std::optional<v1::GetVersionResponse>& details = model_->details();
    // Details without capture data still give a column or line, built from empty metadata. Without
    // details no text widget is made.
    const v1::CaptureMetadata capture =
        details && details->has_capture() ? details->capture() : v1::CaptureMetadata();
    if (compact) {
        auto* row = new QHBoxLayout(capture_);
        row->setContentsMargins(kCapturePadding, 0, kCapturePadding, captureBottom_);
        row->setSpacing(12);
        histogram_->setFixedSize(150, 44);
        row->addWidget(histogram_, 0, Qt::AlignTop);
        if (details) {
            captureColumn_ = new CaptureColumn(capture, capture_);
            row->addWidget(captureColumn_, 1, Qt::AlignTop);
        } else {
            row->addStretch(1);
        }
    } else {
        auto* column = new QVBoxLayout(capture_);
        column->setContentsMargins(kCapturePadding, 0, kCapturePadding, captureBottom_);
        column->setSpacing(8);
        histogram_->setFixedHeight(88);
        column->addWidget(histogram_);
        if (details) {
            captureLine_ = new CaptureLine(capture, capture_);
            column->addWidget(captureLine_);
        }
    }
    headerColumn_->addWidget(capture_);
    // The new well starts without data, so it gets the current histogram now rather than at the
    // next histogramChanged.
    refreshHistogram();
}

// Makes the group cards and their blocks anew from the arranged catalogue layout. The old cards
// are deleted and groupViews_ is cleared first, so no lookup can return a widget of the former
// layout. Pointers got earlier from groupCard, block and the like are not valid after this call.
void Inspector::rebuildGroups() {
    if (!model_) return;
    for (Group& group : groupViews_) delete group.item;
    groupViews_.clear();
    DevelopArrangement& arrangement = model_->arrangement();
    std::vector<QWidget*> cards;
    for (const InspectorLayout::Group& laid : arrangement.arranged(model_->catalogue().layout())) {
        Group group;
        group.number = static_cast<int>(laid.group);
        const int number = group.number;
        group.blocks = new OrderedStack(kBlockSpacing, ticker_);
        // The ids are gathered in a loop of their own because the first block already needs the
        // complete list of its group.
        std::vector<QString> siblings;
        for (const v1::Adjustment& adjustment : laid.adjustments)
            siblings.push_back(QString::fromStdString(adjustment.id()));
        // A lone adjustment has no neighbour to change places with, so its block and its item are
        // made with false. A group of three passes true for its three blocks.
        const bool several = laid.adjustments.size() > 1;
        std::vector<QWidget*> blocks;
        for (const v1::Adjustment& adjustment : laid.adjustments) {
            auto* block =
                new AdjustmentBlock(*model_, adjustment, siblings, several, nullptr, &ticker_);
            auto* item = new Reorderable(Dragged::adjustment(block->id()), *model_, several, block);
            group.blockViews[block->id()] = block;
            group.blockItems[block->id()] = item;
            blocks.push_back(item);
        }
        group.blocks->setOrder(blocks);
        // The section's callbacks outlive this loop, so they hold a guarded pointer to the model
        // and the plain number. A reference to group would dangle once the loop step ends.
        QPointer<DevelopModel> model = model_;
        group.section = new design::CardSection(
            client::Strings::launch().text(title(laid.group)),
            [model, number] { return model && model->arrangement().groupOpen(number); },
            [model, number](bool open) {
                if (model) model->arrangement().setGroupOpen(number, open);
            },
            [model, number] {
                // The arrangement learns what is being dragged before the drag text is handed out,
                // so both describe the same item.
                const Dragged item = Dragged::group(number);
                if (model) model->arrangement().setDragged(item);
                return item.dragText();
            },
            nullptr, group.blocks, ticker_);
        // Lets eventFilter see the layout requests of the section, which it needs to pass height
        // changes on.
        group.section->installEventFilter(this);
        // Remembers the state the section was built with. refreshOpenGroups compares against it to
        // find the groups that really changed.
        group.shownOpen = arrangement.groupOpen(number);
        group.item = new Reorderable(Dragged::group(number), *model_, true, group.section);
        cards.push_back(group.item);
        // Comes last because group is emptied by the move. Its item is already in cards, and the
        // callbacks hold none of its fields by reference.
        groupViews_.push_back(std::move(group));
    }
    groups_->setOrder(cards);
    refreshEnabled();
}

// Moves the existing cards and blocks into the arranged order without making new ones. If groups
// 1, 2, 3 are arranged as 2, 1, 3, cards becomes the items of 2, 1 and 3 and is handed to groups_
// once. Groups and ids that have no widget in groupViews_ are passed over. groupViews_ itself
// keeps the order of the last rebuild.
void Inspector::reorder() {
    if (!model_) return;
    std::vector<QWidget*> cards;
    for (const InspectorLayout::Group& laid :
         model_->arrangement().arranged(model_->catalogue().layout())) {
        const int number = static_cast<int>(laid.group);
        for (Group& group : groupViews_) {
            if (group.number != number) continue;
            std::vector<QWidget*> blocks;
            for (const v1::Adjustment& adjustment : laid.adjustments) {
                const auto found = group.blockItems.find(QString::fromStdString(adjustment.id()));
                if (found != group.blockItems.end()) blocks.push_back(found->second);
            }
            // One signal covers the groups and their blocks, so a stack whose order did not change
            // is left alone.
            if (blocks != group.blocks->order()) group.blocks->setOrder(blocks);
            cards.push_back(group.item);
        }
    }
    if (cards != groups_->order()) groups_->setOrder(cards);
}

// Tells a section about a change only where the arrangement differs from shownOpen. The section
// gets no value here: it was given a callback that reads the state from the arrangement.
void Inspector::refreshOpenGroups() {
    if (!model_) return;
    for (Group& group : groupViews_) {
        const bool open = model_->arrangement().groupOpen(group.number);
        if (open == group.shownOpen) continue;
        group.shownOpen = open;
        group.section->expansionChanged();
    }
}

// The list can be used only with a document open, outside the comparison with the state before,
// and with the edit tool. Disabling the scroll area also disables the controls inside it, as Qt
// hands the state down to children.
void Inspector::refreshEnabled() {
    if (!model_) return;
    const bool enabled = model_->document().has_value() &&
                         model_->renderViewport().compare() != Compare::before &&
                         model_->tool() == Tool::edit;
    scroll_->setEnabled(enabled);
}

design::Card* Inspector::toolListCard() const { return toolListCard_; }
design::Card* Inspector::toolInspectorCard() const { return toolInspectorCard_; }

// Gives null while the card itself is hidden, whether or not the inspector is on screen.
design::Card* Inspector::listCard() const {
    return listCard_->isVisibleTo(this) ? listCard_ : nullptr;
}

// Without a view context the answer is false, so motion stays on.
bool Inspector::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

// Brings the cards below the header in line with the current tool. The leaving cards go out of the
// layout first, then the adjustment list goes or returns, then the new cards are added. From mask
// to heal, the two mask cards leave, the list stays out and two spot cards come in.
void Inspector::refreshTool() {
    if (!model_) return;
    const Tool tool = model_->tool();
    const bool compact = isToolCompact(tool);
    // The panels of the tools fade in and out with the gentle spring, the
    // tool's list card also moving in from above and out the same way; all
    // at once under reduce motion. What leaves goes out of the column at once
    // and fades where it stood, so that what comes takes its place from the
    // start.
    style::withMotion(style::Motion::gentle(), reduceMotion(), [&] {
        // Both are null after the edit tool, and the loop then has nothing to do.
        for (design::Card* card : {toolListCard_.data(), toolInspectorCard_.data()}) {
            if (!card) continue;
            // The rim lies beside its card: it goes at once.
            card->setAccented(false);
            column_->removeWidget(card);
            // The tool's list card was given an edge move when it came in, but the inspector card
            // was not, so the search may find none.
            if (auto* move = card->findChild<TopEdgeMove*>(QString(), Qt::FindDirectChildrenOnly))
                move->remove();
            style::motionTransition(card, ticker_)
                ->remove(style::MotionTransition::Removal::destroy);
        }
        style::MotionTransition* list = style::motionTransition(listCard_, ticker_);
        // The list is already out of the column when one compact tool follows another. indexOf
        // gives -1 then, and the test keeps it from being taken out or put in twice.
        const bool listed = column_->indexOf(listCard_) >= 0;
        if (compact) {
            if (listed) column_->removeWidget(listCard_);
            // The list is hidden and not destroyed, unlike the tool cards, because groupViews_
            // points to the widgets in it and the edit tool shows it again.
            list->remove(style::MotionTransition::Removal::hide);
        } else {
            // Index 1 is the place right below the header card, and the stretch of 1 matches what
            // the constructor gave it.
            if (!listed) column_->insertWidget(1, listCard_, 1);
            list->insert();
        }
        // The leaving cards may still be fading, but they no longer count as the tool's cards.
        // With the edit tool both pointers stay null.
        toolListCard_ = nullptr;
        toolInspectorCard_ = nullptr;
        if (tool == Tool::mask) {
            toolListCard_ = design::Card::standard(new MaskList(*model_), true, this);
            toolInspectorCard_ = design::Card::standard(new MaskInspector(*model_), false, this);
        } else if (tool == Tool::heal) {
            toolListCard_ = design::Card::standard(new SpotList(*model_), true, this);
            toolInspectorCard_ = design::Card::standard(new SpotInspector(*model_), false, this);
        }
        if (toolListCard_) {
            toolListCard_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            column_->addWidget(toolListCard_);
            column_->addWidget(toolInspectorCard_, 1);
            auto* move = new TopEdgeMove(toolListCard_, ticker_);
            // The accent rim lies beside the card: it fades with it.
            move->setFollower(
                [rim = QPointer<style::AccentRim>(toolListCard_->accentRim())](double shown) {
                    // The guarded pointer covers a rim that is deleted before the movement ends.
                    // The value is held within 0 and 1 before it is used as an opacity, so 1.05
                    // becomes 1.0.
                    if (rim) rim->setTransitionOpacity(std::clamp(shown, 0.0, 1.0));
                });
            move->insert();
            style::motionTransition(toolListCard_, ticker_)->insert();
            style::motionTransition(toolInspectorCard_, ticker_)->insert();
        }
    });
    // Mask to heal keeps the compact shape and so the same widgets; edit to mask changes it and
    // builds the area again.
    if (compact != builtCompact_) {
        builtCompact_ = compact;
        rebuildCapture();
    }
    // The tool is one of the conditions for the list being usable.
    refreshEnabled();
}

// Read from the stack and not from groupViews_, whose order is not updated by reorder.
std::vector<int> Inspector::groupOrder() const {
    std::vector<int> numbers;
    for (QWidget* card : groups_->order())
        if (auto* item = qobject_cast<Reorderable*>(card)) numbers.push_back(item->item().number());
    return numbers;
}

design::CardSection* Inspector::groupCard(int group) const {
    for (const Group& view : groupViews_)
        if (view.number == group) return view.section;
    return nullptr;
}

Reorderable* Inspector::groupItem(int group) const {
    for (const Group& view : groupViews_)
        if (view.number == group) return view.item;
    return nullptr;
}

// Reads the stack of the group for the same reason as groupOrder. An unknown group number gives an
// empty list.
std::vector<QString> Inspector::blockOrder(int group) const {
    std::vector<QString> ids;
    for (const Group& view : groupViews_) {
        if (view.number != group) continue;
        for (QWidget* block : view.blocks->order())
            if (auto* item = qobject_cast<Reorderable*>(block)) ids.push_back(item->item().id());
    }
    return ids;
}

// Searches group after group, since the id alone does not tell which group holds the block. An
// unknown id gives null.
AdjustmentBlock* Inspector::block(const QString& id) const {
    for (const Group& view : groupViews_) {
        const auto found = view.blockViews.find(id);
        if (found != view.blockViews.end()) return found->second;
    }
    return nullptr;
}

Reorderable* Inspector::blockItem(const QString& id) const {
    for (const Group& view : groupViews_) {
        const auto found = view.blockItems.find(id);
        if (found != view.blockItems.end()) return found->second;
    }
    return nullptr;
}

// The event is passed on after the section is told, so the section still handles it as usual.
bool Inspector::eventFilter(QObject* watched, QEvent* event) {
    // A section has no layout of its own: when its blocks change height it
    // is told to measure again, so the cards below it move.
    if (event->type() == QEvent::LayoutRequest)
        if (auto* section = qobject_cast<design::CardSection*>(watched)) section->updateGeometry();
    return QWidget::eventFilter(watched, event);
}

}  // namespace palomir::develop
