/*
 * Checks how a list of shots is sorted into groups that may be merged, and how those groups are
 * refined by looking at the pictures. find_groups works from capture facts alone: it cuts the
 * shots into runs of one set-up, then names each run a bracket, repeats or long exposures.
 * group_turns measures from small sRGB pictures how far the view moved between neighbours, with no
 * value for unrelated ones. by_scene takes such turns, splits a group at the missing values and
 * may make a part a panorama. Groups hold indexes into the original list of photos, not copies of
 * the facts.
 */
#include "palomir/merge/grouping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "test_pictures.hpp"

namespace palomir::merge {
namespace {

// A shot of one camera set-up: 1/100 s at f/4 and ISO 100 unless changed.
CaptureFacts shot(double time, double exposure_time = 0.01, double iso = 100.0) {
    // The name comes from the time in tenths of a second, so shot(5.0) is "IMG_50". Two shots at
    // the same time share a name, and a test that needs an order between them has to rename one.
    return CaptureFacts{.capture_time = time,
                        .name = "IMG_" + std::to_string(static_cast<int>(time * 10)),
                        .camera = "Camera",
                        .lens = "Lens 24-70",
                        .focal_length = 50.0,
                        .exposure_time = exposure_time,
                        .aperture = 4.0,
                        .iso = iso,
                        .width = 6000,
                        .height = 4000};
}

// Keeps just the photo indexes, for tests that are about where groups are cut and not about their
// kind or reason.
std::vector<std::vector<std::size_t>> photos_of(const std::vector<FoundGroup>& groups) {
    std::vector<std::vector<std::size_t>> photos;
    for (const FoundGroup& group : groups) {
        photos.push_back(group.photos);
    }
    return photos;
}

TEST(Grouping, ReasonNames) {
    EXPECT_EQ(group_reason_name(GroupReason::brackets), "brackets");
    EXPECT_EQ(group_reason_name(GroupReason::repeats), "repeats");
    EXPECT_EQ(group_reason_name(GroupReason::long_exposures), "long_exposures");
}

// Photos and the groups expected from them, as indexes into `photos`. The name becomes part of the
// test's name, so it must be unique and made of letters, digits and underscores.
struct RunCase {
    const char* name;
    std::vector<CaptureFacts> photos;
    std::vector<std::vector<std::size_t>> groups;
};

class Runs : public ::testing::TestWithParam<RunCase> {};

TEST_P(Runs, AreCutWhereTheSetUpChanges) {
    EXPECT_EQ(photos_of(find_groups(GetParam().photos)), GetParam().groups);
}

// Works on its own copy and returns it, so calls can be nested to change several shots. The change
// is a plain function pointer, which rules out lambdas that capture.
std::vector<CaptureFacts> with(std::vector<CaptureFacts> photos, std::size_t index,
                               void (*change)(CaptureFacts&)) {
    change(photos[index]);
    return photos;
}

INSTANTIATE_TEST_SUITE_P(
    Grouping, Runs,
    ::testing::Values(
        RunCase{
            "pause_of_30_seconds_after_the_exposure", {shot(0.0, 0.5), shot(30.5, 0.5)}, {{0, 1}}},
        RunCase{"pause_of_more_than_30_seconds", {shot(0.0, 0.5), shot(31.0, 0.5)}, {}},
        RunCase{"focal_length_within_2_percent",
                with({shot(0.0), shot(1.0)}, 1, [](CaptureFacts& f) { f.focal_length = 51.0; }),
                {{0, 1}}},
        RunCase{"focal_length_beyond_2_percent",
                with({shot(0.0), shot(1.0)}, 1, [](CaptureFacts& f) { f.focal_length = 51.5; }),
                {}},
        RunCase{"focal_length_known_for_one_only",
                with({shot(0.0), shot(1.0)}, 1, [](CaptureFacts& f) { f.focal_length.reset(); }),
                {}},
        RunCase{"another_lens",
                with({shot(0.0), shot(1.0)}, 1, [](CaptureFacts& f) { f.lens = "Lens 70-200"; }),
                {}},
        RunCase{"another_size",
                with({shot(0.0), shot(1.0)}, 1, [](CaptureFacts& f) { f.width = 4000; }),
                {}},
        RunCase{"no_capture_time_never_joins",
                with({shot(0.0), shot(1.0), shot(2.0)}, 1,
                     [](CaptureFacts& f) { f.capture_time.reset(); }),
                {{0, 2}}},
        RunCase{
            "two_without_capture_times",
            with(with({shot(0.0), shot(1.0)}, 0, [](CaptureFacts& f) { f.capture_time.reset(); }),
                 1, [](CaptureFacts& f) { f.capture_time.reset(); }),
            {}},
        RunCase{"ordered_by_capture_time_then_name",
                with({shot(5.0), shot(0.0), shot(5.0)}, 0, [](CaptureFacts& f) { f.name = "Z"; }),
                {{1, 2, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Nine shots stepping -1, 0, +1 stops, brackets a second apart, two seconds
// between brackets, optionally with a pause inside the second bracket.
std::vector<CaptureFacts> brackets_of_three(double pause_inside) {
    std::vector<CaptureFacts> photos;
    double time = 0.0;
    for (int i = 0; i < 9; ++i) {
        // The remainder 0, 1, 2 becomes -1, 0, +1 stops: 0.005, 0.01 and 0.02 s, three times over.
        const double exposure_time = 0.01 * std::exp2(i % 3 - 1);
        photos.push_back(shot(time, exposure_time));
        // Without a pause the shots start at 0, 1, 2, 4, 5, 6, 8, 9 and 10 s. The extra pause
        // falls after shot 3, the first of the second bracket, and moves the later shots back with
        // it.
        time += (i % 3 == 2 ? 2.0 : 1.0) + (i == 3 ? pause_inside : 0.0);
    }
    return photos;
}

TEST(Grouping, BracketsRepeatingEveryThreeShotsGiveThreeGroups) {
    const auto groups = find_groups(brackets_of_three(0.0));
    ASSERT_EQ(groups.size(), 3u);
    for (std::size_t g = 0; g < 3; ++g) {
        // The whole group is compared: a bracket is offered as an exposure merge with no
        // alternatives, and the groups come in shooting order.
        EXPECT_EQ(groups[g], (FoundGroup{.photos = {3 * g, 3 * g + 1, 3 * g + 2},
                                         .kind = MergeKind::exposure,
                                         .alternatives = {},
                                         .tripod = false,
                                         .reason = GroupReason::brackets}));
    }
}

TEST(Grouping, APauseInsideABracketMakesOneGroupOfAllShots) {
    // The gap between shots 3 and 4 grows to 4 s, longer than the 2 s between brackets, so the
    // pauses no longer mark out threes. It is far below 30 s, so the run stays whole, and its nine
    // shots count as repeats although their exposures differ.
    const auto groups = find_groups(brackets_of_three(3.0));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].photos.size(), 9u);
    EXPECT_EQ(groups[0].reason, GroupReason::repeats);
}

TEST(Grouping, FiveExposuresAreOneBracketAndNarrowSpansNone) {
    std::vector<CaptureFacts> five;
    for (int i = 0; i < 5; ++i) {
        // From -2 to +2 stops, 0.0025 to 0.04 s, with no exposure used twice: one bracket of five.
        five.push_back(shot(i, 0.01 * std::exp2(i - 2)));
    }
    const auto groups = find_groups(five);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].photos.size(), 5u);
    EXPECT_EQ(groups[0].reason, GroupReason::brackets);

    // Exposures spanning 0.8 stops are repeats.
    std::vector<CaptureFacts> narrow;
    for (int i = 0; i < 4; ++i) {
        // Alternates between 0 and 0.8 stops. The pattern does repeat, every two shots, but the
        // span is too narrow for a bracket.
        narrow.push_back(shot(i, 0.01 * std::exp2(0.8 * (i % 2))));
    }
    const auto repeats = find_groups(narrow);
    ASSERT_EQ(repeats.size(), 1u);
    EXPECT_EQ(repeats[0].reason, GroupReason::repeats);
}

// One exposure setting and the complete group expected from ten identical shots taken with it.
struct ClassCase {
    const char* name;
    double exposure_time;
    double iso;
    FoundGroup group;
};

class Classes : public ::testing::TestWithParam<ClassCase> {};

TEST_P(Classes, FollowTheExposures) {
    std::vector<CaptureFacts> photos;
    for (int i = 0; i < 10; ++i) {
        // Stepping by the exposure time plus one second leaves a pause of 1 s whatever the
        // exposure: 20 s shots start 21 s apart. The run is therefore never cut, and the setting
        // alone decides the class.
        photos.push_back(
            shot(i * (GetParam().exposure_time + 1.0), GetParam().exposure_time, GetParam().iso));
    }
    const auto groups = find_groups(photos);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], GetParam().group);
}

const std::vector<std::size_t> kTen{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// The short exposure is taken as handheld repeats, with noise first and focus or panorama as
// alternatives. Both long ones count as shot on a tripod, but they rank the kinds differently: 20
// s at ISO 1600 puts night_sky first, while 2 s at ISO 100 puts noise first and night_sky last.
INSTANTIATE_TEST_SUITE_P(
    Grouping, Classes,
    ::testing::Values(ClassCase{"handheld",
                                0.01,
                                100,
                                {.photos = kTen,
                                 .kind = MergeKind::noise,
                                 .alternatives = {MergeKind::focus, MergeKind::panorama},
                                 .tripod = false,
                                 .reason = GroupReason::repeats}},
                      ClassCase{"night_sky",
                                20.0,
                                1600,
                                {.photos = kTen,
                                 .kind = MergeKind::night_sky,
                                 .alternatives = {MergeKind::noise, MergeKind::light_trails},
                                 .tripod = true,
                                 .reason = GroupReason::long_exposures}},
                      ClassCase{"long_at_low_iso",
                                2.0,
                                100,
                                {.photos = kTen,
                                 .kind = MergeKind::noise,
                                 .alternatives = {MergeKind::light_trails, MergeKind::night_sky},
                                 .tripod = true,
                                 .reason = GroupReason::long_exposures}}),
    [](const auto& info) { return std::string(info.param.name); });

FoundGroup repeats_group(std::size_t count) {
    FoundGroup group{.photos = {},
                     .kind = MergeKind::noise,
                     .alternatives = {MergeKind::focus, MergeKind::panorama},
                     .tripod = false,
                     .reason = GroupReason::repeats};
    for (std::size_t i = 0; i < count; ++i) {
        // Numbering starts at 10 so that a photo's index differs from its place in the group. Code
        // that returned places instead of the indexes it was given would fail.
        group.photos.push_back(10 + i);
    }
    return group;
}

TEST(Grouping, BySceneSplitsWhereFramesAreUnrelatedAndFindsPanoramas) {
    // One turn for each pair of neighbours, so four for five photos. The second is missing, which
    // cuts the group between photos 11 and 12.
    const std::vector<std::optional<double>> turns{0.05, std::nullopt, 0.3, 0.2};
    const auto parts = by_scene(repeats_group(5), turns);
    ASSERT_EQ(parts.size(), 2u);
    // A turn of 0.05 is too small for a panorama, so the first part keeps the kind and
    // alternatives of the whole group.
    EXPECT_EQ(parts[0], (FoundGroup{.photos = {10, 11},
                                    .kind = MergeKind::noise,
                                    .alternatives = {MergeKind::focus, MergeKind::panorama},
                                    .tripod = false,
                                    .reason = GroupReason::repeats}));
    // Turns of 0.3 and 0.2 make the second part a panorama. The former first choice, noise, moves
    // to the head of the alternatives, so no kind is lost.
    EXPECT_EQ(parts[1], (FoundGroup{.photos = {12, 13, 14},
                                    .kind = MergeKind::panorama,
                                    .alternatives = {MergeKind::noise, MergeKind::focus},
                                    .tripod = false,
                                    .reason = GroupReason::repeats}));
}

TEST(Grouping, BySceneDropsPartsOfOneFrame) {
    // Photo 12 has no related neighbour on either side and is left alone in its part, so it
    // disappears from the result.
    const std::vector<std::optional<double>> turns{0.0, std::nullopt, std::nullopt, 0.0};
    EXPECT_EQ(photos_of(by_scene(repeats_group(5), turns)),
              (std::vector<std::vector<std::size_t>>{{10, 11}, {13, 14}}));
    // Long exposures are never turned into panoramas.
    FoundGroup long_exposures = repeats_group(3);
    long_exposures.reason = GroupReason::long_exposures;
    // Larger than the turns that made a panorama of repeats, yet the group has to come back
    // unchanged.
    const std::vector<std::optional<double>> moving{0.5, 0.5};
    EXPECT_EQ(by_scene(long_exposures, moving), std::vector<FoundGroup>{long_exposures});
}

// sRGB bytes of a crop of a linear picture.
std::vector<std::uint8_t> srgb_crop(const detail::Luminance& picture, std::uint32_t left,
                                    std::uint32_t top, std::uint32_t width, std::uint32_t height) {
    // There is no bounds check, so the crop has to lie inside the picture. The result has four
    // bytes per pixel, the grey value three times and an opaque 255.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t{4} * width * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Clamped first, because a value above 1 would encode beyond 255 and wrap around in
            // the cast to a byte.
            const double c = std::clamp<double>(
                picture.values[std::size_t{top + y} * picture.width + left + x], 0.0, 1.0);
            // The sRGB curve: a straight line near black, a power above it. Linear 0.5 encodes to
            // about 0.735, which is byte 188.
            const double encoded =
                c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
            const auto byte = static_cast<std::uint8_t>(std::lround(encoded * 255.0));
            bytes.insert(bytes.end(), {byte, byte, byte, 255});
        }
    }
    return bytes;
}

