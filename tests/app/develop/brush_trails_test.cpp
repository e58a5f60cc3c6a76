// The brush settings' defaults and the trails a brush overlay draws until the
// shown frame holds its strokes: adding, noting, settling and the visible parts.

#include <gtest/gtest.h>

#include "palomir/develop/brush_values.hpp"
#include "palomir/develop/develop_values.hpp"
#include "qt_printers.hpp"

namespace palomir::develop {
namespace {

// Gives n points with x running from `from` to from + n - 1 and y at 0, so x equals the index in a
// trail that starts at 0. line(7, 3) is the tail with x from 3 to 9.
std::vector<QPointF> line(int n, int from = 0) {
    std::vector<QPointF> points;
    for (int i = from; i < from + n; ++i) points.emplace_back(i, 0);
    return points;
}

BrushTrails trailOf(const std::string& id, int points) {
    BrushTrails trails;
    for (const QPointF& p : line(points)) trails.add(p, id);
    return trails;
}

TEST(BrushSettingsTest, DefaultsAndExactEquality) {
    // Compares all the defaults in one aggregate, so a changed default or a changed field order
    // fails here.
    EXPECT_EQ(BrushSettings(), (BrushSettings{40, 50, 100, false}));
    BrushSettings masking;
    masking.autoMask = true;
    EXPECT_NE(BrushSettings(), masking);
}

TEST(BrushTrailsTest, AddingStartsOneTrailPerStrokeInOrder) {
    BrushTrails trails;
    trails.add({1, 1}, "stroke-a");
    trails.add({2, 2}, "stroke-a");
    // The arguments are stroke, covered count, request and whether it is the last. They become the
    // draft {7, 2}, request first, and set the ending request to 7.
    trails.note("stroke-a", 2, 7, true);
    // A new stroke while the older trail waits for its frame: both are drawn.
    trails.add({5, 5}, "stroke-b");
    ASSERT_EQ(trails.trails().size(), 2u);
    EXPECT_EQ(trails.trails()[0],
              (BrushTrails::Trail{"stroke-a", {{1, 1}, {2, 2}}, {{7, 2}}, std::uint64_t(7)}));
    EXPECT_EQ(trails.trails()[1], (BrushTrails::Trail{"stroke-b", {{5, 5}}, {}, std::nullopt}));
    // Frame 6 is older than request 7, so the finished trail is still drawn whole beside the new
    // one.
    EXPECT_EQ(trails.visible(6), (std::vector<std::vector<QPointF>>{{{1, 1}, {2, 2}}, {{5, 5}}}));
}

TEST(BrushTrailsTest, NotingAnUnknownStrokeAndRemovingOne) {
    BrushTrails trails = trailOf("stroke-a", 3);
    const BrushTrails before = trails;
    trails.note("stroke-x", 3, 4, true);
    // A note for an unknown stroke creates no trail; it leaves the value equal to the copy taken
    // before.
    EXPECT_EQ(trails, before);
    trails.add({9, 9}, "stroke-b");
    trails.remove("stroke-a");
    ASSERT_EQ(trails.trails().size(), 1u);
    EXPECT_EQ(trails.trails()[0].id, "stroke-b");
}

struct VisibleCase {
    const char* name;
    std::vector<BrushTrails::Draft> drafts;
    // The request whose frame holds the finished stroke; empty while the stroke is still being
    // drawn.
    std::optional<std::uint64_t> ending;
    std::uint64_t shown;
    std::vector<std::vector<QPointF>> expected;
};

void PrintTo(const VisibleCase& c, std::ostream* out) { *out << c.name; }

class VisibleTest : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleTest, ShowsWhatTheFrameDoesNotHoldJoinedToItsLastCoveredPoint) {
    const VisibleCase& c = GetParam();
    BrushTrails trails = trailOf("stroke-a", 10);
    // Draft lists the request first while note() takes the count first, so the two are swapped
    // here on purpose.
    for (const BrushTrails::Draft& d : c.drafts) trails.note("stroke-a", d.count, d.request, false);
    // The ending note repeats the last draft's count, so a case can end a stroke with fewer points
    // covered than it has.
    if (c.ending)
        trails.note("stroke-a", c.drafts.empty() ? 0 : c.drafts.back().count, *c.ending, true);
    EXPECT_EQ(trails.visible(c.shown), c.expected);
}

// The newest draft not after the shown request decides. With {5, 2}, {6, 6}, {8, 9} and frame 7
// that is request 6, covering x 0 to 5; drawing starts at x 5, the last covered point, so the line
// joins without a gap. Once the ending request is shown nothing is drawn, even if its count is
// only 4 of 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, VisibleTest,
    ::testing::Values(
        VisibleCase{"NoDraftYet", {}, std::nullopt, 7, {line(10)}},
        VisibleCase{"FourCoveredShown", {{7, 4}}, std::nullopt, 7, {line(7, 3)}},
        VisibleCase{"FourCoveredNotShownYet", {{7, 4}}, std::nullopt, 6, {line(10)}},
        VisibleCase{"AllCovered", {{7, 10}}, std::nullopt, 7, {}},
        VisibleCase{
            "NewestShownDraftCounts", {{5, 2}, {6, 6}, {8, 9}}, std::nullopt, 7, {line(5, 5)}},
        VisibleCase{"EndShownThoughCountIsShort", {{5, 4}}, std::uint64_t(8), 8, {}},
        VisibleCase{"EndNotShownYet", {{5, 4}}, std::uint64_t(8), 7, {line(7, 3)}}),
    [](const ::testing::TestParamInfo<VisibleCase>& info) { return std::string(info.param.name); });

