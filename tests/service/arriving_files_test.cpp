// The arriving-files collector on real files, with a short interval: files
// settle before they go on, files that vanish never do, a file reported again
// waits anew, and the number of held files is bounded.

#include "palomir/service/arriving_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "palomir/foundation/log.hpp"
#include "temp_dir.hpp"

namespace palomir::service::detail {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void append(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Every batch the collector hands on, with the time it came.
class Batches {
  public:
    ArrivingFiles::Ready ready() {
        return [this](std::vector<fs::path> batch) {
            std::lock_guard lock(mutex_);
            for (fs::path& path : batch) {
                arrived_.push_back({std::move(path), Clock::now()});
            }
            changed_.notify_all();
        };
    }
    // The time the file came, once it has come, or nothing after a while.
    std::optional<Clock::time_point> wait_for(const fs::path& path,
                                              std::chrono::milliseconds patience = 20s) {
        std::unique_lock lock(mutex_);
        std::optional<Clock::time_point> at;
        changed_.wait_for(lock, patience, [&] {
            for (const auto& [file, time] : arrived_) {
                if (file == path) at = time;
            }
            return at.has_value();
        });
        return at;
    }
    std::size_t count(const fs::path& path) {
        std::lock_guard lock(mutex_);
        std::size_t found = 0;
        for (const auto& entry : arrived_) found += entry.first == path ? 1 : 0;
        return found;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<fs::path, Clock::time_point>> arrived_;
};

class ArrivingFilesTest : public ::testing::Test {
  protected:
    const palomir::testing::TempDir dir_;
    Batches batches_;
};

TEST_F(ArrivingFilesTest, AFileGoesOnOnceAfterItStopsChanging) {
    const fs::path file = dir_ / "growing.jpg";
    append(file, "start");
    ArrivingFiles arriving(batches_.ready(), 300ms);
    const Clock::time_point reported = Clock::now();
    const std::vector<fs::path> paths{file};
    arriving.add(paths);
    // Growing for well over the interval, a little at a time.
    Clock::time_point last_change = Clock::now();
    while (Clock::now() - reported < 1500ms) {
        std::this_thread::sleep_for(100ms);
        append(file, "more");
        last_change = Clock::now();
        ASSERT_EQ(batches_.count(file), 0U) << "handed on while it still grew";
    }
    const std::optional<Clock::time_point> arrived = batches_.wait_for(file);
    ASSERT_TRUE(arrived.has_value());
    EXPECT_GE(*arrived - last_change, 300ms);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(batches_.count(file), 1U);
}

TEST_F(ArrivingFilesTest, TheFirstLookComesAfterAPauseAndTheSecondAnIntervalLater) {
    const fs::path file = dir_ / "still.jpg";
    append(file, "done");
    ArrivingFiles arriving(batches_.ready(), 300ms);
    const Clock::time_point reported = Clock::now();
    const std::vector<fs::path> paths{file};
    arriving.add(paths);
    const std::optional<Clock::time_point> arrived = batches_.wait_for(file);
    ASSERT_TRUE(arrived.has_value());
    EXPECT_GE(*arrived - reported, ArrivingFiles::k_pause + 300ms);
}

TEST_F(ArrivingFilesTest, AFileRemovedBeforeItSettlesNeverGoesOn) {
    const fs::path gone = dir_ / "gone.jpg";
    const fs::path kept = dir_ / "kept.jpg";
    append(gone, "soon gone");
    append(kept, "stays");
    ArrivingFiles arriving(batches_.ready(), 300ms);
    const std::vector<fs::path> paths{gone, kept};
    arriving.add(paths);
    fs::remove(gone);
    ASSERT_TRUE(batches_.wait_for(kept).has_value());
    // Written again after it was dropped: still nothing without a new report.
    append(gone, "back");
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(batches_.count(gone), 0U);
}

TEST_F(ArrivingFilesTest, AFileReportedAgainWaitsAnew) {
    const fs::path file = dir_ / "again.jpg";
    append(file, "unchanged");
    ArrivingFiles arriving(batches_.ready(), 1200ms);
    const std::vector<fs::path> paths{file};
    arriving.add(paths);
    // Seen unchanged once; a second report forgets that look.
    std::this_thread::sleep_for(1200ms);
    const Clock::time_point again = Clock::now();
    arriving.add(paths);
    const std::optional<Clock::time_point> arrived = batches_.wait_for(file);
    ASSERT_TRUE(arrived.has_value());
    EXPECT_GE(*arrived - again, 1200ms);
    EXPECT_EQ(batches_.count(file), 1U);
}

TEST_F(ArrivingFilesTest, BeyondTheLimitEachCallLogsOnceAndDropsItsFiles) {
    const log::Level level = log::minimum_level();
    log::set_minimum_level(log::Level::info);
    const fs::path late = dir_ / "late.jpg";
    append(late, "late");
    ArrivingFiles arriving(batches_.ready(), 300ms);
    std::vector<fs::path> flood;
    flood.reserve(ArrivingFiles::k_most_pending);
    for (std::size_t i = 0; i < ArrivingFiles::k_most_pending; ++i) {
        flood.push_back(dir_ / ("never/" + std::to_string(i) + ".jpg"));
    }
    ::testing::internal::CaptureStderr();
    arriving.add(flood);
    const std::vector<fs::path> two{late, dir_ / "other.jpg"};
    arriving.add(two);
    arriving.add(two);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    log::set_minimum_level(level);

    const std::string line =
        "more files arrived than are held; the rest are added when the catalog is next opened";
    std::size_t lines = 0;
    for (std::size_t at = logged.find(line); at != std::string::npos;
         at = logged.find(line, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2U) << logged;
    // The flood vanishes at the first look; the dropped file stays unknown
    // until it is reported again.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(batches_.count(late), 0U);
    // The first look at the flood checks its hundred thousand paths, which a
    // loaded machine stretches well beyond the usual patience; until it ends,
    // the collector is still full and drops the report again. So the file is
    // reported again after ever longer waits (each report restarts its own
    // wait), until it arrives or about two minutes have passed.
    const std::vector<fs::path> again{late};
    bool arrived = false;
    for (std::chrono::milliseconds patience = 2s; !arrived && patience <= 64s; patience *= 2) {
        arriving.add(again);
        arrived = batches_.wait_for(late, patience).has_value();
    }
    EXPECT_TRUE(arrived);
    EXPECT_EQ(batches_.count(late), 1U);
}

}  // namespace
}  // namespace palomir::service::detail
