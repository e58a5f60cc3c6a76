#pragma once

// The common base of the nodes that turn every pixel's colour by one 3 x 3
// matrix (input colour, chromatic adaptation): the "color_matrix" kernel on
// the GPU and its twin on the processor, alpha copied, the matrix hashed. A
// step table row gives what differs: the node's name and version, the kind of
// image it reads and the encoding of the image it makes. The derived node
// keeps its data and the contract on its matrix.
//
// Nodes are immutable once built and shared between graphs; the steps are
// constant data. Any thread.

#include <cstdint>
#include <span>
#include <string_view>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators::detail {

struct ColorMatrixStep {
    std::string_view name;
    std::uint32_t version = 1;
    PixelKind input;
    pipeline::PixelEncoding output_encoding = pipeline::PixelEncoding::scene_linear;
};

class ColorMatrixNode : public PointwiseNode {
  public:
    std::string_view name() const final { return step_->name; }
    std::uint32_t version() const final { return step_->version; }
    // The colour matrix's kernel and row copy every alpha.
    bool copies_alpha() const final { return true; }
    // Input 0's descriptor in the step's output encoding.
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const final;
    void hash(Hasher& hasher) const final;
    Status encode_gpu(pipeline::GpuNodeContext& context) const final;
    void run_cpu(pipeline::CpuNodeContext& context) const final;

  protected:
    // `step` is constant data that outlives the node.
    ColorMatrixNode(const ColorMatrixStep& step, pipeline::CachePolicy policy)
        : PointwiseNode(step.input, 1, policy), step_(&step) {}

  private:
    virtual const color::Matrix3& matrix() const = 0;

    const ColorMatrixStep* step_;
};

// A colour matrix node whose data are a `Data` holding the matrix at `Matrix`.
template <typename Data, color::Matrix3 Data::*Matrix>
class ColorMatrixNodeOf : public ColorMatrixNode {
  public:
    const Data& data() const { return data_; }

  protected:
    ColorMatrixNodeOf(const ColorMatrixStep& step, Data data, pipeline::CachePolicy policy)
        : ColorMatrixNode(step, policy), data_(data) {}

    Data data_;

  private:
    const color::Matrix3& matrix() const final { return data_.*Matrix; }
};

}  // namespace palomir::operators::detail
