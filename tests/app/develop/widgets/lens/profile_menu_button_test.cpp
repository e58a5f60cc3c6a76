// The profile and look-table picker is handed its content again on every
// draft step; only a change of that content may rebuild its menu.

#include "palomir/develop/parts/profile_menu_button.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

namespace palomir::develop {
namespace {

// Hands a fresh ProfileMenuButton the same default content in each case, then a second content
// that differs by one change, and watches whether the first checkable action of the menu survives.
// A QPointer to that action turns null when it is deleted, which is how a rebuild is told from a
// menu that was kept. Label and check mark are read afterwards, because they must be right either
// way.
struct ProfileMenuContent {
    std::vector<design::PopUpSection> sections{{QString(), {{"a", "Alpha"}, {"b", "Beta"}}}};
    QString selection = "a";
    QString label = "Alpha";
    // Each content carries a new std::function, and those cannot be compared with each other. The
    // "same content" case therefore holds only if the button judges a command by its other
    // members.
    std::vector<ProfileMenuButton::Command> commands{{"Import", "import", [] {}}};
};

void showProfileMenuContent(ProfileMenuButton& button, ProfileMenuContent content) {
    button.setContent(std::move(content.sections), content.selection, content.label,
                      std::move(content.commands));
}

// Entries that cannot be checked are passed over, so the result is a choice of the picker; null
// means that the menu has none.
QAction* firstProfileMenuItem(const ProfileMenuButton& button) {
    for (QAction* action : button.pickerMenu()->actions())
        if (action->isCheckable()) return action;
    return nullptr;
}

TEST(ProfileMenuButtonContent, RebuildsTheMenuOnlyWhenTheContentChanges) {
    struct Case {
        std::string name;
        std::function<void(ProfileMenuContent&)> change;
        bool rebuilds;
    };
    const std::vector<Case> cases{
        {"same content", [](ProfileMenuContent&) {}, false},
        {"other selection", [](ProfileMenuContent& c) { c.selection = "b"; }, false},
        {"other label", [](ProfileMenuContent& c) { c.label = "Beta"; }, true},
        {"other item title", [](ProfileMenuContent& c) { c.sections[0].items[1].title = "Gamma"; },
         true},
        {"one item more",
         [](ProfileMenuContent& c) {
             c.sections[0].items.push_back({"c", "Gamma"});
         },
         true},
        {"section title", [](ProfileMenuContent& c) { c.sections[0].title = "Recent"; }, true},
        {"no command", [](ProfileMenuContent& c) { c.commands.clear(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileMenuButton button([](const QString&) {});
        showProfileMenuContent(button, {});
        QPointer<QAction> before = firstProfileMenuItem(button);
        ASSERT_NE(before, nullptr);
        ProfileMenuContent next;
        c.change(next);
        // Copied first, because next is moved from when it is handed over.
        const QString selection = next.selection;
        const QString label = next.label;
        showProfileMenuContent(button, std::move(next));
        // No events run in between, so a rebuild has to delete the old action at once; a deferred
        // deletion would leave the pointer set.
        EXPECT_EQ(before.isNull(), c.rebuilds);
        EXPECT_EQ(button.label(), label);
        QAction* first = firstProfileMenuItem(button);
        ASSERT_NE(first, nullptr);
        // The check mark follows the selection whether or not the menu was rebuilt.
        EXPECT_EQ(first->isChecked(), selection == "a");
    }
}

}  // namespace
}  // namespace palomir::develop
