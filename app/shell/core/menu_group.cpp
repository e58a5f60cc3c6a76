/*
 * Maps each menu group to a fixed set of section keys and filters a command list by them.
 * commands() gets the keys from sectionKeys() and keeps a command when its section's key is among
 * them, so a command with an unlisted section appears under no group. The key table is built on
 * the first call and shared by later ones.
 */
#include "palomir/shell/menu_group.hpp"

#include <algorithm>

#include "palomir/shell/shell_texts.hpp"

namespace palomir::shell {
namespace {

client::LocalizedText libraryText(const char* key) {
    return {QStringLiteral("PalomirLibraryCore"), QString::fromLatin1(key)};
}

client::LocalizedText developText(const char* key) {
    return {QStringLiteral("PalomirDevelopCore"), QString::fromLatin1(key)};
}

}  // namespace

const std::vector<client::LocalizedText>& sectionKeys(MenuGroup group) {
    // The order must follow MenuGroup, since the enum value is the index: view is 4 and finds the
    // fifth entry, which joins the view sections of three tables.
    static const std::array<std::vector<client::LocalizedText>, 7> keys{
        std::vector<client::LocalizedText>{libraryText("library.section.file")},
        std::vector<client::LocalizedText>{developText("develop.section.edit")},
        std::vector<client::LocalizedText>{libraryText("library.section.photo")},
        std::vector<client::LocalizedText>{appText("app.section.go")},
        std::vector<client::LocalizedText>{appText("app.section.view"),
                                           libraryText("library.section.view"),
                                           developText("develop.section.view")},
        std::vector<client::LocalizedText>{appText("app.section.window")},
        std::vector<client::LocalizedText>{appText("app.section.help")},
    };
    return keys[static_cast<std::size_t>(group)];
}

std::vector<design::Command> commands(const std::vector<design::Command>& list, MenuGroup group) {
    const std::vector<client::LocalizedText>& keys = sectionKeys(group);
    std::vector<design::Command> kept;
    for (const design::Command& command : list) {
        const bool matches = std::any_of(
            keys.begin(), keys.end(),
            [&](const client::LocalizedText& key) { return key.key == command.section().key; });
        if (matches) kept.push_back(command);
    }
    return kept;
}

}  // namespace palomir::shell
