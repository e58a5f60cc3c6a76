#pragma once

// Segment planning: which nodes compute one region of a target node, over
// which parts of their images, and which images come from outside (checkpoints
// in the node cache, images the executor already holds). Planning reads the
// graph only and touches no GPU object.
//
// Plain values and pure functions: any thread (the graph is only read).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::pipeline {

enum class CheckpointHandling : std::uint8_t {
    stop = 0,     // a checkpoint node other than the target ends the segment
    compute = 1,  // every needed node is computed, checkpoint or available or not
};

struct SegmentPlan {
    NodeId target;
    PixelRegion region;  // of the target's image
    // One element per node id from 0 to the target's: the region of that node's
    // image the segment needs (empty when it needs none), whether the segment
    // runs the node, and whether its image must come from outside.
    std::vector<PixelRegion> regions;
    std::vector<bool> computed;
    std::vector<bool> boundary;
    // The caller's available nodes that are boundary nodes, in the caller's
    // order; every other boundary node is a checkpoint from the node cache.
    std::vector<NodeId> provided;
};

// Walks the graph backwards from `target`, uniting what each computed node asks
// of its inputs (cut to the inputs' images). `available` lists nodes whose
// images the caller already holds. The target must be in the graph and the
// region non-empty and within its image (contract checks).
SegmentPlan plan_segment(const Graph& graph, NodeId target, const PixelRegion& region,
                         CheckpointHandling handling, std::span<const NodeId> available);

// The computed node, other than the target, whose needed region is largest
// relative to the largest region any single computed consumer asks of it (the
// node behind a filter with a wide margin); lowest id on ties. Nothing when
// only the target is computed.
std::optional<NodeId> split_candidate(const Graph& graph, const SegmentPlan& plan);

// The pixels of every computed or boundary node's region: the segment's work.
std::uint64_t segment_pixels(const SegmentPlan& plan);

struct Halves {
    PixelRegion first;
    PixelRegion second;
};

// The two halves into which the executor cuts a segment region: across the
// longer side (across x when the width is at least the height), on a multiple
// of 64 where that stays past the first quarter of the side, else in the
// middle. The region's longer side must be at least 2.
Halves halve(const PixelRegion& region);

}  // namespace palomir::pipeline
