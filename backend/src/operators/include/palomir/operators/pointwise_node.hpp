#pragma once

// The common base of nodes that compute each output pixel from the pixels at
// the same position of their inputs alone: the region they need of every
// input is the output region itself, and every input is read at its own
// pixel, so the executor may run a chain of them band by band. The base also
// checks the kind of image input 0 is (its layout and encoding) and, unless
// the node describes its output itself, gives input 0's descriptor as the
// output's; it holds the node's name and version and, in PointwiseNodeOf, its
// data. The derived class keeps its own arithmetic: hash, kernels and
// whatever else its output descriptor checks or changes.
//
// Nodes are immutable once built and shared between graphs; the kinds are
// constant data. Any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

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
    std::string_view name() const final { return name_; }
    std::uint32_t version() const final { return version_; }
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
    // `name` and `kind` are constant data that outlive the node.
    PointwiseNode(std::string_view name, std::uint32_t version, const PixelKind& kind,
                  std::size_t inputs = 1,
                  pipeline::CachePolicy policy = pipeline::CachePolicy::none)
        : name_(name), version_(version), kind_(&kind), inputs_(inputs), policy_(policy) {}

    // Input 0's descriptor, or input_error naming the node and the kind's
    // problem when input 0 is not of the node's kind.
    Result<pipeline::ImageDescriptor> checked_input(
        std::span<const pipeline::ImageDescriptor> inputs) const;

  private:
    std::string_view name_;
    std::uint32_t version_;
    const PixelKind* kind_;
    std::size_t inputs_;
    pipeline::CachePolicy policy_;
};

// A pointwise node whose settings are one `Data`.
template <typename Data>
class PointwiseNodeOf : public PointwiseNode {
  public:
    const Data& data() const { return data_; }

  protected:
    PointwiseNodeOf(std::string_view name, std::uint32_t version, const PixelKind& kind, Data data,
                    std::size_t inputs = 1,
                    pipeline::CachePolicy policy = pipeline::CachePolicy::none)
        : PointwiseNode(name, version, kind, inputs, policy), data_(std::move(data)) {}

    Data data_;
};

}  // namespace palomir::operators::detail
