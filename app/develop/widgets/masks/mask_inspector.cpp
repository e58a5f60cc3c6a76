/*
 * Shows the controls of the selected mask: its name and switches, its amount and parts, the brush
 * tools and one card of sliders for each parameter group. Changes to the document, drafts, masks,
 * catalogue or group order all land in refresh(), which compares a text key of the panel's shape
 * with the key last built. A different key rebuilds the widgets; the same key only writes new
 * values into them. Edits go to the model under the mask's id, so no mask is kept here. A picture
 * part that waits for its image is mirrored as a sheet on the window.
 */
#include "palomir/develop/masks/mask_inspector.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/card_section.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/develop/masks/add_part_button.hpp"
#include "palomir/develop/masks/brush_options.hpp"
#include "palomir/develop/masks/mask_image_picker.hpp"
#include "palomir/develop/masks/part_row.hpp"
#include "palomir/develop/order_merge.hpp"
#include "palomir/develop/schema_slider_scale.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using style::ChangePhase;
using style::ClosedRange;
using style::SliderScale;

namespace {

// The groups that may hold mask parameters, in their fixed order.
const std::vector<int>& candidateGroups() {
    // A group missing from this list gets no card, even when the catalogue has parameters for it,
    // because buildPanel() looks for groups only here.
    static const std::vector<int> groups = {
        v1::UI_GROUP_LIGHT,   v1::UI_GROUP_COLOR,  v1::UI_GROUP_DETAIL,  v1::UI_GROUP_QUALITY,
        v1::UI_GROUP_EFFECTS, v1::UI_GROUP_OPTICS, v1::UI_GROUP_GEOMETRY};
    return groups;
}

// The section well behind the mask's own controls.
class Well final : public QWidget {
  public:
    explicit Well(QWidget* parent) : QWidget(parent) {
        // Painting reads the theme afresh, so the callback only has to ask for a repaint.
        follower_.follow(this, [this] { update(); });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        design::paintWellBackground(painter, QRectF(rect()), style::ViewContext::themeOf(this));
    }

  private:
    design::ContextFollower follower_;
};

// An empty optional counts as no brush, so callers can pass the selected part without testing it
// first.
bool isBrush(const std::optional<v1::SelectionPart>& part) {
    return part && part->kind_case() == v1::SelectionPart::kBrush;
}

// The settings may lack an entry for a parameter, which then reads as its schema's default. A
// stored value wins even when it is zero: with a default of 50, an entry of 0 gives 0 and no entry
// gives 50.
double parameterValue(const v1::LocalAdjustment& mask, const v1::LocalParameter& parameter) {
    const auto entry = mask.settings().find(parameter.parameter().id());
    if (entry != mask.settings().end()) return entry->second;
    return parameter.parameter().number().default_value();
}

}  // namespace

MaskInspector::MaskInspector(DevelopModel& model, QWidget* parent)
    : ShortListInspector(QStringLiteral("MaskInspector"), parent),
      model_(&model),
      ticker_(std::make_unique<style::FrameTicker>(clock_)) {
    connect(&model, &DevelopModel::documentChanged, this, &MaskInspector::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &MaskInspector::refresh);
    connect(&model.maskEditing(), &MaskEditing::masksChanged, this, &MaskInspector::refresh);
    connect(&model.catalogue(), &AdjustmentCatalogue::localParametersChanged, this,
            &MaskInspector::refresh);
    // Opening or closing a group is not part of the structure key, so refresh() would not pass it
    // on and the cards are told directly. The slot reads sections_ when it runs, so it reaches the
    // cards of the latest rebuild.
    connect(&model.arrangement(), &DevelopArrangement::openGroupsChanged, this, [this] {
        for (const auto& [group, section] : sections_) section->expansionChanged();
    });
    // The group order is part of the key, so a new order rebuilds the panel with the cards moved.
    connect(&model.arrangement(), &DevelopArrangement::ordersChanged, this,
            &MaskInspector::refresh);
    refresh();
}

