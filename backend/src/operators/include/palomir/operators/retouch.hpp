#pragma once

// Retouch spots: one spot's settings as the operator takes them
// (`RetouchData`) and their check, the spot's shape evaluated for a picture
// size (`SpotShape`) with the soft weight of every pixel, the points around
// the spot where a heal measures its surroundings, and the heal and clone
// nodes with their builder.
//
// Coordinates are fractions of the picture the spot lives in: x of its width
// W, y of its height H, radii of its long edge L = max(W, H).
//
// Pure functions; the nodes are immutable once built and shared between
// graphs. Any thread.

#include <cstdint>
#include <variant>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/kernels/retouch.hpp"
#include "palomir/operators/selection.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

enum class RetouchMethod : std::uint8_t {
    heal = 0,
    clone = 1,
    remove = 2,
};

struct RetouchEllipse {
    double centre_x = 0;
    double centre_y = 0;
    double radius_x = 0;  // fractions of L
    double radius_y = 0;
    double rotation = 0;  // degrees; positive turns +x towards +y
};

struct RetouchStroke {
    double radius = 0;  // fraction of L, scaled by each point's pressure
    std::vector<BrushPoint> points;
};

struct RetouchBrush {
    std::vector<RetouchStroke> strokes;
};

// Index 0 the ellipse, 1 the brush: the index is hashed.
using RetouchShape = std::variant<RetouchEllipse, RetouchBrush>;

// Where a pixel's source lies, relative to it: fractions of W and H.
struct RetouchOffset {
    double x = 0;
    double y = 0;
};

struct RetouchData {
    RetouchMethod method = RetouchMethod::heal;
    RetouchShape shape;
    RetouchOffset offset;  // zero for a removal
    double feather = 0;    // 0 to 1, the soft share of the edge
    double opacity = 1;    // 0 to 1
};

// INVALID_ARGUMENT "the retouch spot cannot be applied" for the first
// problem, with the argument "shape", "offset" or "feather": a brush without
// strokes, a stroke radius outside (0, 0.25] or a stroke without points, a
// point outside -4..5 or a pressure outside 0..1, an ellipse's centre outside
// -4..5, a radius outside (0, 0.25] or a rotation beyond +-360; a removal with
// an offset; a heal or clone whose offset is zero, not finite or beyond +-1;
// a feather or opacity outside 0..1. A copy of the data otherwise.
Result<RetouchData> retouch_data(const RetouchData& data);

// The spot for one picture size, as the kernels read it.
struct SpotShape {
    kernels::shared::SpotShapeHeader header{};
    std::vector<kernels::shared::SpotStroke> strokes;  // brush only
    std::vector<kernels::shared::SpotPoint> points;
};

SpotShape spot_shape(const RetouchData& data, pipeline::ImageSize size);

// The weight, 0 to 1, at a picture position in pixels.
float spot_weight(const SpotShape& shape, double x, double y);

using BoundaryPoint = kernels::shared::BoundaryPoint;

// Points just outside the spot, in pixels: at most 1024 (an ellipse at
// least 16; a brush none when every candidate falls inside the spot).
std::vector<BoundaryPoint> boundary_points(const RetouchData& data, pipeline::ImageSize size);

// The pixels from floor(x0), floor(y0) to ceil(x1), ceil(y1), cut to the
// picture; the empty region when nothing is left.
pipeline::PixelRegion pixel_box(pipeline::ImageSize size, double x0, double y0, double x1,
                                double y1);

void hash_retouch_data(Hasher& hasher, const RetouchData& data);

// A heal (a boundary node, then a spot node on the picture and the
// measures) or a clone (one spot node) on `image`. The data passed
// retouch_data and is no removal (contract); a node's error comes back.
Result<pipeline::NodeId> add_retouch_spot(pipeline::Graph& graph, pipeline::NodeId image,
                                          const RetouchData& data);

// "retouch.boundary", version 1: the measures of a heal's surroundings, one
// pixel per boundary point in a single row (data). Input: the picture, four
// channels of linear Rec.2020.
class RetouchBoundaryNode final : public pipeline::Node {
  public:
    // Checked data of a heal (contract).
    explicit RetouchBoundaryNode(RetouchData data);

    const RetouchData& data() const { return data_; }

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
    RetouchData data_;
};

// "retouch.spot", version 1: the source blended into the spot. Inputs: the
// picture (four channels of linear Rec.2020) and, for a heal, the measures
// of its boundary node.
class RetouchSpotNode final : public pipeline::Node {
  public:
    // Checked data of a heal or a clone (contract).
    explicit RetouchSpotNode(RetouchData data);

    const RetouchData& data() const { return data_; }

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
    RetouchData data_;
};

}  // namespace palomir::operators
