// The catalog service's jobs on real catalog packages with a real job runner:
// what opening does with jobs an earlier host left, selections of versions,
// per-version jobs with their items, cancellation and closing, file checks
// and the chain of metadata re-readings, and clearing the thumbnails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>

#include "palomir/catalog/job_records.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/thumbnails.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/json.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "temp_dir.hpp"

namespace palomir::service::detail {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Runs the catalog service on real packages with a real job runner, and with a serial queue in the
// part of the host thread. Tests prepare a package through a catalog handle, open it in the
// service, start jobs and wait for them by id or by type. Calls to the service go through a helper
// that runs them on the queue and waits for their result. Ends of jobs arrive through an observer,
// file statuses and commits through callbacks, and both are stored under mutexes. Reports travel
// over the queue, so a test empties it before it checks them. The end of a test releases the
// catalog, then stops the runner and last the queue.
constexpr auto k_patience = seconds(60);

// The final state of every job, by its job id text, in the order they ended.
class JobEnds {
  public:
    // The returned function captures this object, so the object has to outlive the runner that
    // holds the function.
    jobs::JobObserver observer() {
        return [this](const jobs::JobStatus& status, std::span<const jobs::ItemResult>) {
            std::lock_guard lock(mutex_);
            if (status.state == jobs::JobState::running) started_.insert(status.job_id);
            if (!jobs::is_final(status.state)) return;
            // Final states are kept, which lets a test wait for a job that has already ended. The
            // map serves the lookup by id, and the list keeps the order in which jobs ended.
            ended_[status.job_id] = status;
            order_.push_back(status);
            changed_.notify_all();
        };
    }
    jobs::JobStatus wait_for(const std::string& job) {
        std::unique_lock lock(mutex_);
        // A job that ended before the call satisfies the predicate at once. After the patience
        // runs out, the failure is recorded and a default status is returned, so the caller's own
        // checks still run.
        EXPECT_TRUE(changed_.wait_for(lock, k_patience, [&] { return ended_.count(job) != 0; }))
            << "job " << job << " did not end";
        return ended_.count(job) != 0 ? ended_.at(job) : jobs::JobStatus{};
    }
    // Waits until `count` jobs of the type have ended; gives them in order.
    std::vector<jobs::JobStatus> wait_for_type(const std::string& type, std::size_t count) {
        std::unique_lock lock(mutex_);
        std::vector<jobs::JobStatus> found;
        // The predicate runs again at each wake-up and rebuilds the list from the start; without
        // clearing it, the same jobs would be added twice. After a timeout the shorter list is
        // returned, so callers assert its size before they index it.
        changed_.wait_for(lock, k_patience, [&] {
            found.clear();
            for (const jobs::JobStatus& status : order_) {
                if (status.type == type) found.push_back(status);
            }
            return found.size() >= count;
        });
        return found;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> started_;
    std::map<std::string, jobs::JobStatus> ended_;
    std::vector<jobs::JobStatus> order_;
};

// What the service's callbacks reported. The callbacks write it and the tests read it from another
// thread, so both take the mutex. Commits are kept as version ids in the order of their reports.
struct Reported {
    std::mutex mutex;
    std::vector<v1::FileStatusChanged> statuses;
    std::vector<catalog::VersionId> commits;
};

// Builds the service with the objects it works on, without a host around it. A test body runs
// outside the service's thread and reaches the service through on_host.
class CatalogJobs : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(pictures_); }
    // The order is needed. Releasing the catalog goes through the queue, so the queue must still
    // run; the runner stops next, so that no job is left to post to the queue when that one stops.
    void TearDown() override {
        on_host([&] { service_.release_catalog(); });
        runner_.stop();
        queue_.stop();
    }

