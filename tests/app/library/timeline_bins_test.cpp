/*
 * Tests how TimelineBins groups moments by time unit and records the size of its fullest bin. A
 * small hand-written set fixes the expected lists for each unit, including ties and clocks before
 * 1970. Larger pseudo-random sets are grouped twice, by TimelineBins and by the simple plainBins,
 * and the results must match. Both get the same vector in the same order, because that order
 * decides how equal clocks are listed.
 */
#include "palomir/library/timeline_bins.hpp"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <limits>
#include <random>
#include <unordered_map>
#include <vector>

namespace palomir::library {
namespace {

using Ids = QStringList;

TEST(TimelineBins, EmptyMomentsGiveNoBins) {
    const TimelineBins bins({}, TimeUnit::day);
    EXPECT_TRUE(bins.versions.empty());
    EXPECT_EQ(bins.largest, 0u);
}

TEST(TimelineBins, GroupsInClockOrderKeepingTiesInTheirOrder) {
    const std::vector<Moment> moments{
        {"c", 90000}, {"a", 5},          {"tie1", -1}, {"b", 0},
        {"tie2", -1}, {"early", -86401}, {"d", 3600},
    };
    struct Case {
        TimeUnit unit;
        // Keyed by bin index: clock 90000 falls in hour 25 and day 1, and -86401 in hour -25 and
        // day -2.
        std::unordered_map<std::int64_t, Ids> versions;
        std::size_t largest;
    };
    for (const Case& c : {
             Case{TimeUnit::hour,
                  {{-25, {"early"}},
                   {-1, {"tie1", "tie2"}},
                   {0, {"b", "a"}},
                   {1, {"d"}},
                   {25, {"c"}}},
                  2},
             Case{TimeUnit::day,
                  {{-2, {"early"}}, {-1, {"tie1", "tie2"}}, {0, {"b", "a", "d"}}, {1, {"c"}}},
                  3},
             Case{TimeUnit::month,
                  {{23639, {"early", "tie1", "tie2"}}, {23640, {"b", "a", "d", "c"}}},
                  4},
             Case{TimeUnit::year,
                  {{1969, {"early", "tie1", "tie2"}}, {1970, {"b", "a", "d", "c"}}},
                  4},
         }) {
        const TimelineBins bins(moments, c.unit);
        EXPECT_EQ(bins.versions, c.versions) << static_cast<int>(c.unit);
        EXPECT_EQ(bins.largest, c.largest);
    }
    // The ids are the moments' own, shared rather than copied.
    const TimelineBins hours(moments, TimeUnit::hour);
    // Hour 1 holds just "d", which is moments[6]. Equal data pointers show that both strings use
    // one buffer; comparing the text would also pass for a deep copy.
    EXPECT_EQ(hours.versions.at(1).front().constData(), moments[6].versionID.constData());
}

// The bins as the rule states them: a stable sort by clock, then each id appended
// to the list of its bin.
TimelineBins plainBins(std::vector<Moment> moments, TimeUnit unit) {
    // The sort works on this function's own copy, so the caller's vector keeps its order. It has
    // to be stable, or equal clocks could swap.
    std::stable_sort(moments.begin(), moments.end(),
                     [](const Moment& a, const Moment& b) { return a.clock < b.clock; });
    TimelineBins bins;
    for (const Moment& moment : moments) {
        QStringList& bin = bins.versions[index(unit, moment.clock)];
        bin.push_back(moment.versionID);
        bins.largest = std::max(bins.largest, static_cast<std::size_t>(bin.size()));
    }
    return bins;
}

TEST(TimelineBins, ManyMomentsInAnyOrderAndRangeFollowTheRule) {
    struct Case {
        const char* name;
        std::int64_t from;
        std::int64_t until;
        int count;
    };
    // From -2^62 to 2^62 is a distance of 2^63, one more than a signed 64-bit integer can hold, so
    // latest minus earliest would overflow.
    constexpr std::int64_t huge = std::int64_t{1} << 62;
    for (const Case& c : {
             Case{"twenty years", 1104537600, 1735689599, 5000},
             Case{"a few seconds, many ties", -3, 3, 2000},
             Case{"one moment", 7, 7, 1},
             Case{"before year 0", -62167219200 - 400 * 86400, -62167219200 + 400 * 86400, 3000},
             Case{"wider than half the clock's range", -huge, huge, 3000},
             Case{"near the clock's end", huge, huge + 90 * 86400, 3000},
         }) {
        // Seeding inside the loop with a fixed number makes each case's data independent of the
        // cases before it.
        std::mt19937_64 random(113);
        std::uniform_int_distribution<std::int64_t> when(c.from, c.until);
        std::vector<Moment> moments;
        // Every seventh clock is drawn afresh, and the six after it each add 0 to 2 seconds,
        // clamped to the case's range.
        for (int i = 0; i < c.count; ++i) {
            // Bursts of equal and close clocks, as a camera takes them.
            const std::int64_t clock =
                i % 7 == 0 || moments.empty()
                    ? when(random)
                    : std::clamp(moments.back().clock + static_cast<std::int64_t>(random() % 3),
                                 c.from, c.until);
            moments.push_back({QString::number(i), clock});
        }
        // Breaks up the bursts, so the numeric ids no longer follow the input order and ties must
        // keep the shuffled one.
        std::shuffle(moments.begin(), moments.end(), random);
        for (const TimeUnit unit : kAllTimeUnits) {
            const TimelineBins bins(moments, unit);
            const TimelineBins expected = plainBins(moments, unit);
            EXPECT_EQ(bins.versions, expected.versions) << c.name << " " << static_cast<int>(unit);
            EXPECT_EQ(bins.largest, expected.largest) << c.name << " " << static_cast<int>(unit);
        }
    }
}

}  // namespace
}  // namespace palomir::library
