// The reduction at which a session renders the next frame of a draft, from
// what the draft's earlier frames cost.

#include "palomir/engine/draft_costs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace palomir::engine::detail {
namespace {

constexpr std::uint64_t k_ms = 1'000'000;

DraftPacing pacing() {
    DraftPacing pacing;
    pacing.frame_budget = std::chrono::milliseconds(40);
    pacing.most_reduction = 4;
    return pacing;
}

struct Render {
    std::uint32_t reduction;
    std::uint64_t milliseconds;
    bool paced = true;
    // The share of the render's nodes that filled images kept for the drag.
    double filled = 1.0;
};

TEST(DraftCosts, TheNextFrameIsTheLeastReductionWhoseFrameFitsTheBudget) {
    const Hash128 exposure = draft_kind({{"exposure", "exposure_ev"}}, {});
    const struct {
        const char* name;
        std::vector<Render> renders;
        std::uint32_t expected;
    } cases[] = {
        {"unknown", {}, 1},
        {"within the budget", {{1, 30}, {1, 30}}, 1},
        // A fifth of a frame's cost does not shrink with it.
        {"a little over the budget: half the sides", {{1, 48}, {1, 48}, {1, 48}}, 2},
        // A factor not measured yet must fit with room.
        {"three budgets: a quarter of the sides", {{1, 120}, {1, 120}, {1, 120}}, 4},
        // The first frame of a kind fills the checkpoints the next ones use.
        {"a first frame at full size, one and a half budgets", {{1, 60}}, 1},
        {"a first frame at full size, twice the budget", {{1, 80}}, 2},
        {"a first frame at full size, three times the budget", {{1, 120}}, 2},
        {"the first frame counts at half until the next at full size", {{1, 70}, {1, 70}}, 2},
        // One that found the drag's kept images costs what the next ones do.
        {"a first frame that filled nothing, one and a half budgets", {{1, 60, true, 0.0}}, 2},
        {"a first frame that filled nothing, within the budget", {{1, 35, true, 0.0}}, 1},
        // One that filled a small share of what it rendered costs nearly
        // what the next ones do: its frames go smaller at the drag's start.
        {"a first frame that filled a tenth, a little over the budget", {{1, 48, true, 0.1}}, 2},
        {"a first frame that filled a tenth, within the budget", {{1, 35, true, 0.1}}, 1},
        {"a first frame that filled most counts at half", {{1, 60, true, 0.9}}, 1},
        {"half the sides, still fitting", {{2, 30}}, 2},
        // A factor holds only while its frames fit: a step waits for the
        // render under way and then its own.
        {"half the sides, a little over", {{2, 44}}, 3},
        {"half the sides, far over: the factor that fits at once", {{2, 60}}, 4},
        {"beyond the most", {{1, 2000}}, 4},
        // The first frame at a new scale fills its caches: the median of the
        // last estimates counts, the lower of two.
        {"a first frame at a new scale", {{1, 120}, {2, 90}}, 2},
        {"only the last three count", {{1, 20}, {1, 20}, {1, 20}, {1, 70}, {1, 75}, {1, 80}}, 2},
        {"one quick frame", {{2, 44}, {2, 46}, {2, 5}}, 3},
        // Finer only after a rest at full size (the full frame is no step of
        // the drag), and with room.
        {"finer in the middle of a drag", {{3, 10}}, 3},
        {"finer without room", {{3, 25}, {1, 200, false}}, 3},
        {"finer with room", {{3, 10}, {1, 90, false}}, 2},
        {"finer by two", {{4, 8}, {1, 40, false}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DraftCosts costs;
        for (const Render& render : c.renders)
            costs.note(exposure, render.reduction, render.milliseconds * k_ms, render.paced,
                       render.filled);
        EXPECT_EQ(costs.reduction(exposure, pacing()), c.expected);
    }
}

TEST(DraftCosts, EachKindOfDraftHasItsOwnCostAndAnUnknownOneStartsAtTheLastFactor) {
    DraftCosts costs;
    const Hash128 exposure = draft_kind({{"exposure", "exposure_ev"}}, {});
    const Hash128 balance = draft_kind({{"white_balance", "temperature_k"}}, {});
    const Hash128 mask = draft_kind({}, {"mask-1"});
    EXPECT_NE(exposure, balance);
    EXPECT_NE(exposure, mask);
    costs.note(exposure, 1, 30 * k_ms, true);
    costs.note(balance, 2, 100 * k_ms, true);
    EXPECT_EQ(costs.reduction(exposure, pacing()), 1U);
    EXPECT_EQ(costs.reduction(balance, pacing()), 4U);
    EXPECT_EQ(costs.cost(balance), 250 * k_ms);
    EXPECT_EQ(costs.cost(mask), 0U);
    // A kind not drawn yet starts at the factor of the last paced frame.
    EXPECT_EQ(costs.reduction(mask, pacing()), 2U);
    costs.note(exposure, 1, 30 * k_ms, true);
    EXPECT_EQ(costs.reduction(mask, pacing()), 1U);
    for (std::size_t i = 0; i < DraftCosts::k_kinds; ++i)
        costs.note(draft_kind({}, {"mask-" + std::to_string(10 + i)}), 1, 50 * k_ms, true);
    EXPECT_EQ(costs.cost(exposure), 0U);
}

// The next step's render waits for the histograms measured after a frame,
// so they count in the frame's cost, scaled as the frame was.
TEST(DraftCosts, TheHistogramsMeasuredAfterAFrameCountInItsCost) {
    const Hash128 clarity = draft_kind({{"detail", "clarity"}}, {});
    const struct {
        const char* name;
        std::vector<Render> renders;
        std::uint64_t measured_ms;  // after each render
        std::uint32_t expected;
    } cases[] = {
        {"a frame that fits, with little to measure", {{1, 30}, {1, 30}}, 5, 1},
        {"a frame that fits, its measurement passing the budget", {{1, 30}, {1, 30}}, 15, 2},
        {"the first frame's measurement counts at half as it does", {{1, 60}}, 8, 2},
        {"a smaller frame's measurement grows as its frame does", {{2, 30}}, 12, 3},
        {"nothing to add to", {}, 50, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DraftCosts costs;
        for (const Render& render : c.renders) {
            costs.note(clarity, render.reduction, render.milliseconds * k_ms, render.paced);
            costs.note_measurement(clarity, c.measured_ms * k_ms);
        }
        costs.note_measurement(draft_kind({}, {"mask-1"}), c.measured_ms * k_ms);
        EXPECT_EQ(costs.reduction(clarity, pacing()), c.expected);
    }
}

}  // namespace
}  // namespace palomir::engine::detail
