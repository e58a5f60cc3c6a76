// Additions of files without an import request, on a real catalog with a real
// job runner: the filters of own writes and refused files, files below no
// root, files an export or a merge wrote, the folder an added file is
// imported under, and how one import outcome becomes a job item and events.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "error_details.hpp"
#include "import_pictures.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "temp_dir.hpp"

namespace palomir::service::detail {
namespace {

namespace fs = std::filesystem;
using testing::write_jpeg;
using testing::write_text;

using testing::detail_text;

// Everything but the path is the same in these roots, so folder_for() can tell them apart by path
// alone.
catalog::Root root_at(const fs::path& path) {
    return catalog::Root{.id = {},
                         .volume_id = {},
                         .path = path,
                         .volume_uuid = "",
                         .volume_name = "",
                         .additions = catalog::RootAdditions::none};
}

// The outer root /p stands before /p/inner in the list, so a search that stopped at the first
// match would give /p for /p/inner/a.jpg instead of the deeper root.
TEST(FolderFor, TheDeepestRootHoldingTheFileElseItsOwnFolder) {
    const std::vector<catalog::Root> roots = {root_at("/p"), root_at("/p/inner"), root_at("/q/./r"),
                                              root_at("/s")};
    struct Case {
        fs::path file;
        fs::path folder;
    };
    // Paths are compared by their parts, after dots are resolved: /q/r/a.jpg is held by the root
    // /q/./r and the answer is /q/r, and /p/../s/a.jpg belongs to /s although its text begins with
    // /p. /pp/a.jpg shares letters with /p but not a whole part, so it gets its own folder. A path
    // equal to a root gives that root, not its parent.
    const Case cases[] = {
        {"/p/a.jpg", "/p"},
        {"/p/x/y/a.jpg", "/p"},
        {"/p/inner/a.jpg", "/p/inner"},
        {"/p/inner/deep/a.jpg", "/p/inner"},
        {"/q/r/a.jpg", "/q/r"},
        {"/p/../s/a.jpg", "/s"},
        {"/pp/a.jpg", "/pp"},
        {"/elsewhere/b/a.jpg", "/elsewhere/b"},
        {"/p", "/p"},
    };
    for (const Case& c : cases) EXPECT_EQ(folder_for(c.file, roots), c.folder) << c.file;
}

TEST(SidecarVersionsOf, OnlyAddedAndChangedVersionIdsInOrder) {
    v1::VersionsChanged report;
    // Ids travel as text. Words, negative numbers, the empty text and zero give no id, while
    // leading zeros are accepted, so 007 becomes 7.
    for (const char* text : {"12", "word", "-3", "", "0", "007"}) report.add_added(text);
    report.add_changed("5");
    report.add_removed("9");
    const std::vector<catalog::VersionId> due = sidecar_versions_of(report);
    // The order is that of the report, added before changed, and not sorted by number: 12, 7, then
    // 5. The removed 9 is left out, since it has no version left to write for.
    EXPECT_EQ(due, (std::vector<catalog::VersionId>{catalog::VersionId(12), catalog::VersionId(7),
                                                    catalog::VersionId(5)}));
}

// A job context that records what the work reports.
class RecordingContext : public jobs::JobContext {
  public:
    // Nothing in this class cancels the token, so work that runs with this context sees it as it
    // was constructed.
    const CancellationToken& cancellation() const override { return token_; }
    void set_phase(std::string) override {}
    void set_total(std::uint64_t) override {}
    void begin_item(std::string) override {}
    void set_item_progress(double) override {}
    void finish_item(jobs::ItemResult result) override { items.push_back(std::move(result)); }
    void count_item(jobs::ItemOutcome) override {}

    // Kept in the order of the finish_item() calls, which lets a test compare the item at an index
    // with the case at the same index. There is no lock, so read it once the reporting is over.
    std::vector<jobs::ItemResult> items;