    // Runs `task` on the service's host thread and gives what it returns.
    template <typename Task>
    auto on_host(Task task) -> decltype(task()) {
        // A packaged task cannot be copied, so the queue gets a lambda that refers to it. The
        // reference holds because this function does not return before the result is there. An
        // exception from the task is thrown again here. Called from the queue's own thread, this
        // would wait for itself without end.
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto future = packaged.get_future();
        queue_.post([&packaged] { packaged(); });
        return future.get();
    }
    // Waits until the tasks posted to the host thread so far have run.
    void drain() {
        // The queue runs its tasks one after another, so when this empty task has run, those
        // posted before it have run as well. Tasks posted afterwards are not covered.
        on_host([] { return 0; });
    }

    // Does not wait for the file check that the opening starts. A test that needs its result waits
    // for the job id in the answer.
    Result<v1::OpenCatalogResponse> open(bool create = true) {
        v1::OpenCatalogRequest request;
        request.set_path(package_.string());
        request.set_create(create);
        return on_host([&] { return service_.open_catalog(request); });
    }

    // A catalog handle of the test's own on the package: a second handle on
    // the service's while it has the package open.
    catalog::Catalog handle() {
        Result<catalog::Catalog> opened = on_host([&]() -> Result<catalog::Catalog> {
            catalog::Catalog* open = service_.current_catalog();
            // With the package open in the service, the handle is made from the service's own
            // catalog; otherwise the package is opened directly, and created if it is not there
            // yet. The choice is made on the host thread, where the service's catalog is handled.
            return open != nullptr ? open->reopen() : catalog::Catalog::open(package_, true);
        });
        EXPECT_TRUE(opened.ok()) << describe_error(opened.error());
        return std::move(opened).value();
    }

    // Photos with real (tiny) files below the root; their versions.
    std::vector<catalog::VersionId> add_photos(catalog::Catalog& catalog, int count,
                                               bool with_companion = false) {
        Result<catalog::Root> root =
            catalog::add_root(catalog, pictures_, catalog::RootAdditions::none);
        EXPECT_TRUE(root.ok() || root.error().code() == ErrorCode::catalog_duplicate);
        // The root exists already when photos are added a second time. Adding it then answers
        // catalog_duplicate, and the first root in the list is taken, which is the right one as
        // the fixture adds just this one.
        const catalog::Identifier<catalog::RootTable> root_id =
            root.ok() ? root.value().id : catalog::roots(catalog).value().front().id;
        std::vector<catalog::VersionId> versions;
        for (int i = 0; i < count; ++i) {
            const fs::path file = pictures_ / ("photo-" + std::to_string(i) + ".jpg");
            // The content is no picture, which is enough for these tests: the photo is entered
            // through add_photo, without an import that would have to read it.
            std::ofstream(file) << "not a picture";
            catalog::NewPhoto photo;
            photo.file = new_file(file);
            // The second file makes a photo of two files, the .jpg as main file and the .dng as
            // companion. Two such photos give a file check four files to look at.
            if (with_companion) {
                const fs::path companion = pictures_ / ("photo-" + std::to_string(i) + ".dng");
                std::ofstream(companion) << "raw";
                photo.companions.push_back(new_file(companion));
            }
            photo.document = document_text();
            Result<catalog::AddedPhoto> added = catalog::add_photo(catalog, root_id, photo);
            EXPECT_TRUE(added.ok()) << describe_error(added.error());
            // A photo that could not be added is left out, so the result can be shorter than
            // count; the failure is recorded above.
            if (added.ok()) versions.push_back(added.value().version);
        }
        return versions;
    }

