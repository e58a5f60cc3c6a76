/*
 * Chooses the widget that edits one adjustment. The adjustment's hint is turned into a panel kind;
 * a kind with a panel of its own gets that panel, and the rest get plain controls built from the
 * parameter list.
 */
#include "palomir/develop/inspector/inspector_panels.hpp"

#include "palomir/develop/inspector/curves_panel.hpp"
#include "palomir/develop/inspector/grading_panel.hpp"
#include "palomir/develop/inspector/hsl_panel.hpp"
#include "palomir/develop/inspector/white_balance_panel.hpp"
#include "palomir/develop/lens/lens_correction_panel.hpp"
#include "palomir/develop/looks/lut_panel.hpp"
#include "palomir/develop/parts/custom_panel.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"

namespace palomir::develop {

QWidget* makeAdjustmentPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent,
                             style::FrameTicker* ticker) {
    switch (panelKind(adjustment.ui_hint())) {
        case PanelKind::whiteBalance:
            return new WhiteBalancePanel(model, adjustment, parent);
        case PanelKind::hsl:
            return new HSLPanel(model, adjustment, parent);
        case PanelKind::grading:
            return new GradingPanel(model, adjustment, parent);
        case PanelKind::curves:
            // The curves panel is the one kind that is handed the ticker; for the others the
            // argument has no effect.
            return new CurvesPanel(model, adjustment, parent, ticker);
        case PanelKind::lut:
            return new LUTPanel(model, adjustment, parent);
        case PanelKind::lensCorrection:
            return new LensCorrectionPanel(model, adjustment, parent);
        // Leaves the switch for the plain controls below, which also serve a value that matches no
        // case.
        case PanelKind::generic:
            break;
    }
    const auto& parameters = adjustment.parameters();
    // The parameters are copied into a vector, so the list handed over does not refer to the
    // adjustment's own storage.
    return new ParameterControls(model, adjustment.id(),
                                 std::vector<v1::Parameter>(parameters.begin(), parameters.end()),
                                 false, parent);
}

}  // namespace palomir::develop
