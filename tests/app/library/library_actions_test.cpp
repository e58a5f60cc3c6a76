// The library model's commands over a scripted host: the selector each one
// sends for a given photo, for the selection in both modes, for the current
// photo and for nothing, fixed before the selection and the filter change;
// the removals that clear the selection; tags, folders, the copies folder,
// presets, look previews and the settings clipboard.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QSignalSpy>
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
#include "palomir/client/settings_clipboard.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_text.hpp"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace palomir::library {
namespace {

using google::protobuf::util::MessageDifferencer;
using palomir::testing::FakeBackend;
using palomir::testing::ModelHarness;
using palomir::v1::AssetSelector;

using testing::kFolders;
using testing::kQuery;
// The fake backend files each call under its full service and method name. These constants are the
// text it is matched against, so a misspelt one would simply count zero calls.
constexpr const char* kAddTags = "palomir.v1.CatalogService/AddTags";
constexpr const char* kRemoveTags = "palomir.v1.CatalogService/RemoveTags";
constexpr const char* kCopies = "palomir.v1.CatalogService/CreateVirtualCopies";
constexpr const char* kRemove = "palomir.v1.CatalogService/RemoveFromCatalog";
constexpr const char* kSidecars = "palomir.v1.CatalogService/ResolveSidecarConflicts";
using testing::kGetVersion;
constexpr const char* kRemoveFolder = "palomir.v1.CatalogService/RemoveFolder";
constexpr const char* kAdditions = "palomir.v1.CatalogService/SetFolderAdditions";
using testing::kGetJob;
constexpr const char* kListPresets = "palomir.v1.PresetService/ListPresets";
constexpr const char* kApplyPreset = "palomir.v1.PresetService/ApplyPreset";
constexpr const char* kRender = "palomir.v1.RenderService/Render";
constexpr const char* kPaste = "palomir.v1.EditService/PasteSettings";

// Equals compares repeated fields in order, so an expected selector has to list its ids in the
// order the model sends them, which the tests below show to be sorted.
AssetSelector versions(const std::vector<std::string>& ids) {
    AssetSelector made;
    // Touching the field marks the version list as present even when no id follows. versions({})
    // is therefore an explicit empty list, which MessageDifferencer tells apart from a selector
    // with nothing set.
    made.mutable_versions();
    for (const std::string& id : ids) made.mutable_versions()->add_version_ids(id);
    return made;
}

AssetSelector allBut(const palomir::v1::Query& query, const std::vector<std::string>& excluded) {
    AssetSelector made;
    *made.mutable_query()->mutable_query() = query;
    // The ids are added as given, without sorting, so the caller passes them in the order the
    // request is expected to have.
    for (const std::string& id : excluded) made.mutable_query()->add_excluded_version_ids(id);
    return made;
}

palomir::v1::Folder folder(const std::string& path) {
    palomir::v1::Folder made;
    made.set_path(path);
    return made;
}

// Without an exposure the settings field is never touched, so has_settings() stays false. The look
// preview test uses such a preset to see how missing settings are sent.
palomir::v1::Preset preset(const std::string& id, std::optional<double> exposure) {
    palomir::v1::Preset made;
    made.set_preset_id(id);
    made.set_name("Look " + id);
    if (exposure) {
        palomir::v1::AdjustmentState& state =
            (*made.mutable_settings()->mutable_adjustments())["exposure"];
        (*state.mutable_parameters())["exposure_ev"].set_number(*exposure);
    }
    return made;
}

palomir::v1::Error error(palomir::v1::ErrorCode code, const std::string& message) {
    palomir::v1::Error made;
    made.set_code(code);
    made.set_message(message);
    return made;
}

// The task and the flag are taken by value so that both live in the coroutine frame while it is
// suspended. The flag is set only after the await returns normally; a task that throws leaves it
// false.
client::Task<> finished(client::Task<> task, std::shared_ptr<bool> into) {
    co_await std::move(task);
    *into = true;
}

template <typename T>
client::Task<> keep(client::Task<T> task, std::shared_ptr<std::optional<T>> into) {
    // The outer optional says whether the task has ended, apart from what it gave. When T is
    // itself an optional, a test asks twice: has_value() for the end, then value().has_value() for
    // a result.
    T value = co_await std::move(task);
    into->emplace(std::move(value));
}

class LibraryActionsTest : public ::testing::Test {
  protected:
    // Loads are answered on both sides of the wait, so that those held at once and those that
    // appear while waiting are both served. A test then starts with a loaded model and can count
    // or hold only the calls it causes itself.
    std::unique_ptr<LibraryModel> make(const QUrl& copies = QUrl::fromLocalFile("/copies")) {
        auto model = std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                                    copies, clock_, 1 << 20);
        serve();
        palomir::testing::waitForFirstListings(harness_);
        serve();
        return model;
    }

