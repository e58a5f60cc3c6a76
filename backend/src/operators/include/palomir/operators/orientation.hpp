#pragma once

// Orientation (registry operator "orientation"): the stored pixels of a photo
// turned upright by its EXIF orientation. Each orientation is an optional swap
// of the axes followed by optional flips; sizes and points (in fractions of
// the width and height, 0 to 1 on each axis) are carried between the stored
// photo and the upright one.
//
// Pure functions; any thread. The node is immutable and shared between graphs.

#include <cstdint>

#include "palomir/io/raw_metadata.hpp"
#include "palomir/kernels/orientation.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators {

struct FractionPoint {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const FractionPoint&, const FractionPoint&) = default;
};

// Read on output pixel (X, Y): the stored pixel is (X, Y), exchanged first
// when swap_axes, then x -> W - 1 - x when flip_x and y -> H - 1 - y when
// flip_y (W x H the stored size).
struct Mapping {
    bool swap_axes = false;
    bool flip_x = false;
    bool flip_y = false;

    friend bool operator==(const Mapping&, const Mapping&) = default;
};

// Every function and the node below treat an orientation outside 1 to 8 as a
// contract failure ("invalid io::Orientation value").
Mapping mapping_of(io::Orientation orientation);

// The upright photo's size: width and height exchanged for 5 to 8.
pipeline::ImageSize oriented_size(pipeline::ImageSize size, io::Orientation orientation);

// The upright photo's point that shows the stored photo's `point`.
FractionPoint oriented_point(io::Orientation orientation, FractionPoint point);

// The stored photo's point that the upright photo shows at `point`.
FractionPoint unoriented_point(io::Orientation orientation, FractionPoint point);

// "orientation", version 1: a four-channel image without a colour filter
// array (any encoding) in, the same descriptor with the oriented size out;
// every output pixel a copy of its stored pixel.
class OrientationNode final : public pipeline::Node {
  public:
    explicit OrientationNode(io::Orientation orientation);

    io::Orientation orientation() const { return orientation_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    io::Orientation orientation_;
};

namespace detail {

// The kernel's block for a stored image of `input`.
kernels::shared::OrientationParameters orientation_parameters(
    io::Orientation orientation, pipeline::ImageSize input,
    const kernels::shared::TileGeometry& geometry);

}  // namespace detail

}  // namespace palomir::operators
