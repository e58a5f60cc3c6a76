/*
 * Checks the two-way mapping between clock seconds and numbered bins of a year, month, day or
 * hour. index goes from a second to its bin, while start and end go back from a bin to its first
 * and last second. Fixed tables pin known values, many of them before 1970, and a sweep then
 * checks that the three functions agree with each other. The remaining tests cover the order of
 * the units and the abort on a bin whose seconds overflow.
 */
#include "palomir/library/time_unit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "palomir/library/camera_clock.hpp"

namespace palomir::library {
namespace {

struct BinOf {
    std::int64_t clock;
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
    std::int64_t hour;
};

class TimeUnitIndex : public ::testing::TestWithParam<BinOf> {};

// Division must round down, not toward zero: clock -1 is in hour -1, and -3601 is in hour -2 where
// truncation would give -1. Months count from year 0, so January 1970 is 1970 * 12 = 23640.
TEST_P(TimeUnitIndex, FloorsIntoEachUnit) {
    const BinOf bin = GetParam();
    EXPECT_EQ(index(TimeUnit::year, bin.clock), bin.year);
    EXPECT_EQ(index(TimeUnit::month, bin.clock), bin.month);
    EXPECT_EQ(index(TimeUnit::day, bin.clock), bin.day);
    EXPECT_EQ(index(TimeUnit::hour, bin.clock), bin.hour);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, TimeUnitIndex,
    ::testing::Values(BinOf{0, 1970, 23640, 0, 0},
                      BinOf{14 * 86400, 1970, 23640, 14, 336},  // 1970-01-15
                      BinOf{-1, 1969, 23639, -1, -1}, BinOf{-3600, 1969, 23639, -1, -1},
                      BinOf{-3601, 1969, 23639, -1, -2}, BinOf{-86401, 1969, 23639, -2, -25},
                      BinOf{1709251199, 2024, 24289, 19782, 474791},
                      BinOf{-62167219200, 0, 0, -719528, -17268672},      // 0000-01-01
                      BinOf{-62167219201, -1, -1, -719529, -17268673}));  // one second before

struct Bin {
    TimeUnit unit;
    std::int64_t index;
    std::int64_t start;
    // The last second inside the bin, not the first one after it: day 0 ends at 86399.
    std::int64_t end;
};

class TimeUnitBins : public ::testing::TestWithParam<Bin> {};

TEST_P(TimeUnitBins, StartAndEndBoundTheBin) {
    const Bin bin = GetParam();
    EXPECT_EQ(start(bin.unit, bin.index), bin.start);
    EXPECT_EQ(end(bin.unit, bin.index), bin.end);
}

INSTANTIATE_TEST_SUITE_P(
    Bins, TimeUnitBins,
    ::testing::Values(Bin{TimeUnit::month, 23640, 0, 2678399},
                      Bin{TimeUnit::month, 24289, 1706745600, 1709251199},  // February 2024
                      Bin{TimeUnit::month, 0, -62167219200, -62164540801},
                      Bin{TimeUnit::month, -1, -62169897600, -62167219201},  // December of -1
                      Bin{TimeUnit::year, 2024, 1704067200, 1735689599},
                      Bin{TimeUnit::year, 1969, -31536000, -1},
                      Bin{TimeUnit::year, 0, -62167219200, -62135596801},
                      Bin{TimeUnit::day, -1, -86400, -1}, Bin{TimeUnit::day, 0, 0, 86399},
                      Bin{TimeUnit::hour, -1, -3600, -1}, Bin{TimeUnit::hour, 2, 7200, 10799}));

TEST(TimeUnit, EveryBinHoldsItsOwnStartAndEnd) {
    for (const TimeUnit unit : kAllTimeUnits) {
        // Seven shares no factor with 12 or 24, so the sweep meets each month of the year and each
        // hour of the day.
        for (std::int64_t bin = -30000; bin <= 30000; bin += 7) {
            ASSERT_EQ(index(unit, start(unit, bin)), bin);
            ASSERT_EQ(index(unit, end(unit, bin)), bin);
            // Neighbouring bins touch, with neither gap nor overlap.
            ASSERT_EQ(end(unit, bin) + 1, start(unit, bin + 1));
        }
    }
}

TEST(TimeUnit, StepsBetweenUnitsInOrder) {
    EXPECT_EQ(finer(TimeUnit::year), TimeUnit::month);
    EXPECT_EQ(finer(TimeUnit::month), TimeUnit::day);
    EXPECT_EQ(finer(TimeUnit::day), TimeUnit::hour);
    EXPECT_EQ(finer(TimeUnit::hour), std::nullopt);
    EXPECT_EQ(coarser(TimeUnit::hour), TimeUnit::day);
    EXPECT_EQ(coarser(TimeUnit::day), TimeUnit::month);
    EXPECT_EQ(coarser(TimeUnit::month), TimeUnit::year);
    EXPECT_EQ(coarser(TimeUnit::year), std::nullopt);
    EXPECT_LT(TimeUnit::year, TimeUnit::month);
    EXPECT_LT(TimeUnit::day, TimeUnit::hour);
    EXPECT_EQ(static_cast<int>(TimeUnit::year), 0);
    EXPECT_EQ(static_cast<int>(TimeUnit::hour), 3);
}

TEST(TimeUnitDeathTest, ABinBeyondSixtyFourBitsIsAContractViolation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_DEATH(start(TimeUnit::hour, largest), "fits in 64 bits");
    // Half the largest index is enough here, because a year multiplies it by more than 31 million
    // seconds.
    EXPECT_DEATH(start(TimeUnit::year, largest / 2), "fits in 64 bits");
    EXPECT_DEATH(end(TimeUnit::day, largest), "fits in 64 bits");
}

}  // namespace
}  // namespace palomir::library
