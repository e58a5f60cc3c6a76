// The library model's reactions to the backend's events over a scripted host
// whose event subscription the test feeds, on a virtual clock: every payload
// and every job type and state, the followed and the foreign imports, bursts
// of events, refreshes of single versions around their limit, the renewal of
// thumbnails, the callers waiting for a job's end (also when its last update
// fell out of the event buffer), the histogram cache and the shown sizes;
// and the result an ended import is read into.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog_calls.hpp"
#include "event_loop.hpp"
#include "held_loads.hpp"
#include "model_harness.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/library/import_result.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/v1/error_code.pb.h"
#include "palomir/v1/event_service.pb.h"

namespace palomir::library {
namespace {

using palomir::testing::FakeBackend;
using palomir::testing::ModelHarness;
using palomir::testing::runPending;
using palomir::v1::Event;
using palomir::v1::Job;
using namespace std::chrono_literals;

using testing::kFolders;
using testing::kGetVersion;
using testing::kQuery;
constexpr const char* kThumbnail = "palomir.v1.CatalogService/GetThumbnail";
using testing::kGetJob;
using testing::kImport;

// Ids run "v1", "v2" and so on from 1, so photo n sits at index n - 1 of a freshly loaded model.
// The tests use ids starting with "w" for versions that are not loaded.
palomir::v1::VersionSummary photo(int n) {
    palomir::v1::VersionSummary summary;
    summary.set_version_id("v" + std::to_string(n));
    summary.set_revision(1);
    return summary;
}

std::vector<palomir::v1::VersionSummary> photos(int count) {
    std::vector<palomir::v1::VersionSummary> made;
    for (int i = 1; i <= count; ++i) made.push_back(photo(i));
    return made;
}

// The state is a plain int so that the table can also pass 9, a value without a name in the tests.
// Proto3 enum fields keep such unknown numbers, as a newer backend might send them.
Job eventJob(const std::string& id, const std::string& type, int state) {
    Job made;
    made.set_job_id(id);
    made.set_type(type);
    made.set_state(static_cast<palomir::v1::JobState>(state));
    return made;
}

Event jobEvent(const Job& job) {
    Event event;
    *event.mutable_job_updated()->mutable_job() = job;
    return event;
}

// The three lists are of the same type and told apart by position alone: added, removed, changed.
// Swapping two of them compiles and tests another reaction.
Event versionsChanged(const std::vector<std::string>& added,
                      const std::vector<std::string>& removed,
                      const std::vector<std::string>& changed) {
    Event event;
    palomir::v1::VersionsChanged& versions = *event.mutable_versions_changed();
    for (const std::string& id : added) versions.add_added(id);
    for (const std::string& id : removed) versions.add_removed(id);
    for (const std::string& id : changed) versions.add_changed(id);
    return event;
}

Event thumbnailReady(const std::string& version) {
    Event event;
    event.mutable_thumbnail_ready()->set_version_id(version);
    event.mutable_thumbnail_ready()->set_level(256);
    return event;
}

// The thumbnail code decodes what it receives, so a scripted answer needs real JPEG bytes.
// toStdString() of a byte array copies by length, which keeps the zero bytes inside the picture.
std::string jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(120, 90, 60));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return buffer.data().toStdString();
}

// Records what a task returned, in the order the tasks ended.
template <typename T>
client::Task<> keep(client::Task<T> task, std::shared_ptr<std::vector<T>> into) {
    // The result is appended only after the task has ended, so the size of the vector counts
    // finished tasks. An empty optional counts as well, which is how the tests notice a task that
    // ended with nothing.
    T value = co_await std::move(task);
    into->push_back(std::move(value));
}

class LibraryEventsTest : public ::testing::Test {
  protected:
    // A model whose first load brings `count` photos.
    std::unique_ptr<LibraryModel> make(int count = 5) {
        // catalog_ is filled before the model exists because serve() answers from it. Serving
        // happens twice: once for the loads the constructor starts, and again for what is held
        // once the first listings have arrived. Without the second round a test would begin with
        // open calls and count them as its own.
        catalog_ = photos(count);
        auto model =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
        serve();
        palomir::testing::waitForFirstListings(harness_);
        serve();
        return model;
    }

    // Answers every held query, count and source listing from `catalog_`.
    void serve() {
        // Every query gets the same page, whatever its filter or limit. A test that wants a reload
        // to find something else changes catalog_ first and serves afterwards.
        palomir::v1::QueryVersionsResponse page;
        for (const auto& summary : catalog_) *page.add_versions() = summary;
        palomir::testing::answerLoads(harness_, page);
    }

    std::size_t sent(const char* method) {
        // Settling first lets calls that are still on their way reach the fake, which would
        // otherwise be missed. The count covers the whole test, including calls already answered,
        // so callers compare it with a value taken earlier.
        harness_.settle();
        std::size_t n = 0;
        for (const FakeBackend::Sent& call : harness_.fake().sent())
            n += call.method == method ? 1 : 0;
        return n;
    }

    // Runs the clock on and serves what that started.
    void pass(std::chrono::milliseconds time) {
        // Advancing comes first, because the timers it fires are what start the loads. Serving
        // before that would leave a reload unanswered and the model still loading at the next
        // step.
        clock_.advance(time);
        serve();
    }

    ModelHarness harness_;
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
    std::vector<palomir::v1::VersionSummary> catalog_;
    // Declared last and so destroyed first: tasks still waiting are dropped while the clock, the
    // preferences and the harness are alive.
    client::TaskScope scope_;
};

