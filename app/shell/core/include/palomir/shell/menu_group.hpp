#pragma once

// The seven groups of the menu bar and which commands each one gathers. The
// menus and the shortcuts panel both group commands through these, so the
// two always agree. Plain values: any thread.

#include <array>
#include <vector>

#include "palomir/client/localized_text.hpp"
#include "palomir/design/command.hpp"

namespace palomir::shell {

enum class MenuGroup { file, edit, photo, go, view, window, help };

inline constexpr std::array<MenuGroup, 7> kAllMenuGroups{
    MenuGroup::file, MenuGroup::edit,   MenuGroup::photo, MenuGroup::go,
    MenuGroup::view, MenuGroup::window, MenuGroup::help};

// The group's section keys, never empty; the first one names the group.
const std::vector<client::LocalizedText>& sectionKeys(MenuGroup group);

// The commands of `list` whose section key is one of the group's section
// keys (compared as keys, whatever table they come from), in list order.
std::vector<design::Command> commands(const std::vector<design::Command>& list, MenuGroup group);

}  // namespace palomir::shell
