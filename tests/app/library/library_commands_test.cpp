// The library's command list over a scripted host: the table of ids, keys,
// modifiers, sections and titles; the enabled rules in the states that
// matter; what previous, next, select all and none, the lenses and the
// commands of a model that is gone do; the change signal; and the import
// prompt handing what was chosen to the import in one call.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalog_calls.hpp"
#include "event_loop.hpp"
#include "held_loads.hpp"
#include "model_harness.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_text.hpp"

namespace palomir::library {
namespace {

using design::Command;
using design::KeyEquivalent;
using design::Modifier;
using design::Modifiers;
using design::SpecialKey;
using palomir::testing::ModelHarness;

using testing::kImport;
using testing::kQuery;

// Checks the commands of LibraryModel with a scripted host in place of a backend: calls are held
// until a test answers them, so the test decides what is loaded. The fixture's make() plays the
// first load; tests then set the current photo, selection or lens, take the command list and run
// entries by id. Results are read from the model, from its signals, or from the requests the
// harness recorded after settling. A list tells the state at the moment it was taken, so tests
// take a new one after a change. The lookup returns a reference into the list it was given, so a
// list taken inside the call is used within that statement.
const Command& find(const std::vector<Command>& list, const QString& id) {
    for (const Command& command : list)
        if (command.id() == id) return command;
    ADD_FAILURE() << "no command " << id.toStdString();
    return list.front();
}

// A snapshot by id. Tests read it with at(), which throws for an id the list did not have instead
// of passing it off as disabled.
std::map<QString, bool> enabled(const std::vector<Command>& list) {
    std::map<QString, bool> states;
    for (const Command& command : list) states[command.id()] = command.isEnabled();
    return states;
}

// A prompt that answers with what the test chose, and remembers its texts.
class ChosenPrompt final : public ImportPrompt {
  public:
    explicit ChosenPrompt(QList<QUrl> choice) : choice_(std::move(choice)) {}
    // Both texts are taken by value, so they live in the coroutine itself and do not depend on the
    // caller's strings.
    client::Task<QList<QUrl>> choose(QString prompt, QString message) override {
        asked.push_back({prompt, message});
        // The choice is a member and so is copied out; a second question would get the same
        // answer.
        co_return choice_;
    }
    // One pair for each question, prompt first and message second, so its size also tells how
    // often the user was asked.
    std::vector<std::pair<QString, QString>> asked;

  private:
    QList<QUrl> choice_;
};

class LibraryCommandsTest : public ::testing::Test {
  protected:
    // A model over five loaded photos v1 … v5 of `total` (more follow when
    // the total is larger).
    std::unique_ptr<LibraryModel> make(int loaded = 5, int total = 5) {
        auto model =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
        // The same page answers each query held during set-up. A cursor is added only when more
        // photos exist: make(5, 9) loads v1 to v5 and leaves "more" as the way to the other four,
        // while make(5, 5) has no next page.
        palomir::v1::QueryVersionsResponse page;
        for (int i = 1; i <= loaded; ++i)
            page.add_versions()->set_version_id("v" + std::to_string(i));
        if (total > loaded) page.set_next_cursor("more");
        harness_.settle();
        // An answer can lead the model to send another call, which shows up only after settling.
        // Several rounds let such chains finish, and the fixed number keeps a model that never
        // stops asking from hanging the test.
        for (int round = 0; round < 4; ++round) {
            for (const std::uint64_t id : harness_.fake().heldCalls(kQuery))
                harness_.answer(id, page);
            for (const std::uint64_t id :
                 harness_.fake().heldCalls("palomir.v1.CatalogService/CountVersions")) {
                palomir::v1::CountVersionsResponse counted;
                counted.set_count(total);
                harness_.answer(id, counted);
            }
            // The commands under test need nothing from these lists, so the calls are let go
            // without a response message, only to keep them from staying held.
            for (const char* method :
                 {"palomir.v1.CatalogService/ListFolders",
                  "palomir.v1.CatalogService/ListEquipment", "palomir.v1.CatalogService/ListTags"})
                for (const std::uint64_t id : harness_.fake().heldCalls(method))
                    harness_.fake().release(id, false, "");
            harness_.settle();
        }
        // Not a fatal assertion, because those can be used only in functions that return void.
        EXPECT_EQ(model->pages().photos().size(), std::size_t(loaded));
        return model;
    }

