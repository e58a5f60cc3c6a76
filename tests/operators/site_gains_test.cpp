/*
 * Checks how the baseline exposure and the gain maps of a raw image become one gain per photosite.
 * site_gains_of validates the image and computes the base gain and an upper bound for the combined
 * gain; gain_lookup then flattens the result into a header, one entry per map and a shared array
 * of gains, from which gain_at reads. Expected values are worked out by hand or recomputed in the
 * test. Grid positions are relative to the image, so lookups in these tests also need the image
 * size.
 */
#include "palomir/operators/site_gains.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "raw_mosaics.hpp"

namespace palomir::operators {
namespace {

using palomir::testing::gain_map;

io::RawImage raw_image(double baseline_exposure, std::vector<io::GainMap> maps = {}) {
    io::RawImage image;
    image.width = 40;
    image.height = 30;
    image.baseline_exposure = baseline_exposure;
    image.gain_maps = std::move(maps);
    return image;
}

// The message and the argument are the same for each refusal, so only the reason tells which rule
// was broken. The fatal assertion leaves this helper alone; the calling test goes on.
void expect_refused(const io::RawImage& image, const std::string& reason) {
    const Result<SiteGains> gains = site_gains_of(image);
    ASSERT_FALSE(gains.ok()) << reason;
    EXPECT_EQ(gains.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(gains.error().message(), "the gains of the raw data cannot be applied");
    EXPECT_EQ(gains.error().details().at("argument"), DetailValue(std::string("image")));
    EXPECT_EQ(gains.error().details().at("reason"), DetailValue(reason));
}

// Without maps the largest gain equals the base gain. An exposure of -1.5 gives 2^-1.5, about
// 0.354, so a base gain below 1 is accepted.
TEST(SiteGains, BaseGainIsTwoToTheBaselineExposure) {
    const SiteGains none = site_gains_of(raw_image(0.0)).value();
    EXPECT_EQ(none.base_gain, 1.0f);
    EXPECT_EQ(none.largest_gain, 1.0f);
    EXPECT_TRUE(none.maps.empty());
    EXPECT_TRUE(site_gains_valid(none));
    EXPECT_EQ(site_gains_of(raw_image(-1.5)).value().base_gain,
              static_cast<float>(std::exp2(-1.5)));

    // 2^200 is a normal double but lies beyond the float range, which ends just below 2^128.
    expect_refused(raw_image(200.0), "the baseline exposure 200 gives no normal gain");
    // 2^-130 is a subnormal float.
    expect_refused(raw_image(-130.0), "the baseline exposure -130 gives no normal gain");
    expect_refused(raw_image(std::numeric_limits<double>::quiet_NaN()),
                   "the baseline exposure nan gives no normal gain");
}

// A map is given as top, left, bottom, right, pitch, points down, points across and gains, with
// bottom and right exclusive. Each bad map breaks one rule, and all the rules share one reason
// text that differs only in the index.
TEST(SiteGains, RefusesInvalidMapsByTheirIndex) {
    const io::GainMap good = gain_map(0, 0, 30, 40, 1, 2, 2, {1.0f, 1.1f, 1.2f, 1.3f});
    const std::string reason_of_1 =
        "gain map 1 has an empty area, a pitch of 0, spacing that is not positive, not one gain "
        "per point, or gains that are not finite and positive";
    std::vector<io::GainMap> bad;
    bad.push_back(gain_map(0, 0, 30, 40, 1, 3, 3, std::vector<float>(8, 1.0f)));  // 8 gains for 9
    bad.push_back(gain_map(5, 0, 5, 40, 1, 1, 1, {1.0f}));                        // empty rows
    bad.push_back(gain_map(0, 0, 30, 40, 0, 1, 1, {1.0f}));                       // pitch 0
    bad.push_back(gain_map(0, 0, 30, 40, 1, 1, 2, {1.0f, 0.0f}));                 // a zero gain
    bad.push_back(gain_map(0, 0, 30, 40, 1, 1, 2, {1.0f, INFINITY}));
    io::GainMap flat_spacing = good;
    flat_spacing.spacing_h = 0.0;
    bad.push_back(flat_spacing);
    io::GainMap nan_origin = good;
    nan_origin.origin_v = std::numeric_limits<double>::quiet_NaN();
    bad.push_back(nan_origin);
    for (const io::GainMap& map : bad) {
        // The good map takes index 0, so the reason has to name 1: the index is the position in
        // the list, not a count of bad maps.
        expect_refused(raw_image(0.0, {good, map}), reason_of_1);
        EXPECT_FALSE(gain_map_valid(map));
    }
    expect_refused(raw_image(0.0, {bad[0]}),
                   "gain map 0 has an empty area, a pitch of 0, spacing that is not positive, not "
                   "one gain per point, or gains that are not finite and positive");

    // Along an axis with one point the spacing is not looked at.
    io::GainMap single = gain_map(0, 0, 30, 40, 1, 1, 1, {1.25f});
    single.spacing_v = -3.0;
    single.spacing_h = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(gain_map_valid(single));
}

// The bound multiplies the peaks of maps that share a photosite and takes the largest such product
// times the base gain. A peak below 1 counts as 1, so the first case keeps 2.0 although its map
// covers the whole image with gains of at most 0.9.
TEST(SiteGains, LargestGainBoundsOverlappingMaps) {
    struct Case {
        const char* name;
        double exposure;
        std::vector<io::GainMap> maps;
        float largest;
    };
    const auto phase = [](std::uint32_t row, std::uint32_t column, float peak) {
        return gain_map(row, column, 30, 40, 2, 1, 2, {0.9f, peak});
    };
    // The Bayer phases share no site, so only the peak 1.3 counts: 1.3 * 2 = 2.6. Pitch 2 from 0
    // gives even rows and pitch 4 from 1 gives 1, 5, 9, which never meet. Pitch 3 from 0 and pitch
    // 2 from 1 first meet at row 3, column 3, so there the peaks multiply to 1.8.
    const Case cases[] = {
        {"gains below 1 leave the base gain",
         1.0,
         {gain_map(0, 0, 30, 40, 1, 2, 2, {0.5f, 0.9f, 0.7f, 0.6f})},
         2.0f},
        {"the four Bayer phases do not overlap",
         1.0,
         {phase(0, 0, 1.1f), phase(0, 1, 1.3f), phase(1, 0, 1.2f), phase(1, 1, 1.05f)},
         2.6f},
        {"maps over one rectangle multiply",
         1.0,
         {gain_map(0, 0, 30, 40, 1, 1, 1, {1.2f}), gain_map(0, 0, 30, 40, 1, 1, 1, {1.5f})},
         static_cast<float>(1.2f * 1.5 * 2.0)},
        {"disjoint rectangles do not",
         0.0,
         {gain_map(0, 0, 10, 40, 1, 1, 1, {1.2f}), gain_map(10, 0, 30, 40, 1, 1, 1, {1.5f})},
         1.5f},
        {"pitch grids that never meet do not",
         0.0,
         {gain_map(0, 0, 30, 40, 2, 1, 1, {1.2f}), gain_map(1, 0, 30, 40, 4, 1, 1, {1.5f})},
         1.5f},
        {"pitch grids that meet late do",
         0.0,
         {gain_map(0, 0, 30, 40, 3, 1, 1, {1.2f}), gain_map(1, 1, 30, 40, 2, 1, 1, {1.5f})},
         static_cast<float>(1.2f * 1.5)},
    };
    for (const Case& c : cases) {
        const SiteGains gains = site_gains_of(raw_image(c.exposure, c.maps)).value();
        EXPECT_FLOAT_EQ(gains.largest_gain, c.largest) << c.name;
        EXPECT_TRUE(site_gains_valid(gains)) << c.name;
    }
}

TEST(SiteGains, ValidityRecomputesTheLargestGain) {
    SiteGains gains =
        site_gains_of(raw_image(0.5, {gain_map(0, 0, 30, 40, 1, 1, 1, {1.5f})})).value();
    EXPECT_TRUE(site_gains_valid(gains));
    SiteGains raised = gains;
    // One float step above the recomputed value is enough to fail, so code that changes the maps
    // or the base gain must also renew largest_gain.
    raised.largest_gain = std::nextafter(gains.largest_gain, 10.0f);
    EXPECT_FALSE(site_gains_valid(raised));
    SiteGains subnormal = gains;
    subnormal.base_gain = std::numeric_limits<float>::denorm_min();
    EXPECT_FALSE(site_gains_valid(subnormal));
    SiteGains broken = gains;
    broken.maps[0].gains.clear();
    EXPECT_FALSE(site_gains_valid(broken));
}

TEST(GainLookup, WithoutMapsHoldsOneZeroEntryAndTheGainOne) {
    const SiteGains gains = site_gains_of(raw_image(1.0)).value();
    const GainLookup lookup = gain_lookup(gains, {40, 30});
    EXPECT_EQ(lookup.header.width, 40u);
    EXPECT_EQ(lookup.header.height, 30u);
    EXPECT_EQ(lookup.header.map_count, 0u);
    EXPECT_EQ(lookup.header.base_gain, 2.0f);
    // The arrays are not empty even without maps. map_count is 0, so the placeholder entry has no
    // effect and gain_at returns the base gain.
    ASSERT_EQ(lookup.entries.size(), 1u);
    EXPECT_EQ(lookup.entries[0].points_v, 0u);
    EXPECT_EQ(lookup.entries[0].row_pitch, 0u);
    EXPECT_EQ(lookup.gains, std::vector<float>{1.0f});
    EXPECT_EQ(gain_at(lookup, 17, 3), 2.0f);
}

TEST(GainLookup, EntriesIndexTheGainsOfEveryMap) {
    const io::GainMap first = gain_map(0, 0, 30, 40, 1, 2, 2, {1.0f, 1.1f, 1.2f, 1.3f});
    const io::GainMap second = gain_map(2, 4, 10, 20, 2, 1, 3, {1.5f, 1.6f, 1.7f});
    const GainLookup lookup =
        gain_lookup(site_gains_of(raw_image(0.0, {first, second})).value(), {40, 30});
    EXPECT_EQ(lookup.header.map_count, 2u);
    ASSERT_EQ(lookup.entries.size(), 2u);
    EXPECT_EQ(lookup.entries[0].offset, 0u);
    // The offset counts gains, not bytes: the first map has 2 * 2 = 4 of them, and the three of
    // the second follow, 7 in all.
    EXPECT_EQ(lookup.entries[1].offset, 4u);
    EXPECT_EQ(lookup.entries[1].top, 2u);
    EXPECT_EQ(lookup.entries[1].right, 20u);
    EXPECT_EQ(lookup.entries[1].row_pitch, 2u);
    EXPECT_EQ(lookup.entries[1].spacing_h, 0.5f);
    EXPECT_EQ(lookup.gains.size(), 7u);
    // The last two arguments are the entries and gains at hand; one fewer of either no longer
    // fits.
    EXPECT_TRUE(kernels::gain_lookup_fits(lookup.view(), 2, 7));
    EXPECT_FALSE(kernels::gain_lookup_fits(lookup.view(), 2, 6));
    EXPECT_FALSE(kernels::gain_lookup_fits(lookup.view(), 1, 7));
}

TEST(GainLookup, GainAtInterpolatesWithinItsMapsGrid) {
    // Points at the image's four corners: 1 and 2 on the top row, 3 and 4 on
    // the bottom row; a 10 x 10 image.
    const io::GainMap map = gain_map(0, 0, 10, 10, 1, 2, 2, {1.0f, 2.0f, 3.0f, 4.0f});
    const GainLookup lookup = gain_lookup(site_gains_of(raw_image(1.0, {map})).value(), {10, 10});
    // Photosite (4, 2): u = 0.45, v = 0.25.
    const float u = (4.0f + 0.5f) / 10.0f;
    const float v = (2.0f + 0.5f) / 10.0f;
    const float top = 1.0f + u * (2.0f - 1.0f);
    const float bottom = 3.0f + u * (4.0f - 3.0f);
    // Exact equality holds only if gain_at rounds in the same order: across both rows first, then
    // down, then times the base gain. Here that is 1.45 and 3.45, then 1.95, then 3.9.
    EXPECT_EQ(gain_at(lookup, 4, 2), 2.0f * (top + v * (bottom - top)));
    EXPECT_FLOAT_EQ(gain_at(lookup, 4, 2), 2.0f * 1.95f);

    // Before the first point the coordinates clamp to it: a map whose first
    // point lies at the image's middle.
    io::GainMap shifted = map;
    shifted.origin_h = 0.5;
    shifted.origin_v = 0.5;
    const GainLookup clamped =
        gain_lookup(site_gains_of(raw_image(0.0, {shifted})).value(), {10, 10});
    EXPECT_EQ(gain_at(clamped, 0, 0), 1.0f);
    // (9, 9): u = v = 0.95 - 0.5 with points one unit apart.
    const float f = 9.5f / 10.0f - 0.5f;
    const float top_row = 1.0f + f * (2.0f - 1.0f);
    const float bottom_row = 3.0f + f * (4.0f - 3.0f);
    EXPECT_EQ(gain_at(clamped, 9, 9), top_row + f * (bottom_row - top_row));
}

// gain_at takes the column before the row. The map covers columns 3, 5, 7 and rows 2, 4, 6. Column
// 9, row 8 and column 1 would be on the pitch grid, so these checks fail if the rectangle itself
// is not tested.
TEST(GainLookup, OnlyPhotositesOnAMapsPitchGridAreCovered) {
    // One point: its gain everywhere the map covers.
    const io::GainMap map = gain_map(2, 3, 8, 9, 2, 1, 1, {1.5f});
    const GainLookup lookup = gain_lookup(site_gains_of(raw_image(0.0, {map})).value(), {12, 10});
    EXPECT_EQ(gain_at(lookup, 3, 2), 1.5f);
    EXPECT_EQ(gain_at(lookup, 7, 6), 1.5f);
    EXPECT_EQ(gain_at(lookup, 4, 2), 1.0f);  // a skipped column
    EXPECT_EQ(gain_at(lookup, 3, 3), 1.0f);  // a skipped row
    EXPECT_EQ(gain_at(lookup, 9, 2), 1.0f);  // right of the rectangle
    EXPECT_EQ(gain_at(lookup, 3, 8), 1.0f);  // below it
    EXPECT_EQ(gain_at(lookup, 1, 2), 1.0f);  // left of it
}

TEST(SiteGains, HashOmitsTheLargestGainAndFollowsEveryMapField) {
    const SiteGains gains =
        site_gains_of(raw_image(0.0, {gain_map(0, 0, 30, 40, 1, 1, 2, {1.1f, 1.2f})})).value();
    const auto hash_of = [](const SiteGains& g) {
        Hasher hasher;
        hash_site_gains(hasher, g);
        return hasher.finish();
    };
    // largest_gain follows from the hashed fields, so leaving it out loses no distinction between
    // valid gains.
    SiteGains other_largest = gains;
    other_largest.largest_gain = 7.0f;
    EXPECT_EQ(hash_of(gains), hash_of(other_largest));
    SiteGains other_origin = gains;
    other_origin.maps[0].origin_h = 0.25;
    EXPECT_NE(hash_of(gains), hash_of(other_origin));
    SiteGains other_gain = gains;
    other_gain.maps[0].gains[1] = 1.25f;
    EXPECT_NE(hash_of(gains), hash_of(other_gain));

    // The order is part of the hash: base gain, map count, then for each map its eight integers,
    // four doubles, gain count and gains. The single 1.0 among the doubles is the spacing of two
    // points across the full width.
    Hasher expected;
    expected.add_float(1.0f).add_uint64(1);
    for (const std::uint32_t field : {0u, 0u, 30u, 40u, 1u, 1u, 1u, 2u}) expected.add_uint32(field);
    expected.add_double(0.0).add_double(1.0).add_double(0.0).add_double(0.0).add_uint64(2);
    expected.add_float(1.1f).add_float(1.2f);
    EXPECT_EQ(hash_of(gains), expected.finish());
}

// Red is 0, green 1 and blue 2. A pattern with any other colour, such as the C here, gives an
// empty list, which callers must tell apart from a valid one.
TEST(SiteColors, ListsRedGreenAndBlueSitesRowByRow) {
    EXPECT_EQ(site_colors(palomir::testing::rggb()), (std::vector<std::uint32_t>{0, 1, 1, 2}));
    EXPECT_EQ(site_colors(palomir::testing::cfa_of(2, 2, "GBRG")),
              (std::vector<std::uint32_t>{1, 2, 0, 1}));
    EXPECT_EQ(site_colors(palomir::testing::xtrans()).size(), 36u);
    EXPECT_EQ(site_colors(palomir::testing::xtrans())[2], 0u);
    EXPECT_TRUE(site_colors(palomir::testing::cfa_of(2, 2, "RGCB")).empty());
}

}  // namespace
}  // namespace palomir::operators