  private:
    CancellationToken token_;
};

// Every job's announcements, by its job id text.
class Jobs {
  public:
    // The returned function keeps a pointer to this object, so a Jobs has to outlive the runner it
    // observes.
    jobs::JobObserver observer() {
        return [this](const jobs::JobStatus& status, std::span<const jobs::ItemResult> items) {
            std::lock_guard lock(mutex_);
            // A set, because a job is announced more than once as it moves on, and of_type() has
            // to count it once.
            types_[status.type].insert(status.job_id);
            // Items are appended to those of earlier announcements, not put in their place. An
            // item that came in two announcements would therefore be listed twice.
            auto& gathered = items_[status.job_id];
            gathered.insert(gathered.end(), items.begin(), items.end());
            // The end is entered after the items and under the same lock, so whoever wakes from
            // wait_for() also finds the items of the final announcement.
            if (jobs::is_final(status.state)) ended_[status.job_id] = status;
            changed_.notify_all();
        };
    }
    // Returns at once for a job that has already ended, as the condition is checked before the
    // wait. After a minute without an end the test is marked as failed and a default status is
    // returned, so that the caller goes on instead of meeting an exception from at().
    jobs::JobStatus wait_for(const std::string& job) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return ended_.count(job) != 0; }))
            << "job " << job << " did not end";
        return ended_.count(job) != 0 ? ended_.at(job) : jobs::JobStatus{};
    }
    // Hands out a copy, so the caller can read it while further announcements come in. An unknown
    // job id gives an empty list.
    std::vector<jobs::ItemResult> items(const std::string& job) {
        std::lock_guard lock(mutex_);
        return items_[job];
    }
    // The job ids of the jobs of the type announced so far, once there are at
    // least `count` of them or a while has passed.
    std::vector<std::string> of_type(const std::string& type, std::size_t count,
                                     std::chrono::milliseconds patience) {
        // Running out of patience is no failure here: the result may hold fewer ids than asked
        // for, and the caller checks the size. That also serves to show that a further job did not
        // start. The ids come in the order of their text, not of their start.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, patience, [&] { return types_[type].size() >= count; });
        return std::vector<std::string>(types_[type].begin(), types_[type].end());
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::set<std::string>> types_;
    std::map<std::string, std::vector<jobs::ItemResult>> items_;
    std::map<std::string, jobs::JobStatus> ended_;
};

// Filled by the service's callbacks and read by the test thread, so both sides take the mutex
// first.
struct Published {
    std::mutex mutex;
    std::vector<v1::VersionsChanged> versions;
    std::vector<v1::FileStatusChanged> statuses;
};