    static PhotoSelection selecting(const QStringList& ids) {
        return PhotoSelection(
            PhotoSelection::Mode::explicitly(QSet<QString>(ids.begin(), ids.end())), std::nullopt);
    }

    // The model gets references to these, and tests hold it in a local variable, so it is gone
    // before the fixture's members are destroyed.
    ModelHarness harness_;
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
};

TEST_F(LibraryCommandsTest, TheTableOfCommands) {
    const auto model = make();
    const Modifiers none;
    const Modifiers command(Modifier::command);
    const Modifiers commandShift = Modifiers(Modifier::command) | Modifier::shift;
    const QString file = "library.section.file", photo = "library.section.photo",
                  view = "library.section.view";
    struct Row {
        const char* id;
        // Null for ratings 1 to 5, whose title is made from a format and a number and is checked
        // after the loop.
        const char* title;
        QString section;
        KeyEquivalent key;
        Modifiers modifiers;
        bool yields;
    };
    // Rows stand in the order of the list and are compared by index, so a new command needs its
    // row at the same place. Modifiers keep repeated keys apart: m alone is the map and with
    // command and shift the merge; a with command selects all and with shift added selects none.
    const std::vector<Row> table{
        {"library.import", "library.command.import", file, U'i', commandShift, false},
        {"library.rate.1", nullptr, photo, U'1', none, true},
        {"library.rate.2", nullptr, photo, U'2', none, true},
        {"library.rate.3", nullptr, photo, U'3', none, true},
        {"library.rate.4", nullptr, photo, U'4', none, true},
        {"library.rate.5", nullptr, photo, U'5', none, true},
        {"library.rate.0", "library.command.unrate", photo, U'0', none, true},
        {"library.flag.pick", "library.command.pick", photo, U'p', none, true},
        {"library.flag.reject", "library.command.reject", photo, U'x', none, true},
        {"library.flag.clear", "library.command.unflag", photo, U'u', none, true},
        {"library.merge", "library.command.merge", photo, U'm', commandShift, false},
        {"library.select.all", "library.command.selectAll", photo, U'a', command, true},
        {"library.select.none", "library.command.selectNone", photo, U'a', commandShift, true},
        {"library.previous", "library.command.previous", photo, SpecialKey::leftArrow, none, true},
        {"library.next", "library.command.next", photo, SpecialKey::rightArrow, none, true},
        {"library.map", "library.command.map", view, U'm', none, true},
        {"library.timeline", "library.command.timeline", view, U't', none, true},
        {"library.lens.close", "library.command.closeLens", view, SpecialKey::escape, none, true},
    };
    const std::vector<Command> list = model->commands();
    // Must be fatal: the loop reads both lists with one index.
    ASSERT_EQ(list.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].id);
        const Command& made = list[i];
        EXPECT_EQ(made.id(), QString::fromLatin1(table[i].id));
        EXPECT_EQ(made.section(), libraryText(table[i].section));
        EXPECT_EQ(made.key(), std::optional<KeyEquivalent>(table[i].key));
        EXPECT_EQ(made.modifiers(), table[i].modifiers);
        EXPECT_EQ(made.yieldsToText(), table[i].yields);
        if (table[i].title) {
            EXPECT_EQ(made.title(), libraryText(QString::fromLatin1(table[i].title)));
        }
    }
    // The rating titles are the rating format filled with their number.
    const QString three = client::Strings::launch().format(libraryText("library.command.rate %lld"),
                                                           {std::int64_t(3)});
    EXPECT_EQ(find(list, "library.rate.3").title().resolved(), three);
    // If the format had no text and came back as its own key, both sides of the comparison above
    // could still agree. These checks demand a real text that has the number in it.
    EXPECT_NE(three, QStringLiteral("library.command.rate %lld"));
    EXPECT_TRUE(three.contains('3'));
    // The sections are made once and shared.
    EXPECT_EQ(&LibraryModel::Section::view(), &LibraryModel::Section::view());
    EXPECT_EQ(LibraryModel::Section::file(), libraryText(file));
}

