// The application's ten commands and the merged lists of the two workspaces,
// from lists the tests build.
#include "palomir/shell/app_commands.hpp"

#include <gtest/gtest.h>

#include <QStringList>
#include <optional>
#include <vector>

#include "palomir/client/app_language.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/shell/shell_texts.hpp"

namespace palomir::shell {
namespace {

using design::Command;
using design::Modifier;
using design::Modifiers;

// The id doubles as the title's text key, and the action is empty. The merge tests read back
// nothing but the id, so the remaining values only have to make a valid command.
Command listed(const char* id) {
    return Command(QString::fromLatin1(id), {QStringLiteral("T"), QString::fromLatin1(id)}, {},
                   std::nullopt, Modifiers(), true, true, [] {});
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
        {"app.settings.copy", "app.command.copySettings", "develop.section.edit", U'c', command,
         true},
        {"app.settings.paste", "app.command.pasteSettings", "develop.section.edit", U'v', command,
         true},
        {"app.workspace.library", "app.command.library", "app.section.go", U'g', {}, true},
        {"app.workspace.develop", "app.command.develop", "app.section.go", U'd', {}, true},
        {"app.palette", "app.command.palette", "app.section.go", U'k', command, false},
        {"app.shortcuts", "app.command.shortcuts", "app.section.help", U'i', {}, true},
        {"app.backdrop.next", "app.command.nextBackdrop", "app.section.view", U'l', {}, true},
        {"app.ground.toggle", "app.command.toggleGround", "app.section.view", U'l', commandShift,
         false},
        {"app.layout.restore",
         "app.command.restoreLayout",
         "app.section.window",
         std::nullopt,
         {},
         true},
    };
    // Declared before the commands because their actions hold it by reference, so it must outlive
    // them.
    QStringList performed;
    const std::vector<Command> list =
        appCommands(AppCommandState(Workspace::library, false, true, false),
                    [&](const QString& id) { performed << id; });
    // An assertion rather than an expectation: the loops below index this list by the row number
    // and would run past the end of a shorter one.
    ASSERT_EQ(list.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        const Command& c = list[i];
        EXPECT_EQ(c.id(), QString::fromLatin1(rows[i].id));
        EXPECT_EQ(c.title().key, QString::fromLatin1(rows[i].title));
        EXPECT_EQ(c.section().key, QString::fromLatin1(rows[i].section));
        // An absent key and a key without a character both read as nullopt here, which is what the
        // row of app.layout.restore expects.
        EXPECT_EQ(c.key() ? c.key()->character() : std::nullopt, rows[i].key);
        EXPECT_EQ(c.modifiers(), rows[i].modifiers);
        EXPECT_EQ(c.yieldsToText(), rows[i].yieldsToText);
        // The first call returns the stored action and the second runs it. Every row is run,
        // including app.export, which this state disables, so the action itself does not look at
        // isEnabled().
        c.perform()();
        // Each run appends one id, so the last entry belongs to this row. It shows that the
        // command hands over its own id and not a neighbour's.
        EXPECT_EQ(performed.back(), c.id());
    }
    // Enabled: export, copy and paste as the state says; the workspace
    // switches when the workspace differs; the rest always.
    const std::vector<bool> enabled{false, true, false, false, true, true, true, true, true, true};
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].isEnabled(), enabled[i]) << list[i].id().toStdString();
    // The opposite state: the other workspace and each flag flipped. The first five commands must
    // flip with it, so between the two states each of them is seen both enabled and disabled.
    const std::vector<Command> inDevelop =
        appCommands(AppCommandState(Workspace::develop, true, false, true), [](const QString&) {});
    EXPECT_TRUE(inDevelop[0].isEnabled());
    EXPECT_FALSE(inDevelop[1].isEnabled());
    EXPECT_TRUE(inDevelop[2].isEnabled());
    EXPECT_TRUE(inDevelop[3].isEnabled());
    EXPECT_FALSE(inDevelop[4].isEnabled());
}

