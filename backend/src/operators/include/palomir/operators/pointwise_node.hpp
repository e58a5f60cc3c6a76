#pragma once

// The common base of nodes that compute each output pixel from the pixels at
// the same position of their inputs alone: the region they need of every
// input is the output region itself, and every input is read at its own
// pixel, so the executor may run a chain of them band by band. The base also
// checks the kind of image input 0 is (its layout and encoding) and, unless
// the node describes its output itself, gives input 0's descriptor as the
// output's. The derived class keeps its own arithmetic: name, version, hash,
// its kernels and whatever else its output descriptor checks or changes.
//
// Nodes are immutable once built and shared between graphs; the kinds are
// constant data. Any thread.

#include <cstddef>
#include <span>
#include <string_view>

#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators::detail {

// The kind of image a node reads at input 0: its layout, one encoding or
// either of two, and the problem an input of another kind is refused with.
struct PixelKind {
    pipeline::PixelLayout layout = pipeline::PixelLayout::four_channel;
    pipeline::PixelEncoding encoding = pipeline::PixelEncoding::scene_linear;
    pipeline::PixelEncoding other_encoding = encoding;
    std::string_view problem;

    bool holds(const pipeline::ImageDescriptor& image) const {
        return image.layout == layout &&
               (image.encoding == encoding || image.encoding == other_encoding);
    }
};

// The scene-referred working space, which most colour operators read.
inline constexpr PixelKind k_linear_rec2020{
    pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::scene_linear,
    pipeline::PixelEncoding::scene_linear, "expected four-channel linear Rec.2020"};

class PointwiseNode : public pipeline::Node {
  public:
    std::size_t input_count() const override { return inputs_; }
    pipeline::CachePolicy cache_policy() const override { return policy_; }
    bool reads_own_pixel(std::size_t /*index*/) const final { return true; }
    // Input 0's descriptor, when it is of the node's kind.
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t /*index*/, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> /*inputs*/) const final {
        return output;
    }

  protected:
    // `kind` is constant data that outlives the node.
    explicit PointwiseNode(const PixelKind& kind, std::size_t inputs = 1,
                           pipeline::CachePolicy policy = pipeline::CachePolicy::none)
        : kind_(&kind), inputs_(inputs), policy_(policy) {}

    // Input 0's descriptor, or input_error naming the node and the kind's
    // problem when input 0 is not of the node's kind.
    Result<pipeline::ImageDescriptor> checked_input(
        std::span<const pipeline::ImageDescriptor> inputs) const;

  private:
    const PixelKind* kind_;
    std::size_t inputs_;
    pipeline::CachePolicy policy_;
};

}  // namespace palomir::operators::detail
