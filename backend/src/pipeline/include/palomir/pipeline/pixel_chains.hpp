#pragma once

// The chains of per-pixel nodes of a segment that run as one pass. A chain is
// a run of computed nodes, consecutive in the order the executor records
// them, each reading of the chain's earlier images only its own pixel
// (Node::reads_own_pixel) or its own row (Node::reads_own_row, a resampling
// along rows), the first possibly a node that computes each pixel alone, a
// source (Node::is_pixel_source) or one reading its inputs around its pixels
// (Node::computes_each_pixel_alone): a band of rows can then go through all
// of them while it sits in a core's cache, and an image that only later
// nodes of its chain read never needs memory of its own.
//
// Plain values and a pure function: any thread.

#include <vector>

#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/region.hpp"
#include "palomir/pipeline/segment_plan.hpp"

namespace palomir::pipeline {

struct PixelChain {
    // Two or more, in increasing id order; or one that unpacks a boundary
    // image (unpacked_in_chains).
    std::vector<NodeId> nodes;
    // One per node: whether its image is read only by later nodes of the
    // chain and is not the segment's target, so it lives in band memory only.
    std::vector<bool> transient;
    // Boundary images assembled by unpacking cells that the chain's nodes
    // read in their own rows: unpacked inside the chain's pass, they live in
    // band memory too (unpacked_in_chains fills them in). An image read so by
    // several chains is unpacked in each of their passes.
    std::vector<NodeId> unpacked;
    // One per unpacked image: the region of it the chain's nodes read, which
    // its pass unpacks.
    std::vector<PixelRegion> unpacked_regions;
};

// The chains of `plan`, in increasing id order; none share a node. A node
// joins the chain before it when it reads one of that chain's nodes and reads
// every one it reads only at its own pixel or along its own row, or when it
// reads only images from outside the segment (and could also continue a
// chain, not only begin one); a node that cannot join may start the next
// chain.
std::vector<PixelChain> plan_pixel_chains(const Graph& graph, const SegmentPlan& plan);

}  // namespace palomir::pipeline