// Gives the tests a service whose host thread is played by queue_. Calls that need that thread go
// through on_host(), while the test thread itself waits for jobs and looks at what was published.
class Additions : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(pictures_); }
    void TearDown() override {
        // The release is itself a task on the queue, so it has to come before the queue stops. The
        // runner stops in between, so that its jobs still find a working queue to post to until
        // they are done.
        on_host([&] { service_.release_catalog(); });
        runner_.stop();
        queue_.stop();
    }

    template <typename Task>
    auto on_host(Task task) -> decltype(task()) {
        // The packaged task carries the result, or an exception, back to the calling thread
        // through its future.
        std::packaged_task<decltype(task())()> packaged(std::move(task));
        auto future = packaged.get_future();
        // A packaged task cannot be copied, so the posted function refers to the local one.
        // Waiting for the future keeps that local alive until the result is there. For the same
        // reason on_host() must not be called from a task on the queue: it would wait for a task
        // that cannot start.
        queue_.post([&packaged] { packaged(); });
        return future.get();
    }
    // An empty task that goes to the end of the queue: once it has run, so have the tasks posted
    // before it. Tasks that those posted in turn may still be waiting behind it.
    void drain() {
        on_host([] { return 0; });
    }

    // Opens the catalog with a root at the pictures folder that adds the files
    // arriving below it, and waits for the opening's file check.
    void open_with_root() {
        {
            // This handle lives only to the end of the block, so it is closed before the service
            // opens the same package. Some tests come here a second time with the same package, so
            // adding a root that is already there has to succeed as well.
            catalog::Catalog catalog = catalog::Catalog::open(package_, true).value();
            ASSERT_TRUE(
                catalog::add_root(catalog, pictures_, catalog::RootAdditions::subfolders).ok());
            // Nothing is added by itself until a test asks for it.
            ASSERT_TRUE(catalog::set_catalog_settings(
                            catalog, catalog::CatalogSettings{.add_new_files = false,
                                                              .write_sidecars = false,
                                                              .history_steps = 500})
                            .ok());
        }
        v1::OpenCatalogRequest request;
        request.set_path(package_.string());
        const Result<v1::OpenCatalogResponse> opened =
            on_host([&] { return service_.open_catalog(request); });
        ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
        // First the job, then the queue: tasks the job posted on its way are run before the test
        // goes on.
        jobs_.wait_for(opened.value().check_job_id());
        drain();
    }

    // Without a list the service looks below the roots itself; with one it takes those files. An
    // empty job id in a passing test means that no file was left to add and no job was started,
    // because an error is already reported as a failure here.
    std::string add(std::optional<std::vector<fs::path>> paths, bool unfiltered = false) {
        const Result<std::string> started =
            on_host([&] { return service_.start_additions(std::move(paths), unfiltered); });
        EXPECT_TRUE(started.ok()) << describe_error(started.error());
        return started.ok() ? started.value() : std::string();
    }

    // The items of an addition that ended succeeded, by file name.
    std::map<std::string, jobs::ItemResult> added(const std::string& job) {
        // Needs the id of a job that really started. With the empty id from add() this would wait
        // the full minute and fail.
        const jobs::JobStatus ended = jobs_.wait_for(job);
        EXPECT_EQ(ended.state, jobs::JobState::succeeded)
            << (ended.failure ? describe_error(*ended.failure) : "");
        EXPECT_EQ(ended.type, "add_new_files");
        // Events of the job go through the queue, so after this the test can count what was
        // published.
        drain();
        std::map<std::string, jobs::ItemResult> by_name;
        for (const jobs::ItemResult& item : jobs_.items(job)) {
            // Only the file name is the key, so two files of the same name in different folders
            // would become one entry. Use distinct names within an addition.
            by_name[fs::path(item.item).filename().string()] = item;
        }
        return by_name;
    }

    // Waits a while for a FileStatusChanged of the file with the status.
    bool status_reported(const fs::path& file, v1::FileStatus status) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                // Locked for the look alone and released before the sleep, as the callback needs
                // the mutex to add the very change awaited here.
                std::lock_guard lock(published_.mutex);
                for (const v1::FileStatusChanged& change : published_.statuses) {
                    if (change.path() == file.string() && change.status() == status) return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::vector<catalog::Root> roots() {
        // Read on the queue, where the service works with its current catalog.
        return on_host([&] { return catalog::roots(*service_.current_catalog()).value(); });
    }

    const palomir::testing::TempDir dir_;
    // The temporary folder may be reached through a symbolic link. Resolving it once makes the
    // paths the tests build match, as text, the ones the service reports.
    const fs::path top_ = fs::canonical(dir_.path());
    const fs::path package_ = top_ / "Photos.palomir";
    const fs::path pictures_ = top_ / "Pictures";
    // The order of the members matters: the service refers to the ones above it and its callbacks
    // write to published_ and queue_, so it is built last and destroyed first. The same holds for
    // jobs_, which the runner's observer uses.
    Jobs jobs_;
    Published published_;
    SerialQueue queue_{"test.host"};
    jobs::JobRunner runner_{jobs_.observer(), jobs::JobRunnerOptions{.update_interval = 5}};
    EngineHolder holder_{"", "", nullptr, 0};
    SessionRegistry sessions_;
    CatalogService service_{"",
                            0,
                            "",
                            holder_,
                            sessions_,
                            runner_,
                            [this](std::function<void()> task) { queue_.post(std::move(task)); },
                            [](const v1::ThumbnailReady&) {},
                            [this](const v1::FileStatusChanged& status) {
                                std::lock_guard lock(published_.mutex);
                                published_.statuses.push_back(status);
                            },
                            [this](const v1::VersionsChanged& report) {
                                std::lock_guard lock(published_.mutex);
                                published_.versions.push_back(report);
                            },
                            [](catalog::VersionId, const catalog::Commit&, document::HistoryKind,
                               const document::Attribution&) {}};
};

TEST_F(Additions, FilesTheHostNotedAreLeftOutAndTheirNotesConsumed) {
    open_with_root();
    write_jpeg(pictures_ / "exported.jpg", 1);
    write_jpeg(pictures_ / "sub/arrived.jpg", 2);
    write_jpeg(pictures_ / "listed.jpg", 3);
    // Noted by a detour through sub, yet the file found under its plain path must still be
    // recognised as the same one.
    service_.own_writes()->note(pictures_ / "sub/../exported.jpg");

    // Looking below the roots: the noted file stays out.
    std::map<std::string, jobs::ItemResult> items = added(add(std::nullopt));
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items.count("arrived.jpg"), 1U);
    EXPECT_EQ(items.count("listed.jpg"), 1U);
    // The addition has used up the note. If it stayed, a later change of the file by someone else
    // would be held back too.
    EXPECT_FALSE(service_.own_writes()->take(pictures_ / "exported.jpg"));

    // A list whose files were all noted starts nothing.
    write_jpeg(pictures_ / "again.jpg", 4);
    service_.own_writes()->note(pictures_ / "again.jpg");
    EXPECT_EQ(add(std::vector<fs::path>{pictures_ / "again.jpg"}), "");
    EXPECT_FALSE(service_.own_writes()->take(pictures_ / "again.jpg"));
}

