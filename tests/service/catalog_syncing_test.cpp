// Syncing an open catalog through a real host: files copied into a watched
// folder are added once they settle, with the real interval; sidecars are
// written when switched on and after edits; a sidecar another program changed
// is announced once and left alone.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "palomir/v1/edit_service.pb.h"
#include "syncing_fixture.hpp"

namespace palomir::service::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class CatalogSyncing : public SyncingHost {
  protected:
    // The versions that VersionsChanged events announced as added so far.
    std::vector<std::string> added_so_far() {
        std::vector<std::string> added;
        for (const v1::VersionsChanged& change : payloads(
                 events_.now(), &v1::Event::has_versions_changed, &v1::Event::versions_changed)) {
            added.insert(added.end(), change.added().begin(), change.added().end());
        }
        return added;
    }

    std::int64_t version_count() {
        const Result<v1::CountVersionsResponse> counted =
            call<v1::CountVersionsResponse>("CountVersions", v1::CountVersionsRequest());
        EXPECT_TRUE(counted.ok());
        return counted.ok() ? static_cast<std::int64_t>(counted.value().count()) : -1;
    }
};

TEST_F(CatalogSyncing, AFileCopiedInPiecesIsAddedOnceAfterItSettles) {
    set_syncing(true, false);
    events_.take();
    // The bytes of a real photo, written into the watched folder over about
    // three seconds.
    write_jpeg(top_ / "source.jpg", 150);
    const std::string bytes = read(top_ / "source.jpg");
    const fs::path arriving = pictures_ / "c.jpg";
    constexpr std::size_t k_pieces = 6;
    Clock::time_point last_piece;
    for (std::size_t piece = 0; piece < k_pieces; ++piece) {
        const std::size_t from = bytes.size() * piece / k_pieces;
        const std::size_t to = bytes.size() * (piece + 1) / k_pieces;
        std::ofstream(arriving, std::ios::binary | std::ios::app) << bytes.substr(from, to - from);
        last_piece = Clock::now();
        ASSERT_TRUE(added_so_far().empty()) << "added before it was whole";
        if (piece + 1 < k_pieces) std::this_thread::sleep_for(600ms);
    }
    events_.wait_until([](const EventLog::Events& events) {
        for (const v1::Event& event : events) {
            if (event.has_versions_changed() && event.versions_changed().added_size() > 0) {
                return true;
            }
        }
        return false;
    });
    const Clock::time_point added_at = Clock::now();
    ASSERT_EQ(added_so_far().size(), 1U);
    EXPECT_GE(added_at - last_piece, 2s);
    // Nothing more comes of it.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(added_so_far().size(), 1U);
    EXPECT_EQ(version_count(), 4);
}

TEST_F(CatalogSyncing, WithoutAddingNewFilesArrivalsAreLeftAlone) {
    write_jpeg(pictures_ / "d.jpg", 200);
    std::this_thread::sleep_for(3500ms);
    EXPECT_TRUE(added_so_far().empty());
    EXPECT_EQ(version_count(), 3);
}

TEST_F(CatalogSyncing, SidecarsAreWrittenWhenSwitchedOnAndAfterAnEdit) {
    with_sidecars();
    const std::string before_a = read(sidecar_a_);
    const std::string before_b = read(sidecar_b_);
    EXPECT_NE(before_a.find("\"a.jpg\""), std::string::npos) << before_a;

    set_exposure("3", 1.25);
    const std::string after_a =
        wait_for_file(sidecar_a_, [&](const std::string& text) { return text != before_a; });
    EXPECT_NE(after_a, before_a);
    EXPECT_NE(after_a.find("1.25"), std::string::npos) << after_a;
    EXPECT_EQ(read(sidecar_b_), before_b);
    EXPECT_FALSE(in_conflict("1"));
}

TEST_F(CatalogSyncing, AFolderThatRefusesSidecarsIsToldOnce) {
    fs::permissions(pictures_, fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    // Run with the power to pass over permissions (as the superuser), the
    // folder still takes a file: nothing to tell.
    if (std::ofstream(pictures_ / "probe")) {
        fs::remove(pictures_ / "probe");
        fs::permissions(pictures_, fs::perms::owner_all, fs::perm_options::replace);
        GTEST_SKIP() << "this process writes into read-only folders";
    }
    events_.take();
    set_syncing(false, true);
    const std::vector<v1::SidecarsNotWritten> refused = wait_for_payloads(
        events_, &v1::Event::has_sidecars_not_written, &v1::Event::sidecars_not_written, 1);
    ASSERT_EQ(refused.size(), 1U);
    EXPECT_EQ(refused[0].folder(), pictures_.string());
    EXPECT_EQ(refused[0].error().code(), v1::ERROR_CODE_FILE_WRITE_FAILED);

    // An edit writes the sidecar again, into the same folder: not told again.
    set_exposure("2", 0.75);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(payloads(events_.now(), &v1::Event::has_sidecars_not_written,
                       &v1::Event::sidecars_not_written)
                  .size(),
              1U);
    fs::permissions(pictures_, fs::perms::owner_all, fs::perm_options::replace);
}

TEST_F(CatalogSyncing, ASidecarChangedElsewhereIsAnnouncedOnceAndLeftAlone) {
    with_sidecars();
    conflict_on_a("{\"changed\": \"by another program\"}");
    EXPECT_TRUE(in_conflict("1"));
    EXPECT_TRUE(in_conflict("3"));
    EXPECT_FALSE(in_conflict("2"));

    // Changed again, and the photo edited: no second announcement of the
    // conflict, and the other program's file stays as it wrote it.
    write(sidecar_a_, "{\"changed\": \"a second time\"}");
    set_exposure("1", 0.5);
    std::this_thread::sleep_for(1500ms);
    const std::vector<v1::VersionsChanged> changed =
        payloads(events_.now(), &v1::Event::has_versions_changed, &v1::Event::versions_changed);
    EXPECT_TRUE(changed.empty()) << changed.size();
    EXPECT_EQ(read(sidecar_a_), "{\"changed\": \"a second time\"}");
}

}  // namespace
}  // namespace palomir::service::testing