TEST(Grouping, TurnsMeasureHowFarTheCentreMoved) {
    const detail::Luminance scene = testing::textured_picture(800, 500, 31);
    const detail::Luminance other = testing::textured_picture(800, 500, 77, 5000.0, 5000.0);
    constexpr std::uint32_t w = 512;
    constexpr std::uint32_t h = 340;
    // Windows onto one scene, each 512 x 340 and inside its 800 x 500 pixels: the second is moved
    // by (30, 20), the third by a further (200, 80). The fourth shows another scene.
    const std::vector<std::vector<std::uint8_t>> crops{
        srgb_crop(scene, 0, 0, w, h), srgb_crop(scene, 30, 20, w, h),
        srgb_crop(scene, 230, 100, w, h), srgb_crop(other, 0, 0, w, h)};
    std::vector<GroupPicture> pictures;
    for (const auto& crop : crops) {
        pictures.push_back(GroupPicture{.width = w, .height = h, .pixels = crop});
    }
    // A single picture has no neighbour to compare with, so there are no turns.
    EXPECT_TRUE(group_turns(std::span(pictures).first(1)).empty());
    const auto turns = group_turns(pictures);
    ASSERT_EQ(turns.size(), 3u);
    // Turns are fractions of the frame's diagonal, about 614.6 pixels here: 36.1 pixels give 0.059
    // and 215.4 give 0.350. The tolerance of 0.005 allows about 3 pixels.
    const double diagonal = std::hypot(w, h);
    ASSERT_TRUE(turns[0].has_value());
    ASSERT_TRUE(turns[1].has_value());
    // The scene moves against the frame: the centre of the earlier frame lies
    // up and left in the later one.
    EXPECT_NEAR(*turns[0], std::hypot(30, 20) / diagonal, 0.005);
    EXPECT_NEAR(*turns[1], std::hypot(200, 80) / diagonal, 0.005);
    // Nothing in the last crop matches the scene, so the turn has no value, which is what makes
    // by_scene cut there.
    EXPECT_FALSE(turns[2].has_value());
}

}  // namespace
}  // namespace palomir::merge