TEST_F(LibraryEventsTest, EveryPayloadAndEveryJobTypeAndStateReactsAsTheTableSays) {
    using palomir::v1::JOB_STATE_CANCELLED;
    using palomir::v1::JOB_STATE_FAILED;
    using palomir::v1::JOB_STATE_QUEUED;
    using palomir::v1::JOB_STATE_RUNNING;
    using palomir::v1::JOB_STATE_SUCCEEDED;
    const auto failed = [](Job made) {
        made.mutable_failure()->set_code(palomir::v1::ERROR_CODE_INTERNAL);
        made.mutable_failure()->set_message("it broke");
        return jobEvent(made);
    };
    const auto added = [](int succeeded, int state) {
        Job made = eventJob("7", "add_new_files", state);
        made.set_succeeded(std::uint64_t(succeeded));
        return jobEvent(made);
    };
    Event none;
    Event host;
    host.mutable_host_state_changed()->set_state(palomir::v1::HOST_STATE_RUNNING);
    Event files;
    // Merely calling the mutable accessor selects this payload, even though no field is set.
    // Without the line the event would be the same as `none`.
    files.mutable_file_status_changed();
    // The rows are filled by position. `narrowed` and `followed` set the model up, and the rest is
    // what must hold after the pause. `reloads` and `changes` are neighbouring integers, so a swap
    // compiles and shows up only as a failing row.
    struct Case {
        const char* name;
        Event event;
        bool narrowed;                    // the filter holds a map area
        std::optional<QString> followed;  // importJobID before the event
        int reloads;                      // after the pause
        int changes;
        bool failure;
        std::optional<std::int64_t> arrived;
        bool importing;
        std::optional<QString> followedAfter;
    };
    // Some rows are easy to misread. A removal that also names the loaded v2 as changed reloads
    // and leaves the change counter alone, since the reload covers both. Ended read_metadata
    // normally raises the counter without a reload, while the row with a map area reloads instead,
    // even for a cancelled job. An import in state 9 reloads but does not count as running.
    const std::vector<Case> cases = {
        {"no payload", none, false, std::nullopt, 0, 0, false, std::nullopt, false, std::nullopt},
        {"host state", host, false, std::nullopt, 0, 0, false, std::nullopt, false, std::nullopt},
        {"file status", files, false, std::nullopt, 1, 0, false, std::nullopt, false, std::nullopt},
        {"versions added", versionsChanged({"v9"}, {}, {}), false, std::nullopt, 1, 0, false,
         std::nullopt, false, std::nullopt},
        {"versions removed", versionsChanged({}, {"v1"}, {"v2"}), false, std::nullopt, 1, 0, false,
         std::nullopt, false, std::nullopt},
        {"versions changed, none loaded", versionsChanged({}, {}, {"w1", "w2"}), false,
         std::nullopt, 0, 1, false, std::nullopt, false, std::nullopt},
        {"remove_folder succeeded", jobEvent(eventJob("7", "remove_folder", JOB_STATE_SUCCEEDED)),
         false, std::nullopt, 1, 0, false, std::nullopt, false, std::nullopt},
        {"remove_folder failed", failed(eventJob("7", "remove_folder", JOB_STATE_FAILED)), false,
         std::nullopt, 1, 0, true, std::nullopt, false, std::nullopt},
        {"remove_folder cancelled", jobEvent(eventJob("7", "remove_folder", JOB_STATE_CANCELLED)),
         false, std::nullopt, 0, 0, false, std::nullopt, false, std::nullopt},
        {"remove_folder running", jobEvent(eventJob("7", "remove_folder", JOB_STATE_RUNNING)),
         false, std::nullopt, 0, 0, false, std::nullopt, false, std::nullopt},
        {"read_metadata succeeded", jobEvent(eventJob("7", "read_metadata", JOB_STATE_SUCCEEDED)),
         false, std::nullopt, 0, 1, false, std::nullopt, false, std::nullopt},
        {"read_metadata failed", failed(eventJob("7", "read_metadata", JOB_STATE_FAILED)), false,
         std::nullopt, 0, 1, false, std::nullopt, false, std::nullopt},
        {"read_metadata cancelled, narrowed",
         jobEvent(eventJob("7", "read_metadata", JOB_STATE_CANCELLED)), true, std::nullopt, 1, 0,
         false, std::nullopt, false, std::nullopt},
        {"read_metadata queued", jobEvent(eventJob("7", "read_metadata", JOB_STATE_QUEUED)), false,
         std::nullopt, 0, 0, false, std::nullopt, false, std::nullopt},
        {"add_new_files succeeded 3", added(3, JOB_STATE_SUCCEEDED), false, std::nullopt, 1, 0,
         false, 3, false, std::nullopt},
        {"add_new_files succeeded 0", added(0, JOB_STATE_SUCCEEDED), false, std::nullopt, 1, 0,
         false, std::nullopt, false, std::nullopt},
        {"add_new_files failed", failed(eventJob("7", "add_new_files", JOB_STATE_FAILED)), false,
         std::nullopt, 1, 0, true, std::nullopt, false, std::nullopt},
        {"add_new_files cancelled", added(2, JOB_STATE_CANCELLED), false, std::nullopt, 0, 0, false,
         std::nullopt, false, std::nullopt},
        {"add_new_files running", added(2, JOB_STATE_RUNNING), false, std::nullopt, 0, 0, false,
         std::nullopt, false, std::nullopt},
        {"merge", jobEvent(eventJob("7", "merge", JOB_STATE_SUCCEEDED)), false, std::nullopt, 0, 0,
         false, std::nullopt, false, std::nullopt},
        {"foreign import running", jobEvent(eventJob("7", "import", JOB_STATE_RUNNING)), false,
         std::nullopt, 1, 0, false, std::nullopt, true, std::nullopt},
        {"foreign import queued", jobEvent(eventJob("7", "import", JOB_STATE_QUEUED)), false,
         std::nullopt, 1, 0, false, std::nullopt, true, std::nullopt},
        {"foreign import failed", failed(eventJob("7", "import", JOB_STATE_FAILED)), false,
         std::nullopt, 1, 0, true, std::nullopt, false, std::nullopt},
        {"import of an unnamed state", jobEvent(eventJob("7", "import", 9)), false, std::nullopt, 1,
         0, false, std::nullopt, false, std::nullopt},
        {"another import than the followed", jobEvent(eventJob("8", "import", JOB_STATE_RUNNING)),
         false, QStringLiteral("7"), 0, 0, false, std::nullopt, false, QStringLiteral("7")},
        {"the followed import running", jobEvent(eventJob("7", "import", JOB_STATE_RUNNING)), false,
         QStringLiteral("7"), 1, 0, false, std::nullopt, true, QStringLiteral("7")},
        {"the followed import succeeded", jobEvent(eventJob("7", "import", JOB_STATE_SUCCEEDED)),
         false, QStringLiteral("7"), 1, 0, false, std::nullopt, false, std::nullopt},
        {"the followed import cancelled", jobEvent(eventJob("7", "import", JOB_STATE_CANCELLED)),
         false, QStringLiteral("7"), 1, 0, false, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new model, but the harness and its record of calls are shared by them
        // all. That is why the query count is compared as a difference.
        auto model = make();
        if (c.narrowed) {
            // Changing the filter starts a load of its own. It is served here, before `before` is
            // taken, so that it is not counted as a reaction to the event.
            LibraryFilter filter = model->filter();
            filter.area = map::GeoBox{10, 10, 20, 20};
            model->setFilter(filter);
            serve();
        }
        model->imports().setImportJobID(c.followed);
        const std::size_t before = sent(kQuery);
        const std::int64_t changes = model->changes();
        harness_.publish(c.event);
        // The clock moves by exactly the pause, so a reload that came later than promised would be
        // missing from the count.
        pass(LibraryModel::kReloadPause);
        EXPECT_EQ(sent(kQuery) - before, std::size_t(c.reloads));
        EXPECT_EQ(model->changes() - changes, c.changes);
        EXPECT_EQ(model->failure().has_value(), c.failure);
        // EXPECT does not stop the test, so the failure is checked once more before it is
        // dereferenced.
        if (c.failure && model->failure()) {
            EXPECT_EQ(model->failure()->message, "it broke");
        }
        EXPECT_EQ(model->imports().arrived(), c.arrived);
        EXPECT_EQ(model->imports().importing().has_value(), c.importing);
        EXPECT_EQ(model->imports().importJobID(), c.followedAfter);
        // This count is absolute and so covers every row up to here. The changed ids in the table
        // are either not loaded or arrive with a removal, and neither case reads single versions.
        EXPECT_EQ(sent(kGetVersion), 0u);
    }
    // The other job types go by the followed import alone.
    for (const char* type : {"remove_from_catalog", "create_virtual_copies", "add_tags",
                             "remove_tags", "resolve_sidecar_conflicts", "export", "paste_settings",
                             "sync_settings", "reset_settings"}) {
        SCOPED_TRACE(type);
        auto model = make();
        std::size_t before = sent(kQuery);
        harness_.publish(jobEvent(eventJob("7", type, JOB_STATE_SUCCEEDED)));
        pass(LibraryModel::kReloadPause);
        EXPECT_EQ(sent(kQuery), before);
        // With the id followed, the job's type no longer matters. The running and the succeeded
        // update are both published before the clock moves, so their reloads fall into one pause:
        // `before` + 1 and not + 2.
        model->imports().setImportJobID(QStringLiteral("7"));
        harness_.publish(jobEvent(eventJob("7", type, JOB_STATE_RUNNING)));
        EXPECT_TRUE(model->imports().importing().has_value());
        harness_.publish(jobEvent(eventJob("7", type, JOB_STATE_SUCCEEDED)));
        pass(LibraryModel::kReloadPause);
        EXPECT_EQ(sent(kQuery), before + 1);
        EXPECT_FALSE(model->imports().importing().has_value());
        EXPECT_FALSE(model->imports().importJobID().has_value());
    }
}

TEST_F(LibraryEventsTest, AStartedImportIsFollowedAloneUntilItEndsAndThenAnyImportIs) {
    auto model = make();
    // The "%20" is part of the folder's name here, not an escaped space. The request must carry it
    // unchanged, so a path that went through URL decoding on the way would fail the comparison
    // below.
    const QUrl folder = QUrl::fromLocalFile("/photos/My Trip %20");
    auto started = std::make_shared<std::vector<std::optional<QString>>>();
    scope_.start(keep(model->imports().startImport(folder, {}), started));
    std::vector<std::uint64_t> held = harness_.held(kImport);
    ASSERT_EQ(held.size(), 1u);
    palomir::v1::StartImportResponse response;
    response.set_job_id("41");
    harness_.answer(held.front(), response);
    ASSERT_EQ(started->size(), 1u);
    EXPECT_EQ(started->front(), QStringLiteral("41"));
    EXPECT_EQ(model->imports().importJobID(), QStringLiteral("41"));

    // Naming files turns the request from a whole folder into a selection: subfolders are included
    // for the empty list and left out for this one.
    scope_.start(keep(
        model->imports().startImport(folder, {QUrl::fromLocalFile("/photos/My Trip %20/a b.jpg"),
                                              QUrl::fromLocalFile("/photos/My Trip %20/c.jpg")}),
        started));
    held = harness_.held(kImport);
    ASSERT_EQ(held.size(), 1u);
    harness_.fail(held.front(), palomir::v1::ERROR_CODE_INVALID_ARGUMENT, "no such folder");
    ASSERT_EQ(started->size(), 2u);
    EXPECT_FALSE(started->back().has_value());
    EXPECT_EQ(model->failure()->message, "no such folder");
    // A start that fails is reported as the model's failure and gives its caller nothing, but it
    // must not displace the import that is already followed.
    EXPECT_EQ(model->imports().importJobID(), QStringLiteral("41"));

    const auto requests = harness_.requests<palomir::v1::StartImportRequest>(kImport);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].folder(), "/photos/My Trip %20");
    EXPECT_TRUE(requests[0].include_subfolders());
    EXPECT_TRUE(requests[0].pair_raw_and_jpeg());
    EXPECT_EQ(requests[0].actor(), palomir::v1::ACTOR_USER);
    EXPECT_FALSE(requests[0].has_copy());
    EXPECT_FALSE(requests[1].include_subfolders());
    EXPECT_EQ(
        std::vector<std::string>(requests[1].files().begin(), requests[1].files().end()),
        (std::vector<std::string>{"/photos/My Trip %20/a b.jpg", "/photos/My Trip %20/c.jpg"}));

    // The refused start left its failure behind. Clearing it makes sure that the failure seen
    // further down comes from the job itself.
    model->setFailure(std::nullopt);
    // Another client's import goes unheeded while this one is followed.
    harness_.publish(jobEvent(eventJob("40", "import", palomir::v1::JOB_STATE_RUNNING)));
    EXPECT_FALSE(model->imports().importing().has_value());
    Job running = eventJob("41", "import", palomir::v1::JOB_STATE_RUNNING);
    running.set_done(3);
    harness_.publish(jobEvent(running));
    ASSERT_TRUE(model->imports().importing().has_value());
    EXPECT_EQ(model->imports().importing()->done(), 3u);
    Job failed = eventJob("41", "import", palomir::v1::JOB_STATE_FAILED);
    failed.mutable_failure()->set_code(palomir::v1::ERROR_CODE_INTERNAL);
    failed.mutable_failure()->set_message("the disk is full");
    // A failed end releases the followed id just as a successful one does, and the job's code and
    // message become the model's failure. If the id stayed, the foreign import published next
    // would go unheeded.
    harness_.publish(jobEvent(failed));
    EXPECT_FALSE(model->imports().importing().has_value());
    EXPECT_FALSE(model->imports().importJobID().has_value());
    ASSERT_TRUE(model->failure().has_value());
    EXPECT_EQ(model->failure()->code, palomir::v1::ERROR_CODE_INTERNAL);
    EXPECT_EQ(model->failure()->message, "the disk is full");
    // Now any import is followed.
    harness_.publish(jobEvent(eventJob("40", "import", palomir::v1::JOB_STATE_RUNNING)));
    ASSERT_TRUE(model->imports().importing().has_value());
    EXPECT_EQ(model->imports().importing()->job_id(), "40");
}

