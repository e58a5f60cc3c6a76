#pragma once

// Menus are windows of their own, so they take neither the palette nor the
// view context of the window that shows them. followTheme gives a menu (and
// the submenus it holds) the palette of the theme it is shown in: that of
// its own view context when it has one up its parent chain, else that of
// `source`'s (a parentless menu then adopts that context, so the style's
// panel fill agrees with the text). The palette is set again each time the
// menu is about to show and whenever the context changes, so an open menu
// follows the ground too. Calling it again on the same menu does nothing.
// GUI thread.

class QMenu;
class QWidget;

namespace palomir::style {

void followTheme(QMenu* menu, QWidget* source = nullptr);

}  // namespace palomir::style
