/*
 * Runs FolderWatcher on real folders and checks what reaches its handler. The handler runs on the
 * watcher's own thread, so the tests change files, then wait on a condition variable until the
 * expected event is recorded. That something is not reported is shown by waiting for a later event
 * first and then looking for the unwanted one. Whatever a handler uses is declared before the
 * watcher, so that it is destroyed after it. Broken contracts end the process and are checked in
 * child processes.
 */
#include "palomir/io/folder_watcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace palomir::io {
namespace {

using palomir::testing::TempDir;
using palomir::testing::write_text_file;

// Generous: waits end as soon as the awaited event arrives.
constexpr auto k_wait = std::chrono::seconds(30);

// Collects every batch a watcher hands over.
class Recorder {
  public:
    // The returned function points back to this recorder, which must stay where it is and outlive
    // the watcher that calls it.
    FolderEventHandler handler() {
        return [this](std::span<const FolderEvent> batch) {
            const std::lock_guard lock(mutex_);
            // Copied, because the tests read the batches long after the handler call has returned.
            batches_.emplace_back(batch.begin(), batch.end());
            changed_.notify_all();
        };
    }

    // Waits until `event` was reported; false when it never came.
    bool wait_for(const FolderEvent& event) {
        std::unique_lock lock(mutex_);
        // The whole record is counted anew at each wakeup, so an event that came before the wait
        // is found as well. It also means that waiting a second time for an equal event returns at
        // once; a test that needs the second one has to count.
        return changed_.wait_for(lock, k_wait, [&] { return count_locked(event) > 0; });
    }

    std::size_t count(const FolderEvent& event) {
        const std::lock_guard lock(mutex_);
        return count_locked(event);
    }

    // True if an event names the folder itself or something below it.
    bool any_below(const fs::path& folder) {
        const std::lock_guard lock(mutex_);
        for (const auto& batch : batches_) {
            for (const FolderEvent& event : batch) {
                // Compares whole path components, not letters: the folder /t/a matches /t/a/x but
                // not /t/ab. The form with four iterators also stops at the end of an event's path
                // that is shorter than the folder's.
                const auto [end, _] = std::mismatch(folder.begin(), folder.end(),
                                                    event.path.begin(), event.path.end());
                if (end == folder.end()) return true;
            }
        }
        return false;
    }

    // Returns a copy, so the caller can go through it without the lock while the watcher adds
    // more.
    std::vector<std::vector<FolderEvent>> batches() {
        const std::lock_guard lock(mutex_);
        return batches_;
    }

  private:
    // The caller holds mutex_, which must not be locked again here, as a std::mutex cannot be
    // taken twice by one thread. Events are equal only if both path and scan flag agree.
    std::size_t count_locked(const FolderEvent& event) const {
        std::size_t n = 0;
        for (const auto& batch : batches_) n += std::count(batch.begin(), batch.end(), event);
        return n;
    }