    // Takes size and time from the file on disk, so that a later file check finds it as recorded.
    // The time is converted from the file clock to the system clock and stored in nanoseconds. The
    // format comes from the extension without its dot, ".jpg" giving "jpg"; a path without an
    // extension would make substr throw.
    static catalog::NewFile new_file(const fs::path& path) {
        return catalog::NewFile{
            .path = path,
            .size = static_cast<std::int64_t>(fs::file_size(path)),
            .modification_time =
                std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::file_clock::to_sys(fs::last_write_time(path)).time_since_epoch())
                    .count(),
            .format = catalog::format_named(path.extension().string().substr(1)),
            .content_hash = std::nullopt,
        };
    }

    // A default document in its JSON form. The source hash is the same fixed value for each photo,
    // so it does not tell photos apart.
    static std::string document_text() {
        return document::document_json(document::default_document(
                                           document::DocumentSource{Hash128{.high = 1, .low = 2}}))
            .value();
    }

    const palomir::testing::TempDir dir_;
    const fs::path top_ = fs::canonical(dir_.path());
    const fs::path package_ = top_ / "Photos.palomir";
    const fs::path pictures_ = top_ / "Pictures";
    const fs::path thumbnails_ = top_ / "thumbnails";
    // Declared before the runner and the service, which write to these two objects through their
    // callbacks. Members are destroyed in reverse order, so the receivers outlive the senders.
    JobEnds ends_;
    Reported reported_;
    SerialQueue queue_{"test.host"};
    jobs::JobRunner runner_{ends_.observer(), jobs::JobRunnerOptions{.update_interval = 5}};
    EngineHolder holder_{"", "", nullptr, 0};
    SessionRegistry sessions_;
    // Comes last because it takes the holder, the sessions and the runner from above. Its posting
    // function puts tasks on the same queue that on_host uses, so the service's posted tasks and
    // the test's calls run one after another.
    CatalogService service_{thumbnails_,
                            std::uint64_t{1} << 30,
                            "",
                            holder_,
                            sessions_,
                            runner_,
                            [this](std::function<void()> task) { queue_.post(std::move(task)); },
                            [](const v1::ThumbnailReady&) {},
                            [this](const v1::FileStatusChanged& status) {
                                // The test reads the list from its own thread, hence the lock
                                // around a single append.
                                std::lock_guard lock(reported_.mutex);
                                reported_.statuses.push_back(status);
                            },
                            [](const v1::VersionsChanged&) {},
                            [this](catalog::VersionId version, const catalog::Commit&,
                                   document::HistoryKind, const document::Attribution&) {
                                std::lock_guard lock(reported_.mutex);
                                reported_.commits.push_back(version);
                            }};
};

TEST_F(CatalogJobs, OpeningFailsWhatAnEarlierHostLeftAndForgetsOldJobs) {
    catalog::JobRecordId left;
    catalog::JobRecordId old;
    {
        // The handle lives in this block and is closed before the service opens the package.
        catalog::Catalog catalog = handle();
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        // A host stopped mid-job: its row still says running.
        catalog::JobRecord running = catalog::create_job_record(catalog, "import", now).value();
        running.state = catalog::JobRecordState::running;
        running.started_at = now;
        ASSERT_TRUE(catalog::update_job_record(catalog, running, {}).ok());
        left = running.id;
        // A job that ended 31 days ago.
        const std::int64_t day = 86'400'000'000'000;
        catalog::JobRecord ended =
            catalog::create_job_record(catalog, "export", now - 32 * day).value();
        ended.state = catalog::JobRecordState::succeeded;
        ended.started_at = now - 32 * day;
        ended.finished_at = now - 31 * day;
        ASSERT_TRUE(catalog::update_job_record(catalog, ended, {}).ok());
        old = ended.id;
    }
    // Opening without creation: the package with both rows must already be there. The clean-up of
    // old rows has happened by the time the call returns, so no wait follows.
    ASSERT_TRUE(open(false).ok());
    catalog::Catalog catalog = handle();
    // The interrupted job keeps its row and gets a final state, so a user can still see what
    // became of it. The old job's row is removed instead.
    const std::optional<catalog::JobRecord> failed = catalog::job_record(catalog, left).value();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->state, catalog::JobRecordState::failed);
    EXPECT_NE(failed->failure.find("the host that ran the job stopped before the job ended"),
              std::string::npos)
        << failed->failure;
    EXPECT_FALSE(catalog::job_record(catalog, old).value().has_value());
}

