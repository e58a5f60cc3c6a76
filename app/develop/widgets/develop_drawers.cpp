/*
 * Holds the base panel that the drawers share and picks the drawer and width for a Drawer value.
 * One constructor lays out a padded column with a heading; the other sets only the model, kind and
 * object name and leaves the content to the subclass.
 */
#include "palomir/develop/develop_drawers.hpp"

#include <QVBoxLayout>

#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/enhance_drawer.hpp"
#include "palomir/develop/film_drawer.hpp"
#include "palomir/develop/history_drawer.hpp"
#include "palomir/develop/looks_list.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::develop {

DrawerPanel::DrawerPanel(DevelopModel& model, Drawer kind, client::LocalizedText title,
                         QWidget* parent)
    : QWidget(parent), model_(&model), kind_(kind) {
    setObjectName(QStringLiteral("Drawer-") + rawValue(kind));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(kPadding), int(kPadding), int(kPadding), int(kPadding));
    column->setSpacing(0);
    auto* heading = new design::TextLabel(
        title.resolved(), style::Typography::heading(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, false);
    heading->setObjectName(QStringLiteral("DrawerTitle"));
    column->addWidget(heading);
    column->addStretch(1);
}

// Installs no layout, since a QWidget holds one layout at a time and a subclass using this
// constructor can then set its own.
DrawerPanel::DrawerPanel(DevelopModel& model, Drawer kind, QWidget* parent)
    : QWidget(parent), model_(&model), kind_(kind) {
    setObjectName(QStringLiteral("Drawer-") + rawValue(kind));
}

DrawerPanel* makeDrawer(DevelopModel& model, Drawer kind) {
    switch (kind) {
        case Drawer::history:
            return new DrawerView(model, Drawer::history);
        case Drawer::looks:
            return new LooksList(model);
        case Drawer::film:
            return new FilmDrawer(model);
        case Drawer::enhance:
            return new EnhanceDrawer(model);
    }
    // Reached only if kind holds a value outside the cases above; the caller then gets the history
    // view instead of null.
    return new DrawerView(model, Drawer::history);
}

double drawerWidth(Drawer kind) {
    // Film and enhance take 300, the other kinds 236.
    return kind == Drawer::film || kind == Drawer::enhance ? 300 : 236;
}

}  // namespace palomir::develop
