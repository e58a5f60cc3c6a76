/*
 * Turns a Drawer value into a newly made panel and into the width that panel takes.
 */
#include "palomir/develop/drawers/develop_drawers.hpp"

#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/drawers/enhance_drawer.hpp"
#include "palomir/develop/drawers/film_drawer.hpp"
#include "palomir/develop/drawers/history_drawer.hpp"
#include "palomir/develop/looks/looks_list.hpp"

namespace palomir::develop {

// No parent is passed to the panels, so the caller has to place the result in a widget tree or
// delete it.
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
    // A value that matches no case still yields a panel.
    return new DrawerView(model, Drawer::history);
}

double drawerWidth(Drawer kind) {
    return kind == Drawer::film || kind == Drawer::enhance ? 300 : 236;
}

}  // namespace palomir::develop