// A small import can end before its StartImport answer arrives: following its id afterwards
// would leave every later import unheeded.
TEST_F(LibraryEventsTest, AnImportThatEndedBeforeItsAnswerIsNotFollowedAfterwards) {
    auto model = make();
    auto started = std::make_shared<std::vector<std::optional<QString>>>();
    scope_.start(
        keep(model->imports().startImport(QUrl::fromLocalFile("/photos/Trip"), {}), started));
    std::vector<std::uint64_t> held = harness_.held(kImport);
    ASSERT_EQ(held.size(), 1u);
    // The end is published while the StartImport call is still held, so the model hears of job 42
    // before it knows the job is its own. The answer then still returns "42" to the caller but
    // leaves nothing followed, and the foreign job 43 is picked up.
    harness_.publish(jobEvent(eventJob("42", "import", palomir::v1::JOB_STATE_SUCCEEDED)));
    palomir::v1::StartImportResponse response;
    response.set_job_id("42");
    harness_.answer(held.front(), response);
    ASSERT_EQ(started->size(), 1u);
    EXPECT_EQ(started->front(), QStringLiteral("42"));
    EXPECT_FALSE(model->imports().importJobID().has_value());
    harness_.publish(jobEvent(eventJob("43", "import", palomir::v1::JOB_STATE_RUNNING)));
    ASSERT_TRUE(model->imports().importing().has_value());
    EXPECT_EQ(model->imports().importing()->job_id(), "43");
}

