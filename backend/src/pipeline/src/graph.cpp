/*
 * Builds a graph of image nodes and answers questions about a node's ancestry. Graph::add appends
 * one entry at a time and derives its descriptor and hash from the entries of its inputs, so those
 * must have been added first. Ids therefore grow from inputs to consumers, and both alpha_is_one
 * and copy_ancestry rely on that order to finish in a single walk.
 */
#include "palomir/pipeline/graph.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::pipeline {

Result<NodeId> Graph::add(std::shared_ptr<const Node> node, std::span<const NodeId> inputs) {
    PALOMIR_CHECK(node != nullptr, "Graph::add needs a node");
    PALOMIR_CHECK(inputs.size() == node->input_count(),
                  fmt::format("node '{}' has {} inputs, but {} were given", node->name(),
                              node->input_count(), inputs.size()));
    PALOMIR_CHECK(entries_.size() < std::numeric_limits<std::uint32_t>::max(),
                  "a graph has fewer than 2^32 nodes");

    Entry added;
    added.inputs.assign(inputs.begin(), inputs.end());
    added.input_descriptors.reserve(inputs.size());
    // entry() checks each id against the present size, so a node can name neither itself nor a
    // later node, and no cycle can form.
    for (const NodeId input : inputs) added.input_descriptors.push_back(entry(input).descriptor);

    Result<ImageDescriptor> descriptor = node->output_descriptor(added.input_descriptors);
    // Nothing has been stored yet, so a node that rejects its inputs leaves the graph unchanged.
    if (!descriptor) return std::move(descriptor).error();
    PALOMIR_CHECK(descriptor->size.width > 0 && descriptor->size.height > 0,
                  fmt::format("node '{}' produces an image with pixels", node->name()));
    added.descriptor = std::move(descriptor).value();

    Hasher hasher;
    hasher.add_string(node->name());
    hasher.add_uint32(node->version());
    node->hash(hasher);
    hasher.add_uint64(inputs.size());
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        const Entry& input = entry(inputs[index]);
        // An input whose pixels the node doesn't read counts only by its size, layout and
        // encoding. Two different pictures of 100x50 with equal layout and encoding then give the
        // same hash here.
        if (node->reads_input_pixels(index)) {
            hasher.add_hash(input.hash);
            continue;
        }
        hasher.add_uint32(input.descriptor.size.width);
        hasher.add_uint32(input.descriptor.size.height);
        hasher.add_uint32(static_cast<std::uint32_t>(input.descriptor.layout));
        hasher.add_uint32(static_cast<std::uint32_t>(input.descriptor.encoding));
    }
    added.hash = hasher.finish();

    added.node = std::move(node);
    entries_.push_back(std::move(added));
    return NodeId{static_cast<std::uint32_t>(entries_.size() - 1)};
}

const Graph::Entry& Graph::entry(NodeId id) const {
    PALOMIR_CHECK(
        id.value < entries_.size(),
        fmt::format("node {} belongs to the graph of {} nodes", id.value, entries_.size()));
    return entries_[id.value];
}

// Follows input 0 for as long as nodes copy alpha, and ends because every step goes to a lower id.
bool alpha_is_one(const Graph& graph, NodeId node) {
    for (NodeId id = node;;) {
        const Node& image = graph.node(id);
        if (graph.descriptor(id).layout != PixelLayout::four_channel) return false;
        if (image.alpha_is_one()) return true;
        if (!image.copies_alpha() || image.input_count() == 0) return false;
        id = graph.inputs(id)[0];
    }
}

Subgraph copy_ancestry(const Graph& graph, NodeId node) {
    PALOMIR_CHECK(node.value < graph.size(), "the node belongs to the graph");
    // Inputs have lower ids than their consumers, so one downward pass marks
    // every ancestor.
    std::vector<bool> marked(std::size_t{node.value} + 1, false);
    marked[node.value] = true;
    // The test compares before it decrements, so the unsigned id stops cleanly after 0: for node 2
    // the body sees 2, 1, 0.
    for (std::uint32_t id = node.value + 1; id-- > 0;) {
        if (!marked[id]) continue;
        for (const NodeId input : graph.inputs(NodeId{id})) marked[input.value] = true;
    }

    Subgraph copy;
    std::vector<NodeId> translated(marked.size());
    std::vector<NodeId> inputs;
    // Going upward, the inputs of a node are translated before the node itself needs them.
    // Ancestors 0, 2 and 5 become 0, 1 and 2 in the copy, which shares the node objects with the
    // source graph.
    for (std::uint32_t id = 0; id <= node.value; ++id) {
        if (!marked[id]) continue;
        const Graph::Entry& entry = graph.entry(NodeId{id});
        inputs.clear();
        for (const NodeId input : entry.inputs) inputs.push_back(translated[input.value]);
        const Result<NodeId> added = copy.graph.add(entry.node, inputs);
        PALOMIR_CHECK(added.has_value(),
                      "a node of a graph can be added again with the same inputs");
        translated[id] = *added;
    }
    copy.node = translated[node.value];
    return copy;
}

}  // namespace palomir::pipeline