TEST_F(CatalogJobs, SelectorsNameVersionsOrFailAtTheCall) {
    ASSERT_TRUE(open().ok());
    const auto explicit_of = [](const std::vector<std::string>& ids) {
        v1::AssetSelector selector;
        v1::VersionList& list = *selector.mutable_versions();
        for (const std::string& id : ids) list.add_version_ids(id);
        return selector;
    };
    const auto excluding = [](const std::string& id) {
        v1::AssetSelector selector;
        selector.mutable_query()->add_excluded_version_ids(id);
        return selector;
    };
    const auto range = [](std::string first, std::string last) {
        v1::AssetSelector selector;
        selector.mutable_range()->set_first_version_id(first);
        selector.mutable_range()->set_last_version_id(last);
        return selector;
    };
    const std::string max = std::to_string(std::numeric_limits<std::int64_t>::max());
    // Identifiers are plain decimal digits. "007" is read as 7, and the largest 64-bit number
    // passes while the next one up is refused. Zero, signs, spaces and trailing letters are
    // refused too. The catalog is empty, so the accepted rows show that resolving checks the form
    // of an identifier and not whether the version exists.
    const struct {
        v1::AssetSelector selector;
        std::string argument;  // empty: accepted
        std::string reason;
    } cases[] = {
        {v1::AssetSelector(), "selector", "it names no versions"},
        {explicit_of({"7", "007", max}), "", ""},
        {explicit_of({}), "", ""},
        {explicit_of({"7", ""}), "versions", "it holds an identifier that is no version's"},
        {explicit_of({"0"}), "versions", "it holds an identifier that is no version's"},
        {explicit_of({"-4"}), "versions", "it holds an identifier that is no version's"},
        {explicit_of({"+5"}), "versions", "it holds an identifier that is no version's"},
        {explicit_of({"12a"}), "versions", "it holds an identifier that is no version's"},
        {explicit_of({" 7"}), "versions", "it holds an identifier that is no version's"},
        {explicit_of({"9223372036854775808"}), "versions",
         "it holds an identifier that is no version's"},
        {excluding("3"), "", ""},
        {excluding("x"), "excluded_version_ids", "it holds an identifier that is no version's"},
        {range("2", "9"), "", ""},
        {range("0", "9"), "range", "its ends are no identifiers of versions"},
        {range("2", "nine"), "range", "its ends are no identifiers of versions"},
    };
    for (const auto& c : cases) {
        const Result<catalog::Selection> selection =
            on_host([&] { return service_.resolve_selector(c.selector); });
        if (c.argument.empty()) {
            EXPECT_TRUE(selection.ok()) << c.selector.DebugString();
            continue;
        }
        // The error's details are read below, so a selector that was accepted by mistake has to
        // end the test here.
        ASSERT_FALSE(selection.ok()) << c.selector.DebugString();
        EXPECT_EQ(std::get<std::string>(selection.error().details().at("argument")), c.argument);
        EXPECT_EQ(std::get<std::string>(selection.error().details().at("reason")), c.reason);
    }
    const Result<catalog::Selection> named = on_host([&] {
        return service_.resolve_selector(explicit_of({"7", "007"}));
    });
    ASSERT_TRUE(named.ok());
    // Both spellings give version 7, and the second is kept: a list is passed on as named, in its
    // order and with its repetitions.
    EXPECT_EQ(std::get<catalog::ExplicitSelection>(named.value()).versions,
              (std::vector<catalog::VersionId>{catalog::VersionId(7), catalog::VersionId(7)}));
    // Without a catalog: the no-catalog error.
    on_host([&] { service_.release_catalog(); });
    const Result<catalog::Selection> closed =
        on_host([&] { return service_.resolve_selector(explicit_of({"1"})); });
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().message(), "the host has no catalog open");
}