    // Answers every held query, count and source listing with five photos.
    void serve() {
        // The page is the same v1 to v5 whatever filter was queried, so the tests judge the
        // requests and the model's state, not which photos a filter would match.
        palomir::v1::QueryVersionsResponse page;
        for (int i = 1; i <= 5; ++i) page.add_versions()->set_version_id("v" + std::to_string(i));
        palomir::testing::answerLoads(harness_, page);
    }

    // Settles first so that a request still on its way is counted too. The count runs over the
    // whole life of the harness, including earlier models in the same test, so callers compare it
    // with a count taken before.
    std::size_t sent(const char* method) {
        harness_.settle();
        std::size_t n = 0;
        for (const FakeBackend::Sent& call : harness_.fake().sent())
            n += call.method == method ? 1 : 0;
        return n;
    }

    // Gives the newest request of the method, or nothing when there has been none, since back()
    // must not be called on an empty vector.
    template <typename Request>
    std::optional<Request> last(const char* method) {
        harness_.settle();
        std::vector<Request> all = harness_.requests<Request>(method);
        if (all.empty()) return std::nullopt;
        return all.back();
    }

    // Runs the task until it has to wait. If it waits for a held call, the returned optional is
    // still empty; the test then answers that call by its id and looks again through the same
    // pointer.
    template <typename T>
    std::shared_ptr<std::optional<T>> start(client::Task<T> task) {
        auto into = std::make_shared<std::optional<T>>();
        scope_.start(keep(std::move(task), into));
        harness_.settle();
        return into;
    }

    // A task without a result has no value to keep, so its end is reported through a bool instead.
    std::shared_ptr<bool> start(client::Task<> task) {
        auto into = std::make_shared<bool>(false);
        scope_.start(finished(std::move(task), into));
        harness_.settle();
        return into;
    }

    // Members are destroyed in reverse order: the task scope goes first and the harness last, so
    // tasks still waiting in the scope end while the harness exists.
    ModelHarness harness_;
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
    client::TaskScope scope_;
};