TEST_F(LibraryCommandsTest, EnabledRulesInEachState) {
    const auto model = make();
    // Ratings 1 and 5 stand for the whole row of ratings; with 0 and the three flags they share
    // one rule, that at least one photo is acted on.
    const QStringList marks{"library.rate.1",    "library.rate.5",      "library.rate.0",
                            "library.flag.pick", "library.flag.reject", "library.flag.clear"};
    // The setter runs on a model with no current photo and an empty selection; the three flags are
    // what the list must then say.
    struct State {
        const char* name;
        std::function<void(LibraryModel&)> set;
        bool marks, merge, selectNone;
    };
    // A current photo is enough for marks but gives select none nothing to clear, and merging
    // needs two photos. With all selected, the five loaded photos meet each of these rules.
    const std::vector<State> states{
        {"nothing current or selected", [](LibraryModel&) {}, false, false, false},
        {"a current photo", [](LibraryModel& m) { m.setCurrentID(QString("v2")); }, true, false,
         false},
        {"one selected", [](LibraryModel& m) { m.selection().setSelection(selecting({"v1"})); },
         true, false, true},
        {"two selected",
         [](LibraryModel& m) {
             m.selection().setSelection(selecting({"v1", "v3"}));
         },
         true, true, true},
        {"all selected",
         [](LibraryModel& m) {
             PhotoSelection all;
             all.selectAll();
             m.selection().setSelection(all);
         },
         true, true, true},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        // Both are cleared before each state, so a state does not inherit from the one before it
        // and their order does not matter.
        model->setCurrentID(std::nullopt);
        model->selection().setSelection(PhotoSelection());
        state.set(*model);
        const std::map<QString, bool> on = enabled(model->commands());
        for (const QString& id : marks) EXPECT_EQ(on.at(id), state.marks) << id.toStdString();
        EXPECT_EQ(on.at("library.merge"), state.merge);
        EXPECT_EQ(on.at("library.select.none"), state.selectNone);
        // Whatever the selection: five photos of five.
        for (const char* id : {"library.import", "library.select.all", "library.previous",
                               "library.next", "library.map", "library.timeline"})
            EXPECT_TRUE(on.at(id)) << id;
        // No state here opens a lens, so there is none to close.
        EXPECT_FALSE(on.at("library.lens.close"));
    }
}

TEST_F(LibraryCommandsTest, AnEmptyViewDisablesSelectAllAndStepping) {
    // No versions and a count of zero: a finished load of an empty view, not one still waiting.
    const auto model = make(0, 0);
    const std::map<QString, bool> on = enabled(model->commands());
    EXPECT_FALSE(on.at("library.select.all"));
    EXPECT_FALSE(on.at("library.previous"));
    EXPECT_FALSE(on.at("library.next"));
    // Import works without photos, as it is the way to get the first ones.
    EXPECT_TRUE(on.at("library.import"));
}

TEST_F(LibraryCommandsTest, PreviousAndNextSelectAloneWithinTheLoadedPhotos) {
    const auto model = make();
    struct Step {
        std::optional<QString> current;
        const char* command;
        QString chosen;
    };
    // With no current photo, or one that is not loaded, the step counts from the first: next gives
    // v2 and previous v1. At either end the step stays where it is, v1 going back and v5 going
    // forward.
    const std::vector<Step> steps{
        {std::nullopt, "library.next", "v2"},      {std::nullopt, "library.previous", "v1"},
        {QString("v3"), "library.next", "v4"},     {QString("v3"), "library.previous", "v2"},
        {QString("v1"), "library.previous", "v1"}, {QString("v5"), "library.next", "v5"},
        {QString("gone"), "library.next", "v2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.command) + " from " +
                     step.current.value_or("none").toStdString());
        // Two photos are selected beforehand, so the step has to replace the selection, not add to
        // it. With v3 current, next must leave v4 alone selected although v1 and v4 were chosen.
        model->selection().setSelection(selecting({"v1", "v4"}));
        model->setCurrentID(step.current);
        find(model->commands(), step.command).perform()();
        EXPECT_EQ(model->currentID(), std::optional<QString>(step.chosen));
        EXPECT_EQ(model->selection().value().mode.ids, QSet<QString>{step.chosen});
    }
}

