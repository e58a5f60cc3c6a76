/*
 * Tests the arithmetic of a timeline camera, a value made of a unit, the bin coordinate at the
 * middle of the view and a scale. Positions follow x = width / 2 + (bin - center) * 74 * scale,
 * and the cases run that formula both ways: from bin to x, and from x back to a bin or a span of
 * seconds. Panning, zooming, unit changes, revealing and fitting each yield a camera, which is
 * checked by its fields or by where it places a bin. Death tests cover results that do not fit an
 * integer.
 */
#include "palomir/library/timeline_camera.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "camera_clock_texts.hpp"
#include "palomir/library/camera_clock.hpp"

namespace palomir::library {
namespace {

// Puts the middle of the view at x 200 in the tests that use it.
constexpr double width = 400;

using testing::clockOf;

TEST(TimelineCamera, PlacesBinsAndFindsTheNearest) {
    const TimelineCamera camera{TimeUnit::day, 100, 1};
    // The spacing is 74 per unit of scale; the half-scale hour case below relies on 37 per bin.
    EXPECT_EQ(camera.spacing(), 74);
    EXPECT_EQ(camera.x(100, width), 200);
    EXPECT_EQ(camera.x(101, width), 274);
    EXPECT_EQ(camera.x(98, width), 52);
    struct Case {
        TimelineCamera camera;
        double at;
        std::int64_t bin;
    };
    for (const Case& c :
         {Case{camera, 237, 101},  // 100.5: halves away from zero
          Case{camera, 163, 100},  // 99.5
          Case{camera, 236.9, 100}, Case{{TimeUnit::day, -100, 1}, 163, -101},  // -100.5
          Case{{TimeUnit::day, -100, 1}, 237, -100},                            // -99.5
          Case{{TimeUnit::hour, 0, 0.5}, 200 + 37 * 3, 3}}) {
        EXPECT_EQ(c.camera.index(c.at, width), c.bin) << c.at;
    }
}

struct Range {
    double minX;
    double maxX;
    double center;
    double scale;
    // Empty when no bin position lies in the band, and also when minX is greater than maxX.
    std::optional<BinRange> bins;
};

class TimelineBinRange : public ::testing::TestWithParam<Range> {};

// A bin counts by its position, the middle of its slot, and both edges are inclusive. With center
// -5, bin -7 sits at 200 - 2 * 74 = 52 and is inside 0...100, while bin -6 at 126 is not, though
// its slot reaches down to 89.
TEST_P(TimelineBinRange, HoldsTheBinsWhosePositionsLieInside) {
    const Range r = GetParam();
    EXPECT_EQ(TimelineCamera::binRange(r.minX, r.maxX, width, r.center, r.scale), r.bins);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, TimelineBinRange,
    ::testing::Values(Range{210, 260, 0, 1, std::nullopt},    // between bins 0 and 1
                      Range{200, 274, 0, 1, BinRange{0, 1}},  // exactly on both positions
                      Range{200, 273.9, 0, 1, BinRange{0, 0}}, Range{0, 400, 0, 1, BinRange{-2, 2}},
                      Range{0, 100, -5, 1, BinRange{-7, -7}},
                      Range{-74, 474, 23640.5, 2, BinRange{23639, 23642}},
                      Range{300, 100, 0, 1, std::nullopt}));

TEST(TimelineCamera, SpansTheSecondsOfTheBinsInsideTheBand) {
    const TimelineCamera months{TimeUnit::month, 23640, 1};
    EXPECT_EQ(months.span(200, 200, width), (ClockSpan{0, 2678399, TimeUnit::month}));
    // The band touches bins 23639 to 23641, so the span runs from the start of December 1969 to
    // the last second of February 1970.
    EXPECT_EQ(months.span(126, 274, width), (ClockSpan{-2678400, 5097599, TimeUnit::month}));
    EXPECT_EQ(months.span(210, 260, width), std::nullopt);
    const TimelineCamera days{TimeUnit::day, -1, 1};
    EXPECT_EQ(days.span(190, 210, width), (ClockSpan{-86400, -1, TimeUnit::day}));
}

TEST(TimelineCamera, PansAndZoomsAboutAPosition) {
    const TimelineCamera camera{TimeUnit::day, 10, 1};
    // A positive shift moves the content right, so the center falls: 74 is one bin at scale 1.
    EXPECT_EQ(camera.panned(74), (TimelineCamera{TimeUnit::day, 9, 1}));
    EXPECT_EQ(camera.panned(-37), (TimelineCamera{TimeUnit::day, 10.5, 1}));
    // Bin 12 sits at x 348 and stays there.
    const TimelineCamera zoomed = camera.zoomed(2, 348, width);
    // x 348 is 148 right of the middle. That is two bins at scale 1 but one at scale 2, hence
    // center 12 - 1 = 11.
    EXPECT_EQ(zoomed, (TimelineCamera{TimeUnit::day, 11, 2}));
    EXPECT_EQ(zoomed.x(12, width), 348);
    EXPECT_EQ(camera.zoomed(1, 123, width), camera);
}

struct Switch {
    TimelineCamera from;
    double at;
    bool finer;
    double scale;
    std::optional<TimelineCamera> to;
};

class TimelineUnitSwitch : public ::testing::TestWithParam<Switch> {};

// The bin nearest to the position is found first, so 24289.4 counts as 24289. Going finer, the
// middle of that bin's children lands under the position; going coarser, its parent bin does. Hour
// -1 with position 274 selects hour 0, whose parent is day 0.
TEST_P(TimelineUnitSwitch, KeepsTheBinUnderThePosition) {
    const Switch s = GetParam();
    const auto switched =
        s.finer ? s.from.finer(s.at, width, s.scale) : s.from.coarser(s.at, width, s.scale);
    // Stops before the dereference below if just one side is empty. Hour has nothing finer and
    // year nothing coarser.
    ASSERT_EQ(switched.has_value(), s.to.has_value());
    if (s.to) {
        EXPECT_EQ(switched->unit, s.to->unit);
        EXPECT_DOUBLE_EQ(switched->center, s.to->center);
        EXPECT_EQ(switched->scale, s.to->scale);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Units, TimelineUnitSwitch,
    ::testing::Values(
        // The twelve months of 2024 are 24288 to 24299; their middle lands under x.
        Switch{{TimeUnit::year, 2024, 1},
               200,
               true,
               0.75,
               TimelineCamera{TimeUnit::month, 24293.5, 0.75}},
        Switch{{TimeUnit::year, 2024, 1},
               274,
               true,
               0.75,
               TimelineCamera{TimeUnit::month, 24305.5 - 74 / (0.75 * 74), 0.75}},
        // February 2024 holds days 19754 to 19782.
        Switch{
            {TimeUnit::month, 24289.4, 1.9}, 200, true, 1, TimelineCamera{TimeUnit::day, 19768, 1}},
        Switch{
            {TimeUnit::day, 19782, 1}, 200, true, 1, TimelineCamera{TimeUnit::hour, 474779.5, 1}},
        Switch{{TimeUnit::day, -1, 1}, 200, true, 1, TimelineCamera{TimeUnit::hour, -12.5, 1}},
        Switch{{TimeUnit::hour, 474780, 1}, 200, true, 0.75, std::nullopt},
        Switch{{TimeUnit::hour, 474779, 0.6},
               200,
               false,
               1.6,
               TimelineCamera{TimeUnit::day, 19782, 1.6}},
        Switch{{TimeUnit::hour, -1, 1},
               200 + 74,
               false,
               1.6,
               TimelineCamera{TimeUnit::day, 0 - 74 / (1.6 * 74), 1.6}},
        Switch{{TimeUnit::day, 19782, 1},
               200,
               false,
               1.6,
               TimelineCamera{TimeUnit::month, 24289, 1.6}},
        Switch{{TimeUnit::month, 24289, 1},
               200,
               false,
               1.6,
               TimelineCamera{TimeUnit::year, 2024, 1.6}},
        Switch{{TimeUnit::month, -1, 1}, 200, false, 1.6, TimelineCamera{TimeUnit::year, -1, 1.6}},
        Switch{{TimeUnit::year, 2024, 0.6}, 200, false, 1.6, std::nullopt}));

TEST(TimelineCamera, MovesUnitByUnitToATarget) {
    const TimelineCamera year{TimeUnit::year, 2024, 1.3};
    const TimelineCamera hour = year.moved(TimeUnit::hour, 250, width);
    // Each step is taken at scale 1, so the year camera's 1.3 does not carry over.
    EXPECT_EQ(hour, *year.finer(250, width, 1)->finer(250, width, 1)->finer(250, width, 1));
    EXPECT_EQ(hour.unit, TimeUnit::hour);
    EXPECT_EQ(hour.scale, 1);
    EXPECT_EQ(hour.moved(TimeUnit::year, 250, width),
              *hour.coarser(250, width, 1)->coarser(250, width, 1)->coarser(250, width, 1));
    EXPECT_EQ(year.moved(TimeUnit::month, 250, width), *year.finer(250, width, 1));
    // Already at the target: the camera itself, its scale included.
    EXPECT_EQ(year.moved(TimeUnit::year, 250, width), year);
}

TEST(TimelineCamera, RevealsBinsByTheLeastShift) {
    const TimelineCamera camera{TimeUnit::day, 0, 1};
    // Bin 0 covers 163...237, already inside the band.
    EXPECT_EQ(camera.revealing(0, 0, 100, 300, width), camera);
    // Bin 3 covers 385...459: moved left until its right edge meets 400.
    const TimelineCamera shifted = camera.revealing(3, 3, 0, 400, width);
    // The right edge at 459 is 59 beyond the band, and shifting left by 59 raises the center by 59
    // / 74 of a bin.
    EXPECT_DOUBLE_EQ(shifted.center, 59.0 / 74);
    EXPECT_DOUBLE_EQ(shifted.x(3, width) + 37, 400);
    // Bin -5 covers -207...-133: moved right until its left edge meets 0.
    EXPECT_DOUBLE_EQ(camera.revealing(-5, -5, 0, 400, width).x(-5, width) - 37, 0);
    // Bins 0...20 are wider than the band: centred in it.
    EXPECT_EQ(camera.revealing(0, 20, 0, 400, width), (TimelineCamera{TimeUnit::day, 10, 1}));
    EXPECT_EQ(camera.revealing(0, 20, 0, 400, width).scale, camera.scale);
}

struct Fit {
    const char* first;
    const char* last;
    // The band the bins must fit. It can be narrower than the view, so the 800-wide case expects
    // its photo at 200, the middle of 0...400, and not at 400.
    double minX;
    double maxX;
    double width;
    TimeUnit unit;
    double scale;
    std::int64_t shownBin;  // the bin expected at shownAt
    double shownAt;
};

class TimelineFitting : public ::testing::TestWithParam<Fit> {};

// The scale leaves room for one slot more than the span has bins, and is held to 0.6...1.5. Five
// years give 400 / 6 / 74, about 0.9; in months the same span would need over 2000 points even at
// 0.6.
TEST_P(TimelineFitting, ChoosesUnitScaleAndPlace) {
    const Fit f = GetParam();
    const TimelineCamera camera =
        TimelineCamera::fitting(clockOf(f.first), clockOf(f.last), f.minX, f.maxX, f.width);
    EXPECT_EQ(camera.unit, f.unit);
    EXPECT_DOUBLE_EQ(camera.scale, f.scale);
    EXPECT_NEAR(camera.x(f.shownBin, f.width), f.shownAt, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, TimelineFitting,
    ::testing::Values(
        // One photo: day, scale held to 1.5 (400 / 2 / 74 is more), in the middle.
        Fit{"2024-02-29T09:00:00", "2024-02-29T09:00:00", 0, 400, 400, TimeUnit::day, 1.5, 19782,
            200},
        Fit{"1969-12-31T23:00:00", "1969-12-31T23:00:00", 0, 400, 800, TimeUnit::day, 1.5, -1, 200},
        // Three months in 2000 points: 92 days do not fit at 0.6, 3 months do.
        Fit{"2024-01-05T00:00:00", "2024-03-20T00:00:00", 0, 2000, 2000, TimeUnit::month, 1.5,
            24289, 1000},
        // Five years: 6 x 74 x 0.6 fits in 400, centred on the middle year.
        Fit{"2020-06-01T00:00:00", "2024-06-01T00:00:00", 0, 400, 400, TimeUnit::year,
            400.0 / 6 / 74, 2022, 200},
        // A millennium: year at scale 0.6, the latest year one spacing left of maxX.
        Fit{"1000-01-01T00:00:00", "2024-06-01T00:00:00", 50, 400, 450, TimeUnit::year, 0.6, 2024,
            400 - 0.6 * 74}));

TEST(TimelineCamera, ComparesAndHashesExactly) {
    const TimelineCamera camera{TimeUnit::day, 0.0, 1};
    const TimelineCamera negativeZero{TimeUnit::day, -0.0, 1};
    EXPECT_EQ(camera, negativeZero);
    // Values that compare equal must hash equal, but 0.0 and -0.0 differ in their bits, so hashing
    // the raw bits would break this.
    EXPECT_EQ(qHash(camera), qHash(negativeZero));
    EXPECT_EQ(qHash(camera, 7), qHash(negativeZero, 7));
    EXPECT_NE(camera, (TimelineCamera{TimeUnit::day, 1e-12, 1}));
    EXPECT_NE(camera, (TimelineCamera{TimeUnit::hour, 0.0, 1}));
    EXPECT_TRUE((ClockSpan{0, 10, TimeUnit::day}).contains(10));
    EXPECT_FALSE((ClockSpan{0, 10, TimeUnit::day}).contains(11));
    EXPECT_NE((ClockSpan{0, 10, TimeUnit::day}), (ClockSpan{0, 10, TimeUnit::hour}));
}

TEST(TimelineCameraDeathTest, AnIndexThatIsNotFiniteIsAContractViolation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TimelineCamera camera{TimeUnit::day, 0, 0};
    // With scale 0 the spacing is 0, and (300 - 200) / 0 is infinite. The next call stays finite
    // at 1e300 but is far too large for 64 bits.
    EXPECT_DEATH(camera.index(300, width), "finite and fits in 64 bits");
    EXPECT_DEATH(TimelineCamera::binRange(0, 1, width, 1e300, 1), "finite and fits in 64 bits");
}

}  // namespace
}  // namespace palomir::library