// Runs seven commands against five scopes, each pair on a new model. The scopes fix the
// precedence: a given photo wins over the selection, the selection over the current photo, and
// with none of them the request still goes out, with an empty version list.
TEST_F(LibraryActionsTest, EveryCommandSendsTheScopeOfTheMomentItWasCalled) {
    // What each command sends, read back from its request.
    struct Command {
        const char* name;
        const char* method;
        // False for removeTag and resolveSidecarConflicts, whose lambdas ignore the photo. For
        // these the given-photo scope must fall back to the selection, so withoutOnly is the
        // selector to compare with.
        bool takesOnly;
        std::function<void(LibraryModel&, const std::optional<QString>&)> run;
        std::function<AssetSelector(const std::string&)> selectorOf;
    };
    // The argument only carries the request's type; its value is never read. The inner lambda has
    // no declared return type, so it returns a copy of the selector and not a reference into the
    // local message.
    const auto field = [](auto request) {
        return [](const std::string& bytes) {
            decltype(request) parsed;
            EXPECT_TRUE(parsed.ParseFromString(bytes));
            return parsed.selector();
        };
    };
    // Declared outside the loops so that it outlives each model that gets a pointer to it. It is
    // filled once, and pasteSettings has settings to send in every scope.
    client::SettingsClipboard clipboard(harness_.host());
    palomir::v1::Settings copied;
    (*copied.mutable_adjustments())["exposure"].set_enabled(true);
    clipboard.store(copied, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_APPEND);
    const std::vector<Command> commands = {
        {"addTag", kAddTags, true, [](LibraryModel& m, const auto& only) { m.addTag("Sea", only); },
         field(palomir::v1::AddTagsRequest())},
        {"removeTag", kRemoveTags, false, [](LibraryModel& m, const auto&) { m.removeTag("Sea"); },
         field(palomir::v1::RemoveTagsRequest())},
        {"createVirtualCopies", kCopies, true,
         [](LibraryModel& m, const auto& only) { m.createVirtualCopies(only); },
         field(palomir::v1::CreateVirtualCopiesRequest())},
        {"removePhotos", kRemove, true,
         [](LibraryModel& m, const auto& only) { m.removePhotos(only); },
         field(palomir::v1::RemoveFromCatalogRequest())},
        {"resolveSidecarConflicts", kSidecars, false,
         [](LibraryModel& m, const auto&) { m.resolveSidecarConflicts(false); },
         field(palomir::v1::ResolveSidecarConflictsRequest())},
        {"applyPreset", kApplyPreset, true,
         [](LibraryModel& m, const auto& only) {
             m.looks().applyPreset(preset("3", std::nullopt), only);
         },
         field(palomir::v1::ApplyPresetRequest())},
        {"pasteSettings", kPaste, true,
         [](LibraryModel& m, const auto& only) { m.looks().pasteSettings(only); },
         field(palomir::v1::PasteSettingsRequest())},
    };
    // The query of this filter is what a selection in all mode must send. The filter is switched
    // to another folder after each command, so a selector built too late would carry the wrong
    // query.
    LibraryFilter shown;
    shown.source = LibrarySource::folder("/trips");
    struct Scope {
        const char* name;
        std::optional<QString> only;
        PhotoSelection selection;
        std::optional<QString> current;
        AssetSelector expected;     // with `only`, or the command's own scope
        AssetSelector withoutOnly;  // for the commands that never act on one photo
    };
    // The ids are given out of order on purpose: v4, v2 goes in and v2, v4 is expected in the
    // request.
    const PhotoSelection picked(PhotoSelection::Mode::explicitly({"v4", "v2"}),
                                QStringLiteral("v2"));
    // In all mode the ids are the exceptions. Here too v5, v1 goes in and v1, v5 comes out.
    const PhotoSelection all(PhotoSelection::Mode::all({"v5", "v1"}), std::nullopt);
    const std::vector<Scope> scopes = {
        {"a given photo", QStringLiteral("v3"), picked, QStringLiteral("v1"), versions({"v3"}),
         versions({"v2", "v4"})},
        {"explicit selection", std::nullopt, picked, QStringLiteral("v1"), versions({"v2", "v4"}),
         versions({"v2", "v4"})},
        {"all but two", std::nullopt, all, QStringLiteral("v3"),
         allBut(shown.query(), {"v1", "v5"}), allBut(shown.query(), {"v1", "v5"})},
        {"the current photo", std::nullopt, PhotoSelection(), QStringLiteral("v3"),
         versions({"v3"}), versions({"v3"})},
        {"nothing", std::nullopt, PhotoSelection(), std::nullopt, versions({}), versions({})},
    };
    for (const Command& command : commands) {
        for (const Scope& scope : scopes) {
            SCOPED_TRACE(std::string(command.name) + ", " + scope.name);
            auto model = make();
            model->looks().setClipboard(&clipboard);
            model->setFilter(shown);
            // Answers the query the new filter caused, so that no listing is outstanding when the
            // command runs.
            serve();
            model->selection().setSelection(scope.selection);
            model->setCurrentID(scope.current);
            // The harness is shared by all the pairs, so the count grows from scope to scope: 0
            // before the first run of a command, 1 before the second. The check below is therefore
            // for one more call, not for one.
            const std::size_t before = sent(command.method);
            // Nothing may settle between this call and the changes below. If the request went out
            // first, it would carry the right scope even from a command that reads the model late,
            // and the test would prove nothing.
            command.run(*model, scope.only);
            // Changed before the request goes out: it is sent as it was.
            model->selection().setSelection(
                PhotoSelection(PhotoSelection::Mode::explicitly({"v5"}), std::nullopt));
            model->setCurrentID(QStringLiteral("v5"));
            LibraryFilter other;
            other.source = LibrarySource::folder("/elsewhere");
            model->setFilter(other);
            harness_.settle();
            std::vector<FakeBackend::Sent> calls;
            for (const FakeBackend::Sent& call : harness_.fake().sent()) {
                if (call.method == command.method) calls.push_back(call);
            }
            // Exactly one request per command. As an ASSERT it also stops the test before back()
            // is called on an empty vector.
            ASSERT_EQ(calls.size(), before + 1);
            const AssetSelector& expected = command.takesOnly ? scope.expected : scope.withoutOnly;
            const AssetSelector got = command.selectorOf(calls.back().request);
            EXPECT_TRUE(MessageDifferencer::Equals(got, expected)) << got.DebugString();
        }
    }
}