MaskInspector::~MaskInspector() {
    if (model_) disconnect(model_, nullptr, this, nullptr);
    if (sheet_) {
        // The sheet is dismissed only while the presenter's card is this inspector's own; a sheet
        // that other code put up stays.
        if (design::SheetPresenter* sheets = design::SheetPresenter::existing(window());
            sheets && sheets->card() == sheet_) {
            // Cut before dismiss(), so that the end of the sheet does not call sheetEnded() on an
            // inspector that is being destroyed. The clearing that sheetEnded() would do for the
            // model follows below instead.
            disconnect(sheets, nullptr, this, nullptr);
            sheets->dismiss();
            // The sheet goes with the inspector (the tool was left): the
            // picture part no longer waits either.
            if (model_ && model_->maskEditing().pendingPart() &&
                model_->maskEditing().pendingPart()->kind == PartKind::imageMask)
                model_->maskEditing().setPendingPart(std::nullopt);
        }
    }
    // The children's animations run on the ticker, which goes after them otherwise.
    delete scroll_;
}

// The key holds what decides which widgets exist and leaves out the name, amount and invert state,
// which showValues() can write in place. For mask m1, kept shown, with one part of kind 3 that is
// no brush, a parameter exposure in group 1 and the order 1, 2, it reads "mask m1 kept 3 other
// exposure/1 g1 g2". Anything new that buildPanel() branches on has to be added here, or the panel
// goes stale.
std::string MaskInspector::structure() const {
    if (!model_) return {};
    const std::optional<v1::LocalAdjustment> mask = model_->maskEditing().selectedMask();
    if (!mask) return "none";
    // The kept flag belongs to the key because buildPanel() picks the button's symbol from it,
    // while showValues() sets only the on state.
    std::string key =
        "mask " + mask->id() + (model_->maskEditing().keepsSelectionShown() ? " kept" : " brief");
    // Parts enter by kind and order. A part replaced by another of the same kind keeps its row and
    // gets its new data through setPart(); for AI parts a change of task makes a new row as well.
    for (const v1::SelectionPart& part : mask->selection().parts()) {
        key += ' ' + std::to_string(int(part.kind_case()));
        if (part.has_ai_selection()) key += '.' + std::to_string(int(part.ai_selection().task()));
    }
    // The brush tools exist only while the selected part is a brush, so selecting another part can
    // change the shape of the panel.
    key += isBrush(model_->maskEditing().selectedPart()) ? " brush" : " other";
    for (const v1::LocalParameter& parameter : model_->catalogue().localParameters())
        key += ' ' + parameter.parameter().id() + '/' + std::to_string(int(parameter.ui_group()));
    for (const int group : model_->arrangement().groupOrder()) key += " g" + std::to_string(group);
    return key;
}

void MaskInspector::refresh() {
    // The pending part is not in the key, so the sheet is checked on each refresh, whether or not
    // the panel is rebuilt.
    syncSheet();
    if (structure() != built_) {
        rebuild();
    } else {
        showValues();
    }
}

void MaskInspector::rebuild() {
    // Stored before any widget changes, so a refresh() that arrives during the rebuild finds the
    // key up to date and does not start another one.
    built_ = structure();
    // What goes may be the sender of this change (a part's remove button,
    // the keep-shown toggle).
    clearShown();
    // These point into the panel that was just cleared. The brush pointers stay null unless
    // buildPanel() makes the tools, and showValues() relies on that; the emptied maps and lists
    // keep old sliders and rows out of reach.
    name_ = nullptr;
    keepShown_ = invert_ = nullptr;
    amount_ = nullptr;
    rows_.clear();
    addArea_ = subtractArea_ = nullptr;
    brushActions_ = nullptr;
    brushOptions_ = nullptr;
    sections_.clear();
    parameterSliders_.clear();
    if (!model_) return;
    if (!model_->maskEditing().selectedMask()) {
        showHint(developWord("develop.mask.choose"));
        return;
    }
    // showValues() returns early without a panel, so the new one goes in first. The name label is
    // built empty and gets its text from that call.
    showPanel(buildPanel());
    showValues();
}

