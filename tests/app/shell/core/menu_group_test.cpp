// The menu groups' section keys and which commands of a list each gathers.
#include "palomir/shell/menu_group.hpp"

#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "palomir/client/app_language.hpp"
#include "palomir/client/strings.hpp"

namespace palomir::shell {
namespace {

using design::Command;

// The id doubles as the title's key, as no test here reads the title. The section is a module and
// a key, kept as separate parameters so that a test can vary the one without the other.
Command inSection(const char* id, const char* module, const char* section) {
    return Command(QString::fromLatin1(id), {QStringLiteral("T"), QString::fromLatin1(id)},
                   {QString::fromLatin1(module), QString::fromLatin1(section)}, std::nullopt, {},
                   true, true, [] {});
}

// Ids in list order let one comparison check both which commands were gathered and their order.
QStringList groupIDs(const std::vector<Command>& list) {
    QStringList out;
    for (const Command& command : list) out << command.id();
    return out;
}

TEST(MenuGroup, SectionKeysInGroupOrderTheFirstNamingTheGroup) {
    // Positions follow kAllMenuGroups, so a group added or moved there needs the same change here.
    // The view group is the one with several keys.
    const std::vector<QStringList> expected{
        {"library.section.file"},
        {"develop.section.edit"},
        {"library.section.photo"},
        {"app.section.go"},
        {"app.section.view", "library.section.view", "develop.section.view"},
        {"app.section.window"},
        {"app.section.help"},
    };
    // This must stop the test, since the loop below indexes kAllMenuGroups up to the size of
    // expected.
    ASSERT_EQ(kAllMenuGroups.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QStringList keys;
        for (const client::LocalizedText& key : sectionKeys(kAllMenuGroups[i])) keys << key.key;
        EXPECT_EQ(keys, expected[i]) << i;
    }
    // The module matters for the first key, because the group's name is looked up by the whole
    // text, module included.
    EXPECT_EQ(sectionKeys(MenuGroup::go).front().module, QStringLiteral("Palomir"));
}

TEST(MenuGroup, CommandsOfAGroupKeepListOrderAndCompareKeysOnly) {
    // The module of a section does not matter, only its key; a section no
    // group names is in no group.
    const std::vector<Command> list{
        inSection("a", "Palomir", "app.section.view"),
        inSection("b", "PalomirDevelopCore", "develop.section.view"),
        inSection("c", "Palomir", "app.section.go"),
        inSection("d", "SomewhereElse", "library.section.view"),
        inSection("e", "Palomir", "app.section.view"),
        inSection("f", "Palomir", "app.section.unknown"),
        inSection("g", "PalomirLibraryCore", "library.section.file"),
    };
    struct Row {
        MenuGroup group;
        QStringList ids;
    };
    // The view group keeps the order of the list, not that of its section keys: gathering key by
    // key would give a, e, d, b. Command f appears in no row.
    const std::vector<Row> rows{
        {MenuGroup::view, {"a", "b", "d", "e"}},
        {MenuGroup::go, {"c"}},
        {MenuGroup::file, {"g"}},
        {MenuGroup::edit, {}},
        {MenuGroup::photo, {}},
        {MenuGroup::window, {}},
        {MenuGroup::help, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(groupIDs(commands(list, row.group)), row.ids) << static_cast<int>(row.group);
    EXPECT_TRUE(commands({}, MenuGroup::view).empty());
}

// It looks up the first section key of each group in the texts compiled in for each language.
TEST(MenuGroup, TheNamingKeyOfEveryGroupInEveryLanguage) {
    // The menus are titled with it.
    for (client::AppLanguage language :
         {client::AppLanguage::english, client::AppLanguage::chineseSimplified,
          client::AppLanguage::japanese}) {
        const client::Strings strings = client::Strings::compiledIn(language);
        for (MenuGroup group : kAllMenuGroups) {
            const client::LocalizedText& name = sectionKeys(group).front();
            const QString shown = strings.text(name);
            // A text equal to its key would put the bare key in the menu, so it counts as missing.
            EXPECT_NE(shown, name.key)
                << strings.language().toStdString() << " " << name.key.toStdString();
            // An empty text differs from the key and would pass the check above.
            EXPECT_FALSE(shown.isEmpty());
        }
    }
}

}  // namespace
}  // namespace palomir::shell