// A photo counts as selected if it is listed in explicit mode or not excluded in all mode. With
// all but v5, removing v5 keeps the selection while removing v1 clears it.
TEST_F(LibraryActionsTest, RemovalsClearTheSelectionUnlessTheyRemoveOneUnselectedPhoto) {
    const PhotoSelection picked(PhotoSelection::Mode::explicitly({"v2", "v4"}),
                                QStringLiteral("v2"));
    const PhotoSelection all(PhotoSelection::Mode::all({"v5"}), std::nullopt);
    struct Case {
        const char* name;
        PhotoSelection selection;
        std::optional<QString> only;
        bool missing;  // removeMissingPhotos instead of removePhotos
        bool cleared;
    };
    const std::vector<Case> cases = {
        {"an unselected photo of an explicit selection", picked, QStringLiteral("v3"), false,
         false},
        {"a selected photo of an explicit selection", picked, QStringLiteral("v4"), false, true},
        {"an excluded photo of all", all, QStringLiteral("v5"), false, false},
        {"a photo of all", all, QStringLiteral("v1"), false, true},
        {"the selection", picked, std::nullopt, false, true},
        {"the missing photos", picked, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The copies folder given with a trailing "/".
        auto model = make(QUrl::fromLocalFile("/home/me/Copies/"));
        LibraryFilter shown;
        shown.source = LibrarySource::folder("/trips");
        model->setFilter(shown);
        serve();
        model->selection().setSelection(c.selection);
        // Attached after the selection is made, so that only the signal of the removal itself is
        // counted.
        QSignalSpy told(&model->selection(), &LibrarySelection::changed);
        if (c.missing) {
            model->removeMissingPhotos();
        } else {
            model->removePhotos(c.only);
        }
        // Checked before anything settles: the selection is cleared within the call, without
        // waiting for the backend's answer.
        EXPECT_EQ(model->selection().value() == PhotoSelection(), c.cleared);
        EXPECT_EQ(told.count(), c.cleared ? 1 : 0);
        const auto request = last<palomir::v1::RemoveFromCatalogRequest>(kRemove);
        ASSERT_TRUE(request.has_value());
        if (c.missing) {
            // The whole catalog's missing photos, deleting nothing.
            AssetSelector expected;
            expected.mutable_query()->mutable_query()->set_status(palomir::v1::FILE_STATUS_MISSING);
            EXPECT_TRUE(MessageDifferencer::Equals(request->selector(), expected))
                << request->DebugString();
            EXPECT_EQ(request->delete_files_below(), "");
        } else {
            // The folder was given as /home/me/Copies/ and is sent without the final slash.
            EXPECT_EQ(request->delete_files_below(), "/home/me/Copies");
            if (c.only) {
                EXPECT_TRUE(MessageDifferencer::Equals(request->selector(),
                                                       versions({c.only->toStdString()})));
            }
        }
    }
}

// Only the ends are trimmed: a tab and two spaces around "Sea side" go, the space inside stays.
TEST_F(LibraryActionsTest, TagsAreTrimmedAndBlankOnesSendNothing) {
    struct Case {
        QString typed;
        std::optional<std::string> sent;
    };
    const std::vector<Case> cases = {
        {"  Sea \t", "Sea"},   {"\tSea side  ", "Sea side"}, {"Ocean", "Ocean"},
        {"   ", std::nullopt}, {" \t ", std::nullopt},       {"", std::nullopt},
    };
    auto model = make();
    model->setCurrentID(QStringLiteral("v1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const std::size_t before = sent(kAddTags);
        model->addTag(c.typed, std::nullopt);
        ASSERT_EQ(sent(kAddTags), before + (c.sent ? 1 : 0));
        // A blank tag sent nothing, so last() would return the request of an earlier case, such as
        // the one for "Ocean".
        if (!c.sent) continue;
        const auto request = last<palomir::v1::AddTagsRequest>(kAddTags);
        ASSERT_EQ(request->tags_size(), 1);
        EXPECT_EQ(request->tags(0), *c.sent);
    }
    // Taken off as given.
    model->removeTag(" Sea ");
    EXPECT_EQ(last<palomir::v1::RemoveTagsRequest>(kRemoveTags)->tags(0), " Sea ");
}

// Runs on one model from start to end, so the order matters: the failure set by addTag has to be
// still there after createVirtualCopies succeeds.
TEST_F(LibraryActionsTest, CommandFieldsCopyWordAndAFailureThatALaterSuccessKeeps) {
    auto model = make();
    model->setCurrentID(QStringLiteral("v2"));
    // The flag true marks the answer as a failure, and its bytes are then a serialised Error. The
    // scripted success for the copies below passes false.
    harness_.fake().script(
        kAddTags,
        FakeBackend::Answer(
            FakeBackend::When::beforeReturn, true,
            error(palomir::v1::ERROR_CODE_INVALID_ARGUMENT, "no such photo").SerializeAsString()));
    model->addTag("Sea", std::nullopt);
    harness_.settle();
    ASSERT_TRUE(model->failure().has_value());
    EXPECT_EQ(model->failure()->message, "no such photo");

    harness_.fake().script(kCopies,
                           FakeBackend::Answer(FakeBackend::When::beforeReturn, false, ""));
    model->createVirtualCopies(std::nullopt);
    const auto copies = last<palomir::v1::CreateVirtualCopiesRequest>(kCopies);
    ASSERT_TRUE(copies.has_value());
    EXPECT_EQ(copies->actor(), palomir::v1::ACTOR_USER);
    EXPECT_EQ(QString::fromStdString(copies->copy_word()),
              client::Strings::launch().text(libraryText("library.copyWord")));
    // Together with the check above this holds only while the launch strings are the English ones;
    // under another language the literal would differ.
    EXPECT_EQ(copies->copy_word(), "Copy");
    // The success does not clear the earlier failure.
    ASSERT_TRUE(model->failure().has_value());
    EXPECT_EQ(model->failure()->message, "no such photo");

    model->resolveSidecarConflicts(true);
    EXPECT_EQ(last<palomir::v1::ResolveSidecarConflictsRequest>(kSidecars)->resolution(),
              palomir::v1::SIDECAR_RESOLUTION_TAKE_SIDECAR);
    model->resolveSidecarConflicts(false);
    EXPECT_EQ(last<palomir::v1::ResolveSidecarConflictsRequest>(kSidecars)->resolution(),
              palomir::v1::SIDECAR_RESOLUTION_KEEP_CATALOG);

    model->looks().applyPreset(preset("7", std::nullopt), QStringLiteral("v4"));
    const auto applied = last<palomir::v1::ApplyPresetRequest>(kApplyPreset);
    EXPECT_EQ(applied->preset_id(), "7");
    EXPECT_EQ(applied->local_policy(), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
    EXPECT_EQ(applied->actor(), palomir::v1::ACTOR_USER);

    // The details of one photo, and nothing (not shown) when the call fails.
    model->setFailure(std::nullopt);
    // The task stops at the GetVersion call, which stays held until it is answered below by its
    // id.
    auto details = start(model->details(QStringLiteral("v3")));
    const std::vector<std::uint64_t> asked = harness_.held(kGetVersion);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(last<palomir::v1::GetVersionRequest>(kGetVersion)->version_id(), "v3");
    palomir::v1::GetVersionResponse answer;
    answer.mutable_version()->set_version_id("v3");
    answer.add_tags("Sea");
    harness_.answer(asked[0], answer);
    // The first optional says that the task has ended, the second that it found details. The
    // failed call for v9 below has the first without the second.
    ASSERT_TRUE(details->has_value() && details->value().has_value());
    EXPECT_TRUE(MessageDifferencer::Equals(details->value().value(), answer));
    auto gone = start(model->details(QStringLiteral("v9")));
    harness_.fail(harness_.held(kGetVersion).at(0), palomir::v1::ERROR_CODE_NOT_FOUND,
                  "no version");
    ASSERT_TRUE(gone->has_value());
    EXPECT_FALSE(gone->value().has_value());
    // This can be checked only because the failure left by addTag was cleared before the first
    // details call.
    EXPECT_FALSE(model->failure().has_value());
}

TEST_F(LibraryActionsTest, TheCopyWordOfEveryLanguageIsAShortPlainText) {
    for (const client::AppLanguage language :
         {client::AppLanguage::english, client::AppLanguage::japanese,
          client::AppLanguage::chineseSimplified}) {
        const client::Strings strings = client::Strings::compiledIn(language);
        const QString word = strings.text(libraryText("library.copyWord"));
        SCOPED_TRACE(word.toStdString());
        // Getting the key itself back would mean that the language has no text for it.
        EXPECT_NE(word, "library.copyWord");
        EXPECT_FALSE(word.isEmpty());
        // The limit is in UTF-8 bytes, not characters. One kana takes three bytes, so a word of
        // three kana counts as 9.
        EXPECT_LE(word.toUtf8().size(), 64);
        for (const QChar c : word) EXPECT_FALSE(c.category() == QChar::Other_Control);
    }
    // Guards against a Japanese table that merely falls back to the English word.
    EXPECT_NE(client::Strings::compiledIn(client::AppLanguage::japanese)
                  .text(libraryText("library.copyWord")),
              "Copy");
}

// Below means the folder's path followed by a slash. /a/bc and /a/b-c also begin with the text
// /a/b but are siblings, so a plain prefix test would reset them wrongly. The parent /a keeps its
// filter as well.
TEST_F(LibraryActionsTest, ARemovedFolderResetsAFilterOfItselfOrBelowButNotOfASibling) {
    struct Case {
        std::optional<QString> shown;  // the folder the filter shows, else all photos
        bool reset;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("/a/b"), true},   {QStringLiteral("/a/b/c"), true},
        {QStringLiteral("/a/bc"), false}, {QStringLiteral("/a/b-c"), false},
        {QStringLiteral("/a"), false},    {std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.value_or("all").toStdString());
        auto model = make(QUrl::fromLocalFile("/copies/"));
        LibraryFilter filter;
        // A second criterion besides the folder, to show that a reset replaces only the source and
        // keeps the rest of the filter.
        filter.minimumRating = 2;
        if (c.shown) filter.source = LibrarySource::folder(*c.shown);
        model->setFilter(filter);
        serve();
        model->selection().setSelection(
            PhotoSelection(PhotoSelection::Mode::explicitly({"v1"}), QStringLiteral("v1")));
        // Taken after the filter's own query was served, so that the difference below comes from
        // removeFolder alone: one query when the source is reset, none when the filter stays.
        const std::size_t queries = sent(kQuery);
        model->removeFolder("/a/b");
        // Always cleared, even with no selected photo in the folder.
        EXPECT_EQ(model->selection().value(), PhotoSelection());
        LibraryFilter expected = filter;
        if (c.reset) expected.source = LibrarySource::all();
        EXPECT_EQ(model->filter(), expected);
        EXPECT_EQ(sent(kQuery), queries + (c.reset ? 1 : 0));
        const auto request = last<palomir::v1::RemoveFolderRequest>(kRemoveFolder);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->folder(), "/a/b");
        EXPECT_EQ(request->delete_files_below(), "/copies");
    }
}

TEST_F(LibraryActionsTest, FolderAdditionsReloadTheSourcesOnlyWhenStored) {
    auto model = make();
    // The success has to come first. A failure can outlast a later success, so in the other order
    // the one from the failing turn could still be there when none is expected.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "stored");
        const std::size_t listings = sent(kFolders);
        model->setFolderAdditions("/trips", !fails);
        const std::vector<std::uint64_t> held = harness_.held(kAdditions);
        ASSERT_EQ(held.size(), 1u);
        const auto request = last<palomir::v1::SetFolderAdditionsRequest>(kAdditions);
        EXPECT_EQ(request->folder(), "/trips");
        EXPECT_EQ(request->on(), !fails);
        if (fails) {
            harness_.fail(held[0], palomir::v1::ERROR_CODE_NOT_FOUND, "no such folder");
        } else {
            harness_.answer(held[0], palomir::v1::SetFolderAdditionsResponse());
        }
        // The listing is counted only after the answer, since it is the answer that decides:
        // stored asks for the folders once more, failed does not.
        EXPECT_EQ(sent(kFolders), listings + (fails ? 0 : 1));
        EXPECT_EQ(model->failure().has_value(), fails);
        // Answers the listing that the stored case started, so that the next turn begins with
        // nothing held.
        serve();
    }
}

