/*
 * Works out which nodes of a graph have to run, and over which pixels, to produce one region of a
 * target node. plan_segment fills arrays indexed by node id from 0 up to the target, and
 * split_candidate and segment_pixels read those arrays, so a plan must be used with the graph it
 * was made from. halve needs no plan: it cuts a region in two along its longer side.
 */
#include "palomir/pipeline/segment_plan.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "palomir/foundation/check.hpp"

namespace palomir::pipeline {

namespace {

bool listed(std::span<const NodeId> ids, NodeId id) {
    return std::ranges::find(ids, id) != ids.end();
}

// Widened before multiplying: 65536 by 65536 pixels is already one more than 32 bits hold.
std::uint64_t area(const PixelRegion& region) {
    return std::uint64_t{region.width} * std::uint64_t{region.height};
}

}  // namespace

// Walks from the target towards node 0, passing each computed node's needs on to its inputs. A
// boundary node passes nothing on, so whatever only it depends on keeps an empty region and is
// neither computed nor boundary.
SegmentPlan plan_segment(const Graph& graph, NodeId target, const PixelRegion& region,
                         CheckpointHandling handling, std::span<const NodeId> available) {
    PALOMIR_CHECK(
        target.value < graph.size(),
        fmt::format("target {} belongs to the graph of {} nodes", target.value, graph.size()));
    PALOMIR_CHECK(!region.empty() && bounds(graph.descriptor(target).size).contains(region),
                  "the segment region is not empty and lies within the target's image");

    const std::size_t count = std::size_t{target.value} + 1;
    SegmentPlan plan;
    plan.target = target;
    plan.region = region;
    plan.regions.assign(count, PixelRegion{});
    plan.regions[target.value] = region;
    plan.computed.assign(count, false);
    plan.boundary.assign(count, false);
    plan.provided.assign(available.begin(), available.end());

    // Consumers have higher ids, so by the time the walk reaches a node every
    // consumer has added its needs and the node's region is final.
    for (std::uint32_t value = target.value + 1; value-- > 0;) {
        const NodeId id{value};
        // No computed consumer asked for a pixel of this node, so both of its flags stay false.
        if (plan.regions[value].empty()) continue;
        const Node& node = graph.node(id);
        // The target is computed even when it is a checkpoint or listed as available. With
        // CheckpointHandling::compute, every node that is needed is computed and the plan has no
        // boundary.
        const bool computed =
            handling == CheckpointHandling::compute || id == target ||
            (node.cache_policy() != CachePolicy::checkpoint && !listed(available, id));
        if (!computed) {
            plan.boundary[value] = true;
            continue;
        }
        plan.computed[value] = true;
        const std::span<const NodeId> inputs = graph.inputs(id);
        const std::span<const ImageDescriptor> descriptors = graph.input_descriptors(id);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            // An input region may reach past the input's edges, as a filter's margin does, so it
            // is clipped to the image before it is added.
            const PixelRegion needed =
                intersect(node.input_region(i, plan.regions[value], descriptors),
                          bounds(descriptors[i].size));
            PixelRegion& united = plan.regions[inputs[i].value];
            united = unite(united, needed);
        }
    }
    // Drops the available images the plan doesn't read. The range test comes first because ids
    // above the target have no entry in boundary.
    std::erase_if(plan.provided,
                  [&](NodeId id) { return id.value >= count || !plan.boundary[id.value]; });
    return plan;
}

// Picks the computed node, other than the target, whose region is largest compared with the
// largest region among its computed consumers. None when the target is the only computed node.
std::optional<NodeId> split_candidate(const Graph& graph, const SegmentPlan& plan) {
    const std::size_t count = plan.computed.size();
    std::vector<std::uint64_t> largest_need(count, 0);
    for (std::uint32_t value = 0; value < count; ++value) {
        if (!plan.computed[value]) continue;
        for (const NodeId input : graph.inputs(NodeId{value})) {
            largest_need[input.value] =
                std::max(largest_need[input.value], area(plan.regions[value]));
        }
    }
    std::optional<NodeId> best;
    double best_ratio = 0.0;
    for (std::uint32_t value = 0; value < count; ++value) {
        if (!plan.computed[value] || value == plan.target.value) continue;
        // The divisor is not zero: a computed node other than the target got its region from a
        // computed consumer, whose own region isn't empty. A 100 by 100 region read for one of 50
        // by 50 gives 10000 / 2500 = 4.
        const double ratio = static_cast<double>(area(plan.regions[value])) /
                             static_cast<double>(largest_need[value]);
        // On equal ratios the lowest id stays chosen.
        if (!best || ratio > best_ratio) {
            best = NodeId{value};
            best_ratio = ratio;
        }
    }
    return best;
}

std::uint64_t segment_pixels(const SegmentPlan& plan) {
    std::uint64_t pixels = 0;
    for (std::size_t i = 0; i < plan.regions.size(); ++i) {
        if (plan.computed[i] || plan.boundary[i]) pixels += area(plan.regions[i]);
    }
    return pixels;
}

// A region must be at least two pixels long on its longer side, or the first half comes out empty.
// A square is cut across x.
Halves halve(const PixelRegion& region) {
    const bool across_x = region.width >= region.height;
    const std::uint64_t start = across_x ? region.x : region.y;
    const std::uint64_t length = across_x ? region.width : region.height;
    const std::uint64_t middle = start + length / 2;
    const std::uint64_t aligned = middle / 64 * 64;
    // The multiple of 64 below the middle is used only if the first half keeps more than a quarter
    // of the length. From x 10 and width 300 the middle is 160 and the cut 128, giving widths 118
    // and 182; from x 0 and width 100 it would be 0, so the cut stays at 50.
    const std::uint64_t cut = aligned > start + length / 4 ? aligned : middle;
    const auto first_length = static_cast<std::uint32_t>(cut - start);
    const auto second_length = static_cast<std::uint32_t>(start + length - cut);
    Halves halves{region, region};
    if (across_x) {
        halves.first.width = first_length;
        halves.second.x = static_cast<std::uint32_t>(cut);
        halves.second.width = second_length;
    } else {
        halves.first.height = first_length;
        halves.second.y = static_cast<std::uint32_t>(cut);
        halves.second.height = second_length;
    }
    return halves;
}

}  // namespace palomir::pipeline