TEST_F(CatalogJobs, AVersionJobGivesEachVersionOneItemAndReportsItsCommits) {
    std::vector<catalog::VersionId> versions;
    {
        catalog::Catalog catalog = handle();
        versions = add_photos(catalog, 2);
    }
    ASSERT_TRUE(open(false).ok());
    const catalog::VersionId first = versions[0];
    const catalog::VersionId second = versions[1];
    // The finish step sets this from the job while the test reads it on its own thread, so it is
    // atomic.
    std::atomic<bool> finished{false};
    VersionJob job;
    job.type = "add_tags";
    job.versions = [&](catalog::Catalog&) -> Result<std::vector<catalog::VersionId>> {
        // The same version twice, one that does not exist, one in conflict.
        return std::vector<catalog::VersionId>{first, catalog::VersionId(999), second};
    };
    job.task = [&](catalog::Catalog& catalog, catalog::VersionId version,
                   const VersionStep& step) -> Result<VersionOutcome> {
        // Reports half of this version's work as done before the lookup, so that progress is also
        // given for the versions that fail or are skipped.
        step.progress(0.5);
        Result<catalog::Version> found = catalog::find_version(catalog, version);
        if (!found.ok()) return found.error();
        // A revision conflict stands for a version changed by somebody else meanwhile. The job
        // turns this one error into a skipped item, while other errors make the item fail.
        if (version == second) {
            return Error(ErrorCode::revision_conflict, "the version was changed by someone else");
        }
        return VersionOutcome{catalog::Commit{2, found.value().document, {}}, "tagged", ""};
    };
    job.finish = [&](catalog::Catalog&) {
        finished = true;
        return Status();
    };
    const Result<std::string> started = on_host([&] { return service_.start_version_job(job); });
    ASSERT_TRUE(started.ok()) << describe_error(started.error());
    const jobs::JobStatus ended = ends_.wait_for(started.value());
    EXPECT_EQ(ended.state, jobs::JobState::succeeded);
    EXPECT_TRUE(finished.load());
    // The three counters follow the list: the first version is tagged, 999 is not found and fails,
    // and the second is skipped over its conflict. The job as a whole still succeeds.
    EXPECT_EQ(ended.total, 3U);
    EXPECT_EQ(ended.succeeded, 1U);
    EXPECT_EQ(ended.failed, 1U);
    EXPECT_EQ(ended.skipped, 1U);
    // Commits are reported through the host queue, so the job's end alone does not mean that they
    // have arrived.
    drain();
    {
        std::lock_guard lock(reported_.mutex);
        EXPECT_EQ(reported_.commits, std::vector<catalog::VersionId>{first});
    }
    // The row, written by the observer before the end was announced.
    catalog::Catalog catalog = handle();
    // The job id handed out as text is the number of the job's row in the catalog, written in
    // decimal.
    const catalog::JobRecordId row(std::stoll(started.value()));
    const std::optional<catalog::JobRecord> record = catalog::job_record(catalog, row).value();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->state, catalog::JobRecordState::succeeded);
    const std::vector<catalog::JobItemRecord> items =
        catalog::job_item_records(catalog, row, 0, 10).value();
    ASSERT_EQ(items.size(), 3U);
    // Items are named by their version's id and keep the order of the list, even when one of them
    // failed in between.
    EXPECT_EQ(items[0].item, first.text());
    EXPECT_EQ(items[0].output, "tagged");
    EXPECT_EQ(items[1].outcome, catalog::JobItemOutcome::failed);
    EXPECT_EQ(items[2].outcome, catalog::JobItemOutcome::skipped);
    EXPECT_EQ(items[2].reason, "revision_conflict");
    EXPECT_NE(items[2].error.find("the version was changed by someone else"), std::string::npos);
}