TEST_F(LibraryActionsTest, TheCopiesFolderIsShownOnceAndRemovedWithItsJobsEnd) {
    auto model = make(QUrl::fromLocalFile("/home/me/Copies/"));
    const std::size_t queries = sent(kQuery);
    model->showCopies();
    serve();
    model->showCopies();
    serve();
    EXPECT_EQ(model->filter().source, LibrarySource::folder("/home/me/Copies"));
    // Two calls but one query: the second finds the filter already on the copies folder and loads
    // nothing.
    EXPECT_EQ(sent(kQuery), queries + 1);

    // Before the sources list it, nothing is sent.
    auto early = start(model->removeCopiesFolder());
    // The task ends at once with an empty result, without waiting for any call.
    ASSERT_TRUE(early->has_value());
    EXPECT_FALSE(early->value().has_value());
    EXPECT_EQ(sent(kRemoveFolder), 0u);

    LibraryModel::Sources sources;
    // Copies2 shares its beginning with the copies folder, so the folder has to be found by its
    // whole path.
    sources.folders = {folder("/home/me/Copies"), folder("/home/me/Copies2")};
    model->setSources(sources);
    model->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::explicitly({"v1"}), std::nullopt));
    auto removal = start(model->removeCopiesFolder());
    // The filter was on the copies folder. It and the selection are reset while the RemoveFolder
    // call is still held, not when it is answered.
    EXPECT_EQ(model->filter().source, LibrarySource::all());
    EXPECT_EQ(model->selection().value(), PhotoSelection());
    const std::vector<std::uint64_t> held = harness_.held(kRemoveFolder);
    ASSERT_EQ(held.size(), 1u);
    const auto request = last<palomir::v1::RemoveFolderRequest>(kRemoveFolder);
    EXPECT_EQ(request->folder(), "/home/me/Copies");
    EXPECT_EQ(request->delete_files_below(), "/home/me/Copies");
    palomir::v1::RemoveFolderResponse started;
    started.set_job_id("j1");
    harness_.answer(held[0], started);
    // The answer only names the job. The caller's task goes on to ask for that job and stays open
    // until it has ended.
    EXPECT_FALSE(removal->has_value());
    // The job failed: the caller learns it and can say so.
    palomir::v1::GetJobResponse job;
    job.mutable_job()->set_job_id("j1");
    job.mutable_job()->set_type("remove_folder");
    job.mutable_job()->set_state(palomir::v1::JOB_STATE_FAILED);
    *job.mutable_job()->mutable_failure() =
        error(palomir::v1::ERROR_CODE_FILE_WRITE_FAILED, "read-only");
    harness_.answer(harness_.held(kGetJob).at(0), job);
    ASSERT_TRUE(removal->has_value() && removal->value().has_value());
    // A failed job is still a result: the caller gets the job with its state and its error. This
    // differs from the refused request below, which gives no job at all.
    EXPECT_EQ(removal->value()->state(), palomir::v1::JOB_STATE_FAILED);
    EXPECT_EQ(removal->value()->failure().message(), "read-only");

    // A refused request is shown and gives nothing.
    auto refused = start(model->removeCopiesFolder());
    // No new listing has been served since, so the model's sources still name the copies folder
    // and the request is sent again.
    harness_.fail(harness_.held(kRemoveFolder).at(0), palomir::v1::ERROR_CODE_INTERNAL, "broken");
    ASSERT_TRUE(refused->has_value());
    EXPECT_FALSE(refused->value().has_value());
    ASSERT_TRUE(model->failure().has_value());
    EXPECT_EQ(model->failure()->message, "broken");
}