TEST_F(Additions, TheOpeningsFileCheckHandsNewFilesToAnAddition) {
    write_jpeg(pictures_ / "arrived.jpg", 1);
    write_jpeg(pictures_ / "noted.jpg", 2);
    // Noted before any catalog is open, so the note has to last through the opening.
    service_.own_writes()->note(pictures_ / "noted.jpg");
    {
        catalog::Catalog catalog = catalog::Catalog::open(package_, true).value();
        // No settings are written here, unlike in open_with_root(), so the catalog's own default
        // decides that the files found at opening are added.
        ASSERT_TRUE(catalog::add_root(catalog, pictures_, catalog::RootAdditions::subfolders).ok());
    }
    v1::OpenCatalogRequest request;
    request.set_path(package_.string());
    const Result<v1::OpenCatalogResponse> opened =
        on_host([&] { return service_.open_catalog(request); });
    ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
    // The addition is a job of its own, apart from the opening's file check, and the test has no
    // id for it. It is found by its type.
    const std::vector<std::string> additions =
        jobs_.of_type("add_new_files", 1, std::chrono::seconds(60));
    ASSERT_EQ(additions.size(), 1U);
    const std::map<std::string, jobs::ItemResult> items = added(additions[0]);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items.count("arrived.jpg"), 1U);
}

TEST_F(Additions, RefusedFilesStayOutUntilTheyChange) {
    open_with_root();
    const fs::path notes = pictures_ / "notes.txt";
    write_text(notes, "not a photo");
    std::map<std::string, jobs::ItemResult> items = added(add(std::vector<fs::path>{notes}));
    ASSERT_EQ(items.count("notes.txt"), 1U);
    EXPECT_EQ(items["notes.txt"].outcome, jobs::ItemOutcome::skipped);
    EXPECT_EQ(items["notes.txt"].reason, "not_a_photo");

    EXPECT_EQ(add(std::vector<fs::path>{notes}), "");
    // Unfiltered additions take the file all the same.
    EXPECT_EQ(added(add(std::vector<fs::path>{notes}, true)).size(), 1U);

    // The pause sets the two write times apart. The size changes as well, from 11 to 26 bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_text(notes, "changed, still not a photo");
    EXPECT_FALSE(added(add(std::vector<fs::path>{notes})).empty());

    // The catalog keeps the record: after a new opening the unchanged file
    // stays out, while a file that changed since comes back once.
    const fs::path other = pictures_ / "other.txt";
    write_text(other, "refused too");
    EXPECT_FALSE(added(add(std::vector<fs::path>{other})).empty());
    on_host([&] {
        service_.release_catalog();
        return 0;
    });
    const fs::file_time_type refused_at = fs::last_write_time(other);
    // The same 11 bytes are written again and the time is moved on by two seconds, so the write
    // time is the one thing that differs. That alone has to count as a change.
    write_text(other, "refused too");
    fs::last_write_time(other, refused_at + std::chrono::seconds(2));
    open_with_root();
    EXPECT_EQ(add(std::vector<fs::path>{notes}), "");
    items = added(add(std::vector<fs::path>{notes, other}));
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items.count("other.txt"), 1U);
    // The second refusal has replaced the record of the first, so the file stays out again with
    // its new write time.
    EXPECT_EQ(add(std::vector<fs::path>{other}), "");
}

