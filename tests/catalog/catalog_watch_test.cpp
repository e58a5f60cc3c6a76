// The catalog watch on real inotify watches of temporary roots. The watch
// lives on a serial queue standing in for the catalog service: it is made,
// refreshed and destroyed there, and its reports post what they carry to that
// queue, never doing catalog work on the watcher's thread. Waits are bounded
// and wait for what the watch reports.

#include "palomir/catalog/catalog_watch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "death_pattern.hpp"
#include "disk_photos_fixture.hpp"
#include "palomir/catalog/folder_tree.hpp"
#include "palomir/foundation/serial_queue.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using namespace std::string_view_literals;

// Well beyond the watch's latency of half a second, for loaded machines.
constexpr auto k_patience = std::chrono::seconds(30);
constexpr std::string_view k_jpeg_head = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01"sv;
// The service queue's name, which the watcher's reading thread inherits when
// the service starts it.
constexpr const char* k_service_name = "catalog-svc";

// The inotify instances this process holds.
int inotify_instances() {
    int count = 0;
    std::error_code ignored;
    for (fs::directory_iterator entry("/proc/self/fd", ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry->path(), unreadable) == "anon_inode:inotify") ++count;
    }
    return count;
}

// The inotify watches of all the inotify instances this process holds.
int inotify_watches() {
    int count = 0;
    std::error_code ignored;
    for (fs::directory_iterator entry("/proc/self/fd", ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry->path(), unreadable) != "anon_inode:inotify") continue;
        std::ifstream info(fs::path("/proc/self/fdinfo") / entry->path().filename());
        for (std::string line; std::getline(info, line);) {
            if (line.starts_with("inotify wd:")) ++count;
        }
    }
    return count;
}

// The number of folders above `path`, up to and with "/".
int folders_above(const fs::path& path) {
    int count = 0;
    for (fs::path parent = path.parent_path();; parent = parent.parent_path()) {
        ++count;
        if (parent == parent.parent_path()) return count;
    }
}

// The threads of this process that carry the service queue's name.
int service_named_threads() {
    int count = 0;
    std::error_code ignored;
    for (fs::directory_iterator task("/proc/self/task", ignored), end; !ignored && task != end;
         task.increment(ignored)) {
        std::ifstream comm(task->path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == k_service_name) ++count;
    }
    return count;
}

