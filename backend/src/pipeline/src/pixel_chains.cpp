#include "palomir/pipeline/pixel_chains.hpp"

#include <algorithm>
#include <cstdint>

namespace palomir::pipeline {

namespace {

bool contains(const std::vector<NodeId>& nodes, NodeId node) {
    return std::ranges::find(nodes, node) != nodes.end();
}

// Whether the node reads input `index` only in the row of its own pixel,
// at that pixel or along the row.
bool reads_within_row(const Node& node, std::size_t index) {
    return node.reads_own_pixel(index) || node.reads_own_row(index);
}

// Whether the node reads some input only in the row of its own pixel, or
// computes each pixel alone (a source or not): otherwise it cannot be a
// chain's node at all.
bool per_pixel(const Node& node) {
    if (node.input_count() == 0) return node.is_pixel_source();
    if (node.computes_each_pixel_alone()) return true;
    for (std::size_t i = 0; i < node.input_count(); ++i) {
        if (reads_within_row(node, i)) return true;
    }
    return false;
}

// Whether the node may begin a chain but not join one: a source, or a node
// that reads its inputs around its pixels.
bool begins_only(const Node& node) {
    if (node.input_count() == 0) return true;
    if (node.computes_each_pixel_alone()) {
        for (std::size_t i = 0; i < node.input_count(); ++i) {
            if (!reads_within_row(node, i)) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<PixelChain> plan_pixel_chains(const Graph& graph, const SegmentPlan& plan) {
    const std::uint32_t target = plan.target.value;
    // The computed nodes that read each image.
    std::vector<std::vector<NodeId>> readers(std::size_t{target} + 1);
    for (std::uint32_t id = 0; id <= target; ++id) {
        if (!plan.computed[id]) continue;
        for (const NodeId input : graph.inputs(NodeId{id})) readers[input.value].push_back({id});
    }

    std::vector<PixelChain> chains;
    std::vector<NodeId> current;
    const auto close = [&] {
        if (current.size() >= 2) {
            PixelChain chain{current, {}, {}, {}};
            for (const NodeId node : current) {
                const bool inside = std::ranges::all_of(
                    readers[node.value], [&](NodeId reader) { return contains(current, reader); });
                chain.transient.push_back(node != plan.target && inside);
            }
            chains.push_back(std::move(chain));
        }
        current.clear();
    };
    for (std::uint32_t id = 0; id <= target; ++id) {
        if (!plan.computed[id]) continue;
        const Node& node = graph.node(NodeId{id});
        if (!per_pixel(node)) {
            close();
            continue;
        }
        const std::span<const NodeId> inputs = graph.inputs(NodeId{id});
        bool reads_chain = false;
        bool own_pixels = true;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (!contains(current, inputs[i])) continue;
            reads_chain = true;
            own_pixels = own_pixels && reads_within_row(node, i);
        }
        // A node that reads only images from outside the segment (cached
        // cells, provided images) runs in the pass of the chain before it:
        // the local adjustments over a cached picture read it beside the
        // chain of their blends.
        const bool beside =
            !reads_chain && !current.empty() && !begins_only(node) &&
            std::ranges::all_of(inputs, [&](NodeId input) { return plan.boundary[input.value]; });
        if ((!reads_chain && !beside) || !own_pixels) close();
        current.push_back(NodeId{id});
    }
    close();
    return chains;
}

}  // namespace palomir::pipeline
