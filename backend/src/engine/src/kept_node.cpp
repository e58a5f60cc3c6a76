/*
 * Wraps a node so that its image gets the checkpoint cache policy, while the other answers and the
 * computation itself come from the wrapped node. `keep_image` adds such a wrapper to the graph
 * with the same inputs and returns the id to use in place of the original.
 */
#include "kept_node.hpp"

#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::engine::detail {

KeptNode::KeptNode(std::shared_ptr<const pipeline::Node> node) : node_(std::move(node)) {
    // Checks the member, because the parameter has been moved from by now.
    PALOMIR_CHECK(node_ != nullptr, "a kept node holds the node that computes its image");
}

std::string_view KeptNode::name() const { return node_->name(); }
std::uint32_t KeptNode::version() const { return node_->version(); }
std::size_t KeptNode::input_count() const { return node_->input_count(); }
// The one answer that is not passed on from the wrapped node.
pipeline::CachePolicy KeptNode::cache_policy() const { return pipeline::CachePolicy::checkpoint; }
bool KeptNode::alpha_is_one() const { return node_->alpha_is_one(); }
bool KeptNode::copies_alpha() const { return node_->copies_alpha(); }
bool KeptNode::reads_own_pixel(std::size_t index) const { return node_->reads_own_pixel(index); }
bool KeptNode::reads_own_row(std::size_t index) const { return node_->reads_own_row(index); }
bool KeptNode::is_pixel_source() const { return node_->is_pixel_source(); }
bool KeptNode::computes_each_pixel_alone() const { return node_->computes_each_pixel_alone(); }
bool KeptNode::reads_input_pixels(std::size_t index) const {
    return node_->reads_input_pixels(index);
}

Result<pipeline::ImageDescriptor> KeptNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    return node_->output_descriptor(inputs);
}

pipeline::PixelRegion KeptNode::input_region(
    std::size_t index, const pipeline::PixelRegion& output_region,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    return node_->input_region(index, output_region, inputs);
}

// Passes on the node's own hash, as `name` and `version` do, so the wrapper describes the same
// computation.
void KeptNode::hash(Hasher& hasher) const { node_->hash(hasher); }
Status KeptNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    return node_->encode_gpu(context);
}
void KeptNode::run_cpu(pipeline::CpuNodeContext& context) const { node_->run_cpu(context); }

Result<pipeline::NodeId> keep_image(pipeline::Graph& graph, pipeline::NodeId id) {
    const pipeline::Graph::Entry& entry = graph.entry(id);
    // A node that is already a checkpoint is returned as it is, so keeping an image twice adds no
    // second wrapper.
    if (entry.node->cache_policy() == pipeline::CachePolicy::checkpoint) {
        return id;
    }
    // A copy, because `entry` refers into the graph, and adding a node could move what it refers
    // to.
    const std::vector<pipeline::NodeId> inputs = entry.inputs;
    return graph.add(std::make_shared<KeptNode>(entry.node), inputs);
}

}  // namespace palomir::engine::detail
