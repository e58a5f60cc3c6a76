#pragma once

// A node whose image stays in the node cache between renders: the node it
// holds computes the image, in every respect as it would on its own (name,
// version, parameters and so the hash, regions, both paths), and only its
// cache policy says to keep the cells. Renders that differ only downstream of
// it then compute its image once.

#include <memory>

#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

class KeptNode final : public pipeline::Node {
  public:
    // Contract: `node` is not null.
    explicit KeptNode(std::shared_ptr<const pipeline::Node> node);

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    bool alpha_is_one() const override;
    bool copies_alpha() const override;
    bool reads_own_pixel(std::size_t index) const override;
    bool reads_own_row(std::size_t index) const override;
    bool is_pixel_source() const override;
    bool computes_each_pixel_alone() const override;
    bool reads_input_pixels(std::size_t index) const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output_region,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    std::shared_ptr<const pipeline::Node> node_;
};

// Puts the image of `id` in the node cache: a node of the same computation
// with the same inputs, kept, added to the graph; its id. A node that keeps
// its cells already is returned as it is.
Result<pipeline::NodeId> keep_image(pipeline::Graph& graph, pipeline::NodeId id);

}  // namespace palomir::engine::detail
