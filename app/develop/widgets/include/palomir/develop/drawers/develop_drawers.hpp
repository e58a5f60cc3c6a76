#pragma once

// Where the develop view gets the drawers the tool rail opens beside the
// inspector: history and snapshots, looks, film looks and enhancements, each
// its own view (what every drawer is made from is in drawer_panel.hpp), made
// with what the develop view hands every drawer (the develop model, and for
// history its kind). Each is made anew whenever it is shown. GUI thread.

#include "palomir/develop/drawer.hpp"

namespace palomir::develop {

class DevelopModel;
class DrawerPanel;

// The drawer's view for `kind`, made anew.
DrawerPanel* makeDrawer(DevelopModel& model, Drawer kind);
// The width of the drawer's card: 300 points for film and enhance, 236 for
// history and looks.
double drawerWidth(Drawer kind);

}  // namespace palomir::develop
