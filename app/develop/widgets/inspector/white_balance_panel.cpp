/*
 * Puts the sliders of the white balance adjustment above a button that turns picking from the
 * picture on and off. The model holds whether picking is on. A press only toggles it there, and
 * refresh reads it back to set the look of the button.
 */
#include "palomir/develop/inspector/white_balance_panel.hpp"

#include <QVBoxLayout>
#include <vector>

#include "palomir/client/strings.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/style/symbol_catalog.hpp"

namespace palomir::develop {

WhiteBalancePanel::WhiteBalancePanel(DevelopModel& model, const v1::Adjustment& adjustment,
                                     QWidget* parent)
    : CustomPanel(PanelKind::whiteBalance, parent), model_(&model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(kSpacing));
    const auto& parameters = adjustment.parameters();
    controls_ = new ParameterControls(
        model, adjustment.id(), std::vector<v1::Parameter>(parameters.begin(), parameters.end()),
        false, this);
    column->addWidget(controls_);
    eyedropper_ = new design::IconButton(
        style::symbol("eyedropper"),
        client::Strings::launch().text(
            developText(QStringLiteral("develop.command.pickWhiteBalance"))),
        model.whiteBalancePick().picksWhiteBalance(), kButtonSize,
        [this] {
            // The button is not switched here. Its look follows when toolChanged leads to refresh.
            if (model_) model_->whiteBalancePick().togglePicksWhiteBalance();
        },
        this);
    column->addWidget(eyedropper_, 0, Qt::AlignRight);
    // Picking can also end without a press of this button, so its look is read again at a change
    // of tool.
    connect(&model, &DevelopModel::toolChanged, this, &WhiteBalancePanel::refresh);
    refresh();
}

void WhiteBalancePanel::refresh() {
    if (model_) eyedropper_->setOn(model_->whiteBalancePick().picksWhiteBalance());
}

}  // namespace palomir::develop