TEST_F(LibraryEventsTest, ABurstOfEventsReloadsOnceAPauseAfterTheLastWithTheLoadedCount) {
    // More photos than a small default page are loaded on purpose of the limit check below: a
    // reload asks for 450, as many as were loaded, so the list does not shrink under the user.
    auto model = make(450);
    const std::size_t before = sent(kQuery);
    const std::size_t folders = sent(kFolders);
    Event files;
    files.mutable_file_status_changed();
    // Ten events 100 ms apart span longer than the pause itself, so a pause that did not restart
    // with each event would fire inside this loop. After it 100 ms have passed since the last
    // event; 290 more make 390 and 10 more make 400, when the one reload goes out.
    for (int i = 0; i < 10; ++i) {
        harness_.publish(files);
        pass(100ms);
    }
    // 0.1 s after the tenth: nothing yet.
    EXPECT_EQ(sent(kQuery), before);
    pass(290ms);
    EXPECT_EQ(sent(kQuery), before);
    pass(10ms);
    ASSERT_EQ(sent(kQuery), before + 1);
    const auto queries = harness_.requests<palomir::v1::QueryVersionsRequest>(kQuery);
    EXPECT_EQ(queries.back().limit(), 450u);
    // The sources come along.
    EXPECT_EQ(sent(kFolders), folders + 1);
    // A long quiet stretch shows that the nine earlier events left no timers of their own behind.
    pass(10s);
    EXPECT_EQ(sent(kQuery), before + 1);
}

TEST_F(LibraryEventsTest, ChangedVersionsAreReadOneByOneUpToTheLimitAndAboveItReloaded) {
    auto model = make(100);
    struct Case {
        int changedLoaded;
        int versionCalls;
        int reloads;
    };
    // The limit counts loaded versions only. With w1 and w2 the first case names 66 ids, yet 64 of
    // them are loaded and are read singly. One more loaded version, 65, gives no single read and
    // one reload.
    for (const Case c : {Case{64, 64, 0}, Case{65, 0, 1}}) {
        SCOPED_TRACE(c.changedLoaded);
        const std::size_t queries = sent(kQuery);
        const std::size_t versions = sent(kGetVersion);
        const std::size_t folders = sent(kFolders);
        // Changed in reverse, with ids that are not loaded.
        std::vector<std::string> changed = {"w1", "w2"};
        // The ids are announced from the highest down, so the ascending order asserted below can
        // only come from the order of the loaded photos.
        for (int i = c.changedLoaded; i >= 1; --i) changed.push_back("v" + std::to_string(i));
        QSignalSpy changes(model.get(), &LibraryModel::changesChanged);
        harness_.publish(versionsChanged({}, {}, changed));
        EXPECT_EQ(changes.count(), 1);
        // One call at a time, in display order; each answer replaces its photo.
        for (int n = 1; n <= c.versionCalls; ++n) {
            // Exactly one call is open at each step, and the next goes out after the previous one
            // was answered. A long change list thus never floods the backend.
            const std::vector<std::uint64_t> held = harness_.held(kGetVersion);
            ASSERT_EQ(held.size(), 1u);
            const auto asked = harness_.requests<palomir::v1::GetVersionRequest>(kGetVersion);
            ASSERT_EQ(asked.back().version_id(), "v" + std::to_string(n));
            palomir::v1::GetVersionResponse answer;
            *answer.mutable_version() = photo(n);
            answer.mutable_version()->set_rating(4);
            harness_.answer(held.front(), answer);
            EXPECT_EQ(model->pages().photos()[std::size_t(n - 1)].rating(), 4u);
        }
        EXPECT_EQ(sent(kGetVersion) - versions, std::size_t(c.versionCalls));
        // The sources are listed once after the whole series of reads, not once for each version.
        // For the reloaded case the count is still 0 here, because its reload waits for the pause
        // that passes on the next line.
        EXPECT_EQ(sent(kFolders) - folders, c.versionCalls > 0 ? 1u : 0u);
        pass(LibraryModel::kReloadPause);
        EXPECT_EQ(sent(kQuery) - queries, std::size_t(c.reloads));
    }
}

TEST_F(LibraryEventsTest, AnAnswerForAPhotoAReloadRemovedIsDroppedAndAFailedOneSkipped) {
    auto model = make(5);
    harness_.publish(versionsChanged({}, {}, {"v2", "v3", "v4"}));
    std::vector<std::uint64_t> held = harness_.held(kGetVersion);
    ASSERT_EQ(held.size(), 1u);
    // Meanwhile a reload brings a catalog without v3.
    catalog_ = {photo(1), photo(2), photo(4)};
    // The read of v2 is already under way, and v3 and v4 are still to come. The reload replaces
    // the photos but does not shorten that series, so v3 is asked for although it is gone.
    model->reload(true);
    serve();
    ASSERT_EQ(model->pages().photos().size(), 3u);
    // One failed read does not end the series: v3 is asked next, and the model shows no failure.
    harness_.fail(held.front(), palomir::v1::ERROR_CODE_NOT_FOUND, "gone");
    held = harness_.held(kGetVersion);
    ASSERT_EQ(held.size(), 1u);
    palomir::v1::GetVersionResponse answer;
    *answer.mutable_version() = photo(3);
    answer.mutable_version()->set_rating(5);
    // The spy is attached after the reload, so the signals of the reload are not counted. The
    // answer for v3 finds no photo to replace and must stay silent.
    QSignalSpy photosSpy(&model->pages(), &PhotoPages::photosChanged);
    harness_.answer(held.front(), answer);
    EXPECT_EQ(photosSpy.count(), 0);
    held = harness_.held(kGetVersion);
    ASSERT_EQ(held.size(), 1u);
    *answer.mutable_version() = photo(4);
    answer.mutable_version()->set_rating(5);
    harness_.answer(held.front(), answer);
    ASSERT_EQ(photosSpy.count(), 1);
    // v4 stood at index 3 when its change was announced and stands at index 2 now. The answer is
    // matched by id, not by a remembered position, or it would hit the wrong photo or none.
    EXPECT_EQ(model->pages().photos()[2].version_id(), "v4");
    EXPECT_EQ(model->pages().photos()[2].rating(), 5u);
    EXPECT_FALSE(model->failure().has_value());
}