// Polls the threads' names until `count` carry the service's name; false
// when they never did.
bool threads_named_service_become(int count) {
    const auto deadline = std::chrono::steady_clock::now() + k_patience;
    while (service_named_threads() != count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the service received from the watch's reports, in arrival order.
struct Received {
    std::vector<FileCheck> statuses;
    std::vector<std::vector<fs::path>> new_files;
    std::vector<fs::path> sidecars;
    int volumes_moved = 0;
};

class CatalogWatchTest : public testing::DiskPhotosTest {
  protected:
    ~CatalogWatchTest() override {
        on_service([this] { watch_.reset(); });
        service_.stop();
    }

    // Runs `task` on the service queue and waits until it has run.
    void on_service(std::function<void()> task) {
        std::packaged_task<void()> run(std::move(task));
        std::future<void> done = run.get_future();
        service_.post([&run] { run(); });
        ASSERT_EQ(done.wait_for(k_patience), std::future_status::ready);
    }

    CatalogWatch::Reports reports() {
        return {
            .file_status =
                [this](const FileCheck& check) {
                    if (hold_first_status_) hold_first_status_();
                    service_.post([this, check] {
                        record([&](Received& r) { r.statuses.push_back(check); });
                    });
                },
            .new_files =
                [this](std::vector<fs::path> paths) {
                    service_.post([this, paths = std::move(paths)] {
                        record([&](Received& r) { r.new_files.push_back(paths); });
                    });
                },
            .sidecar_changed =
                [this](fs::path path) {
                    service_.post([this, path = std::move(path)] {
                        record([&](Received& r) { r.sidecars.push_back(path); });
                    });
                },
            .volumes_moved =
                [this] {
                    service_.post([this] { record([](Received& r) { ++r.volumes_moved; }); });
                },
        };
    }

    void start_watch(bool add_new_files, CatalogWatch::Reports with = {}) {
        if (!with.file_status) with = reports();
        on_service([&] {
            watch_.emplace(std::move(with));
            watch_->set_add_new_files(add_new_files);
            const Status refreshed = watch_->refresh(catalog_);
            EXPECT_TRUE(refreshed.ok()) << describe_error(refreshed.error());
        });
    }

    void refresh() {
        on_service([&] {
            const Status refreshed = watch_->refresh(catalog_);
            EXPECT_TRUE(refreshed.ok()) << describe_error(refreshed.error());
        });
    }

    template <typename Change>
    void record(Change change) {
        {
            const std::lock_guard lock(mutex_);
            change(received_);
        }
        arrived_.notify_all();
    }

    // Waits until `done` holds for what was received; false when it never did.
    bool wait_until(const std::function<bool(const Received&)>& done) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, k_patience, [&] { return done(received_); });
    }

    Received received() {
        const std::lock_guard lock(mutex_);
        return received_;
    }

    static bool reported(const Received& r, const fs::path& path, FileStatus status) {
        for (const FileCheck& check : r.statuses) {
            if (check.path == path && check.status == status) return true;
        }
        return false;
    }

    // Puts the file in place at once, as a copy finishing under its name, so
    // that no event sees it half written.
    void place(const fs::path& path, std::string_view bytes,
               std::optional<std::int64_t> modification_time = std::nullopt) {
        const fs::path part = path.parent_path() / ("." + path.filename().string() + ".part");
        write(part, bytes);
        if (modification_time) set_modification_time(part, *modification_time);
        fs::rename(part, path);
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    Received received_;
    // Called on the watcher's thread before a status is reported.
    std::function<void()> hold_first_status_;
    const Root photos_ = added(folder("P"), RootAdditions::subfolders);
    SerialQueue service_{k_service_name};
    std::optional<CatalogWatch> watch_;
};

TEST_F(CatalogWatchTest, UnchangedRootsKeepTheirWatcher) {
    const std::int64_t stale = catalogued(photos_, photos_.path / "stale.jpg");
    const std::int64_t sentinel = catalogued(photos_, photos_.path / "sentinel.jpg");
    const int before = inotify_instances();
    start_watch(false);
    EXPECT_EQ(inotify_instances(), before + 1);
    // A new watcher would look at every folder again and find this file online.
    record_status(stale, FileStatus::missing);
    refresh();
    EXPECT_EQ(inotify_instances(), before + 1);

    fs::remove(photos_.path / "sentinel.jpg");
    ASSERT_TRUE(wait_until([&](const Received& r) {
        return reported(r, photos_.path / "sentinel.jpg", FileStatus::missing);
    }));
    EXPECT_EQ(received().statuses.size(), 1U);
    EXPECT_EQ(status_of(stale), "missing");
    EXPECT_EQ(status_of(sentinel), "missing");
}

TEST_F(CatalogWatchTest, ARootThatAddsNoSubfoldersIsNotWatchedBelowItsCatalogFolders) {
    // A photo opened from a home folder full of other folders makes the
    // home folder a root that adds nothing; a second one lies in a folder
    // below it.
    const fs::path home = folder("Home");
    for (int i = 0; i < 40; ++i) fs::create_directories(home / ("f" + std::to_string(i)) / "sub");
    const Root opened = added(home, RootAdditions::none);
    catalogued(opened, home / "opened.jpg");
    catalogued(opened, home / "f7" / "kept.jpg");
    ASSERT_EQ(home.parent_path(), photos_.path.parent_path());
    ASSERT_EQ(home.parent_path(), root_.path.parent_path());
    const int before = inotify_watches();
    start_watch(false);
    // The folders above the roots (the fixture's two and this one), each
    // root, and the one catalog folder below the home folder.
    EXPECT_EQ(inotify_watches() - before, folders_above(home) + 3 + 1);

    // What those folders hold is still followed.
    fs::remove(home / "f7" / "kept.jpg");
    ASSERT_TRUE(wait_until([&](const Received& r) {
        return reported(r, home / "f7" / "kept.jpg", FileStatus::missing);
    }));
    fs::remove(home / "opened.jpg");
    ASSERT_TRUE(wait_until(
        [&](const Received& r) { return reported(r, home / "opened.jpg", FileStatus::missing); }));

    // Once the user adds it as a folder with its subfolders, all of it is.
    ASSERT_TRUE(add_root(catalog_, home, RootAdditions::subfolders).ok());
    refresh();
    EXPECT_EQ(inotify_watches() - before, folders_above(home) + 3 + 40 * 2);
}

TEST_F(CatalogWatchTest, AFileMadeWhereNoWatcherLookedIsFoundOnceARootIsAdded) {
    start_watch(true);
    const Root more = added(folder("Q"), RootAdditions::subfolders);
    write(more.path / "new.jpg", k_jpeg_head);
    refresh();
    ASSERT_TRUE(wait_until([](const Received& r) { return !r.new_files.empty(); }));
    EXPECT_EQ(received().new_files[0], std::vector<fs::path>{more.path / "new.jpg"});
}

TEST_F(CatalogWatchTest, NoWatcherRunsOnceTheLastRootIsGone) {
    const int before = inotify_instances();
    start_watch(true);
    EXPECT_EQ(inotify_instances(), before + 1);
    Result<std::vector<FolderEntry>> folders = folder_tree(catalog_);
    ASSERT_TRUE(folders.ok());
    for (const FolderEntry& entry : *folders) {
        if (!entry.parent) {
            ASSERT_TRUE(remove_folder(catalog_, entry.id).ok());
        }
    }
    refresh();
    EXPECT_EQ(inotify_instances(), before);
}

TEST_F(CatalogWatchTest, NewPhotosAreReportedOnlyWhileTheFlagIsOn) {
    catalogued(photos_, photos_.path / "first.jpg");
    catalogued(photos_, photos_.path / "second.jpg");
    start_watch(false);

    place(photos_.path / "unseen.jpg", k_jpeg_head);
    fs::remove(photos_.path / "first.jpg");
    ASSERT_TRUE(wait_until([&](const Received& r) {
        return reported(r, photos_.path / "first.jpg", FileStatus::missing);
    }));
    EXPECT_TRUE(received().new_files.empty());

    on_service([&] { watch_->set_add_new_files(true); });
    place(photos_.path / "seen.jpg", k_jpeg_head);
    fs::remove(photos_.path / "second.jpg");
    ASSERT_TRUE(wait_until([&](const Received& r) {
        return reported(r, photos_.path / "second.jpg", FileStatus::missing);
    }));
    EXPECT_EQ(received().new_files,
              std::vector<std::vector<fs::path>>{{photos_.path / "seen.jpg"}});
}

TEST_F(CatalogWatchTest, AChangedSidecarIsReportedAndNeverTakenForANewFile) {
    catalogued(photos_, photos_.path / "a.jpg");
    start_watch(true);
    place(photos_.path / "a.jpg.palomir", "{}");
    place(photos_.path / "new.jpg", k_jpeg_head);
    ASSERT_TRUE(
        wait_until([](const Received& r) { return !r.sidecars.empty() && !r.new_files.empty(); }));
    const Received r = received();
    EXPECT_EQ(r.sidecars, std::vector<fs::path>{photos_.path / "a.jpg.palomir"});
    EXPECT_EQ(r.new_files, std::vector<std::vector<fs::path>>{{photos_.path / "new.jpg"}});
}

TEST_F(CatalogWatchTest, AMissingFileThatComesBackIsReportedOnce) {
    const fs::path path = photos_.path / "a.jpg";
    catalogued(photos_, path);
    catalogued(photos_, photos_.path / "sentinel.jpg");
    Result<io::FileStat> stat = io::stat_file(path);
    ASSERT_TRUE(stat.ok());
    start_watch(true);

    fs::remove(path);
    ASSERT_TRUE(
        wait_until([&](const Received& r) { return reported(r, path, FileStatus::missing); }));
    place(path, "pixels", stat->modification_time);
    fs::remove(photos_.path / "sentinel.jpg");
    ASSERT_TRUE(wait_until([&](const Received& r) {
        return reported(r, photos_.path / "sentinel.jpg", FileStatus::missing);
    }));

    std::vector<std::pair<FileStatus, FileStatus>> changes;
    for (const FileCheck& check : received().statuses) {
        if (check.path == path) changes.emplace_back(check.previous_status, check.status);
    }
    EXPECT_EQ(changes, (std::vector<std::pair<FileStatus, FileStatus>>{
                           {FileStatus::online, FileStatus::missing},
                           {FileStatus::missing, FileStatus::online}}));
    EXPECT_TRUE(received().new_files.empty());
}

TEST_F(CatalogWatchTest, DestructionDuringABatchEndsItAfterTheCurrentEvent) {
    const std::int64_t first = catalogued(photos_, photos_.path / "a.jpg");
    const std::int64_t second = catalogued(photos_, photos_.path / "b.jpg");
    // The first status report waits until the destruction has asked the
    // batch to stop: by then the watcher's reading thread has been joined.
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    hold_first_status_ = [&, once = std::make_shared<std::once_flag>()] {
        std::call_once(*once, [&] {
            held.set_value();
            (void)released.wait_for(k_patience);
        });
    };
    start_watch(true);
    // The service and the watcher's reader; the watcher's queue names its
    // thread once that thread runs.
    ASSERT_TRUE(threads_named_service_become(2));

    fs::remove(photos_.path / "a.jpg");
    fs::remove(photos_.path / "b.jpg");
    place(photos_.path / "new.jpg", k_jpeg_head);
    ASSERT_EQ(held.get_future().wait_for(k_patience), std::future_status::ready);

    std::promise<void> destroyed;
    service_.post([&] {
        watch_.reset();
        destroyed.set_value();
    });
    EXPECT_TRUE(threads_named_service_become(1));
    release.set_value();
    ASSERT_EQ(destroyed.get_future().wait_for(k_patience), std::future_status::ready);
    on_service([] {});  // what the reports posted before the end has arrived

    const Received r = received();
    ASSERT_EQ(r.statuses.size(), 1U);
    EXPECT_TRUE(r.new_files.empty());
    // Only the event being handled was checked.
    const std::int64_t checked = r.statuses[0].file_id;
    EXPECT_TRUE(checked == first || checked == second);
    EXPECT_EQ(status_of(checked == first ? second : first), "online");
}

TEST(CatalogWatchDeathTest, AWatchReportsTheFilesItChecks) {
    EXPECT_DEATH({ CatalogWatch watch(CatalogWatch::Reports{}); },
                 palomir::testing::contract_report("static_cast<bool>(reports_->file_status)",
                                                   "a catalog watch reports the files it checks"));
}

}  // namespace
}  // namespace palomir::catalog
