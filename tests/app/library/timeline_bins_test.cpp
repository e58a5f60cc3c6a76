#include "palomir/library/timeline_bins.hpp"

#include <gtest/gtest.h>

#include <QStringList>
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
    EXPECT_EQ(hours.versions.at(1).front().constData(), moments[6].versionID.constData());
}

}  // namespace
}  // namespace palomir::library