TEST(AppCommands, MergedListsOfTheTwoWorkspaces) {
    const auto application = [] { return std::vector<Command>{listed("app.a"), listed("app.b")}; };
    const std::vector<Command> develop{listed("develop.one"), listed("develop.two")};
    // Six of these twelve are expected to carry over into develop: the two rates, the two flags,
    // previous and next. library.ratings and library.nextPage are near misses, which a plain
    // prefix match on library.rate or library.next would wrongly let in. The rate for 1 stands
    // before the rate for 0, so a merge that sorted the ids would fail as well.
    const std::vector<Command> library{
        listed("library.import"),     listed("library.rate.1"),  listed("library.rate.0"),
        listed("library.flag.pick"),  listed("library.merge"),   listed("library.select.all"),
        listed("library.previous"),   listed("library.next"),    listed("library.map"),
        listed("library.flag.clear"), listed("library.ratings"), listed("library.nextPage")};
    struct Case {
        const char* name;
        Workspace workspace;
        bool withDevelop;
        bool withLibrary;
        QStringList expected;
    };
    // The application's commands lead in each case. Develop adds its own list and then the six
    // library commands that carry over, in library order. The library workspace takes the whole
    // library list and nothing from develop, even when a develop list is given.
    const std::vector<Case> cases{
        {"develop with both",
         Workspace::develop,
         true,
         true,
         {"app.a", "app.b", "develop.one", "develop.two", "library.rate.1", "library.rate.0",
          "library.flag.pick", "library.previous", "library.next", "library.flag.clear"}},
        {"develop without a library",
         Workspace::develop,
         true,
         false,
         {"app.a", "app.b", "develop.one", "develop.two"}},
        {"develop without develop",
         Workspace::develop,
         false,
         true,
         {"app.a", "app.b", "library.rate.1", "library.rate.0", "library.flag.pick",
          "library.previous", "library.next", "library.flag.clear"}},
        {"library with both",
         Workspace::library,
         true,
         true,
         {"app.a", "app.b", "library.import", "library.rate.1", "library.rate.0",
          "library.flag.pick", "library.merge", "library.select.all", "library.previous",
          "library.next", "library.map", "library.flag.clear", "library.ratings",
          "library.nextPage"}},
        {"library without models", Workspace::library, false, false, {"app.a", "app.b"}},
        {"develop without models", Workspace::develop, false, false, {"app.a", "app.b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing model is passed as nullopt, not as an empty list. The optionals hold copies,
        // so no case can change the lists that the next one uses.
        const std::vector<Command> merged = mergeCommands(
            c.workspace, application(), c.withDevelop ? std::optional(develop) : std::nullopt,
            c.withLibrary ? std::optional(library) : std::nullopt);
        // Comparing whole id lists checks the order and the absence of extras along with the
        // presence of each command.
        EXPECT_EQ(ids(merged), c.expected);
    }
}

TEST(AppCommands, EveryTextInEveryLanguage) {
    std::vector<client::LocalizedText> texts;
    for (const char* key : kAppCommandTextKeys) texts.push_back(appText(key));
    // The section titles of the export, copy and paste commands have contexts of their own, so
    // they are added by hand next to the keys that appText() resolves.
    texts.push_back({QStringLiteral("PalomirLibraryCore"), QStringLiteral("library.section.file")});
    texts.push_back({QStringLiteral("PalomirDevelopCore"), QStringLiteral("develop.section.edit")});
    for (client::AppLanguage language :
         {client::AppLanguage::english, client::AppLanguage::chineseSimplified,
          client::AppLanguage::japanese}) {
        const client::Strings strings = client::Strings::compiledIn(language);
        SCOPED_TRACE(strings.language().toStdString());
        for (const client::LocalizedText& text : texts) {
            const QString shown = strings.text(text);
            // A text that comes out as its own key counts as untranslated. The empty case needs a
            // check of its own, since an empty string also differs from the key.
            EXPECT_NE(shown, text.key) << text.key.toStdString();
            EXPECT_FALSE(shown.isEmpty()) << text.key.toStdString();
        }
    }
}

// The number goes into every text field, so a test can work out what to expect: summary(4, ...) is
// named "Photo 4", and its camera is "Camera 1" because 4 % 3 is 1.
palomir::v1::VersionSummary summary(int n, std::uint32_t width, std::uint32_t height) {
    palomir::v1::VersionSummary s;
    s.set_version_id(std::to_string(n));
    s.set_name("Photo " + std::to_string(n));
    s.set_file_name("IMG_" + std::to_string(n) + ".dng");
    s.set_capture_time("2026-05-04T10:11:12");
    s.set_camera("Camera " + std::to_string(n % 3));
    s.set_shown_width(width);
    s.set_shown_height(height);
    return s;
}

TEST(ExportPhotos, TheFirstSixtyActedOnInOrderWithAspectsAndOrigins) {
    // 120 loaded, the even ones and 1 selected: 61 acted on.
    std::vector<palomir::v1::VersionSummary> loaded;
    // All photos have the aspect 300 / 200 = 1.5 except number 4, whose height of 0 leaves no
    // ratio to compute.
    for (int n = 0; n < 120; ++n) loaded.push_back(summary(n, 300, n == 4 ? 0 : 200));
    // The even numbers from 0 to 118 make 60, and the odd 1 makes 61, one more than the limit
    // passed below. Photo 118 is therefore the one that must fall off the end.
    const auto actedOn = [](const QString& id) {
        return id.toInt() % 2 == 0 || id == QLatin1String("1");
    };
    const QRectF develop(10, 20, 300, 200);
    // Only photo 2 has a cell on screen; for any other id there is no frame to start from.
    const auto cells = [](const QString& id) -> std::optional<QRectF> {
        if (id == QLatin1String("2")) return QRectF(1, 2, 3, 4);
        return std::nullopt;
    };
    const std::vector<exporting::ExportPhoto> photos =
        exportPhotos(loaded, actedOn, QStringLiteral("0"), develop, cells, 60);
    ASSERT_EQ(photos.size(), 60u);
    QStringList expected{QStringLiteral("0"), QStringLiteral("1")};
    // Adds 2, 4 and so on up to 116: 58 numbers after the two already in the list.
    for (int n = 2; expected.size() < 60; n += 2) expected << QString::number(n);
    QStringList got;
    for (const exporting::ExportPhoto& photo : photos) got << photo.id;
    EXPECT_EQ(got, expected);
    struct Row {
        std::size_t index;
        double aspect;
        std::optional<QRectF> origin;
    };
    // One row for each way to an origin and an aspect. Photo 0 is the current one and gets the
    // develop frame, photo 1 has no cell and so no origin, and photo 2 gets its cell's frame.
    // Index 3 holds photo 4, whose zero height must give an aspect of 0.0 and not a division by
    // zero.
    for (const Row& row : {Row{0, 1.5, develop}, Row{1, 1.5, std::nullopt},
                           Row{2, 1.5, QRectF(1, 2, 3, 4)}, Row{3, 0.0, std::nullopt}}) {
        SCOPED_TRACE(row.index);
        // Exact comparison works here, because 1.5 and 0.0 have exact binary values.
        EXPECT_EQ(photos[row.index].aspect, row.aspect);
        EXPECT_EQ(photos[row.index].origin, row.origin);
    }
    // Ids and indexes part here: the selected photo 1 takes index 1, which moves photo 4 from
    // index 2 to index 3.
    EXPECT_EQ(photos[3].id, QStringLiteral("4"));
    EXPECT_EQ(photos[1].name, QStringLiteral("Photo 1"));
    EXPECT_EQ(photos[1].sample.fileName, QStringLiteral("IMG_1.dng"));
    EXPECT_EQ(photos[1].sample.captureTime, QStringLiteral("2026-05-04T10:11:12"));
    EXPECT_EQ(photos[1].sample.camera, QStringLiteral("Camera 1"));
    // Without a develop frame the current photo takes its cell's frame.
    EXPECT_EQ(exportPhotos(loaded, actedOn, QStringLiteral("2"), std::nullopt, cells, 60)[2].origin,
              QRectF(1, 2, 3, 4));
}

TEST(RemovalOutcome, AFailedJobsErrorIsPassedOn) {
    const auto job = [](palomir::v1::JobState state) {
        palomir::v1::Job j;
        j.set_state(state);
        // Only the failed job carries a failure. The cancelled one has none, so the cancelled code
        // expected below has to come from removalOutcome() itself.
        if (state == palomir::v1::JOB_STATE_FAILED) {
            j.mutable_failure()->set_code(palomir::v1::ERROR_CODE_FILE_WRITE_FAILED);
            j.mutable_failure()->set_message("the folder is read-only");
        }
        return j;
    };
    struct Case {
        const char* name;
        std::optional<palomir::v1::Job> job;
        std::optional<std::int32_t> code;
    };
    // No job at all counts as success, just like a job that succeeded; failed and cancelled jobs
    // are the two that turn into errors.
    const std::vector<Case> cases{
        {"no job", std::nullopt, std::nullopt},
        {"succeeded", job(palomir::v1::JOB_STATE_SUCCEEDED), std::nullopt},
        {"failed", job(palomir::v1::JOB_STATE_FAILED), palomir::v1::ERROR_CODE_FILE_WRITE_FAILED},
        {"cancelled", job(palomir::v1::JOB_STATE_CANCELLED), palomir::v1::ERROR_CODE_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const client::Status outcome = removalOutcome(c.job);
        EXPECT_EQ(outcome.ok(), !c.code.has_value());
        // The error is read only where one is expected, as a successful outcome has none to
        // compare.
        if (c.code) {
            EXPECT_EQ(outcome.error().code, *c.code);
        }
    }
    // The code alone would not show whether the job's own wording survives, so the message is
    // compared too.
    EXPECT_EQ(removalOutcome(job(palomir::v1::JOB_STATE_FAILED)).error().message,
              "the folder is read-only");
}

}  // namespace
}  // namespace palomir::shell