TEST_F(LibraryCommandsTest, NextOnTheLastLoadedPhotoAsksForTheNextPage) {
    const auto model = make(5, 9);
    ASSERT_EQ(model->pages().cursor(), "more");
    harness_.settle();
    // Loading the first page has already sent queries, so only the growth from here on counts.
    const std::size_t before = harness_.requests<palomir::v1::QueryVersionsRequest>(kQuery).size();
    model->setCurrentID(QString("v5"));
    find(model->commands(), "library.next").perform()();
    // The new query has not been answered, so there is no sixth photo to go to and v5 stays
    // current.
    EXPECT_EQ(model->currentID(), std::optional<QString>("v5"));
    harness_.settle();
    const auto queries = harness_.requests<palomir::v1::QueryVersionsRequest>(kQuery);
    // Exactly one query more, and it carries the first page's cursor: the model goes on from where
    // it stopped and does not load the view again from the start.
    ASSERT_EQ(queries.size(), before + 1);
    EXPECT_EQ(queries.back().cursor(), "more");
}

TEST_F(LibraryCommandsTest, SelectAllKeepsTheAnchorAndSelectNoneDropsIt) {
    const auto model = make();
    // A plain selection makes v2 the anchor, which the two commands must then treat differently.
    model->selection().select("v2", false, false);
    ASSERT_EQ(model->selection().value().anchor, std::optional<QString>("v2"));
    // Watching begins after the plain selection, so the count of 2 at the end is one signal for
    // each command.
    QSignalSpy told(&model->selection(), &LibrarySelection::changed);
    find(model->commands(), "library.select.all").perform()();
    EXPECT_EQ(model->selection().value().mode.kind, PhotoSelection::Mode::Case::all);
    // Selecting all is kept as a kind of its own and not as a list of the five loaded ids.
    EXPECT_TRUE(model->selection().value().mode.ids.isEmpty());
    EXPECT_EQ(model->selection().value().anchor, std::optional<QString>("v2"));
    find(model->commands(), "library.select.none").perform()();
    // Equality with a new selection covers kind, ids and anchor at once.
    EXPECT_EQ(model->selection().value(), PhotoSelection());
    EXPECT_EQ(told.count(), 2);
}

TEST_F(LibraryCommandsTest, TheLensCommandsOpenCloseAndRetitle) {
    const auto model = make();
    find(model->commands(), "library.map").perform()();
    ASSERT_EQ(model->lens().shown(), std::optional<LibraryLens::Kind>(LibraryLens::Kind::map));
    // Taken after the map opened, since titles and enabled states are those of the moment. Only
    // the open lens gets a hiding title; the timeline keeps its usual one.
    std::vector<Command> list = model->commands();
    EXPECT_EQ(find(list, "library.map").title(), libraryText("library.command.hideMap"));
    EXPECT_EQ(find(list, "library.timeline").title(), libraryText("library.command.timeline"));
    EXPECT_TRUE(find(list, "library.lens.close").isEnabled());
    // The map command closes the map it opened; then the timeline opens.
    find(list, "library.map").perform()();
    EXPECT_FALSE(model->lens().shown().has_value());
    EXPECT_FALSE(find(model->commands(), "library.lens.close").isEnabled());
    find(model->commands(), "library.timeline").perform()();
    EXPECT_EQ(model->lens().shown(), std::optional<LibraryLens::Kind>(LibraryLens::Kind::timeline));
    EXPECT_EQ(find(model->commands(), "library.timeline").title(),
              libraryText("library.command.hideTimeline"));
    // Closes whichever lens is open: here the timeline, without naming it.
    find(model->commands(), "library.lens.close").perform()();
    EXPECT_FALSE(model->lens().shown().has_value());
}

