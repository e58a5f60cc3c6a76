// The pending removals on their own over a scripted host, with the owner's
// scope, selector and folders of the test's own: the copies are counted only
// when a catalog folder lies in the copies folder (the folder itself or
// below it, never a sibling sharing its name's start), a count that finds no
// such folder is 0, any other failed count is handed over and asks nothing,
// the owner's scope ending ends the count, and removalChanged tells only of
// a change.

#include "palomir/library/pending_removals.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog_calls.hpp"
#include "model_harness.hpp"
#include "palomir/client/task.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;
using testing::kCount;

// The second argument is the folder's own total, which
// AFailedCountIsHandedOverAndAsksNothingUnlessNoSuchFolderIsFound later finds in the folder
// removal. The copies count never comes from it.
palomir::v1::Folder removalsFolder(const std::string& path, std::int64_t withSubfolders = 0) {
    palomir::v1::Folder made;
    made.set_path(path);
    made.set_versions_with_subfolders(withSubfolders);
    return made;
}

// Holds everything the owner's callbacks reach. They capture the fixture, so a PendingRemovals
// from make() must be gone before the fixture is; the tests keep it as a local for that reason.
class PendingRemovalsTest : public ::testing::Test {
  protected:
    // The removals over a copies folder at `copies`.
    std::unique_ptr<PendingRemovals> make(const QString& copies = QStringLiteral("/copies")) {
        PendingRemovals::Owner owner{
            harness_.host(),
            QUrl::fromLocalFile(copies),
            [this](client::Task<> task) { return scope_->start(std::move(task)); },
            [this](const client::PalomirError& error) { reported_.push_back(error); },
            [this](const std::optional<QString>& only) {
                // With no single id the selector carries the marker "scope", so a request shows
                // whether it was built for the whole scope or for one version such as "v2".
                palomir::v1::AssetSelector selector;
                selector.mutable_versions()->add_version_ids(only ? only->toStdString()
                                                                  : std::string("scope"));
                return selector;
            },
            [] { return std::int64_t(7); },
            [this]() -> const std::vector<palomir::v1::Folder>& { return folders_; },
        };
        return std::make_unique<PendingRemovals>(std::move(owner));
    }

    std::vector<palomir::v1::CountVersionsRequest> counts() {
        return harness_.requests<palomir::v1::CountVersionsRequest>(kCount);
    }

    ModelHarness harness_;
    // Held by pointer so that a test can end it early. Declared after harness_, it is destroyed
    // first, and its tasks end while the host still exists.
    std::unique_ptr<client::TaskScope> scope_ = std::make_unique<client::TaskScope>();
    std::vector<client::PalomirError> reported_;
    // Handed to the owner by reference, so a test may refill it between asks without making new
    // removals.
    std::vector<palomir::v1::Folder> folders_;
};

