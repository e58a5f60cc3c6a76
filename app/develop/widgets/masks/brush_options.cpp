/*
 * Provides two small panels over the model's mask editing state: a segmented control for the
 * current part action, and sliders with a check box for the brush. User input is written straight
 * to the model through callbacks that hold it weakly, and do nothing once it is gone. The other
 * way round, refresh() copies the model's values back into the widgets, so the model stays the one
 * source of both the action and the brush settings.
 */
#include "palomir/develop/masks/brush_options.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::develop {

using style::ChangePhase;
using style::ClosedRange;
using style::SliderScale;

// These ids tie the segments to the actions: the constructor below gives them to the segments, and
// a picked segment is matched by comparing its id with them.
QString actionID(PartAction action) {
    switch (action) {
        case PartAction::edit:
            return QStringLiteral("edit");
        case PartAction::erase:
            return QStringLiteral("erase");
        case PartAction::move:
            break;
    }
    // The move case leaves the switch to end here, which also gives a value outside the
    // enumeration a defined result.
    return QStringLiteral("move");
}

namespace {

// One lower and upper pair fills both ranges of the scale, so the two cannot differ.
SliderScale linear(double lower, double upper, double defaultValue, SliderScale::Unit unit) {
    return SliderScale(ClosedRange(lower, upper), ClosedRange(lower, upper), defaultValue, 1, unit,
                       SliderScale::Spacing::linear);
}

}  // namespace

// --- BrushActions --------------------------------------------------------------

BrushActions::BrushActions(DevelopModel& model, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("BrushActions"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 0);
    std::vector<design::SegmentOption> options = {
        {actionID(PartAction::edit), developWord("develop.mask.action.paint"), std::nullopt},
        {actionID(PartAction::erase), developWord("develop.mask.action.erase"), std::nullopt},
        {actionID(PartAction::move), developWord("develop.mask.action.move"), std::nullopt},
    };
    const QPointer<DevelopModel> weak(&model);
    segments_ = new design::SegmentedControl(
        std::move(options),
        [weak] { return weak ? actionID(weak->maskEditing().partAction()) : QString(); },
        [weak](const QString& id) {
            if (!weak) return;
            // Finds the action by running actionID() over the three candidates, so no reverse
            // table has to be kept in step. An id that matches none changes nothing.
            for (const PartAction action :
                 {PartAction::edit, PartAction::erase, PartAction::move}) {
                // The model tells its observers only of a new action.
                if (actionID(action) == id) weak->maskEditing().setPartAction(action);
            }
        },
        false, ticker, this);
    row->addWidget(segments_);
    row->addStretch(1);
}

// The control reads the current action through its own callback, so it needs only to be told to
// look again.
void BrushActions::refresh() { segments_->selectionChanged(); }

// --- BrushOptions --------------------------------------------------------------

BrushOptions::BrushOptions(DevelopModel& model, QWidget* parent) : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("BrushOptions"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QPointer<DevelopModel> weak(&model);
    // Each change writes its one field at once; size and feather also show
    // the brush cursor while they move.
    const auto write = [weak](double BrushSettings::*field, bool previews) {
        // The pointer to member picks the field, so one lambda serves all three sliders. With
        // &BrushSettings::flow and previews false, a move writes flow and leaves the cursor alone.
        return [weak, field, previews](double value, ChangePhase phase) {
            if (!weak) return;
            // The settings are read at the moment of the change and written back whole. A copy
            // kept from construction would undo what the other controls have changed since.
            BrushSettings brush = weak->maskEditing().brush();
            brush.*field = value;
            weak->maskEditing().setBrush(brush);
            // Follows setBrush(), so that the model already holds the new size or feather when the
            // preview is asked for.
            if (previews) weak->maskEditing().previewBrush(phase);
        };
    };
    const BrushSettings& brush = model.maskEditing().brush();
    // The order size, feather, flow is fixed: refresh() addresses the sliders by these indexes,
    // and the column shows them in the same order.
    sliders_[0] =
        new design::ParameterSlider(developText(QStringLiteral("develop.brush.size")),
                                    linear(4, 300, 40, SliderScale::Unit::none), brush.size,
                                    kLabelWidth, write(&BrushSettings::size, true), this);
    sliders_[1] =
        new design::ParameterSlider(developText(QStringLiteral("develop.brush.feather")),
                                    linear(0, 100, 50, SliderScale::Unit::percent), brush.feather,
                                    kLabelWidth, write(&BrushSettings::feather, true), this);
    // Flow starts at 1, not 0 as feather does, so the slider cannot choose a brush that lays down
    // nothing.
    sliders_[2] =
        new design::ParameterSlider(developText(QStringLiteral("develop.brush.flow")),
                                    linear(1, 100, 100, SliderScale::Unit::percent), brush.flow,
                                    kLabelWidth, write(&BrushSettings::flow, false), this);
    for (design::ParameterSlider* slider : sliders_) column->addWidget(slider);

    auto* autoRow = new QWidget(this);
    autoRow->setFixedHeight(26);
    auto* autoLayout = new QHBoxLayout(autoRow);
    autoLayout->setContentsMargins(0, 0, 0, 0);
    autoLayout->setSpacing(14);
    autoMask_ = new design::CheckBox(developWord("develop.brush.autoMask"), autoRow);
    autoMask_->setCheckable(true);
    autoMask_->setFont(style::Typography::body());
    autoMask_->setChecked(brush.autoMask);
    // Connected after setChecked() above, so that the initial state is not written back to the
    // model as if the user had chosen it.
    connect(autoMask_, &QAbstractButton::toggled, this, [weak](bool on) {
        if (!weak) return;
        BrushSettings changed = weak->maskEditing().brush();
        changed.autoMask = on;
        weak->maskEditing().setBrush(changed);
    });
    autoLayout->addWidget(autoMask_);
    autoLayout->addStretch(1);
    column->addWidget(autoRow);
}

void BrushOptions::refresh() {
    if (!model_) return;
    const BrushSettings& brush = model_->maskEditing().brush();
    sliders_[0]->setValue(brush.size);
    sliders_[1]->setValue(brush.feather);
    sliders_[2]->setValue(brush.flow);
    if (autoMask_->isChecked() != brush.autoMask) {
        // Without the blocker, setChecked() would emit toggled and send the model's own value back
        // to it through setBrush().
        const QSignalBlocker quiet(autoMask_);
        autoMask_->setChecked(brush.autoMask);
    }
}

}  // namespace palomir::develop
