// The open-state pairs of the arrangement: open groups of the inspector and
// of the mask inspector, and unfolded adjustment blocks, each read from its
// set and written through it, stored at once.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "palomir/client/memory_preference_store.hpp"
#include "palomir/develop/develop_arrangement.hpp"

namespace palomir::develop {
namespace {

TEST(ArrangementOpenState, GroupsOpenAndCloseThroughTheirSetsAndAreStoredAtOnce) {
    client::MemoryPreferenceStore store;
    DevelopArrangement arrangement(store);
    QSignalSpy open(&arrangement, &DevelopArrangement::openGroupsChanged);
    ASSERT_TRUE(arrangement.groupOpen(1));
    ASSERT_FALSE(arrangement.groupOpen(3));
    ASSERT_TRUE(arrangement.maskGroupOpen(3));

    arrangement.setGroupOpen(3, true);
    arrangement.setGroupOpen(1, false);
    arrangement.setMaskGroupOpen(3, false);
    arrangement.setMaskGroupOpen(7, true);
    EXPECT_EQ(open.count(), 4);
    EXPECT_EQ(arrangement.openGroups(), (std::set<int>{2, 3}));
    EXPECT_EQ(arrangement.openMaskGroups(), (std::set<int>{1, 2, 7}));

    // Writing the value it has keeps the set as it is.
    arrangement.setGroupOpen(3, true);
    EXPECT_EQ(arrangement.openGroups(), (std::set<int>{2, 3}));

    const DevelopArrangement next(store);
    EXPECT_TRUE(next.groupOpen(3));
    EXPECT_FALSE(next.groupOpen(1));
    EXPECT_FALSE(next.maskGroupOpen(3));
    EXPECT_TRUE(next.maskGroupOpen(7));
}

TEST(ArrangementOpenState, UnfoldingReadsTheFoldedSetTheOtherWayRound) {
    client::MemoryPreferenceStore store;
    DevelopArrangement arrangement(store);
    QSignalSpy folds(&arrangement, &DevelopArrangement::foldsChanged);
    EXPECT_FALSE(arrangement.adjustmentUnfolded("hot_pixels"));
    EXPECT_TRUE(arrangement.adjustmentUnfolded("exposure"));

    arrangement.setAdjustmentUnfolded("exposure", false);
    arrangement.setAdjustmentUnfolded("hot_pixels", true);
    EXPECT_EQ(folds.count(), 2);
    EXPECT_EQ(arrangement.foldedAdjustments(), (std::set<QString>{"exposure"}));
    EXPECT_EQ(store.stringList(DevelopArrangement::foldedAdjustmentsKey, {}),
              QStringList{"exposure"});
    EXPECT_FALSE(DevelopArrangement(store).adjustmentUnfolded("exposure"));
}

}  // namespace
}  // namespace palomir::develop