struct SettleCase {
    const char* name;
    std::vector<std::uint64_t> requests;
    std::optional<std::uint64_t> ending;
    std::uint64_t shown;
    // Whether the trail survives; keptRequests is looked at only if it does.
    bool kept;
    std::vector<std::uint64_t> keptRequests;
};

void PrintTo(const SettleCase& c, std::ostream* out) { *out << c.name; }

class SettleTest : public ::testing::TestWithParam<SettleCase> {};

TEST_P(SettleTest, PrunesToTheNewestShownDraftAndDropsShownEnds) {
    const SettleCase& c = GetParam();
    BrushTrails trails = trailOf("stroke-a", 10);
    // The count is 3 for all drafts, since pruning goes by request number alone.
    for (std::uint64_t request : c.requests) trails.note("stroke-a", 3, request, false);
    if (c.ending) trails.note("stroke-a", 3, *c.ending, true);
    trails.settle(c.shown);
    ASSERT_EQ(trails.trails().size(), c.kept ? 1u : 0u);
    // Without a surviving trail, the index 0 below would reach past the end.
    if (!c.kept) return;
    std::vector<std::uint64_t> requests;
    for (const BrushTrails::Draft& d : trails.trails()[0].drafts) requests.push_back(d.request);
    EXPECT_EQ(requests, c.keptRequests);
}

// The newest shown draft is kept because it still tells where drawing starts; only older ones go.
// At frame 6, request 5 is pruned, 6 stays as the base and 8 is still awaited. An ending at 8 is
// dropped at 8 and also at 12, so a skipped frame does not leave the trail behind.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettleTest,
    ::testing::Values(SettleCase{"ShownAtSix", {5, 6, 8}, std::nullopt, 6, true, {6, 8}},
                      SettleCase{"ShownBeforeAll", {5, 6, 8}, std::nullopt, 4, true, {5, 6, 8}},
                      SettleCase{"EndShown", {5}, std::uint64_t(8), 8, false, {}},
                      SettleCase{"EndShownLater", {5}, std::uint64_t(8), 12, false, {}},
                      // A finished draft that never shows keeps its trail.
                      SettleCase{"EndNeverShown", {5}, std::uint64_t(8), 7, true, {5, 8}}),
    [](const ::testing::TestParamInfo<SettleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palomir::develop
