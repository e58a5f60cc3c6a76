/*
 * Shows one colour wheel for each tonal range and ordinary controls for the parameters that belong
 * to no range. Each wheel stands for three numbers of the adjustment, its hue, saturation and
 * luminance, whose ids are the range name plus a suffix. setWheel writes them to the model, and
 * refresh reads them back into the wheels on each change of the document or the live drafts.
 */
#include "palomir/develop/inspector/grading_panel.hpp"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "palomir/design/grading_wheel.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/develop_values.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"

namespace palomir::develop {

GradingPanel::GradingPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent)
    : CustomPanel(PanelKind::grading, parent), model_(&model), adjustment_(adjustment) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, int(kTopPadding), 0, 0);
    column->setSpacing(int(kSpacing));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(kWheelSpacing));
    for (std::size_t index = 0; index < kRanges.size(); ++index) {
        const std::string range = kRanges[index];
        wheels_[index] = new design::GradingWheel(
            developText(QStringLiteral("develop.grading.") + QString::fromStdString(range)), {},
            &GradingPanel::swatch,
            [this, range](const style::WheelValue& value, style::ChangePhase phase) {
                setWheel(value, range, phase);
            },
            this);
        wheels_[index]->setObjectName(QString::fromStdString(range));
        row->addWidget(wheels_[index], 1, Qt::AlignVCenter);
    }
    column->addLayout(row);
    std::vector<v1::Parameter> others;
    for (const v1::Parameter& parameter : adjustment_.parameters())
        if (!ownedByRange(parameter.id())) others.push_back(parameter);
    controls_ = new ParameterControls(model, adjustment_.id(), std::move(others), false, this);
    column->addWidget(controls_);

    connect(&model, &DevelopModel::documentChanged, this, &GradingPanel::refresh);
    connect(&model.liveDrafts(), &LiveDrafts::draftChanged, this, &GradingPanel::refresh);
    refresh();
}

// The underscore is part of the prefix, so for a range named a, a_hue is owned but ab_hue is not.
// Whatever follows the prefix, an owned parameter is left out of the controls below.
bool GradingPanel::ownedByRange(const std::string& parameter) {
    for (const char* range : kRanges)
        if (parameter.starts_with(std::string(range) + "_")) return true;
    return false;
}

// A missing value and one that is not a number both read as 0.
double GradingPanel::number(const std::string& parameter) const {
    if (!model_) return 0;
    const std::optional<v1::ParameterValue> value = model_->value(adjustment_.id(), parameter);
    return value && value->has_number() ? value->number() : 0.0;
}

style::WheelValue GradingPanel::wheelValue(const std::string& range) const {
    // The model holds degrees and percentages, the wheel fractions: hue 180, saturation 40 and
    // luminance -20 become 0.5, 0.4 and -0.2. setWheel multiplies by the same factors, so the two
    // must change together.
    return {number(range + "_hue") / 360, number(range + "_saturation") / 100,
            number(range + "_luminance") / 100};
}

void GradingPanel::setWheel(const style::WheelValue& value, const std::string& range,
                            style::ChangePhase phase) {
    if (!model_) return;
    const auto change = [&](const std::string& parameter, double number) {
        Change made{adjustment_.id(), range + parameter, {}};
        made.value.set_number(number);
        return made;
    };
    // The three changes go in one call with one phase, so a wheel movement reaches the model as a
    // unit.
    model_->apply({change("_hue", value.hue * 360), change("_saturation", value.amount * 100),
                   change("_luminance", value.luminance * 100)},
                  phase);
}

QColor GradingPanel::swatch(double hue) {
    // Subtracting the floor wraps the hue into the range fromHsvF accepts: 1.25 becomes 0.25, and
    // -0.25 becomes 0.75.
    return QColor::fromHsvF(float(hue - std::floor(hue)), 0.55f, 0.8f);
}

design::GradingWheel* GradingPanel::wheel(const std::string& range) const {
    for (std::size_t index = 0; index < kRanges.size(); ++index)
        if (range == kRanges[index]) return wheels_[index];
    return nullptr;
}

void GradingPanel::resizeEvent(QResizeEvent* event) {
    // At most one width for all three, so they come out equally high and the
    // row's centring does not set one a pixel apart; a bound above only, so
    // the panel can still narrow.
    const int width = std::max(1, int(std::floor((event->size().width() - 2 * kWheelSpacing) / 3)));
    for (design::GradingWheel* wheel : wheels_) wheel->setMaximumWidth(width);
    CustomPanel::resizeEvent(event);
}

void GradingPanel::refresh() {
    for (std::size_t index = 0; index < kRanges.size(); ++index)
        wheels_[index]->setValue(wheelValue(kRanges[index]));
}

}  // namespace palomir::develop