// Needs a live model and a selected mask, since it dereferences both unchecked; rebuild() tests
// for them before calling.
QWidget* MaskInspector::buildPanel() {
    DevelopModel& model = *model_;
    const v1::LocalAdjustment mask = *model.maskEditing().selectedMask();
    // A reference into the local copy, but capturing it by value copies the string, so the
    // callbacks outlive this function. They keep naming the mask they were built for, even if the
    // selection has moved on.
    const std::string& id = mask.id();
    const QPointer<DevelopModel> weak(&model);

    auto* panel = new QWidget(content());
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    // A. The mask's own controls on the section well.
    auto* well = new Well(panel);
    auto* section = new QVBoxLayout(well);
    section->setContentsMargins(10, 10, 10, 10);
    section->setSpacing(4);

    auto* header = new QWidget(well);
    header->setFixedHeight(28);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    name_ = new design::TextLabel(
        QString(), style::Typography::label(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, false, header);
    // With its width hint ignored, a long name cannot widen the panel; the label takes what the
    // two buttons leave.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headerRow->addWidget(name_, 1);
    const bool kept = model.maskEditing().keepsSelectionShown();
    keepShown_ = new design::IconButton(
        kept ? style::symbol("circle.lefthalf.striped.horizontal") : style::symbol("circle"),
        developWord("develop.mask.keepShown"), kept, 24,
        [weak] {
            // Reads the state at the time of the click, not the one captured when the button was
            // built.
            if (weak) weak->setKeepsSelectionShown(!weak->maskEditing().keepsSelectionShown());
        },
        header);
    invert_ = new design::IconButton(
        style::symbol("circle.righthalf.filled"), developWord("develop.mask.invert"),
        mask.selection().invert(), 24,
        [weak, id] {
            if (!weak) return;
            // A click is a complete edit, so it is sent as ended at once. The flag is flipped on
            // the mask handed to the callback, which may have changed since the panel was built.
            weak->maskEditing().updateMask(id, ChangePhase::ended, [](v1::LocalAdjustment& shown) {
                shown.mutable_selection()->set_invert(!shown.selection().invert());
            });
        },
        header);
    headerRow->addWidget(keepShown_);
    headerRow->addWidget(invert_);
    section->addWidget(header);

    // Both ranges run from 0 to 100, so the stored amount equals the number on the slider: 40 in
    // the mask is 40 percent here. The phase is passed on with each value, so the model can tell a
    // running drag from its end.
    amount_ = new design::ParameterSlider(
        developText(QStringLiteral("develop.mask.amount")),
        SliderScale(ClosedRange(0, 100), ClosedRange(0, 100), 100, 1, SliderScale::Unit::percent,
                    SliderScale::Spacing::linear),
        mask.amount(), kLabelWidth,
        [weak, id](double value, ChangePhase phase) {
            if (!weak) return;
            weak->maskEditing().updateMask(
                id, phase, [value](v1::LocalAdjustment& shown) { shown.set_amount(value); });
        },
        well);
    section->addWidget(amount_);

    // Each row keeps its part's index, by which showValues() later finds the part again. That
    // holds because a change in the number or order of kinds alters the key and rebuilds the rows.
    for (int i = 0; i < mask.selection().parts_size(); ++i) {
        auto* row = new PartRow(model, mask, i, mask.selection().parts(i), well);
        rows_.push_back(row);
        section->addWidget(row);
    }

    auto* areas = new QHBoxLayout;
    areas->setContentsMargins(0, 4, 0, 0);
    areas->setSpacing(6);
    addArea_ = new AddPartButton(
        developWord("develop.mask.addArea"), style::symbol("plus.circle"),
        developWord("develop.mask.addArea.help"),
        [weak, id](PartKind kind) {
            if (weak) weak->maskEditing().addPart(kind, id, v1::SELECTION_MODE_ADD);
        },
        well);
    subtractArea_ = new AddPartButton(
        developWord("develop.mask.subtractArea"), style::symbol("minus.circle"),
        developWord("develop.mask.subtractArea.help"),
        [weak, id](PartKind kind) {
            if (weak) weak->maskEditing().addPart(kind, id, v1::SELECTION_MODE_SUBTRACT);
        },
        well);
    // Passed as a function, so the reason comes from the model when it is asked for and is not
    // frozen at build time.
    const auto unavailable = [weak](PartKind kind) -> std::optional<QString> {
        return weak ? weak->maskEditing().unavailableReason(kind) : std::nullopt;
    };
    addArea_->setUnavailable(unavailable);
    subtractArea_->setUnavailable(unavailable);
    areas->addWidget(addArea_);
    areas->addWidget(subtractArea_);
    areas->addStretch(1);
    section->addLayout(areas);

    if (isBrush(model.maskEditing().selectedPart())) {
        brushActions_ = new BrushActions(model, *ticker_, well);
        brushOptions_ = new BrushOptions(model, well);
        section->addWidget(brushActions_);
        section->addWidget(brushOptions_);
    }
    column->addWidget(well);

    // B. One section per group that has mask parameters.
    std::vector<int> present;
    // Groups without parameters are dropped, and the rest keep the fixed order of the candidates:
    // parameters for color and then light still give light, color.
    for (const int group : candidateGroups()) {
        const auto& parameters = model.catalogue().localParameters();
        if (std::any_of(parameters.begin(), parameters.end(), [group](const v1::LocalParameter& p) {
                return int(p.ui_group()) == group;
            }))
            present.push_back(group);
    }
    for (const int group : mergedOrder(present, model.arrangement().groupOrder())) {
        auto* sliders = new QWidget;
        auto* sliderColumn = new QVBoxLayout(sliders);
        sliderColumn->setContentsMargins(0, 0, 0, 0);
        sliderColumn->setSpacing(0);
        for (const v1::LocalParameter& parameter : model.catalogue().localParameters()) {
            if (int(parameter.ui_group()) != group) continue;
            const std::string parameterID = parameter.parameter().id();
            // A parameter without a number schema gets an empty one, so that sliderScale() has a
            // schema to read in either case.
            const SliderScale scale =
                sliderScale(parameter.parameter().has_number() ? parameter.parameter().number()
                                                               : v1::NumberSchema());
            auto* slider = new design::ParameterSlider(
                client::label(parameter), scale, parameterValue(mask, parameter), kLabelWidth,
                [weak, id, parameterID](double value, ChangePhase phase) {
                    if (weak) weak->maskEditing().setMaskParameter(id, parameterID, value, phase);
                },
                sliders);
            slider->setObjectName(QString::fromStdString(parameterID));
            sliderColumn->addWidget(slider);
            parameterSliders_[parameterID] = slider;
        }
        // The open state lives in the arrangement and the card reaches it through these two
        // callbacks, so it survives a rebuild that replaces the card.
        auto* card = new design::CardSection(
            client::Strings::launch().text(title(v1::UiGroup(group))),
            [weak, group] { return weak && weak->arrangement().maskGroupOpen(group); },
            [weak, group](bool open) {
                if (weak) weak->arrangement().setMaskGroupOpen(group, open);
            },
            nullptr, nullptr, sliders, *ticker_, panel);
        sections_.emplace_back(group, card);
        column->addWidget(card);
    }
    return panel;
}

// Expects a panel built for the current key, and so the name, switches and amount slider to exist.
// refresh() calls it only when the keys match, rebuild() right after building.
void MaskInspector::showValues() {
    if (!model_ || !panel()) return;
    const std::optional<v1::LocalAdjustment> mask = model_->maskEditing().selectedMask();
    if (!mask) return;
    name_->setText(QString::fromStdString(mask->name()));
    keepShown_->setOn(model_->maskEditing().keepsSelectionShown());
    invert_->setOn(mask->selection().invert());
    amount_->setValue(mask->amount());
    for (PartRow* row : rows_) {
        if (row->index() < mask->selection().parts_size())
            row->setPart(*mask, mask->selection().parts(row->index()));
    }
    if (brushActions_) brushActions_->refresh();
    if (brushOptions_) brushOptions_->refresh();
    for (const v1::LocalParameter& parameter : model_->catalogue().localParameters()) {
        const auto slider = parameterSliders_.find(parameter.parameter().id());
        // A parameter whose group is not among the candidates has no slider and is passed over.
        if (slider != parameterSliders_.end())
            slider->second->setValue(parameterValue(*mask, parameter));
    }
}

// --- The picture picker ----------------------------------------------------------

void MaskInspector::syncSheet() {
    // The sheet belongs to the window the inspector shows in.
    if (!model_ || !isVisible()) return;
    // Compares what the model wants with what the window shows and acts only on a difference. A
    // pending part of another kind counts as not wanted, and a sheet with someone else's card as
    // not shown.
    const std::optional<PendingPart>& pending = model_->maskEditing().pendingPart();
    const bool wanted = pending && pending->kind == PartKind::imageMask;
    design::SheetPresenter* sheets = design::SheetPresenter::existing(window());
    const bool shown = sheet_ && sheets && sheets->card() == sheet_;
    if (wanted && !shown) {
        sheets = design::SheetPresenter::of(window());
        picker_ = new MaskImagePicker(*model_);
        sheet_ = picker_;
        // The same presenter can serve many openings; without the unique connection each one would
        // add a further call of sheetEnded() for a single end.
        connect(sheets, &design::SheetPresenter::sheetEnded, this, &MaskInspector::sheetEnded,
                Qt::UniqueConnection);
        sheets->present(sheet_, picker_->useButton(), picker_->cancelButton());
    } else if (!wanted && shown) {
        // The pointers are left alone here, as sheetEnded() resets them.
        sheets->dismiss();
    }
}

void MaskInspector::sheetEnded() {
    design::SheetPresenter* sheets = design::SheetPresenter::existing(window());
    // The signal does not say which sheet ended. If this inspector's card is still up, it was
    // another one and nothing changes.
    if (sheet_ && sheets && sheets->card() == sheet_) return;
    // Both point to the same picker. Were the part below left waiting, the next syncSheet() would
    // find a sheet wanted but none shown and open the picker again.
    sheet_ = nullptr;
    picker_ = nullptr;
    // However the sheet went, the picture part no longer waits.
    if (model_ && model_->maskEditing().pendingPart() &&
        model_->maskEditing().pendingPart()->kind == PartKind::imageMask)
        model_->maskEditing().setPendingPart(std::nullopt);
}

void MaskInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // An earlier load is cancelled first, so that two do not run side by side.
    if (loading_) loading_->cancel();
    if (model_) loading_ = scope_.start(model_->maskEditing().loadMaskImages());
    // syncSheet() does nothing while the inspector is hidden, so a picture part that began to wait
    // in the meantime gets its sheet now.
    syncSheet();
}

void MaskInspector::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The next showEvent() starts the load anew. A sheet that is open is not touched here.
    if (loading_) loading_->cancel();
    loading_.reset();
}

// Gives null for an id without a slider. The pointer is good only until the next rebuild, which
// replaces the sliders.
design::ParameterSlider* MaskInspector::parameterSlider(const std::string& id) const {
    const auto found = parameterSliders_.find(id);
    return found == parameterSliders_.end() ? nullptr : found->second;
}

}  // namespace palomir::develop