TEST_F(CatalogJobs, TheRestOfAVersionRunsBesideTheNextOneAndItsItemEndsInOrder) {
    std::vector<catalog::VersionId> versions;
    {
        catalog::Catalog catalog = handle();
        versions = add_photos(catalog, 3);
    }
    ASSERT_TRUE(open(false).ok());
    // These two promises interlock the first rest with the second task: the rest waits until the
    // task has run, and the task waits until the rest runs. The job can get past this point just
    // when both run side by side. A service that finished the first rest before starting the
    // second task would leave the rest waiting until its patience ends.
    std::promise<void> first_rest_runs;
    std::promise<void> second_task_ran;
    std::shared_future<void> second_ran = second_task_ran.get_future().share();
    std::mutex mutex;
    std::vector<std::string> seen;  // what ran, in order
    const auto log = [&](std::string what) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(what));
    };
    VersionJob job;
    job.type = "export";
    job.versions = [&](catalog::Catalog&) -> Result<std::vector<catalog::VersionId>> {
        return versions;
    };
    job.task = [&](catalog::Catalog&, catalog::VersionId,
                   const VersionStep& step) -> Result<VersionOutcome> {
        const std::size_t index = step.index;
        if (index == 1) {
            // Runs only while the first version's rest runs.
            first_rest_runs.get_future().wait();
            step.progress(0.5);
            log("task 1");
            second_task_ran.set_value();
        } else {
            log("task " + std::to_string(index));
        }
        VersionOutcome outcome;
        // The index is captured by value because the rest runs after the task has returned, when
        // the task's local is gone. The other captures are locals of the test, which waits for the
        // job to end.
        outcome.later = [&, index]() -> Result<VersionOutcome> {
            if (index == 0) {
                first_rest_runs.set_value();
                EXPECT_EQ(second_ran.wait_for(k_patience), std::future_status::ready);
            }
            log("rest " + std::to_string(index));
            // The second version fails in its rest and not in its task. The error must reach that
            // version's item and leave the third version to run.
            if (index == 1) return Error(ErrorCode::file_write_failed, "the disk is full");
            return VersionOutcome{
                .commit = std::nullopt, .output = "file " + std::to_string(index), .reason = ""};
        };
        return outcome;
    };
    bool finished_after_rests = false;
    job.finish = [&](catalog::Catalog&) {
        std::lock_guard lock(mutex);
        // Six entries are three tasks and three rests. With "rest 2" as the last of them, the
        // finish step has waited for the work still running beside the tasks.
        finished_after_rests = seen.size() == 6 && seen.back() == "rest 2";
        return Status();
    };
    const Result<std::string> started = on_host([&] { return service_.start_version_job(job); });
    ASSERT_TRUE(started.ok()) << describe_error(started.error());
    const jobs::JobStatus ended = ends_.wait_for(started.value());
    EXPECT_EQ(ended.state, jobs::JobState::succeeded);
    EXPECT_EQ(ended.succeeded, 2U);
    EXPECT_EQ(ended.failed, 1U);
    EXPECT_TRUE(finished_after_rests);
    {
        std::lock_guard lock(mutex);
        // The last task runs beside the second rest, in either order.
        const auto last_task = std::find(seen.begin(), seen.end(), "task 2");
        ASSERT_NE(last_task, seen.end());
        // Task 2 comes after task 0, task 1 and rest 0, so its index is at least 3: a third
        // version does not start while the first one's rest still runs.
        EXPECT_GE(last_task - seen.begin(), 3);
        // Taken out because its place among the last entries may vary. What is left has one fixed
        // order and can be compared as a whole.
        seen.erase(last_task);
        EXPECT_EQ(seen,
                  (std::vector<std::string>{"task 0", "task 1", "rest 0", "rest 1", "rest 2"}));
    }
    catalog::Catalog catalog = handle();
    const std::vector<catalog::JobItemRecord> items =
        catalog::job_item_records(catalog, catalog::JobRecordId(std::stoll(started.value())), 0, 10)
            .value();
    ASSERT_EQ(items.size(), 3U);
    // The items stand in the order of the versions, although tasks and rests of neighbouring
    // versions overlapped.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(items[i].item, versions[i].text()) << i;
    EXPECT_EQ(items[0].output, "file 0");
    EXPECT_EQ(items[1].outcome, catalog::JobItemOutcome::failed);
    EXPECT_NE(items[1].error.find("the disk is full"), std::string::npos);
    EXPECT_EQ(items[2].output, "file 2");
}