TEST_F(LibraryEventsTest, ACommitPatchesItsPhotoAndTheCounterRisesOnlyAfterTheStoreForgotIt) {
    harness_.fake().script(kThumbnail,
                           FakeBackend::Answer(FakeBackend::When::beforeReturn, false, [] {
                               palomir::v1::GetThumbnailResponse response;
                               response.set_image(jpeg(256, 170));
                               response.set_format("jpeg");
                               return response.SerializeAsString();
                           }()));
    auto model = make(3);
    auto shown = std::make_shared<std::vector<std::optional<Thumbnail>>>();
    // This first fetch puts the picture into the store. Without it the later request would reach
    // the backend in any case and prove nothing about the order of forgetting and counting.
    scope_.start(keep(model->thumbnails().thumbnail(QStringLiteral("v2"), 200), shown));
    ASSERT_TRUE(palomir::testing::runUntil([&] { return shown->size() == 1; }));
    ASSERT_TRUE(shown->front().has_value());
    EXPECT_EQ(sent(kThumbnail), 1u);
    // A cell asks again as soon as the counter moves: that must not be the
    // cached picture.
    QObject::connect(
        &model->thumbnails(), &LibraryThumbnails::generationsChanged, model.get(), [&] {
            scope_.start(keep(model->thumbnails().thumbnail(QStringLiteral("v2"), 200), shown));
        });
    QSignalSpy photosSpy(&model->pages(), &PhotoPages::photosChanged);
    QSignalSpy histogramsSpy(&model->thumbnails().histograms(), &HistogramCache::histogramsChanged);
    Event commit;
    palomir::v1::DocumentCommitted& committed = *commit.mutable_document_committed();
    committed.set_version_id("v2");
    committed.set_revision(7);
    committed.set_edit_state(palomir::v1::EDIT_STATE_EDITED);
    committed.add_categories(palomir::v1::BADGE_CATEGORY_BASIC);
    harness_.publish(commit);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return shown->size() == 2; }));
    // The second call proves the order. Had the counter risen before the store forgot v2, the
    // request started by the signal would have been served from the cache and the count would
    // still be 1.
    EXPECT_EQ(sent(kThumbnail), 2u);
    EXPECT_EQ(model->thumbnails().generations().at(QStringLiteral("v2")), 1);
    // One commit announces three updates, all for the same single photo at index 1. Nothing is
    // inserted, removed or reloaded, so the other two photos are left alone.
    ASSERT_EQ(photosSpy.count(), 3);
    for (const QList<QVariant>& told : photosSpy) {
        EXPECT_EQ(told.at(0).value<PhotosChange>(),
                  PhotosChange(PhotosChange::Kind::updated, 1, 1));
    }
    const palomir::v1::VersionSummary& patched = model->pages().photos()[1];
    EXPECT_EQ(patched.revision(), 7u);
    EXPECT_EQ(patched.edit_state(), palomir::v1::EDIT_STATE_EDITED);
    ASSERT_EQ(patched.categories_size(), 1);
    EXPECT_EQ(patched.categories(0), palomir::v1::BADGE_CATEGORY_BASIC);
    // Told although there was no histogram to drop.
    EXPECT_EQ(histogramsSpy.count(), 1);

    // A version that is not loaded changes no photo and is still renewed;
    // two announcements raise it twice.
    committed.set_version_id("w9");
    harness_.publish(commit);
    harness_.publish(thumbnailReady("w9"));
    harness_.publish(thumbnailReady("w9"));
    // The entry may not exist yet when the condition is first tried, and at() throws for a missing
    // key, so count() is asked first. One commit and two announcements add up to 3.
    ASSERT_TRUE(palomir::testing::runUntil([&] {
        return model->thumbnails().generations().count(QStringLiteral("w9")) > 0 &&
               model->thumbnails().generations().at(QStringLiteral("w9")) == 3;
    }));
    EXPECT_EQ(photosSpy.count(), 3);
}

TEST_F(LibraryEventsTest, JobWaitersAreResumedOnceInOrderByTheCheckOrByTheEvent) {
    auto model = make();
    auto outcomes = std::make_shared<std::vector<std::optional<Job>>>();
    const auto wait = [&](const char* id) {
        scope_.start(keep(model->jobOutcomes().outcome(QString::fromLatin1(id)), outcomes));
    };
    // Answers the oldest open check after making sure that `n` are open. An empty `record` leaves
    // the job out of the response. A failed ASSERT leaves this lambda only, and the test carries
    // on after it.
    const auto answerJob = [&](std::size_t n, std::optional<Job> record) {
        const std::vector<std::uint64_t> held = harness_.held(kGetJob, 1);
        ASSERT_EQ(held.size(), n);
        palomir::v1::GetJobResponse response;
        if (record) *response.mutable_job() = *record;
        harness_.answer(held.front(), response);
    };

    // Ended before anybody waited: the check answers.
    wait("1");
    Job ended = eventJob("1", "import", palomir::v1::JOB_STATE_SUCCEEDED);
    ended.set_succeeded(12);
    answerJob(1, ended);
    ASSERT_EQ(outcomes->size(), 1u);
    ASSERT_TRUE(outcomes->back().has_value());
    EXPECT_EQ(outcomes->back()->succeeded(), 12u);

    // Running, then ended by an event; two waiters, both in order.
    wait("2");
    wait("2");
    harness_.settle();
    // Each waiter sends a check of its own, so two are open and then one. Neither answer resumes
    // anybody, since the job is still running, and the job is listed once however many wait for
    // it.
    answerJob(2, eventJob("2", "export", palomir::v1::JOB_STATE_RUNNING));
    answerJob(1, eventJob("2", "export", palomir::v1::JOB_STATE_RUNNING));
    EXPECT_EQ(outcomes->size(), 1u);
    EXPECT_EQ(model->jobOutcomes().waitedJobs(), std::vector<QString>{QStringLiteral("2")});
    Job cancelled = eventJob("2", "export", palomir::v1::JOB_STATE_CANCELLED);
    cancelled.set_done(4);
    harness_.publish(jobEvent(eventJob("2", "export", palomir::v1::JOB_STATE_RUNNING)));
    EXPECT_EQ(outcomes->size(), 1u);
    // One event resumes both waiters with the same record, and the job leaves the list of waited
    // jobs. A cancelled job counts as ended like a succeeded one.
    harness_.publish(jobEvent(cancelled));
    ASSERT_EQ(outcomes->size(), 3u);
    EXPECT_EQ((*outcomes)[1]->done(), 4u);
    EXPECT_EQ((*outcomes)[2]->done(), 4u);
    EXPECT_TRUE(model->jobOutcomes().waitedJobs().empty());
    // Events after the resolution change nothing.
    harness_.publish(jobEvent(eventJob("2", "export", palomir::v1::JOB_STATE_SUCCEEDED)));
    EXPECT_EQ(outcomes->size(), 3u);

    // An unknown job: the check fails, the waiter gets nothing.
    wait("3");
    const std::vector<std::uint64_t> unknown = harness_.held(kGetJob, 1);
    ASSERT_EQ(unknown.size(), 1u);
    harness_.fail(unknown.front(), palomir::v1::ERROR_CODE_NOT_FOUND, "no such job");
    ASSERT_EQ(outcomes->size(), 4u);
    // The waiter is released with an empty result instead of waiting for an event that may not
    // come. The failed check stays with the waiter and is not shown as a failure of the model.
    EXPECT_FALSE(outcomes->back().has_value());
    EXPECT_FALSE(model->failure().has_value());

    // A response without a job: the empty record, which counts as ended.
    wait("4");
    answerJob(1, std::nullopt);
    ASSERT_EQ(outcomes->size(), 5u);
    ASSERT_TRUE(outcomes->back().has_value());
    EXPECT_EQ(outcomes->back()->state(), palomir::v1::JOB_STATE_UNSPECIFIED);

    // The event comes before the check answers; the late answer is harmless.
    wait("5");
    // Settling makes sure that the check has been sent before the event is published, so its
    // answer really is the late one.
    harness_.settle();
    harness_.publish(jobEvent(eventJob("5", "import", palomir::v1::JOB_STATE_FAILED)));
    ASSERT_EQ(outcomes->size(), 6u);
    EXPECT_EQ(outcomes->back()->state(), palomir::v1::JOB_STATE_FAILED);
    // The late answer even contradicts the event, succeeded against failed. The waiter has already
    // been resumed with the first record and must not be resumed again.
    answerJob(1, eventJob("5", "import", palomir::v1::JOB_STATE_SUCCEEDED));
    EXPECT_EQ(outcomes->size(), 6u);
}