TEST_F(LibraryActionsTest, PresetsAreToldOnChangeAndACancelledLoadShowsNothing) {
    auto model = make();
    QSignalSpy told(&model->looks(), &LibraryLooks::presetsChanged);
    palomir::v1::ListPresetsResponse listed;
    *listed.add_presets() = preset("1", 0.5);
    *listed.add_presets() = preset("2", std::nullopt);
    // The same list is loaded twice, and only the first load changes the presets, so the signal is
    // expected once.
    for (int round = 0; round < 2; ++round) {
        auto loaded = start(model->looks().loadPresets());
        harness_.answer(harness_.held(kListPresets).at(0), listed);
        ASSERT_TRUE(*loaded);
    }
    EXPECT_EQ(told.count(), 1);
    ASSERT_EQ(model->looks().presets().size(), 2u);
    EXPECT_EQ(model->looks().presets()[1].preset_id(), "2");

    // The panel goes while the presets load: the earlier failure stays.
    model->setFailure(client::PalomirError(palomir::v1::ERROR_CODE_INTERNAL, "earlier"));
    // Started on the scope directly, because the start() helper does not return the handle that is
    // needed to cancel.
    client::TaskHandle panel = scope_.start(model->looks().loadPresets());
    ASSERT_EQ(harness_.held(kListPresets).size(), 1u);
    panel.cancel();
    harness_.settle();
    // Cancelling the task also withdraws its call, so nothing is left for the backend to answer.
    EXPECT_TRUE(harness_.fake().heldCalls(kListPresets).empty());
    ASSERT_TRUE(model->failure().has_value());
    EXPECT_EQ(model->failure()->message, "earlier");

    // Any other failure is shown and the presets stay.
    auto failed = start(model->looks().loadPresets());
    harness_.fail(harness_.held(kListPresets).at(0), palomir::v1::ERROR_CODE_INTERNAL,
                  "no presets");
    // The task ends normally even though the call failed: the error goes to the model's failure
    // and is not thrown at the caller.
    ASSERT_TRUE(*failed);
    EXPECT_EQ(model->failure()->message, "no presets");
    EXPECT_EQ(model->looks().presets().size(), 2u);
    // Still the one signal of the first load; neither the cancelled load nor the failed one
    // touched the presets.
    EXPECT_EQ(told.count(), 1);
}

