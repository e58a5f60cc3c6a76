/*
 * Sets up the base of a drawer in one of two forms: with a padded column and a heading, or bare,
 * without a layout, so that its user can install one.
 */
#include "palomir/develop/parts/drawer_panel.hpp"

#include <QVBoxLayout>

#include "palomir/develop/develop_model.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::develop {

DrawerPanel::DrawerPanel(DevelopModel& model, Drawer kind, const client::LocalizedText& title,
                         QWidget* parent)
    : QWidget(parent), model_(&model), kind_(kind) {
    // The kind is part of the object name, so drawers can be told apart by a lookup.
    setObjectName(QStringLiteral("Drawer-") + rawValue(kind));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
    column->setSpacing(0);
    auto* heading = new design::TextLabel(
        title.resolved(), style::Typography::heading(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, false);
    heading->setObjectName(QStringLiteral("DrawerTitle"));
    // Adding the heading to the layout gives it this panel as parent, which then owns it.
    column->addWidget(heading);
    // Takes up the spare height and so holds the heading at the top.
    column->addStretch(1);
}

DrawerPanel::DrawerPanel(DevelopModel& model, Drawer kind, QWidget* parent)
    : QWidget(parent), model_(&model), kind_(kind) {
    setObjectName(QStringLiteral("Drawer-") + rawValue(kind));
}

}  // namespace palomir::develop
