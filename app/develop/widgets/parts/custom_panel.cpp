/*
 * Maps an adjustment's interface hint to a panel kind and builds a panel that holds the controls
 * for the adjustment's parameters. The kind is recorded by the constructor, while the controls are
 * made from the parameters alone.
 */
#include "palomir/develop/parts/custom_panel.hpp"

#include <QVBoxLayout>
#include <utility>

#include "palomir/develop/parts/parameter_controls.hpp"

namespace palomir::develop {

PanelKind panelKind(const std::string& uiHint) {
    static const std::pair<const char*, PanelKind> hints[] = {
        {"custom:white_balance", PanelKind::whiteBalance},
        {"custom:hsl", PanelKind::hsl},
        {"custom:color_grading", PanelKind::grading},
        {"custom:curves", PanelKind::curves},
        {"custom:lut", PanelKind::lut},
        {"custom:lens_correction", PanelKind::lensCorrection},
    };
    // Compares the whole text, case included, so "custom:HSL" or an empty hint falls through to
    // generic.
    for (const auto& [hint, kind] : hints)
        if (uiHint == hint) return kind;
    return PanelKind::generic;
}

CustomPanel::CustomPanel(PanelKind kind, DevelopModel& model, const v1::Adjustment& adjustment,
                         QWidget* parent)
    : QWidget(parent), kind_(kind) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto& parameters = adjustment.parameters();
    // The parameters are copied into a vector, so the list passed on does not depend on the
    // message's own storage.
    controls_ = new ParameterControls(
        model, adjustment.id(), std::vector<v1::Parameter>(parameters.begin(), parameters.end()),
        false, this);
    column->addWidget(controls_);
}

}  // namespace palomir::develop
