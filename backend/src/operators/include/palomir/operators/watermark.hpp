#pragma once

// The watermark of exports: a picture (an imported image or a rendered text)
// laid over the exported picture at one of nine anchors, its height a
// fraction of the picture's shorter side, kept off the edges by an inset and
// blended with an opacity.
//
// The checks and the placement are pure functions; add_watermark runs on the
// thread that builds the graph; WatermarkNode is immutable once built and
// shared between graphs. Any thread.

#include <cstdint>
#include <memory>

#include "palomir/foundation/error.hpp"
#include "palomir/operators/picture_source.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

// The wire enumeration WatermarkAnchor minus 1.
enum class WatermarkAnchor : std::uint8_t {
    top_left = 0,
    top = 1,
    top_right = 2,
    left = 3,
    center = 4,
    right = 5,
    bottom_left = 6,
    bottom = 7,
    bottom_right = 8,
};

enum class AnchorSide : std::uint8_t { start = 0, middle = 1, end = 2 };

struct AnchorSides {
    AnchorSide horizontal = AnchorSide::start;  // left, middle, right
    AnchorSide vertical = AnchorSide::start;    // top, middle, bottom
};

// Contract: an anchor of the enumeration ("every anchor has its sides").
AnchorSides sides(WatermarkAnchor anchor);

struct WatermarkPlacement {
    WatermarkAnchor anchor = WatermarkAnchor::bottom_right;
    double size = 0.1;     // height over the shorter side, in (0, 0.5]
    double inset = 0.0;    // distance from the edges over the shorter side, in [0, 0.25]
    double opacity = 1.0;  // in (0, 1]
};

struct WatermarkData {
    pipeline::PixelRegion rectangle;  // in picture pixels
    float opacity = 1.0f;
};

// INVALID_ARGUMENT "the watermark cannot be drawn" for the first failed
// check: "size" "{} is not in (0, 0.5] of the shorter side", "inset" "{} is
// not in [0, 0.25] of the shorter side", "opacity" "{} is not in (0, 1]".
Status check_watermark_placement(const WatermarkPlacement& placement);

// max(round(size × shorter side), 1). Contracts: the placement passes its
// check ("the placement was checked"); the picture has pixels.
std::uint32_t watermark_height(const WatermarkPlacement& placement, pipeline::ImageSize picture);

// The rectangle of an overlay of `overlay` pixels on a picture of `picture`
// pixels. Errors: those of the check; INVALID_ARGUMENT "the watermark cannot
// be drawn" with "picture" "the picture has no pixels" or "overlay" "the
// watermark has no pixels".
Result<WatermarkData> watermark_data(const WatermarkPlacement& placement,
                                     pipeline::ImageSize picture, pipeline::ImageSize overlay);

// Adds the overlay's source (turned upright and resampled to the rectangle
// when needed) and the watermark over `picture`; returns the watermark node.
// Errors of watermark_data, of the resampling and of the graph come back
// unchanged, before the watermark node is added. Contract: `overlay` is not
// null ("a watermark has an overlay").
Result<pipeline::NodeId> add_watermark(pipeline::Graph& graph, pipeline::NodeId picture,
                                       std::shared_ptr<const PictureSource> overlay,
                                       const WatermarkPlacement& placement);

// "watermark", version 1: inputs the picture (four-channel linear Rec.2020,
// scene- or display-referred) and the overlay (four-channel scene-referred
// linear Rec.2020 of the rectangle's size); described as the picture.
class WatermarkNode final : public pipeline::Node {
  public:
    // A rectangle with pixels ("the watermark covers pixels") and an opacity
    // in (0, 1] ("the opacity was checked").
    explicit WatermarkNode(WatermarkData data);

    const WatermarkData& data() const { return data_; }

    std::string_view name() const override;
    std::uint32_t version() const override;
    std::size_t input_count() const override;
    pipeline::CachePolicy cache_policy() const override;
    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    // The picture: the output region. The overlay: the part of the output
    // region inside the rectangle, in the overlay's coordinates, or its first
    // pixel when they do not meet.
    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override;
    // The rectangle's four values, then the opacity.
    void hash(Hasher& hasher) const override;
    Status encode_gpu(pipeline::GpuNodeContext& context) const override;
    void run_cpu(pipeline::CpuNodeContext& context) const override;

  private:
    WatermarkData data_;
};

}  // namespace palomir::operators