TEST_F(LibraryCommandsTest, TheListIsToldOfEachInput) {
    const auto model = make();
    // The spy is made after the first load, so signals from set-up are not counted.
    QSignalSpy told(model.get(), &LibraryModel::commandsChanged);
    // The inputs run one after another on the same model, so each must bring a real change: v3
    // becomes current, v2 selected, the timeline opens, and the photos go from five to none.
    const std::vector<std::pair<const char*, std::function<void()>>> inputs{
        {"current", [&] { model->setCurrentID(QString("v3")); }},
        {"selection", [&] { model->selection().setSelection(selecting({"v2"})); }},
        {"lens", [&] { model->toggleLens(LibraryLens::Kind::timeline); }},
        {"photos",
         [&] {
             // The reload only sends its calls; the photos change once the empty response has
             // answered them.
             model->reload(false);
             palomir::testing::answerLoads(harness_, palomir::v1::QueryVersionsResponse());
         }},
    };
    for (const auto& [name, change] : inputs) {
        SCOPED_TRACE(name);
        const qsizetype before = told.count();
        change();
        harness_.settle();
        // More than before, not exactly one more, because one change may be told several times.
        EXPECT_GT(told.count(), before);
    }
}

TEST_F(LibraryCommandsTest, CommandsOfAModelThatIsGoneDoNothing) {
    auto model = make();
    model->setCurrentID(QString("v1"));
    // The list outlives the model here, as it can in a menu that still shows it. The actions must
    // notice that the model is gone instead of reaching into it.
    const std::vector<Command> list = model->commands();
    model.reset();
    harness_.settle();
    // Counted after settling, so that whatever the model's end sets off is not blamed on the
    // commands.
    const std::size_t sent = harness_.fake().sent().size();
    // Runs disabled entries as well: the action has to hold up by itself, whatever the enabled
    // flag said.
    for (const Command& command : list) command.perform()();
    harness_.settle();
    EXPECT_EQ(harness_.fake().sent().size(), sent);
}

TEST_F(LibraryCommandsTest, TheImportPromptHandsTheChoiceToOneImport) {
    QTemporaryDir files;
    // The folders and the picture must exist on disk, because nothing in their URLs tells a folder
    // from a file.
    ASSERT_TRUE(QDir(files.path()).mkpath("A") && QDir(files.path()).mkpath("B"));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(files.filePath("p.jpg"), "JPEG"));
    const auto model = make();
    const QList<QUrl> choice{QUrl::fromLocalFile(files.filePath("A")),
                             QUrl::fromLocalFile(files.filePath("B")),
                             QUrl::fromLocalFile(files.filePath("p.jpg"))};
    auto prompt = std::make_shared<ChosenPrompt>(choice);
    model->setImportPrompt(prompt);
    // The prompt answers in a coroutine, so its texts and the imports are looked at only after
    // settling.
    find(model->commands(), "library.import").perform()();
    harness_.settle();
    ASSERT_EQ(prompt->asked.size(), 1u);
    EXPECT_EQ(prompt->asked[0].first, libraryText("library.import.prompt").resolved());
    EXPECT_EQ(prompt->asked[0].second, libraryText("library.import.message").resolved());
    const auto imports = harness_.requests<palomir::v1::StartImportRequest>(kImport);
    // One choice becomes three requests: each folder is imported whole, and the loose picture goes
    // as its parent folder with a file list that names it alone. Without that list the request
    // would name just the folder that also holds A and B.
    ASSERT_EQ(imports.size(), 3u);
    EXPECT_EQ(imports[0].folder(), files.filePath("A").toStdString());
    EXPECT_TRUE(imports[0].include_subfolders());
    EXPECT_EQ(imports[1].folder(), files.filePath("B").toStdString());
    EXPECT_EQ(imports[2].folder(), files.path().toStdString());
    ASSERT_EQ(imports[2].files_size(), 1);
    EXPECT_EQ(imports[2].files(0), files.filePath("p.jpg").toStdString());
}

TEST_F(LibraryCommandsTest, ACancelledPromptImportsNothing) {
    const auto model = make();
    // An empty choice is how a prompt reports that the user cancelled.
    auto prompt = std::make_shared<ChosenPrompt>(QList<QUrl>{});
    model->setImportPrompt(prompt);
    model->promptImport();
    harness_.settle();
    // Shows that the question was really put, so the absence of requests comes from the empty
    // answer.
    EXPECT_EQ(prompt->asked.size(), 1u);
    EXPECT_TRUE(harness_.requests<palomir::v1::StartImportRequest>(kImport).empty());
}

}  // namespace
}  // namespace palomir::library