TEST_F(LibraryEventsTest, AFinalUpdateLostFromAFullBufferIsRecoveredByOneMoreCheck) {
    auto model = make();
    auto outcomes = std::make_shared<std::vector<std::optional<Job>>>();
    scope_.start(keep(model->jobOutcomes().outcome(QStringLiteral("9")), outcomes));
    std::vector<std::uint64_t> held = harness_.held(kGetJob);
    ASSERT_EQ(held.size(), 1u);
    palomir::v1::GetJobResponse running;
    *running.mutable_job() = eventJob("9", "import", palomir::v1::JOB_STATE_RUNNING);
    harness_.answer(held.front(), running);
    ASSERT_TRUE(outcomes->empty());

    // 300 events while the GUI thread reads none: the job's end first, so it
    // falls out of the newest 256.
    const std::vector<std::uint64_t> subscription =
        harness_.fake().heldCalls("palomir.v1.EventService/Subscribe");
    ASSERT_EQ(subscription.size(), 1u);
    // The messages go straight to the open subscription, and nothing in the loop lets the reader
    // catch up. Of 300 events the newest 256 are kept, so the first 44 are lost, and the job's end
    // at i = 0 is one of them. Settling between the sends would deliver it and spoil the case.
    for (int i = 0; i < 300; ++i) {
        palomir::v1::SubscribeResponse response;
        response.mutable_event()->set_sequence(std::uint64_t(10 + 2 * i));
        if (i == 0) {
            *response.mutable_event()->mutable_job_updated()->mutable_job() =
                eventJob("9", "import", palomir::v1::JOB_STATE_SUCCEEDED);
        } else {
            response.mutable_event()->mutable_host_state_changed()->set_state(
                palomir::v1::HOST_STATE_RUNNING);
        }
        ASSERT_TRUE(
            harness_.fake().sendMessage(subscription.front(), response.SerializeAsString()));
    }
    harness_.settle();
    // The waiter has not been told anything, as the end was lost. What reaches the backend instead
    // is a second check for the job, and its answer resumes the waiter.
    EXPECT_TRUE(outcomes->empty());
    held = harness_.held(kGetJob);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(sent(kGetJob), 2u);
    palomir::v1::GetJobResponse succeeded;
    *succeeded.mutable_job() = eventJob("9", "import", palomir::v1::JOB_STATE_SUCCEEDED);
    succeeded.mutable_job()->set_succeeded(2);
    harness_.answer(held.front(), succeeded);
    ASSERT_EQ(outcomes->size(), 1u);
    ASSERT_TRUE(outcomes->front().has_value());
    EXPECT_EQ(outcomes->front()->succeeded(), 2u);
    // The recovery is a single further check and not the start of regular polling.
    EXPECT_EQ(sent(kGetJob), 2u);
}

TEST_F(LibraryEventsTest, AddedFilesAddUpAndTheNoticeEndsFiveSecondsAfterTheLast) {
    auto model = make();
    QSignalSpy arrivedSpy(&model->imports(), &ImportFollowing::arrivedChanged);
    Job added = eventJob("3", "add_new_files", palomir::v1::JOB_STATE_SUCCEEDED);
    added.set_succeeded(2);
    harness_.publish(jobEvent(added));
    pass(3s);
    added.set_succeeded(3);
    harness_.publish(jobEvent(added));
    EXPECT_EQ(model->imports().arrived(), 5);
    // The second job came at 3 s and moves the end of the notice to 8 s. This step goes from 3 s
    // to 7.9 s and so passes 5 s, where the notice of the first job alone would have ended.
    pass(4900ms);
    EXPECT_EQ(model->imports().arrived(), 5);
    pass(100ms);
    EXPECT_FALSE(model->imports().arrived().has_value());
    // The three signals are the 2, the sum 5 and the clearing. A leftover timer of the first job
    // would show up as a further one.
    EXPECT_EQ(arrivedSpy.count(), 3);
    pass(10s);
    EXPECT_EQ(arrivedSpy.count(), 3);
}