    // Guards batches_, which the watcher's thread fills while the test's thread reads it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<FolderEvent>> batches_;
};

FolderWatcher start_watcher(const std::vector<fs::path>& folders, Recorder& recorder,
                            std::int64_t latency = 20) {
    Result<FolderWatcher> watcher = FolderWatcher::start(
        folders, recorder.handler(), {.latency = latency, .since = {}, .depths = {}});
    // The ASSERT macros return without a value and cannot be used in a function that returns one.
    // GoogleTest reports the exception as a failure of the test.
    if (!watcher) throw std::runtime_error(describe_error(watcher.error()));
    return std::move(watcher).value();
}

TEST(FolderWatcher, ReportsFilesThatAreCreatedRenamedAndRemoved) {
    const TempDir dir;
    Recorder recorder;
    FolderWatcher watcher = start_watcher({dir.path()}, recorder);

    write_text_file(dir / "a.jpg", "x");
    EXPECT_TRUE(recorder.wait_for({dir / "a.jpg", false}));
    // The rename waits until the creation was reported, so that the two changes are seen one after
    // the other.
    fs::rename(dir / "a.jpg", dir / "b.jpg");
    EXPECT_TRUE(recorder.wait_for({dir / "b.jpg", false}));
    fs::remove(dir / "b.jpg");
    // A removal is reported with the same path and flag as the rename before it, so waiting for
    // that event would return at once. This file serves as the mark that ends the wait instead.
    write_text_file(dir / "done", "");
    EXPECT_TRUE(recorder.wait_for({dir / "done", false}));
    EXPECT_GE(recorder.count({dir / "b.jpg", false}), 1u);
    EXPECT_EQ(watcher.folders().size(), 1u);
    EXPECT_EQ(watcher.folders()[0], dir.path());
}

TEST(FolderWatcher, WatchesFoldersThatAppearBelowAndAsksToScanThem) {
    const TempDir dir;
    Recorder recorder;
    FolderWatcher watcher = start_watcher({dir.path()}, recorder);

    fs::create_directories(dir / "new" / "deeper");
    // Folders below the new one may be made before it can be watched, so the event asks for a scan
    // of all of it instead of naming each entry.
    EXPECT_TRUE(recorder.wait_for({dir / "new", true}));
    write_text_file(dir / "new" / "deeper" / "x.jpg", "x");
    EXPECT_TRUE(recorder.wait_for({dir / "new" / "deeper" / "x.jpg", false}));

    // A tree moved in from outside is watched too.
    const TempDir outside;
    write_text_file(outside / "tree" / "sub" / "y.jpg", "y");
    // The tree arrives in one step, with its subfolder and file already inside. This works only
    // while both temporary folders are on one file system, since a rename cannot cross to another.
    fs::rename(outside / "tree", dir / "tree");
    EXPECT_TRUE(recorder.wait_for({dir / "tree", true}));
    write_text_file(dir / "tree" / "sub" / "z.jpg", "z");
    EXPECT_TRUE(recorder.wait_for({dir / "tree" / "sub" / "z.jpg", false}));
}

TEST(FolderWatcher, AFolderMovedOutIsNoLongerReportedUnderItsOldPath) {
    const TempDir dir;
    const TempDir outside;
    fs::create_directory(dir / "sub");
    Recorder recorder;
    FolderWatcher watcher = start_watcher({dir.path()}, recorder);

    fs::rename(dir / "sub", outside / "sub");
    // No scan is asked for, as nothing is left under the old path.
    EXPECT_TRUE(recorder.wait_for({dir / "sub", false}));
    // A watch that stays with the folder rather than with its path would see this write and report
    // it under the old name.
    write_text_file(outside / "sub" / "gone.jpg", "x");
    // Events arrive in order: once this one is in, the one before would be too.
    write_text_file(dir / "marker", "");
    EXPECT_TRUE(recorder.wait_for({dir / "marker", false}));
    EXPECT_EQ(recorder.count({dir / "sub" / "gone.jpg", false}), 0u);
}

TEST(FolderWatcher, AFolderGivenThroughALinkIsReportedUnderTheNameGiven) {
    const TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    Recorder recorder;
    FolderWatcher watcher = start_watcher({dir / "link" / "."}, recorder);
    // The dot at the end is normalized away and leaves a trailing slash. The link itself is not
    // resolved, and reported paths are built from it, without a second slash.
    EXPECT_EQ(watcher.folders()[0], dir / "link" / "");

    write_text_file(dir / "real" / "x.jpg", "x");
    EXPECT_TRUE(recorder.wait_for({dir / "link" / "x.jpg", false}));
}

TEST(FolderWatcher, MovingAParentRescansTheFolderAndItIsWatchedWhenItComesBack) {
    const TempDir dir;
    fs::create_directories(dir / "a" / "b");
    Recorder recorder;
    FolderWatcher watcher = start_watcher({dir / "a" / "b"}, recorder);

    // Nothing inside the watched folder changes here; only the name of its parent does. The
    // watcher has to notice this from above the folder.
    fs::rename(dir / "a", dir / "c");
    EXPECT_TRUE(recorder.wait_for({dir / "a" / "b", true}));
    // Written at the new place while the watched path does not exist. The last check makes sure
    // that it is not reported under the old path.
    write_text_file(dir / "c" / "b" / "moved-away.jpg", "x");

    // Brought back whole, so that the rescan below covers everything in it.
    fs::create_directories(dir / "staging" / "a" / "b");
    fs::rename(dir / "staging" / "a", dir / "a");
    const auto rescans = [&] { return recorder.count({dir / "a" / "b", true}); };
    // The first rescan is already recorded, and waiting for an equal event would end at once, so
    // the count is polled. 3000 rounds of 10 milliseconds give it about 30 seconds.
    for (int i = 0; i < 3000 && rescans() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(rescans(), 2u);
    write_text_file(dir / "a" / "b" / "back.jpg", "x");
    EXPECT_TRUE(recorder.wait_for({dir / "a" / "b" / "back.jpg", false}));
    EXPECT_EQ(recorder.count({dir / "a" / "b" / "moved-away.jpg", false}), 0u);
}

TEST(FolderWatcher, AFolderThatDoesNotExistYetIsWatchedUnderItsPath) {
    const TempDir dir;
    Recorder recorder;
    // A missing folder is no error at the start.
    FolderWatcher watcher = start_watcher({dir / "later"}, recorder);

    fs::create_directory(dir / "later");
    // Files may be created between the folder's appearance and its watch, so the folder is
    // reported with a request to scan it.
    EXPECT_TRUE(recorder.wait_for({dir / "later", true}));
    write_text_file(dir / "later" / "x.jpg", "x");
    EXPECT_TRUE(recorder.wait_for({dir / "later" / "x.jpg", false}));
    EXPECT_FALSE(recorder.any_below(dir / "elsewhere"));
}

TEST(FolderWatcher, OneBatchNamesEachChangeOnceEvenThroughNestedFolders) {
    const TempDir dir;
    fs::create_directory(dir / "b");
    Recorder recorder;
    // Long enough for the three writes below to fall into one batch.
    FolderWatcher watcher = start_watcher({dir.path(), dir / "b"}, recorder, 2000);

    // The folder b is watched in its own right and through its parent, so each of the three writes
    // could be reported twice.
    write_text_file(dir / "b" / "c.jpg", "1");
    write_text_file(dir / "b" / "c.jpg", "22");
    write_text_file(dir / "b" / "c.jpg", "333");
    // An assertion that ends the test, since front() below needs at least one batch.
    ASSERT_TRUE(recorder.wait_for({dir / "b" / "c.jpg", false}));
    const std::vector<FolderEvent> first = recorder.batches().front();
    EXPECT_EQ(std::count(first.begin(), first.end(), FolderEvent{dir / "b" / "c.jpg", false}), 1);
}

TEST(FolderWatcher, EventIdentifiersAdvanceWithEachBatch) {
    const TempDir dir;
    Recorder recorder;
    FolderWatcher watcher = start_watcher({dir.path()}, recorder);
    const std::uint64_t start = watcher.last_event_id();
    EXPECT_GT(start, 0u);

    write_text_file(dir / "x.jpg", "x");
    ASSERT_TRUE(recorder.wait_for({dir / "x.jpg", false}));
    // The wait above can end while the handler is still running, and the identifier advances only
    // after the batch has been handled. Stopping waits for that, so the value read next is
    // settled.
    watcher.stop();
    EXPECT_GT(watcher.last_event_id(), start);
}

TEST(FolderWatcher, StartingSinceAnEarlierIdentifierRescansEveryFolderFirst) {
    const TempDir dir;
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::vector<std::vector<FolderEvent>> batches;
    // Holds the first batch open until the test lets it go, so that the watcher can be looked at
    // while its handler runs.
    const FolderEventHandler handler = [&](std::span<const FolderEvent> batch) {
        std::unique_lock lock(mutex);
        batches.emplace_back(batch.begin(), batch.end());
        changed.notify_all();
        // Waiting gives the mutex free, so the test can read the batches meanwhile. The time limit
        // lets the handler return even if the test fails before it sets release.
        changed.wait_for(lock, k_wait, [&] { return release; });
    };
    const std::vector<fs::path> folders = {dir / "a", dir / "b"};
    // Neither folder changes after the start, so the first batch comes from the given identifier
    // alone. Events since then are not replayed one by one; each folder is scanned again.
    Result<FolderWatcher> watcher =
        FolderWatcher::start(folders, handler, {.latency = 20, .since = 5, .depths = {}});
    ASSERT_TRUE(watcher) << describe_error(watcher.error());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, k_wait, [&] { return !batches.empty(); }));
        EXPECT_EQ(batches.front(),
                  (std::vector<FolderEvent>{{dir / "a", true}, {dir / "b", true}}));
        // The first batch is still being handled.
        EXPECT_EQ(watcher->last_event_id(), 5u);
        release = true;
        changed.notify_all();
    }
    // Called after the block above has given up the lock. The handler needs the mutex to return,
    // and stop() waits for the handler, so holding the lock here would block both.
    watcher->stop();
    // With the batch handled, the identifier has moved past the one given at the start.
    EXPECT_GT(watcher->last_event_id(), 5u);
}

