// The application's ten commands and the merged lists of the two workspaces,
// from lists the tests build.
#include <gtest/gtest.h>

#include <QStringList>
#include <optional>
#include <vector>

#include "palomir/client/app_language.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/shell/app_commands.hpp"
#include "palomir/shell/shell_texts.hpp"

namespace palomir::shell {
namespace {

using design::Command;
using design::Modifier;
using design::Modifiers;

Command listed(const char* id) {
    return Command(QString::fromLatin1(id), {QStringLiteral("T"), QString::fromLatin1(id)}, {}, std::nullopt,
                   Modifiers(), true, true, [] {});
}

QStringList ids(const std::vector<Command>& commands) {
    QStringList list;
    for (const Command& command : commands) list << command.id();
    return list;
}

TEST(AppCommands, TheTenInOrderWithTheirKeysSectionsAndActions) {
    struct Row {
        const char* id;
        const char* title;
        const char* section;
        std::optional<char32_t> key;
        Modifiers modifiers;
        bool yieldsToText;
    };
    const Modifiers command(Modifier::command);
    const Modifiers commandShift = command | Modifier::shift;
    const std::vector<Row> rows{
        {"app.export", "app.command.export", "library.section.file", U'e', commandShift, false},
        {"app.settings.copy", "app.command.copySettings", "develop.section.edit", U'c', command, true},
        {"app.settings.paste", "app.command.pasteSettings", "develop.section.edit", U'v', command, true},
        {"app.workspace.library", "app.command.library", "app.section.go", U'g', {}, true},
        {"app.workspace.develop", "app.command.develop", "app.section.go", U'd', {}, true},
        {"app.palette", "app.command.palette", "app.section.go", U'k', command, false},
        {"app.shortcuts", "app.command.shortcuts", "app.section.help", U'i', {}, true},
        {"app.backdrop.next", "app.command.nextBackdrop", "app.section.view", U'l', {}, true},
        {"app.ground.toggle", "app.command.toggleGround", "app.section.view", U'l', commandShift, false},
        {"app.layout.restore", "app.command.restoreLayout", "app.section.window", std::nullopt, {}, true},
    };
    QStringList performed;
    const std::vector<Command> list =
        appCommands(AppCommandState(Workspace::library, false, true, false),
                    [&](const QString& id) { performed << id; });
    ASSERT_EQ(list.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        const Command& c = list[i];
        EXPECT_EQ(c.id(), QString::fromLatin1(rows[i].id));
        EXPECT_EQ(c.title().key, QString::fromLatin1(rows[i].title));
        EXPECT_EQ(c.section().key, QString::fromLatin1(rows[i].section));
        EXPECT_EQ(c.key() ? c.key()->character() : std::nullopt, rows[i].key);
        EXPECT_EQ(c.modifiers(), rows[i].modifiers);
        EXPECT_EQ(c.yieldsToText(), rows[i].yieldsToText);
        c.perform()();
        EXPECT_EQ(performed.back(), c.id());
    }
    // Enabled: export, copy and paste as the state says; the workspace
    // switches when the workspace differs; the rest always.
    const std::vector<bool> enabled{false, true, false, false, true, true, true, true, true, true};
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].isEnabled(), enabled[i]) << list[i].id().toStdString();
    const std::vector<Command> inDevelop =
        appCommands(AppCommandState(Workspace::develop, true, false, true), [](const QString&) {});
    EXPECT_TRUE(inDevelop[0].isEnabled());
    EXPECT_FALSE(inDevelop[1].isEnabled());
    EXPECT_TRUE(inDevelop[2].isEnabled());
    EXPECT_TRUE(inDevelop[3].isEnabled());
    EXPECT_FALSE(inDevelop[4].isEnabled());
}

TEST(AppCommands, MergedListsOfTheTwoWorkspaces) {
    const auto application = [] {
        return std::vector<Command>{listed("app.a"), listed("app.b")};
    };
    const std::vector<Command> develop{listed("develop.one"), listed("develop.two")};
    const std::vector<Command> library{
        listed("library.import"),     listed("library.rate.1"),      listed("library.rate.0"),
        listed("library.flag.pick"),  listed("library.merge"),       listed("library.select.all"),
        listed("library.previous"),   listed("library.next"),        listed("library.map"),
        listed("library.flag.clear"), listed("library.ratings"),     listed("library.nextPage")};
    struct Case {
        const char* name;
        Workspace workspace;
        bool withDevelop;
        bool withLibrary;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"develop with both", Workspace::develop, true, true,
         {"app.a", "app.b", "develop.one", "develop.two", "library.rate.1", "library.rate.0", "library.flag.pick",
          "library.previous", "library.next", "library.flag.clear"}},
        {"develop without a library", Workspace::develop, true, false, {"app.a", "app.b", "develop.one", "develop.two"}},
        {"develop without develop", Workspace::develop, false, true,
         {"app.a", "app.b", "library.rate.1", "library.rate.0", "library.flag.pick", "library.previous",
          "library.next", "library.flag.clear"}},
        {"library with both", Workspace::library, true, true,
         {"app.a", "app.b", "library.import", "library.rate.1", "library.rate.0", "library.flag.pick",
          "library.merge", "library.select.all", "library.previous", "library.next", "library.map",
          "library.flag.clear", "library.ratings", "library.nextPage"}},
        {"library without models", Workspace::library, false, false, {"app.a", "app.b"}},
        {"develop without models", Workspace::develop, false, false, {"app.a", "app.b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Command> merged =
            mergeCommands(c.workspace, application(), c.withDevelop ? std::optional(develop) : std::nullopt,
                          c.withLibrary ? std::optional(library) : std::nullopt);
        EXPECT_EQ(ids(merged), c.expected);
    }
}

TEST(AppCommands, EveryTextInEveryLanguage) {
    std::vector<client::LocalizedText> texts;
    for (const char* key : appCommandTextKeys) texts.push_back(appText(key));
    texts.push_back({QStringLiteral("PalomirLibraryCore"), QStringLiteral("library.section.file")});
    texts.push_back({QStringLiteral("PalomirDevelopCore"), QStringLiteral("develop.section.edit")});
    for (client::AppLanguage language : {client::AppLanguage::english, client::AppLanguage::chineseSimplified,
                                         client::AppLanguage::japanese}) {
        const client::Strings strings = client::Strings::compiledIn(language);
        SCOPED_TRACE(strings.language().toStdString());
        for (const client::LocalizedText& text : texts) {
            const QString shown = strings.text(text);
            EXPECT_NE(shown, text.key) << text.key.toStdString();
            EXPECT_FALSE(shown.isEmpty()) << text.key.toStdString();
        }
    }
}

}  // namespace
}  // namespace palomir::shell