TEST_F(LibraryEventsTest, HistogramsAreCachedFirstInFirstOutAndAnInvalidatedIdLeavesTheOrder) {
    palomir::v1::GetThumbnailResponse response;
    palomir::v1::FrameHistogram& counted = *response.mutable_histogram();
    counted.set_pixels(200);
    for (int bin = 0; bin < 4; ++bin) {
        counted.add_red(10 * bin);
        counted.add_green(5);
        counted.add_blue(1);
        counted.add_luminance(20);
    }
    counted.add_low(10);
    counted.add_low(30);
    counted.add_high(4);
    harness_.fake().script(kThumbnail, FakeBackend::Answer(FakeBackend::When::beforeReturn, false,
                                                           response.SerializeAsString()));
    auto model = make();
    auto got = std::make_shared<std::vector<std::optional<style::HistogramData>>>();
    // Starts all fetches of the inclusive range at once and waits until as many results have been
    // added, so 2 to 2000 waits for 1999. got->back() names a particular id only after a range of
    // one, since results are kept in the order the tasks end.
    const auto fetch = [&](int first, int last) {
        const std::size_t before = got->size();
        for (int i = first; i <= last; ++i)
            scope_.start(keep(model->thumbnails().histogram(QStringLiteral("h%1").arg(i)), got));
        ASSERT_TRUE(palomir::testing::runUntil(
            [&] { return got->size() == before + std::size_t(last - first + 1); }, 60s));
    };
    // Every id of the order has its entry, once.
    const auto consistent = [&] {
        std::set<QString> ordered(model->thumbnails().histograms().order().begin(),
                                  model->thumbnails().histograms().order().end());
        std::set<QString> kept;
        for (const auto& [id, data] : model->thumbnails().histograms().all()) kept.insert(id);
        // The sets compare which ids are held, but a set hides repeats. Comparing its size with
        // the length of the order list catches an id that is listed twice.
        return ordered == kept &&
               ordered.size() == std::size_t(model->thumbnails().histograms().order().size());
    };
    fetch(1, 1);
    ASSERT_TRUE(got->back().has_value());
    // The two low counts are 10 and 30, and the clipped share is 30 / 200 = 0.15. They are not
    // added up, which would give 0.2.
    EXPECT_DOUBLE_EQ(got->back()->shadowClipping, 30.0 / 200);
    EXPECT_DOUBLE_EQ(got->back()->highlightClipping, 4.0 / 200);
    auto asked = harness_.requests<palomir::v1::GetThumbnailRequest>(kThumbnail);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].long_edge(), 256u);
    EXPECT_TRUE(asked[0].histogram());

    fetch(2, 2000);
    EXPECT_EQ(model->thumbnails().histograms().all().size(), 2000u);
    // A hit asks nothing and keeps the order.
    fetch(1, 1);
    EXPECT_EQ(sent(kThumbnail), 2000u);
    EXPECT_EQ(model->thumbnails().histograms().order().front(), QStringLiteral("h1"));

    // h5 is invalidated and fetched again: 2 001 fetches, 2 000 live entries.
    harness_.publish(thumbnailReady("h5"));
    EXPECT_EQ(model->thumbnails().histograms().all().count(QStringLiteral("h5")), 0u);
    // Invalidating took h5 out of the map and out of the order, leaving 1999, and the new fetch
    // appends it at the back. A stale first place would make the order 2001 long and could later
    // evict the fresh entry.
    fetch(5, 5);
    EXPECT_EQ(sent(kThumbnail), 2001u);
    EXPECT_EQ(model->thumbnails().histograms().all().size(), 2000u);
    EXPECT_EQ(model->thumbnails().histograms().order().size(), 2000);
    EXPECT_TRUE(consistent());
    EXPECT_EQ(model->thumbnails().histograms().order().back(), QStringLiteral("h5"));
    // The next new id evicts h1 although it was read a moment ago; h5 stays
    // until its own turn comes.
    fetch(2001, 2001);
    EXPECT_EQ(model->thumbnails().histograms().all().count(QStringLiteral("h1")), 0u);
    // Together with h2001 these make four new ids, which push out h1 to h4. h5 would have been
    // next by its first fetch but now stands behind h2000.
    fetch(2002, 2004);
    EXPECT_EQ(model->thumbnails().histograms().all().count(QStringLiteral("h5")), 1u);
    EXPECT_EQ(model->thumbnails().histograms().all().size(), 2000u);
    EXPECT_TRUE(consistent());

    // A failed fetch gives nothing, keeps nothing, shows nothing.
    harness_.fake().script(kThumbnail,
                           FakeBackend::Answer(FakeBackend::When::beforeReturn, true, ""));
    // A new id is used so that the failure cannot be hidden by a cached entry. The waiter still
    // gets its answer, an empty one, and no place in the cache is taken.
    fetch(3000, 3000);
    EXPECT_FALSE(got->back().has_value());
    EXPECT_EQ(model->thumbnails().histograms().all().count(QStringLiteral("h3000")), 0u);
    EXPECT_FALSE(model->failure().has_value());

    // Critical pressure empties both.
    model->thumbnails().handleMemoryPressure(MemoryPressure::critical);
    EXPECT_TRUE(model->thumbnails().histograms().all().empty());
    EXPECT_TRUE(model->thumbnails().histograms().order().isEmpty());
}