TEST(FolderWatcher, StopWaitsForTheRunningBatchAndEndsTheHandlerCalls) {
    const TempDir dir;
    std::atomic<bool> entered = false;
    std::atomic<bool> finished = false;
    std::atomic<int> calls = 0;
    const FolderEventHandler handler = [&](std::span<const FolderEvent>) {
        calls += 1;
        entered = true;
        // Keeps the handler running long enough for stop() to be called in the middle of it. If
        // stop() did not wait, finished would still be false at the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    };
    const std::vector<fs::path> folders = {dir.path()};
    Result<FolderWatcher> watcher =
        FolderWatcher::start(folders, handler, {.latency = 0, .since = {}, .depths = {}});
    ASSERT_TRUE(watcher);
    write_text_file(dir / "x.jpg", "x");
    const auto until = std::chrono::steady_clock::now() + k_wait;
    // Stopping before the handler was entered would test nothing, so the test waits for it first,
    // with a limit in case no event comes.
    while (!entered && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(entered);
    watcher->stop();
    EXPECT_TRUE(finished);
    const int after_stop = calls;
    write_text_file(dir / "y.jpg", "y");
    // Stopping twice is allowed, and the file written in between must not lead to another call.
    watcher->stop();
    EXPECT_EQ(calls, after_stop);
}

TEST(FolderWatcher, MoveAssignmentStopsTheTargetAndTakesOverTheSource) {
    const TempDir first_dir;
    const TempDir second_dir;
    Recorder first;
    Recorder second;
    FolderWatcher target = start_watcher({first_dir.path()}, first);
    FolderWatcher source = start_watcher({second_dir.path()}, second);
    // The target's own watcher on the first folder ends here, and the one on the second folder
    // goes on under a new owner.
    target = std::move(source);
    // The reference leads to a move onto itself, which must leave the watcher running: the checks
    // below still expect its folder and its events.
    FolderWatcher& same = target;
    target = std::move(same);
    EXPECT_EQ(target.folders()[0], second_dir.path());

    // Written before the file that is awaited, though the two folders belong to different
    // watchers. The first one was stopped by the assignment.
    write_text_file(first_dir / "ignored.jpg", "x");
    write_text_file(second_dir / "seen.jpg", "x");
    EXPECT_TRUE(second.wait_for({second_dir / "seen.jpg", false}));
    EXPECT_FALSE(first.any_below(first_dir.path()));
}

// Thousands of folders are not all watched by the time start() returns: the
// watcher's thread sets the last ones up afterwards, and what changed there
// in between must be reported all the same. The changes are made at once,
// last folders first, each kind in some folders of both the single folders
// and a tree watched whole.
TEST(FolderWatcher, ChangesMadeWhileTheWatchesAreSetUpAreReported) {
    const TempDir dir;
    constexpr int k_folders = 1200;
    std::vector<fs::path> folders;
    std::vector<FolderDepth> depths;
    for (int i = 0; i < k_folders; ++i) {
        const fs::path folder = dir / "single" / std::to_string(i);
        write_text_file(folder / "old.jpg", "old");
        write_text_file(folder / "gone.jpg", "gone");
        folders.push_back(folder);
        // Depths go with folders by position, so the two lists must grow together; with the tree
        // added below, both hold 1201 entries.
        depths.push_back(FolderDepth::top_level);
    }
    // 400 folders in groups of 20: folder 399 lies in group 19, as tree/19/399. Only the top of
    // the tree is given to the watcher, so it has to find the rest by itself.
    for (int i = 0; i < 400; ++i) {
        write_text_file(dir / "tree" / std::to_string(i / 20) / std::to_string(i) / "old.jpg",
                        "old");
        write_text_file(dir / "tree" / std::to_string(i / 20) / std::to_string(i) / "gone.jpg",
                        "gone");
    }
    folders.push_back(dir / "tree");
    depths.push_back(FolderDepth::whole_tree);
    // Older than any slack the watcher allows for the file times' clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    Recorder recorder;
    Result<FolderWatcher> watcher = FolderWatcher::start(
        folders, recorder.handler(), {.latency = 20, .since = {}, .depths = depths});
    ASSERT_TRUE(watcher) << describe_error(watcher.error());
    std::vector<fs::path> changed = {dir / "tree" / "19" / "399", dir / "tree" / "0" / "0"};
    // Goes from 1199 down to 35 in steps of 97, which makes 13 folders. With the two in the tree
    // there are 15, and folders[1], checked at the end, stays untouched.
    for (int i = k_folders - 1; i >= 0; i -= 97) changed.push_back(folders[i]);
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const fs::path& folder = changed[i];
        // The remainder picks the kind of change, so each kind happens in five folders. The loop
        // that checks them uses the same rule and must keep the same order.
        switch (i % 3) {
            case 0:
                write_text_file(folder / "new.jpg", "new");
                break;
            case 1:
                write_text_file(folder / "old.jpg", "changed");
                break;
            default:
                fs::remove(folder / "gone.jpg");
                break;
        }
    }
    // All changes are made before the first wait; waiting in between would give the watcher time
    // to finish setting up.
    for (std::size_t i = 0; i < changed.size(); ++i) {
        const fs::path& folder = changed[i];
        switch (i % 3) {
            case 0:
                EXPECT_TRUE(recorder.wait_for({folder / "new.jpg", false})) << folder;
                break;
            case 1:
                EXPECT_TRUE(recorder.wait_for({folder / "old.jpg", false})) << folder;
                break;
            default:
                // Seen by its watch, or the folder scanned again.
                const auto until = std::chrono::steady_clock::now() + k_wait;
                // A file removed before its folder was watched cannot be named afterwards, as it
                // is no longer there to be found. Either event is therefore accepted, and the wait
                // cannot be left to wait_for, which knows only one.
                while (recorder.count({folder / "gone.jpg", false}) == 0 &&
                       recorder.count({folder, true}) == 0 &&
                       std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                EXPECT_GT(
                    recorder.count({folder / "gone.jpg", false}) + recorder.count({folder, true}),
                    0u)
                    << folder;
                break;
        }
    }
    // Files left alone are not reported.
    EXPECT_EQ(recorder.count({folders[1] / "old.jpg", false}), 0u);
}

TEST(FolderWatcher, APathThatIsNoFileSystemPathIsRefused) {
    Recorder recorder;
    // The length keeps the zero byte and the letter after it: eight characters. Without it the
    // string would end at /tmp/a, a valid path. No file system path can hold a zero byte.
    const std::vector<fs::path> folders = {fs::path(std::string("/tmp/a\0b", 8))};
    const Result<FolderWatcher> watcher = FolderWatcher::start(folders, recorder.handler(), {});
    ASSERT_FALSE(watcher);
    EXPECT_EQ(watcher.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(watcher.error().message(), "a folder's path cannot be watched");
    EXPECT_EQ(watcher.error().details().at("argument"), DetailValue(std::string("folders")));
    EXPECT_EQ(watcher.error().details().at("reason"),
              DetailValue(std::string("the path is not a file system path")));
    // The detail holds the whole text, including what follows the zero byte.
    EXPECT_EQ(watcher.error().details().at("path"), DetailValue(folders[0].string()));
}

TEST(FolderWatcherDeathTest, ContractsOfStartingAndUsing) {
    Recorder recorder;
    const std::vector<fs::path> none;
    // The expected text is a regular expression that is searched for in the child's error output,
    // so the parentheses are escaped. These mistakes end the process, whereas the unusable path
    // above comes back as an error.
    EXPECT_DEATH((void)FolderWatcher::start(none, recorder.handler(), {}),
                 "assertion failed: !folders.empty\\(\\): a folder watcher watches at least one "
                 "folder");
    const std::vector<fs::path> relative = {"photos"};
    EXPECT_DEATH((void)FolderWatcher::start(relative, recorder.handler(), {}),
                 "a watched folder is named by an absolute path");
    const std::vector<fs::path> folders = {"/tmp"};
    EXPECT_DEATH((void)FolderWatcher::start(folders, nullptr, {}),
                 "a folder watcher has a handler");
    // A missing folder can be watched, so the start succeeds and the process ends only when the
    // moved-from watcher is used.
    EXPECT_DEATH(
        {
            FolderWatcher watcher = start_watcher({"/nonexistent-folder"}, recorder);
            FolderWatcher taken = std::move(watcher);
            // The moved-from watcher is used on purpose: that use must fail.
            (void)watcher.last_event_id();  // NOLINT(bugprone-use-after-move)
        },
        "assertion failed: state_ != nullptr: a watcher that was moved from is not used");
}

TEST(FolderWatcherDeathTest, StoppingFromTheHandlerOrThrowingEndsTheProcess) {
    const TempDir dir;
    // Stopping waits for the running handler, so a handler that stops its own watcher would wait
    // for itself; the process ends instead. The long sleep only keeps the child alive until the
    // event arrives.
    EXPECT_DEATH(
        {
            std::optional<FolderWatcher> self;
            std::mutex mutex;
            std::unique_lock lock(mutex);
            const std::vector<fs::path> folders = {dir.path()};
            self.emplace(std::move(FolderWatcher::start(folders,
                                                        [&](std::span<const FolderEvent>) {
                                                            // The test holds this mutex until self is filled. An
                                                            // early event would otherwise reach for the watcher
                                                            // before it is in place.
                                                            const std::lock_guard started(mutex);
                                                            self->stop();
                                                        },
                                                        {})
                                       .value()));
            lock.unlock();
            write_text_file(dir / "x", "");
            std::this_thread::sleep_for(k_wait);
        },
        "assertion failed: !handler_running: a folder watcher is not destroyed by its handler");
    // The exception is thrown on the watcher's thread, where no caller could catch it. The message
    // ends with its text, so the output tells what was thrown.
    EXPECT_DEATH(
        {
            const std::vector<fs::path> folders = {dir.path()};
            FolderWatcher watcher =
                FolderWatcher::start(
                    folders, [](std::span<const FolderEvent>) { throw std::runtime_error("boom"); },
                    {})
                    .value();
            write_text_file(dir / "y", "");
            std::this_thread::sleep_for(k_wait);
        },
        "assertion failed: folder event handlers do not throw: boom");
}

}  // namespace
}  // namespace palomir::io
