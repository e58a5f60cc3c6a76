// The live drafts: sets tell only of a real change, entries put in place say
// whether they changed and stay silent until told.

#include "palomir/develop/live_drafts.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace palomir::develop {
namespace {

palomir::v1::ParameterValue draftNumber(double value) {
    palomir::v1::ParameterValue out;
    out.set_number(value);
    return out;
}

// Each setter is called twice with equal content, and only the first call may emit the signal;
// otherwise listeners would redo their work for nothing.
TEST(LiveDrafts, SetsTellOnlyOfARealChange) {
    LiveDrafts drafts;
    QSignalSpy told(&drafts, &LiveDrafts::draftChanged);
    const Key exposure{"exposure", "amount"};

    drafts.setDraft({{exposure, draftNumber(0.5)}});
    drafts.setDraft({{exposure, draftNumber(0.5)}});
    drafts.setStrayed({exposure});
    drafts.setStrayed({exposure});
    // Unlike the other setters used here, this one's return value is checked too: it says whether
    // the film changed.
    EXPECT_TRUE(drafts.setPreviewedFilm("slide"));
    EXPECT_FALSE(drafts.setPreviewedFilm("slide"));
    palomir::v1::LocalAdjustment mask;
    mask.set_amount(40);
    drafts.setDraftMasks({{"m1", mask}});
    drafts.setDraftMasks({{"m1", mask}});
    palomir::v1::RetouchSpot spot;
    spot.set_feather(0.3);
    drafts.setDraftSpots({{"s1", spot}});
    drafts.setDraftSpots({{"s1", spot}});

    // One signal each for the values, the strayed keys, the film, the masks and the spots.
    EXPECT_EQ(told.count(), 5);
    EXPECT_DOUBLE_EQ(drafts.draft().at(exposure).number(), 0.5);
    EXPECT_EQ(drafts.previewedFilm(), "slide");
    EXPECT_DOUBLE_EQ(drafts.draftMasks().at("m1").amount(), 40);
    EXPECT_DOUBLE_EQ(drafts.draftSpots().at("s1").feather(), 0.3);
}

// Puts change one entry and leave the rest, so a caller can make several and then announce them
// together.
TEST(LiveDrafts, PutsSayWhetherTheEntryChangedAndWaitToBeTold) {
    LiveDrafts drafts;
    QSignalSpy told(&drafts, &LiveDrafts::draftChanged);
    const Key exposure{"exposure", "amount"};
    palomir::v1::LocalAdjustment mask;
    mask.set_amount(40);
    palomir::v1::RetouchSpot spot;
    spot.set_feather(0.3);

    EXPECT_TRUE(drafts.putValue(exposure, draftNumber(0.5)));
    EXPECT_FALSE(drafts.putValue(exposure, draftNumber(0.5)));
    EXPECT_TRUE(drafts.putValue(exposure, draftNumber(0.7)));
    EXPECT_TRUE(drafts.putMask("m1", mask));
    EXPECT_FALSE(drafts.putMask("m1", mask));
    EXPECT_TRUE(drafts.putSpot("s1", spot));
    // Changing the feather makes the same id hold different content, so the put counts as a
    // change.
    spot.set_feather(0.6);
    EXPECT_TRUE(drafts.putSpot("s1", spot));
    EXPECT_EQ(told.count(), 0);
    EXPECT_DOUBLE_EQ(drafts.draft().at(exposure).number(), 0.7);
    EXPECT_DOUBLE_EQ(drafts.draftSpots().at("s1").feather(), 0.6);

    // A single signal covers all the puts above; without this call listeners would not hear of
    // them.
    drafts.tell();
    EXPECT_EQ(told.count(), 1);
}

}  // namespace
}  // namespace palomir::develop
