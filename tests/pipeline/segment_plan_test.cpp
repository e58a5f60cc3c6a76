/*
 * Checks how a request for a region of one node is traced back through a graph: which nodes are
 * computed, which end the segment as boundaries, and what region of each is needed. Ids follow the
 * order of adding, so a plan's vectors are read by small fixed indices. The plans then feed the
 * pixel count and the choice of a split node. Nothing is encoded or run, so coefficients and pixel
 * values play no part.
 */
#include "palomir/pipeline/segment_plan.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pipeline_test_support.hpp"
#include "test_nodes.hpp"

namespace palomir::pipeline {
namespace {

using palomir::testing::AddNode;
using palomir::testing::BlurNode;
using palomir::testing::contract_report;
using palomir::testing::PatternSource;
using palomir::testing::PointNode;

// A call keeps its commas inside parentheses; a bare PixelRegion{...} in EXPECT_EQ would be split
// into several macro arguments.
PixelRegion region(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    return PixelRegion{x, y, width, height};
}

std::shared_ptr<PointNode> plan_point(CachePolicy policy = CachePolicy::none) {
    return std::make_shared<PointNode>(std::array{2.0f, 2.0f, 2.0f, 1.0f},
                                       std::array{0.5f, 0.0f, 0.0f, 0.0f}, policy);
}

// source (64x48) -> blur (radius 2) -> point, the middle node's policy given.
struct Chain {
    explicit Chain(CachePolicy middle = CachePolicy::none) {
        source = *graph.add(std::make_shared<PatternSource>(ImageSize{64, 48}, 1), {});
        const NodeId s[] = {source};
        blur = *graph.add(std::make_shared<BlurNode>(2, middle), s);
        const NodeId b[] = {blur};
        target = *graph.add(plan_point(), b);
    }
    Graph graph;
    NodeId source, blur, target;
};

TEST(PlanSegment, ASourceAloneComputesItsRegion) {
    Graph graph;
    const NodeId source = *graph.add(std::make_shared<PatternSource>(ImageSize{64, 48}, 1), {});
    const SegmentPlan plan =
        plan_segment(graph, source, {0, 0, 64, 48}, CheckpointHandling::stop, {});
    EXPECT_EQ(plan.computed, std::vector<bool>{true});
    EXPECT_EQ(plan.boundary, std::vector<bool>{false});
    EXPECT_EQ(plan.regions, std::vector<PixelRegion>{region(0, 0, 64, 48)});
    EXPECT_TRUE(plan.provided.empty());
    EXPECT_EQ(segment_pixels(plan), 64u * 48u);
    // The only node is the target itself, with no computed input where the segment could be split.
    EXPECT_FALSE(split_candidate(graph, plan).has_value());
}

TEST(PlanSegment, AHaloGrowsTheInputRegionWithinTheImage) {
    const Chain chain;
    const SegmentPlan plan =
        plan_segment(chain.graph, chain.target, {10, 10, 4, 4}, CheckpointHandling::stop, {});
    EXPECT_EQ(plan.regions[2], region(10, 10, 4, 4));
    EXPECT_EQ(plan.regions[1], region(10, 10, 4, 4));
    // The blur's radius of 2 moves the origin to 10 - 2 = 8 and widens each side to 4 + 2 * 2 = 8.
    EXPECT_EQ(plan.regions[0], region(8, 8, 8, 8));
    EXPECT_EQ(plan.computed, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(segment_pixels(plan), 16u + 16u + 64u);

    // At the corner nothing lies left of or above the image, so only the far sides grow: 4 + 2 =
    // 6, not 8.
    const SegmentPlan corner =
        plan_segment(chain.graph, chain.target, {0, 0, 4, 4}, CheckpointHandling::stop, {});
    EXPECT_EQ(corner.regions[0], region(0, 0, 6, 6)) << "cut to the source image";
}

TEST(PlanSegment, ACheckpointEndsTheSegmentUnlessComputeIsAsked) {
    const Chain chain(CachePolicy::checkpoint);
    const SegmentPlan stop =
        plan_segment(chain.graph, chain.target, {10, 10, 4, 4}, CheckpointHandling::stop, {});
    EXPECT_EQ(stop.computed, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(stop.boundary, (std::vector<bool>{false, true, false}));
    // A boundary keeps the region its consumer reads, not grown by its own halo, since it is not
    // computed here.
    EXPECT_EQ(stop.regions[1], region(10, 10, 4, 4));
    EXPECT_TRUE(stop.regions[0].empty());
    EXPECT_TRUE(stop.provided.empty());
    EXPECT_EQ(segment_pixels(stop), 32u) << "boundary nodes count";

    const SegmentPlan compute =
        plan_segment(chain.graph, chain.target, {10, 10, 4, 4}, CheckpointHandling::compute, {});
    EXPECT_EQ(compute.computed, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(compute.boundary, (std::vector<bool>{false, false, false}));

    // A checkpoint asked for as the target is still computed; the segment ends only at checkpoints
    // met behind it. The vectors stop at the target's id 1, hence two entries.
    const SegmentPlan checkpoint_target =
        plan_segment(chain.graph, chain.blur, {10, 10, 4, 4}, CheckpointHandling::stop, {});
    EXPECT_EQ(checkpoint_target.computed, (std::vector<bool>{true, true}));
}

TEST(PlanSegment, AvailableNodesBecomeProvidedWhenTheSegmentNeedsThem) {
    Chain chain;
    const NodeId s[] = {chain.source};
    const NodeId unrelated = *chain.graph.add(plan_point(), s);  // id 3, above the target
    // Three kinds of available id at once: one past the end of the plan's vectors, which must be
    // skipped, one the target reads, and the target itself. The blur has no checkpoint policy, so
    // being listed is what makes it a boundary.
    const std::vector<NodeId> available{unrelated, chain.blur, chain.target};
    const SegmentPlan plan = plan_segment(chain.graph, chain.target, {10, 10, 4, 4},
                                          CheckpointHandling::stop, available);
    EXPECT_EQ(plan.provided, std::vector<NodeId>{chain.blur});
    EXPECT_EQ(plan.boundary, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(plan.computed, (std::vector<bool>{false, false, true})) << "the target is computed";

    // Behind a checkpoint the source is not needed, so listing it provides nothing.
    const Chain checkpointed(CachePolicy::checkpoint);
    const std::vector<NodeId> source_only{checkpointed.source};
    const SegmentPlan unneeded =
        plan_segment(checkpointed.graph, checkpointed.target, {10, 10, 4, 4},
                     CheckpointHandling::stop, source_only);
    EXPECT_TRUE(unneeded.provided.empty());
}

TEST(SplitCandidate, NamesTheNodeBehindTheWidestMargin) {
    const Chain chain;
    const SegmentPlan plan =
        plan_segment(chain.graph, chain.target, {10, 10, 4, 4}, CheckpointHandling::stop, {});
    // The source: 64 pixels for a 16-pixel consumer (ratio 4); the blur: 16 for 16.
    EXPECT_EQ(split_candidate(chain.graph, plan), chain.source);

    // The blur is now a boundary, which leaves the target as the only computed node and nothing to
    // split at.
    const Chain checkpointed(CachePolicy::checkpoint);
    const SegmentPlan alone = plan_segment(checkpointed.graph, checkpointed.target, {10, 10, 4, 4},
                                           CheckpointHandling::stop, {});
    EXPECT_FALSE(split_candidate(checkpointed.graph, alone).has_value());
}

TEST(SplitCandidate, TheLowestIdWinsATie) {
    Graph graph;
    const NodeId source = *graph.add(std::make_shared<PatternSource>(ImageSize{64, 48}, 1), {});
    const NodeId s[] = {source};
    // Both points read the source over the same 16x16, so the source is needed at 16x16 too, and
    // source, a and b each have 256 pixels for a 256-pixel consumer.
    const NodeId a = *graph.add(plan_point(), s);
    const NodeId b = *graph.add(plan_point(), s);
    const NodeId ab[] = {a, b};
    const NodeId sum = *graph.add(std::make_shared<AddNode>(), ab);
    const SegmentPlan plan = plan_segment(graph, sum, {0, 0, 16, 16}, CheckpointHandling::stop, {});
    EXPECT_EQ(split_candidate(graph, plan), source) << "all ratios 1";
}

using PlanSegmentDeathTest = ::testing::Test;

TEST_F(PlanSegmentDeathTest, RefusesTargetsAndRegionsOutsideTheGraph) {
    const Chain chain;
    // The ids run from 0 to 2, so 3 is the first one outside.
    EXPECT_DEATH(
        (void)plan_segment(chain.graph, NodeId{3}, {0, 0, 1, 1}, CheckpointHandling::stop, {}),
        contract_report("target.value < graph.size()", "target 3 belongs to the graph of 3 nodes"));
    const std::string region_report =
        contract_report("!region.empty() && bounds(graph.descriptor(target).size).contains(region)",
                        "the segment region is not empty and lies within the target's image");
    EXPECT_DEATH(
        (void)plan_segment(chain.graph, chain.target, {0, 0, 0, 4}, CheckpointHandling::stop, {}),
        region_report);
    // 60 + 5 = 65 passes the width of 64 by one column; the call before fails on a zero width
    // alone.
    EXPECT_DEATH(
        (void)plan_segment(chain.graph, chain.target, {60, 0, 5, 4}, CheckpointHandling::stop, {}),
        region_report);
}

}  // namespace
}  // namespace palomir::pipeline