TEST_F(Additions, FilesBelowNoRootAreImportedUnderTheirFolder) {
    open_with_root();
    const fs::path elsewhere = top_ / "Elsewhere";
    write_jpeg(elsewhere / "a.jpg", 1);
    write_jpeg(elsewhere / "b.jpg", 2);
    write_jpeg(pictures_ / "c.jpg", 3);
    // The two files from elsewhere are listed with one from the pictures folder between them, so
    // they have to be brought together by folder and not just by their place in the list.
    const std::map<std::string, jobs::ItemResult> items = added(
        add(std::vector<fs::path>{elsewhere / "a.jpg", pictures_ / "c.jpg", elsewhere / "b.jpg"}));
    ASSERT_EQ(items.size(), 3U);
    for (const auto& [name, item] : items) {
        EXPECT_EQ(item.outcome, jobs::ItemOutcome::succeeded) << name;
    }
    std::vector<fs::path> paths;
    for (const catalog::Root& root : roots()) paths.push_back(root.path);
    // Two files from the same folder add one root, placed after the one that was there.
    EXPECT_EQ(paths, (std::vector<fs::path>{pictures_, elsewhere}));
    {
        std::lock_guard lock(published_.mutex);
        // One event for each imported file, not one for the whole job.
        EXPECT_EQ(published_.versions.size(), 3U);
    }
    // The watch was refreshed: it covers the new root.
    fs::remove(elsewhere / "a.jpg");
    EXPECT_TRUE(status_reported(elsewhere / "a.jpg", v1::FILE_STATUS_MISSING));
}

TEST_F(Additions, FilesAnExportWroteAreAddedOnlyWhileTheirCatalogIsOpen) {
    open_with_root();
    write_jpeg(pictures_ / "export.jpg", 1);
    // Exports note what they write; their own additions are not filtered.
    service_.own_writes()->note(pictures_ / "export.jpg");
    // The generation stands for this one opening of the catalog. A long export would read it at
    // its start and hand it back with its files.
    const std::uint64_t generation = on_host([&] { return service_.generation(); });
    service_.add_files(generation, {pictures_ / "export.jpg"});
    drain();
    const std::vector<std::string> started =
        jobs_.of_type("add_new_files", 1, std::chrono::seconds(30));
    ASSERT_EQ(started.size(), 1U);
    const std::map<std::string, jobs::ItemResult> items = added(started[0]);
    ASSERT_EQ(items.count("export.jpg"), 1U);
    EXPECT_EQ(items.at("export.jpg").outcome, jobs::ItemOutcome::succeeded);

    // Closed, then opened again: the export's generation has passed.
    write_jpeg(pictures_ / "late.jpg", 2);
    on_host([&] {
        service_.release_catalog();
        return 0;
    });
    // Tried twice with the old number: here while no catalog is open, and below after the same
    // package was opened again. Neither may start an addition.
    service_.add_files(generation, {pictures_ / "late.jpg"});
    drain();
    open_with_root();
    service_.add_files(generation, {pictures_ / "late.jpg"});
    drain();
    // Asks for two jobs and waits half a second in vain, so the one from before is still alone.
    // This relies on open_with_root() turning add_new_files off; otherwise the opening itself
    // might add late.jpg.
    EXPECT_EQ(jobs_.of_type("add_new_files", 2, std::chrono::milliseconds(500)).size(), 1U);
}

TEST_F(Additions, AWrittenPhotoIsAddedOrItsFailureNamesThePath) {
    open_with_root();
    // A second handle on the same catalog, for use on the test thread while the service keeps its
    // own.
    catalog::Catalog handle = on_host([&] { return service_.current_catalog()->reopen(); }).value();
    const std::uint64_t generation = on_host([&] { return service_.generation(); });

    write_jpeg(pictures_ / "merged.jpg", 1);
    const Result<catalog::ImportItem> merged =
        service_.add_written_photo(handle, generation, pictures_ / "merged.jpg", {});
    ASSERT_TRUE(merged.ok()) << describe_error(merged.error());
    EXPECT_EQ(merged.value().outcome, catalog::ImportOutcome::imported);
    drain();
    {
        std::lock_guard lock(published_.mutex);
        ASSERT_EQ(published_.versions.size(), 1U);
        ASSERT_EQ(published_.versions[0].added_size(), 1);
        // Events carry version ids as decimal text, so the number is converted before it is
        // compared.
        EXPECT_EQ(published_.versions[0].added(0), std::to_string(merged.value().version_id));
    }

    // A byte copy elsewhere is a new photo: the content is not matched.
    fs::create_directories(top_ / "Merges");
    fs::copy_file(pictures_ / "merged.jpg", top_ / "Merges/copy.jpg");
    EXPECT_TRUE(service_.add_written_photo(handle, generation, top_ / "Merges/copy.jpg", {}).ok());

    write_text(pictures_ / "broken.jpg", "no picture");
    write_text(pictures_ / "notes.txt", "no picture");
    // Three ways to fail: a photo's name with unreadable content, a file that is no photo, and a
    // file that does not exist. What an ordinary addition reports as skipped is an error here,
    // because the caller expects a photo it has just written.
    for (const fs::path& path :
         {pictures_ / "broken.jpg", pictures_ / "notes.txt", pictures_ / "gone.jpg"}) {
        const Result<catalog::ImportItem> refused =
            service_.add_written_photo(handle, generation, path, {});
        ASSERT_FALSE(refused.ok()) << path;
        EXPECT_EQ(detail_text(refused.error(), "path"), path.string());
    }
}

