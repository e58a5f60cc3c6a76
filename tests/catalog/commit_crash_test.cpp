// A process that commits edits is killed at varied moments; every commit it
// reported survives and the catalog stays whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "edits_fixture.hpp"
#include "helper_process.hpp"
#include "palomir/catalog/history_listing.hpp"

namespace palomir::catalog {
namespace {

using testing::HelperProcess;

class CommitCrash : public testing::EditsTest {
  protected:
    // Everything a reopened catalog must show after a kill.
    void expect_whole(VersionId id, const std::vector<std::uint32_t>& reported) {
        EXPECT_EQ(testing::text_of(connection(), "PRAGMA integrity_check"), "ok");
        const Version now = version(id);
        EXPECT_EQ(number("SELECT max(revision) FROM history WHERE version_id = ?", {id.value()}),
                  now.revision);
        const std::vector<std::uint32_t> present = revisions_of(id);
        for (const std::uint32_t revision : reported) {
            EXPECT_TRUE(std::binary_search(present.begin(), present.end(), revision)) << revision;
        }
        if (!reported.empty()) {
            EXPECT_LE(reported.back(), now.revision);
        }
        Result<std::vector<HistoryEntry>> history =
            history_of(catalog_, id, HistoryDocuments::include);
        ASSERT_TRUE(history.ok()) << describe_error(history.error());
        EXPECT_EQ(history->size(), present.size());
        EXPECT_EQ(history->back().document, now.document);
        Result<document::UndoState> state = undo_state(catalog_, id);
        EXPECT_TRUE(state.ok()) << describe_error(state.error());
    }
};

TEST_F(CommitCrash, EveryReportedCommitSurvivesAKill) {
    const VersionId id = photo();
    const std::filesystem::path package = catalog_.package_path();
    std::vector<std::uint32_t> reported;
    constexpr int k_rounds = 8;
    for (int round = 0; round < k_rounds; ++round) {
        SCOPED_TRACE(round);
        // The helper takes the package's lock: let go of it.
        { const Catalog closed = std::move(catalog_); }
        {
            HelperProcess helper({"commit-loop", package.string(), std::to_string(id.value())});
            ASSERT_TRUE(helper.running());
            ASSERT_EQ(helper.read_line(), "ready");
            // 0, 5, 10, ... 35 commits seen before the kill; more happen
            // between the last line read and the signal.
            for (int i = 0; i < round * 5; ++i) {
                const std::string line = helper.read_line();
                ASSERT_FALSE(line.empty());
                const auto revision = static_cast<std::uint32_t>(std::stoul(line));
                if (!reported.empty()) {
                    EXPECT_GT(revision, reported.back());
                }
                reported.push_back(revision);
            }
            helper.kill();
        }
        // The dead process's lock does not stand in the way.
        catalog_ = testing::open_catalog(package, false);
        expect_whole(id, reported);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GE(reported.size(), 140u);
}

}  // namespace
}  // namespace palomir::catalog
