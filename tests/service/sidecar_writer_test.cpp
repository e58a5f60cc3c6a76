// The sidecar writer on a real catalog: conflicts are reported once whichever
// way they are met, and a stop in the middle of a round ends it before the
// next photo.

#include "palomir/service/sidecar_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "sidecar_fixture.hpp"

namespace palomir::service::detail {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Asset = catalog::Identifier<catalog::AssetTable>;

class SidecarWriterTest : public catalog::testing::SidecarsTest {
  protected:
    std::unique_ptr<SidecarWriter> writer() {
        Result<catalog::Catalog> handle = catalog_.reopen();
        EXPECT_TRUE(handle.ok());
        return std::make_unique<SidecarWriter>(std::move(handle).value(), [this](Asset asset) {
            std::lock_guard lock(mutex_);
            conflicts_.push_back(asset);
            changed_.notify_all();
        });
    }

    std::vector<Asset> conflicts() {
        std::lock_guard lock(mutex_);
        return conflicts_;
    }

    // Waits a while for `count` conflicts; those reported so far.
    std::vector<Asset> wait_for_conflicts(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return conflicts_.size() >= count; });
        return conflicts_;
    }

    static bool wait_for_file(const fs::path& path) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        return fs::exists(path);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Asset> conflicts_;
};

TEST_F(SidecarWriterTest, AConflictIsReportedOnceWhicheverWayItIsMet) {
    const Photo changed = sidecar_photo("IMG_0001.CR2");
    const Photo watched = sidecar_photo("IMG_0002.CR2");
    ASSERT_EQ(written(changed), catalog::SidecarWrite::written);
    ASSERT_EQ(written(watched), catalog::SidecarWrite::written);
    write(changed.sidecar, "changed by another program");
    write(watched.sidecar, "changed by another program too");
    const std::unique_ptr<SidecarWriter> sidecars = writer();

    // Met by a write, and by a look at the changed file.
    sidecars->write_versions(std::vector<catalog::VersionId>{changed.master});
    sidecars->sidecar_changed(watched.sidecar);
    std::vector<Asset> found = wait_for_conflicts(2);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<Asset>{changed.asset, watched.asset}));
    EXPECT_EQ(read(changed.sidecar), "changed by another program");

    // Met again, both ways, and changed once more: nothing new.
    write(watched.sidecar, "changed a second time");
    sidecars->sidecar_changed(watched.sidecar);
    sidecars->sidecar_changed(changed.sidecar);
    sidecars->write_all();
    const Photo fresh = sidecar_photo("IMG_0003.CR2");
    sidecars->write_versions(std::vector<catalog::VersionId>{fresh.master});
    ASSERT_TRUE(wait_for_file(fresh.sidecar));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(conflicts().size(), 2U);
    EXPECT_EQ(read(changed.sidecar), "changed by another program");
    EXPECT_EQ(read(watched.sidecar), "changed a second time");
}

TEST_F(SidecarWriterTest, AStopInTheMiddleOfARoundEndsItBeforeTheNextPhoto) {
    const Photo first = sidecar_photo("IMG_0001.CR2");
    const Photo second = sidecar_photo("IMG_0002.CR2");
    // Holding the package's write gate keeps the writer inside the first
    // photo: its file is written, its row waits.
    std::unique_ptr<SidecarWriter> sidecars = writer();
    Result<catalog::detail::Transaction> held = connection().begin();
    ASSERT_TRUE(held.ok());
    sidecars->write_all();
    ASSERT_TRUE(wait_for_file(first.sidecar));

    std::future<void> stopped = std::async(std::launch::async, [&] { sidecars.reset(); });
    EXPECT_EQ(stopped.wait_for(300ms), std::future_status::timeout)
        << "the photo being written is finished first";
    held.value().roll_back();
    stopped.get();
    EXPECT_EQ(row_conflict(first), 0);
    EXPECT_FALSE(fs::exists(second.sidecar));
    EXPECT_EQ(row_conflict(second), -1);
}

}  // namespace
}  // namespace palomir::service::detail