TEST_F(CatalogJobs, ClosingCancelsTheRunningJobAndDropsWhatItPostsLater) {
    std::vector<catalog::VersionId> versions;
    {
        catalog::Catalog catalog = handle();
        versions = add_photos(catalog, 3);
    }
    ASSERT_TRUE(open(false).ok());
    std::promise<void> running;
    VersionJob job;
    job.type = "paste_settings";
    job.versions = [&](catalog::Catalog&) -> Result<std::vector<catalog::VersionId>> {
        return versions;
    };
    job.task = [&](catalog::Catalog& catalog, catalog::VersionId version,
                   const VersionStep& step) -> Result<VersionOutcome> {
        // The first version reports that it runs and then holds the job until it is cancelled. The
        // other two must not get this far.
        if (step.index == 0) {
            running.set_value();
            while (!step.cancellation.is_cancelled()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        // A commit made while the catalog closes: its report must not arrive.
        return VersionOutcome{
            catalog::Commit{2, catalog::find_version(catalog, version).value().document, {}}, "",
            ""};
    };
    const Result<std::string> started = on_host([&] { return service_.start_version_job(job); });
    ASSERT_TRUE(started.ok());
    // Closing before the job runs would test a waiting job instead. This wait makes sure that the
    // cancellation arrives in the middle of the first version.
    running.get_future().wait();
    // Closing waits for the job.
    EXPECT_TRUE(on_host([&] { return service_.close_catalog(); }).value().closed());
    const jobs::JobStatus ended = ends_.wait_for(started.value());
    EXPECT_EQ(ended.state, jobs::JobState::cancelled);
    // The version under way completes and counts as succeeded, although the cancellation had come.
    // The two behind it are not started and count as cancelled, 1 + 2 = 3.
    EXPECT_EQ(ended.succeeded, 1U);
    EXPECT_EQ(ended.cancelled, 2U);
    // Gives a report that might still sit in the queue the chance to arrive, so that the empty
    // list below means something.
    drain();
    std::lock_guard lock(reported_.mutex);
    EXPECT_TRUE(reported_.commits.empty());
    // With the catalog closed, the service has no row to give for a job, whichever id is asked
    // for.
    EXPECT_FALSE(on_host([&] { return service_.job_of(catalog::JobRecordId(1)).has_value(); }));
}

TEST_F(CatalogJobs, AnEmptyListRunsTheFinishAndSucceeds) {
    ASSERT_TRUE(open().ok());
    // A plain flag is enough: it is set before the job ends, and the test reads it after wait_for,
    // which takes the same mutex as the announcement of the end.
    bool finished = false;
    VersionJob job;
    job.type = "reset_settings";
    job.versions = [](catalog::Catalog&) -> Result<std::vector<catalog::VersionId>> {
        return std::vector<catalog::VersionId>{};
    };
    job.task = [](catalog::Catalog&, catalog::VersionId,
                  const VersionStep&) -> Result<VersionOutcome> { return VersionOutcome{}; };
    // No version means no call of the task, but the finish step still runs, so work that belongs
    // to the job as a whole is not lost with an empty selection.
    job.finish = [&](catalog::Catalog&) {
        finished = true;
        return Status();
    };
    const Result<std::string> started = on_host([&] { return service_.start_version_job(job); });
    ASSERT_TRUE(started.ok());
    const jobs::JobStatus ended = ends_.wait_for(started.value());
    EXPECT_EQ(ended.state, jobs::JobState::succeeded);
    EXPECT_EQ(ended.total, 0U);
    EXPECT_TRUE(finished);
}

TEST_F(CatalogJobs, AFileCheckPublishesChangedStatuses) {
    {
        catalog::Catalog catalog = handle();
        add_photos(catalog, 2, true);
    }
    const Result<v1::OpenCatalogResponse> opened = open(false);
    ASSERT_TRUE(opened.ok());
    const jobs::JobStatus quiet = ends_.wait_for(opened.value().check_job_id());
    EXPECT_EQ(quiet.state, jobs::JobState::succeeded);
    // Two photos with one companion each are four files: companions are checked like main files.
    EXPECT_EQ(quiet.total, 4U);
    EXPECT_EQ(quiet.done, 4U);
    drain();
    {
        std::lock_guard lock(reported_.mutex);
        // The first check finds the files as they were recorded and reports nothing, because an
        // event stands for a changed status and not for a file looked at.
        EXPECT_TRUE(reported_.statuses.empty());
    }

    // Removes the companion of the second photo and leaves its main file, so exactly one of the
    // four files changes its status.
    fs::remove(pictures_ / "photo-1.dng");
    const Result<std::string> check =
        on_host([&] { return service_.start_file_check(*service_.current_catalog()); });
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(ends_.wait_for(check.value()).state, jobs::JobState::succeeded);
    drain();
    std::lock_guard lock(reported_.mutex);
    ASSERT_EQ(reported_.statuses.size(), 1U);
    EXPECT_EQ(reported_.statuses[0].path(), (pictures_ / "photo-1.dng").string());
    EXPECT_EQ(reported_.statuses[0].status(), v1::FILE_STATUS_MISSING);
    // The .dng was entered as a companion here, so the event marks it as not the main file,
    // whatever its format.
    EXPECT_FALSE(reported_.statuses[0].primary());
}

TEST_F(CatalogJobs, WaitingPhotosAreReadAgainAThousandAtATime) {
    {
        catalog::Catalog catalog = handle();
        add_photos(catalog, 2500);
        // Sets the reading recorded for each photo back to 0, which makes the 2500 photos wait to
        // be read again.
        ASSERT_TRUE(catalog.connection().execute("UPDATE assets SET metadata_reading = 0").ok());
    }
    ASSERT_TRUE(open(false).ok());
    // Opening starts the first reading, and further ones follow until no photo waits. The file
    // check of the opening runs too, which is why the wait goes by type and not by the next job
    // that ends.
    const std::vector<jobs::JobStatus> readings = ends_.wait_for_type("read_metadata", 3);
    ASSERT_EQ(readings.size(), 3U);
    // 2500 waiting photos make three jobs of 1000, 1000 and 500.
    EXPECT_EQ(readings[0].total, 1000U);
    EXPECT_EQ(readings[1].total, 1000U);
    EXPECT_EQ(readings[2].total, 500U);
    for (const jobs::JobStatus& reading : readings) {
        EXPECT_EQ(reading.state, jobs::JobState::succeeded);
    }
}

TEST_F(CatalogJobs, ClearingThumbnailsKeepsTheOpenCacheAndTheMergesWork) {
    fs::create_directories(thumbnails_ / "other-catalog");
    // The cache of some other catalog, one file of 1000 bytes; the loose file written below adds
    // 24.
    std::ofstream(thumbnails_ / "other-catalog" / "a.bin") << std::string(1000, 'x');
    fs::create_directories(thumbnails_ / "merge-scratch");
    // The working folder of the merges has to survive, so its 4 bytes must not appear in the freed
    // total.
    std::ofstream(thumbnails_ / "merge-scratch" / "frame") << "kept";
    std::ofstream(thumbnails_ / "stray.bin") << std::string(24, 'y');
    // Opening sets up the open catalog's own cache below the thumbnails folder, beside the entries
    // made above.
    ASSERT_TRUE(open().ok());
    const Result<std::uint64_t> freed = on_host([&] { return service_.clear_thumbnails(); });
    ASSERT_TRUE(freed.ok()) << describe_error(freed.error());
    // 1000 bytes from the other catalog's folder plus 24 from the loose file make 1024. The
    // entries that stay add nothing.
    EXPECT_EQ(freed.value(), 1024U);
    EXPECT_FALSE(fs::exists(thumbnails_ / "other-catalog"));
    EXPECT_FALSE(fs::exists(thumbnails_ / "stray.bin"));
    EXPECT_TRUE(fs::exists(thumbnails_ / "merge-scratch" / "frame"));
    // Counts the entries at the top level, so that leftovers under an unexpected name would be
    // noticed as well.
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(thumbnails_)) ++left;
    EXPECT_EQ(left, 2U);  // the open catalog's cache and the merges' scratch
}

}  // namespace
}  // namespace palomir::service::detail