// A JPEG of one colour, tagged with the colour space.
std::string taggedJpeg(const QColorSpace& space, QRgb colour) {
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(colour);
    // Only tags the image and leaves the pixel values as they are, so qRgb(200, 40, 40) becomes
    // that triple read as Display P3.
    image.setColorSpace(space);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return buffer.data().toStdString();
}

// Each case checks the request first and the decoded result afterwards. The preview gives a
// picture or nothing, and nothing covers a failed call, an empty image and undecodable bytes
// alike.
TEST_F(LibraryActionsTest, ALookPreviewRendersThePresetAndDecodesToSRgb) {
    auto model = make();
    struct Case {
        const char* name;
        palomir::v1::Preset look;
        std::optional<std::string> image;  // none: the call fails
        bool preview;
    };
    const std::vector<Case> cases = {
        {"a Display P3 picture", preset("1", 1.0),
         taggedJpeg(QColorSpace(QColorSpace::DisplayP3), qRgb(200, 40, 40)), true},
        {"a preset without settings", preset("2", std::nullopt),
         taggedJpeg(QColorSpace(QColorSpace::DisplayP3), qRgb(90, 90, 90)), true},
        {"an empty image", preset("1", 1.0), std::string(), false},
        {"bytes that are no picture", preset("1", 1.0), std::string("not a jpeg"), false},
        {"a failed render", preset("1", 1.0), std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setFailure(std::nullopt);
        auto preview = start(model->looks().lookPreview(c.look, QStringLiteral("v2"), 240));
        const std::vector<std::uint64_t> held = harness_.held(kRender);
        ASSERT_EQ(held.size(), 1u);
        const auto request = last<palomir::v1::RenderRequest>(kRender);
        const palomir::v1::RenderedPicture& picture = request->picture();
        EXPECT_EQ(picture.version_id(), "v2");
        EXPECT_EQ(picture.long_edge(), 240u);
        // The picture is asked for in Display P3, while the thumbnail is expected in sRGB: the
        // conversion belongs to the decoding here.
        EXPECT_EQ(picture.color_space(), palomir::v1::EXPORT_COLOR_SPACE_DISPLAY_P3);
        ASSERT_EQ(picture.operations_size(), 1);
        ASSERT_TRUE(picture.operations(0).has_apply_settings());
        const palomir::v1::ApplySettings& apply = picture.operations(0).apply_settings();
        // Needed besides the comparison below. Reading an unset message field gives an empty
        // default, so for the preset without settings Equals would pass even if the request left
        // the field out.
        EXPECT_TRUE(apply.has_settings());
        EXPECT_TRUE(MessageDifferencer::Equals(apply.settings(), c.look.settings()));
        EXPECT_EQ(apply.local_policy(), palomir::v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE);
        EXPECT_FALSE(picture.has_mask() || picture.has_frame() || picture.has_watermark() ||
                     picture.leaves_out_unavailable());
        EXPECT_EQ(request->format(), palomir::v1::EXPORT_FORMAT_JPEG);
        EXPECT_EQ(request->quality(), 85u);
        if (c.image) {
            palomir::v1::RenderResponse answer;
            answer.set_image(*c.image);
            harness_.answer(held[0], answer);
        } else {
            harness_.fail(held[0], palomir::v1::ERROR_CODE_INTERNAL, "render failed");
        }
        ASSERT_TRUE(preview->has_value());
        ASSERT_EQ(preview->value().has_value(), c.preview);
        // A preview that fails is just missing. It does not replace the failure shown by the
        // model, unlike a failed load of the presets.
        EXPECT_FALSE(model->failure().has_value());
        if (!c.preview) continue;
        const Thumbnail& shown = *preview->value();
        EXPECT_TRUE(shown.isRender);
        // The size is that of the answered JPEG, although a long edge of 240 was asked for: the
        // decoder does not scale up.
        EXPECT_EQ(shown.image.size(), QSize(32, 24));
        EXPECT_EQ(shown.image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    }
    // A saturated Display P3 red lies outside sRGB: converted, its green and
    // blue fall below the encoded ones.
    auto red = start(model->looks().lookPreview(preset("1", 1.0), QStringLiteral("v2"), 240));
    palomir::v1::RenderResponse answer;
    answer.set_image(taggedJpeg(QColorSpace(QColorSpace::DisplayP3), qRgb(200, 40, 40)));
    harness_.answer(harness_.held(kRender).at(0), answer);
    ASSERT_TRUE(red->has_value() && red->value().has_value());
    // The middle of the 32 by 24 picture. The checks are bounds and not exact values because JPEG
    // is lossy.
    const QRgb pixel = red->value()->image.pixel(16, 12);
    // Converted to sRGB, the P3 triple 200, 40, 40 gets a red of about 218, and its green falls
    // below zero and is clipped. A picture merely relabelled as sRGB would stay near 200 and 40
    // and miss the bound on green.
    EXPECT_GT(qRed(pixel), 200);
    EXPECT_LT(qGreen(pixel), 30);
}

TEST_F(LibraryActionsTest, TheClipboardIsAskedOnlyWhenThereIsOneAndSomethingToCopy) {
    auto model = make();
    // hasClipboard() is false in two states: with no clipboard set, as here, and with one that
    // holds no settings yet, as below. It turns true only after store().
    EXPECT_FALSE(model->looks().hasClipboard());
    model->setCurrentID(QStringLiteral("v1"));
    model->looks().copySettings(std::nullopt);
    model->looks().pasteSettings(std::nullopt);
    EXPECT_EQ(sent(kPaste), 0u);

    client::SettingsClipboard clipboard(harness_.host());
    model->looks().setClipboard(&clipboard);
    EXPECT_FALSE(model->looks().hasClipboard());
    model->setCurrentID(std::nullopt);
    QSignalSpy asked(&clipboard, &client::SettingsClipboard::requestChanged);
    model->looks().copySettings(std::nullopt);
    // With neither a given nor a current photo there is nothing to copy, so the clipboard is not
    // even asked.
    EXPECT_EQ(asked.count(), 0);
    EXPECT_FALSE(clipboard.request().has_value());
    model->looks().copySettings(QStringLiteral("v3"));
    ASSERT_TRUE(clipboard.request().has_value());
    EXPECT_EQ(clipboard.request()->versionID, "v3");
    model->setCurrentID(QStringLiteral("v2"));
    // With no photo given the current one is taken, and its request replaces the one for v3.
    model->looks().copySettings(std::nullopt);
    EXPECT_EQ(clipboard.request()->versionID, "v2");

    palomir::v1::Settings copied;
    (*copied.mutable_adjustments())["exposure"].set_enabled(true);
    // Put in directly, so the test needs no answer to the copy requests above.
    clipboard.store(copied, palomir::v1::LOCAL_ADJUSTMENTS_POLICY_APPEND);
    EXPECT_TRUE(model->looks().hasClipboard());
    harness_.fake().script(
        kPaste,
        FakeBackend::Answer(FakeBackend::When::beforeReturn, true,
                            error(palomir::v1::ERROR_CODE_REVISION_CONFLICT, "changed meanwhile")
                                .SerializeAsString()));
    model->looks().pasteSettings(QStringLiteral("v4"));
    const auto pasted = last<palomir::v1::PasteSettingsRequest>(kPaste);
    ASSERT_TRUE(pasted.has_value());
    // The current photo is v2, but the given v4 is the one pasted to, the same precedence as for
    // the other commands.
    EXPECT_TRUE(MessageDifferencer::Equals(pasted->selector(), versions({"v4"})));
    EXPECT_TRUE(MessageDifferencer::Equals(pasted->settings(), copied));
    ASSERT_TRUE(model->failure().has_value());
    EXPECT_EQ(model->failure()->message, "changed meanwhile");
}

}  // namespace
}  // namespace palomir::library