TEST_F(PendingRemovalsTest, TheCopiesAreCountedOnlyWhenACatalogFolderLiesInTheCopiesFolder) {
    struct Case {
        const char* name;
        QString copies;
        std::vector<std::string> folders;
        bool asks;
    };
    // The folders that must not match are chosen against plain text comparison: "/copies-old"
    // begins with "/copies" but is a sibling, and "/" is a beginning of "/copies" but contains it
    // instead of lying in it.
    const std::vector<Case> cases = {
        {"the copies folder itself", "/copies", {"/photos", "/copies"}, true},
        {"below it", "/copies", {"/copies/Card/Deep"}, true},
        {"named with a slash", "/copies/", {"/copies/Card"}, true},
        {"a sibling starting with its name", "/copies", {"/copies-old", "/copiesX/a"}, false},
        {"its parent only", "/copies", {"/"}, false},
        {"no folders", "/copies", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folders_.clear();
        for (const std::string& path : c.folders) folders_.push_back(removalsFolder(path));
        // The harness is shared by all the cases, so requests of earlier cases may still be
        // listed. A case that asks nothing is measured from its own start, not from zero.
        const std::size_t before = counts().size();
        auto removals = make(c.copies);
        removals->askToRemove(std::nullopt);
        if (c.asks) {
            // Exactly one held call also shows that the previous case's count was answered and is
            // no longer waiting. The check must stop the test here, since held[0] is read below.
            const std::vector<std::uint64_t> held = harness_.held(kCount);
            ASSERT_EQ(held.size(), 1U);
            const palomir::v1::CountVersionsRequest asked = counts().back();
            EXPECT_EQ(asked.query().folder(), "/copies") << "without the closing slash";
            EXPECT_TRUE(asked.query().include_subfolders());
            ASSERT_EQ(asked.selector().versions().version_ids_size(), 1);
            EXPECT_EQ(asked.selector().versions().version_ids(0), "scope");
            palomir::v1::CountVersionsResponse answer;
            answer.set_count(3);
            harness_.answer(held[0], answer);
        } else {
            // Lets pending work run first, so that a count started late would still be noticed.
            harness_.settle();
            EXPECT_EQ(counts().size(), before) << "nothing to ask";
        }
        ASSERT_TRUE(removals->removal().has_value());
        // 7 is the owner's own number for the whole scope and the last value is the copies count:
        // 3 as answered, or 0 when no call was made.
        EXPECT_EQ(*removals->removal(), PendingRemovals::Removal(std::nullopt, 7, c.asks ? 3 : 0));
        EXPECT_TRUE(reported_.empty());
    }
}

TEST_F(PendingRemovalsTest, AFailedCountIsHandedOverAndAsksNothingUnlessNoSuchFolderIsFound) {
    struct Case {
        const char* name;
        palomir::v1::ErrorCode code;
        // Here the call is made in every case; this tells whether a removal is put up once that
        // call has failed.
        bool asks;
    };
    const Case cases[] = {
        {"no such folder", palomir::v1::ERROR_CODE_NOT_FOUND, true},
        {"another failure", palomir::v1::ERROR_CODE_INTERNAL, false},
        // The owner's report leaves a cancellation unshown; it is handed over.
        {"cancelled", palomir::v1::ERROR_CODE_CANCELLED, false},
    };
    // The folder lies below the default "/copies", so both asks get as far as a count. Its 5 must
    // reach the folder removal unchanged.
    folders_ = {removalsFolder("/copies/Trip", 5)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported_.clear();
        auto removals = make();
        QSignalSpy told(removals.get(), &PendingRemovals::removalChanged);
        removals->askToRemove(QStringLiteral("v2"));
        // The first count is failed before the second ask, so the call at index 0 is the folder's
        // the next time. at() throws if no call is held, instead of reading past the end.
        harness_.fail(harness_.held(kCount).at(0), c.code, "no count");
        removals->askToRemoveFolder(folders_[0]);
        harness_.fail(harness_.held(kCount).at(0), c.code, "no count");
        const palomir::v1::CountVersionsRequest asked = counts().back();
        ASSERT_EQ(asked.query().any_of_size(), 1);
        EXPECT_EQ(asked.query().any_of(0).folder(), "/copies/Trip");
        // A folder is counted by its path in the query's any_of, while the photos of the scope or
        // a single version are named by a selector.
        EXPECT_FALSE(asked.has_selector());

        // Both kinds of removal share one signal, so a missing folder gives two tellings, one for
        // each ask, and any other failure gives none.
        EXPECT_EQ(told.count(), c.asks ? 2 : 0);
        EXPECT_EQ(removals->removal().has_value(), c.asks);
        EXPECT_EQ(removals->folderRemoval().has_value(), c.asks);
        if (c.asks) {
            // A single version counts as 1, not as the owner's 7 for the scope, and the missing
            // folder makes its copies 0.
            EXPECT_EQ(*removals->removal(), PendingRemovals::Removal(QStringLiteral("v2"), 1, 0));
            EXPECT_EQ(*removals->folderRemoval(),
                      PendingRemovals::FolderRemoval(QStringLiteral("/copies/Trip"), 5, 0));
            EXPECT_TRUE(reported_.empty());
        } else {
            // One report for each ask, with the code passed on as it came. The size is asserted
            // first because both entries are indexed.
            ASSERT_EQ(reported_.size(), 2U);
            EXPECT_EQ(reported_[0].code, c.code);
            EXPECT_EQ(reported_[1].code, c.code);
        }
    }
}

TEST_F(PendingRemovalsTest, TheOwnersScopeEndingEndsTheCountAndAsksNothing) {
    folders_ = {removalsFolder("/copies")};
    auto removals = make();
    removals->askToRemove(std::nullopt);
    ASSERT_EQ(harness_.held(kCount).size(), 1U);
    // From here the owner's start callback would go through a null pointer, so nothing more may be
    // asked in this test.
    scope_.reset();
    // The cancellation needs a turn of the loop to reach the fake before it can be counted.
    harness_.settle();
    EXPECT_EQ(harness_.fake().counts().cancels.size(), 1U) << "the count's call is cancelled";
    EXPECT_FALSE(removals->removal().has_value());
}

// Uses the setters directly, so no folder, count or host answer is involved. The running total of
// the signal goes 1, 2, 3, 4, and the repeated calls between add nothing.
TEST_F(PendingRemovalsTest, EachRemovalIsToldOnlyOnAChangeAndLeavesTheOtherAlone) {
    auto removals = make();
    QSignalSpy told(removals.get(), &PendingRemovals::removalChanged);
    const PendingRemovals::Removal photos(std::nullopt, 2, 1);
    const PendingRemovals::FolderRemoval folder(QStringLiteral("/a"), 4, 0);
    removals->setRemoval(photos);
    removals->setRemoval(photos);
    EXPECT_EQ(told.count(), 1);
    removals->setFolderRemoval(folder);
    removals->setFolderRemoval(folder);
    EXPECT_EQ(told.count(), 2);
    // Another count is another removal.
    removals->setRemoval(PendingRemovals::Removal(std::nullopt, 2, 2));
    EXPECT_EQ(told.count(), 3);
    // Clearing is a change once; clearing what is already empty is not.
    removals->setRemoval(std::nullopt);
    removals->setRemoval(std::nullopt);
    EXPECT_EQ(told.count(), 4);
    ASSERT_TRUE(removals->folderRemoval().has_value());
    EXPECT_EQ(*removals->folderRemoval(), folder);
}

}  // namespace
}  // namespace palomir::library