TEST_F(LibraryEventsTest, ThumbnailSizesAreHeldToTheStoresRangeAndFailuresGiveNothing) {
    auto model = make(2);
    struct Case {
        std::int64_t size;
        std::uint32_t level;
    };
    // Zero and negative sizes are raised to 256, 300 goes up to the next level, 512, and anything
    // too large is held at 2048. The last size does not fit into 32 bits, which is why `size` is a
    // 64-bit number while the requested level is not.
    for (const Case c : {Case{0, 256}, Case{-5, 256}, Case{300, 512}, Case{5'000'000'000, 2048}}) {
        SCOPED_TRACE(c.size);
        auto got = std::make_shared<std::vector<std::optional<Thumbnail>>>();
        scope_.start(keep(model->thumbnails().thumbnail(QStringLiteral("v1"), c.size), got));
        const std::vector<std::uint64_t> held = harness_.held(kThumbnail);
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(
            harness_.requests<palomir::v1::GetThumbnailRequest>(kThumbnail).back().long_edge(),
            c.level);
        // The first two sizes ask for the same version at the same level, and the second still
        // reaches the backend. A failed fetch is therefore not remembered as an answer.
        harness_.fail(held.front(), palomir::v1::ERROR_CODE_NOT_FOUND, "no picture");
        ASSERT_TRUE(palomir::testing::runUntil([&] { return got->size() == 1; }));
        EXPECT_FALSE(got->front().has_value());
    }
    EXPECT_FALSE(model->failure().has_value());
}

TEST_F(LibraryEventsTest, AShownSizeIsTakenOnlyWhenItsProportionsDiffer) {
    struct Case {
        const char* name;
        std::uint32_t storedWidth;
        std::uint32_t storedHeight;
        std::int64_t width;
        std::int64_t height;
        const char* id;
        std::uint32_t expectedWidth;
        std::uint32_t expectedHeight;
    };
    // Stored 1500 x 1000 is 1.5; 3000 x 2010 is about 1.493, close enough to keep the stored size.
    // 1000 x 1500 against 3000 x 2000 is 0.667 against 1.5, so the shown size replaces both
    // numbers. A stored zero gives no proportions and is replaced, while a zero in the reported
    // size is ignored.
    const std::vector<Case> cases = {
        {"same proportions", 1500, 1000, 3000, 2000, "v1", 1500, 1000},
        {"within the tolerance", 1500, 1000, 3000, 2010, "v1", 1500, 1000},
        {"turned", 1000, 1500, 3000, 2000, "v1", 3000, 2000},
        {"no height stored", 1500, 0, 300, 200, "v1", 300, 200},
        {"no width given", 1000, 1500, 0, 200, "v1", 1000, 1500},
        {"not loaded", 1000, 1500, 300, 200, "w1", 1000, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is built here and not through make(), which would overwrite catalog_ and lose
        // the stored sizes set on the first photo.
        catalog_ = photos(2);
        catalog_[0].set_shown_width(c.storedWidth);
        catalog_[0].set_shown_height(c.storedHeight);
        auto model =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
        serve();
        ASSERT_EQ(model->pages().photos().size(), 2u);
        QSignalSpy photosSpy(&model->pages(), &PhotoPages::photosChanged);
        model->thumbnails().recordShownSize(c.width, c.height, QString::fromLatin1(c.id));
        EXPECT_EQ(model->pages().photos()[0].shown_width(), c.expectedWidth);
        EXPECT_EQ(model->pages().photos()[0].shown_height(), c.expectedHeight);
        // In the rows where the size is taken the width changes too, so comparing widths is enough
        // to tell whether one signal is due. A new row that changes the height alone would need
        // another test.
        EXPECT_EQ(photosSpy.count(), c.expectedWidth != c.storedWidth ? 1 : 0);
    }
}

TEST_F(LibraryEventsTest, ListeningEndsWhenTheHubStops) {
    auto model = make();
    const client::TaskHandle listening = model->listening();
    EXPECT_FALSE(listening.isFinished());
    // Stopping the hub ends the subscription, and the listening task has to finish by itself.
    // Settling gives it the chance to run to its end before it is checked.
    harness_.hub().stop();
    harness_.settle();
    EXPECT_TRUE(model->listening().isFinished());
}

}  // namespace
}  // namespace palomir::library

// The import result made from an ended job and its items: arrivals without
// relinked files, duplicates with the file they matched, failures with their
// own error or the job's, files that are no photo among the failures, and
// two results added up.
namespace palomir::library {
namespace {

palomir::v1::ItemResult jobItem(const char* path, palomir::v1::ItemOutcome outcome,
                                const char* reason = "",
                                std::optional<palomir::v1::ErrorCode> code = std::nullopt,
                                const char* existing = nullptr) {
    // Without a code and an existing path the item carries no error at all, which is the case
    // where the job's own failure has to stand in. Touching mutable_error() creates the error, so
    // both parts stay behind their conditions.
    palomir::v1::ItemResult result;
    result.set_item(path);
    result.set_outcome(outcome);
    result.set_reason(reason);
    if (code) {
        result.mutable_error()->set_code(*code);
        result.mutable_error()->set_message("what the backend said");
    }
    if (existing)
        (*result.mutable_error()->mutable_details())["existing_path"].set_string_value(existing);
    return result;
}

TEST(ImportResult, NamesArrivalsDuplicatesAndFailuresFromTheJobsItems) {
    palomir::v1::Job job;
    job.set_succeeded(3);
    job.mutable_failure()->set_code(palomir::v1::ERROR_CODE_FILE_READ_FAILED);
    const std::vector<palomir::v1::ItemResult> items{
        jobItem("/p/a.jpg", palomir::v1::ITEM_OUTCOME_SUCCEEDED),
        jobItem("/p/b.jpg", palomir::v1::ITEM_OUTCOME_SUCCEEDED),
        jobItem("/p/moved.jpg", palomir::v1::ITEM_OUTCOME_SUCCEEDED, "relinked"),
        jobItem("/p/again.jpg", palomir::v1::ITEM_OUTCOME_SKIPPED, "duplicate",
                palomir::v1::ERROR_CODE_CATALOG_DUPLICATE, "/old/a.jpg"),
        jobItem("/p/cut.nef", palomir::v1::ITEM_OUTCOME_FAILED, "",
                palomir::v1::ERROR_CODE_DECODE_FAILED),
        jobItem("/p/quiet.crw", palomir::v1::ITEM_OUTCOME_FAILED),
        jobItem("/p/notes.nef", palomir::v1::ITEM_OUTCOME_SKIPPED, "not_a_photo"),
        jobItem("/p/stopped.jpg", palomir::v1::ITEM_OUTCOME_CANCELLED),
    };
    // Three items succeeded, but the relinked one is taken off, which leaves 2. A skipped item is
    // sorted by its reason: "duplicate" goes to the duplicates and "not_a_photo" to the failures,
    // with an unsupported-format code although it brought no error. The cancelled item appears in
    // neither list.
    const ImportResult result = ImportResult::of(job, items);
    EXPECT_EQ(result.arrived, 2) << "a relinked file is no new photo";
    ASSERT_EQ(result.duplicates.size(), 1u);
    EXPECT_EQ(result.duplicates[0], (ImportResult::Duplicate{"/p/again.jpg", "/old/a.jpg"}));
    ASSERT_EQ(result.failures.size(), 3u);
    EXPECT_EQ(result.failures[0].path, "/p/cut.nef");
    EXPECT_EQ(result.failures[0].error.code, palomir::v1::ERROR_CODE_DECODE_FAILED);
    EXPECT_EQ(result.failures[1].path, "/p/quiet.crw");
    EXPECT_EQ(result.failures[1].error.code, palomir::v1::ERROR_CODE_FILE_READ_FAILED)
        << "the job's own";
    EXPECT_EQ(result.failures[2].path, "/p/notes.nef");
    EXPECT_EQ(result.failures[2].error.code, palomir::v1::ERROR_CODE_DECODE_UNSUPPORTED);
    EXPECT_TRUE(result.hasProblems());
    EXPECT_FALSE(result.isEmpty());

    // A second import after it: everything adds up, in order.
    palomir::v1::Job later;
    later.set_succeeded(1);
    // Arrivals add up to 2 + 1 = 3, and the later duplicate is appended after the earlier one. It
    // came without an existing path, so that field is empty and the entry is still kept.
    const ImportResult sum = result.adding(ImportResult::of(
        later, {jobItem("/q/c.jpg", palomir::v1::ITEM_OUTCOME_SUCCEEDED),
                jobItem("/q/b.jpg", palomir::v1::ITEM_OUTCOME_SKIPPED, "duplicate")}));
    EXPECT_EQ(sum.arrived, 3);
    ASSERT_EQ(sum.duplicates.size(), 2u);
    EXPECT_EQ(sum.duplicates[1], (ImportResult::Duplicate{"/q/b.jpg", ""}));
    EXPECT_EQ(sum.failures.size(), 3u);

    // Nothing at all to tell.
    EXPECT_TRUE(ImportResult::of(palomir::v1::Job(), {}).isEmpty());
}

}  // namespace
}  // namespace palomir::library