TEST_F(Additions, EachImportOutcomeBecomesItsItemAndEvents) {
    open_with_root();
    write_text(pictures_ / "refused.txt", "x");
    const std::uint64_t generation = on_host([&] { return service_.generation(); });
    struct Case {
        catalog::ImportItem item;
        jobs::ItemOutcome outcome;
        std::string reason;
    };
    // Path and ids are alike in all items, so differences in what is reported come from the
    // outcome and from the few fields set below.
    const auto item = [&](catalog::ImportOutcome outcome) {
        catalog::ImportItem made;
        made.path = pictures_ / "refused.txt";
        made.outcome = outcome;
        made.asset_id = 4;
        made.version_id = 8;
        return made;
    };
    std::vector<Case> cases = {
        {item(catalog::ImportOutcome::imported), jobs::ItemOutcome::succeeded, ""},
        {item(catalog::ImportOutcome::companion), jobs::ItemOutcome::succeeded, ""},
        {item(catalog::ImportOutcome::skipped), jobs::ItemOutcome::skipped, "not_a_photo"},
        {item(catalog::ImportOutcome::duplicate), jobs::ItemOutcome::skipped, "duplicate"},
        {item(catalog::ImportOutcome::relinked), jobs::ItemOutcome::succeeded, "relinked"},
        {item(catalog::ImportOutcome::failed), jobs::ItemOutcome::failed, ""},
        {item(catalog::ImportOutcome::cancelled), jobs::ItemOutcome::cancelled, ""},
    };
    // An import can bring more versions than its main one. The event has to list version_id first
    // and then these: 8, 9, 10.
    cases[0].item.version_ids = {9, 10};
    // A relinked companion with a copy path: the status event must name the copy instead of the
    // original path, and must not call the file primary.
    cases[4].item.companion = true;
    cases[4].item.copy_path = top_ / "copy/refused.txt";
    RecordingContext context;
    // Called from the test thread. The events are published through the queue, hence the drain
    // before they are counted.
    for (const Case& c : cases) service_.report_import_item(generation, context, c.item);
    drain();
    ASSERT_EQ(context.items.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(context.items[i].outcome, cases[i].outcome) << i;
        EXPECT_EQ(context.items[i].reason, cases[i].reason) << i;
        EXPECT_EQ(context.items[i].item, cases[i].item.path.string()) << i;
    }
    EXPECT_EQ(context.items[4].output, (top_ / "copy/refused.txt").string());
    {
        std::lock_guard lock(published_.mutex);
        // The imported item alone gives a version event. The companion succeeds too and carries
        // version id 8, but it announces no new version.
        ASSERT_EQ(published_.versions.size(), 1U);
        EXPECT_EQ(std::vector<std::string>(published_.versions[0].added().begin(),
                                           published_.versions[0].added().end()),
                  (std::vector<std::string>{"8", "9", "10"}));
        // Of the seven outcomes the relinked one alone reports a file status, as it gives a known
        // asset its file back.
        ASSERT_EQ(published_.statuses.size(), 1U);
        EXPECT_EQ(published_.statuses[0].path(), (top_ / "copy/refused.txt").string());
        EXPECT_FALSE(published_.statuses[0].primary());
        EXPECT_EQ(published_.statuses[0].status(), v1::FILE_STATUS_ONLINE);
        EXPECT_EQ(published_.statuses[0].asset_id(), "4");
    }
    // The refused outcomes entered the file in the record.
    EXPECT_EQ(add(std::vector<fs::path>{pictures_ / "refused.txt"}), "");

    // Reports of an earlier catalog do nothing.
    on_host([&] {
        service_.release_catalog();
        return 0;
    });
    open_with_root();
    // The same item that published versions before, now with the number of the closed opening. The
    // count below must stay at one.
    service_.report_import_item(generation, context, cases[0].item);
    drain();
    std::lock_guard lock(published_.mutex);
    EXPECT_EQ(published_.versions.size(), 1U);
}

}  // namespace
}  // namespace palomir::service::detail
