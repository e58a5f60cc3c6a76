#pragma once

// The weight of one part of a local adjustment's selection: a one-channel
// image from 0 (no effect) to 1 (full effect) of a gradient, a brush, a range
// of luminance or colour, a mask raster or the whole image, inverted and
// scaled by an amount. Gradients, brushes and rasters are drawn in the
// geometry of the source photo and follow it onto the canvas the node sees.
//
// selection_data and needs_brush_colors are pure functions; SelectionNode is
// immutable once built and shared between graphs; mask rasters are shared
// read-only. Any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/kernels/warp.hpp"
#include "palomir/operators/pointwise_node.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

// A baked or imported mask: `channels` planes of width x height bytes, plane
// after plane, rows in order; 0 is outside, 255 fully inside.
struct MaskRaster {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    std::shared_ptr<const gpu::Buffer> samples;
    // Names the content: hashed in place of the samples.
    Hash128 identity;

    // The bytes of one plane. Contract checks: "the raster has the plane" and
    // "the buffer holds the raster's samples".
    std::span<const std::uint8_t> plane(std::uint32_t channel) const;
};

// The lens correction of a warp: its parameters and the radial factor tables
// of red, green and blue; selections follow the green channel.
struct SourceWarpLens {
    kernels::shared::WarpLensParameters parameters{};
    std::array<float, kernels::shared::k_lens_factor_floats> tables{};
};

// The warp from the photo's source grid onto the canvas, as the warp's kernel
// blocks hold it: `parameters` maps centred canvas points to centred source
// points (its input size is the source grid it starts from; its tile
// geometry is unused).
struct SourceWarp {
    pipeline::ImageSize canvas;
    kernels::shared::WarpParameters parameters{};
    std::optional<SourceWarpLens> lens;
};

// The geometry a selection is drawn in: the photo's source grid, in which
// normalised coordinates are given, and the warp from it to the canvas.
struct SourceMapping {
    pipeline::ImageSize source;
    std::optional<SourceWarp> warp{};
};

// Coordinates are normalised to the source grid (0..1 across its width and
// height); radii are in units of its longer side.
struct LinearGradient {
    double start_x = 0;
    double start_y = 0;
    double end_x = 0;
    double end_y = 0;
};

struct RadialGradient {
    double centre_x = 0;
    double centre_y = 0;
    double radius_x = 0;
    double radius_y = 0;
    double rotation = 0;  // degrees
    double feather = 0;   // 0 to 1
};

enum class BrushMode : std::uint8_t { paint = 0, erase = 1 };

struct BrushPoint {
    double x = 0;
    double y = 0;
    double pressure = 0;  // 0 to 1
};

struct BrushStroke {
    BrushMode mode = BrushMode::paint;
    double radius = 0;
    double feather = 0;
    double flow = 0;
    std::vector<BrushPoint> points;
    bool auto_mask = false;
};

struct BrushSelection {
    std::vector<BrushStroke> strokes;
};

struct LuminanceRange {
    double low = 0;
    double high = 0;
    double falloff = 0;
};

// Linear Rec.2020.
struct WorkingColor {
    double red = 0;
    double green = 0;
    double blue = 0;
};

struct ColorRange {
    std::vector<WorkingColor> samples;
    double range = 0;
};

struct RasterPlacement {
    double centre_x = 0;
    double centre_y = 0;
    double scale = 1;
    double rotation = 0;  // degrees
};

struct RasterSelection {
    std::shared_ptr<const MaskRaster> raster;
    std::vector<std::uint32_t> instances;  // plane numbers
    // Without a placement the raster covers the source grid.
    std::optional<RasterPlacement> placement;
};

struct WholeImage {};

// The order is the kind's number in hashes and kernel tables.
using SelectionShape = std::variant<LinearGradient, RadialGradient, BrushSelection, LuminanceRange,
                                    ColorRange, RasterSelection, WholeImage>;

struct SelectionData {
    SelectionShape shape;
    bool invert = false;
    double amount = 1.0;  // 0 to 1
    SourceMapping mapping;
};

// The most colour samples of a colour range, and of points of a brush's
// strokes together.
inline constexpr std::size_t k_max_color_samples = 16;
inline constexpr std::uint64_t k_max_brush_points = 4194304;

// Checks the amount, the mapping and the shape in a fixed order; the first
// failure is INVALID_ARGUMENT "the selection cannot be evaluated" with the
// argument ("amount", "mapping", "linear", "radial", "brush", "luminance",
// "color" or "raster") and the reason.
Result<SelectionData> selection_data(SelectionShape shape, bool invert, double amount,
                                     SourceMapping mapping);

// Whether any stroke has the automatic mask: the selection then takes the
// colours under the brush's points as a second input.
bool needs_brush_colors(std::span<const BrushStroke> strokes);

// The number of points of all strokes.
std::uint64_t brush_point_count(std::span<const BrushStroke> strokes);

// "selection.lightness", version 1: the perceptual lightness of every pixel
// of a four-channel linear Rec.2020 picture, one channel. The luminance ranges
// of a picture read it, so that it is computed once for all of them.
class LightnessNode final : public detail::PointwiseNode {
  public:
    explicit LightnessNode(pipeline::CachePolicy policy = pipeline::CachePolicy::none);

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;
};

// "selection", version 1: the weight of one selection part over input 0 (the
// four-channel linear Rec.2020 canvas, or for a luminance range the
// LightnessNode of the canvas) and, for a brush with automatic-mask strokes,
// input 1 (the brush colours image). A luminance range is computed where it is
// read (no cache); every other kind is kept in the node cache.
class SelectionNode final : public pipeline::Node {
  public:
    // The record must be one selection_data accepts (contract).
    explicit SelectionNode(SelectionData data);

    const SelectionData& data() const { return data_; }
    // Whether input 0 is the canvas's lightness (a luminance range).
    bool reads_lightness() const;

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    bool reads_own_pixel(std::size_t index) const override;
    // A shape (gradient, brush without automatic masking, raster) is drawn
    // at the image's size and never reads its pixels.
    bool reads_input_pixels(std::size_t index) const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    SelectionData data_;
    bool automatic_ = false;
};

}  // namespace palomir::operators
