/*
 * Places an overlay picture on another picture and blends it in at a given opacity. watermark_data
 * turns a placement relative to the picture's shorter side into a whole-pixel rectangle, and
 * add_watermark builds the graph that brings the overlay upright and to exactly that size before a
 * WatermarkNode joins the two. The node therefore does no scaling: an overlay pixel is found by
 * subtracting the rectangle's origin. Its input 0 is the picture and input 1 the overlay, an order
 * that output_descriptor, input_region and run_cpu all rely on.
 */
#include "palomir/operators/watermark.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/watermark.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/orientation.hpp"
#include "palomir/operators/resample.hpp"

namespace palomir::operators {

namespace {

constexpr const char* k_message = "the watermark cannot be drawn";

// NaN fails every comparison, so it is refused with the infinities.
bool usable_size(double size) { return size > 0.0 && size <= 0.5; }
bool usable_inset(double inset) { return inset >= 0.0 && inset <= 0.25; }
bool usable_opacity(double opacity) { return opacity > 0.0 && opacity <= 1.0; }

// Halves round away from zero, so 2.5 becomes 3. The value must be non-negative and fit 32 bits.
std::uint32_t rounded(double value) { return static_cast<std::uint32_t>(std::round(value)); }

// With length 1000, inset 20 and extent 101, start gives 20, middle 449 (the odd pixel goes to the
// far side) and end 879. The inset plays no part in the middle. The extent plus the inset must not
// exceed the length, or the unsigned subtraction for the end wraps.
std::uint32_t position(AnchorSide side, std::uint32_t length, std::uint32_t inset,
                       std::uint32_t extent) {
    switch (side) {
        case AnchorSide::start:
            return inset;
        case AnchorSide::middle:
            return (length - extent) / 2;
        case AnchorSide::end:
            return length - inset - extent;
    }
    return inset;
}

}  // namespace

// The anchors are numbered row by row in a 3 × 3 grid: value 5 gives horizontal side 2 and
// vertical side 1. Reordering the enumerators of either type would break this arithmetic. A value
// of 9 would give a vertical side of 3, which the check rules out.
AnchorSides sides(WatermarkAnchor anchor) {
    const auto value = static_cast<std::uint8_t>(anchor);
    PALOMIR_CHECK(value <= 8, "every anchor has its sides");
    return {static_cast<AnchorSide>(value % 3), static_cast<AnchorSide>(value / 3)};
}

// Tests size, inset and opacity in that order and reports the first that fails.
Status check_watermark_placement(const WatermarkPlacement& placement) {
    if (!usable_size(placement.size)) {
        return invalid_argument(
            "size", fmt::format("{} is not in (0, 0.5] of the shorter side", placement.size),
            k_message);
    }
    if (!usable_inset(placement.inset)) {
        return invalid_argument(
            "inset", fmt::format("{} is not in [0, 0.25] of the shorter side", placement.inset),
            k_message);
    }
    if (!usable_opacity(placement.opacity)) {
        return invalid_argument("opacity", fmt::format("{} is not in (0, 1]", placement.opacity),
                                k_message);
    }
    return {};
}

// Gives the height the placement asks for, at least one pixel: size 0.1 on a 4000 × 3000 picture
// gives 300. The overlay's shape is not known here, so watermark_data may settle on a smaller
// height for a wide overlay.
std::uint32_t watermark_height(const WatermarkPlacement& placement, pipeline::ImageSize picture) {
    PALOMIR_CHECK(check_watermark_placement(placement).ok(), "the placement was checked");
    PALOMIR_CHECK(picture.width > 0 && picture.height > 0, "the picture has pixels");
    const std::uint32_t shorter = std::min(picture.width, picture.height);
    return std::max<std::uint32_t>(rounded(placement.size * shorter), 1);
}

Result<WatermarkData> watermark_data(const WatermarkPlacement& placement,
                                     pipeline::ImageSize picture, pipeline::ImageSize overlay) {
    if (Status checked = check_watermark_placement(placement); !checked) {
        return std::move(checked).error();
    }
    if (picture.width == 0 || picture.height == 0) {
        return invalid_argument("picture", "the picture has no pixels", k_message);
    }
    if (overlay.width == 0 || overlay.height == 0) {
        return invalid_argument("overlay", "the watermark has no pixels", k_message);
    }
    const std::uint32_t shorter = std::min(picture.width, picture.height);
    // Rounding down keeps the inset within the placement's share; on a very small picture it
    // becomes 0.
    const auto inset = static_cast<std::uint32_t>(std::floor(placement.inset * shorter));
    // The inset is at most a quarter of the shorter side, so 2 × inset fits.
    const std::uint32_t available_width = std::max<std::uint32_t>(picture.width - 2 * inset, 1);
    const std::uint32_t available_height = std::max<std::uint32_t>(picture.height - 2 * inset, 1);
    const double aspect = static_cast<double>(overlay.width) / overlay.height;
    // The height is settled first, and the width follows from it through the overlay's aspect
    // ratio.
    std::uint32_t height =
        std::min(available_height, std::max<std::uint32_t>(rounded(placement.size * shorter), 1));
    // Compared in doubles: a very wide overlay's width need not fit 32 bits.
    const double wanted_width = std::max(std::round(aspect * height), 1.0);
    std::uint32_t width = 0;
    // An overlay too wide for the room takes the full available width and a lower height. On a
    // 1000 × 800 picture with size 0.25 and inset 0.125, a 3000 × 300 overlay starts at height 200
    // and would be 2000 wide; 800 are available, so it becomes 800 × 80. The minimum with the
    // earlier height stops rounding from raising it.
    if (wanted_width > available_width) {
        height = std::min(height, std::max<std::uint32_t>(rounded(available_width / aspect), 1));
        width = available_width;
    } else {
        width = static_cast<std::uint32_t>(wanted_width);
    }
    const AnchorSides anchor = sides(placement.anchor);
    WatermarkData data;
    // Both extents are at most the picture less two insets, which is what position needs. The 800
    // × 80 example anchored at both ends lands at x = 100, y = 620.
    data.rectangle = {position(anchor.horizontal, picture.width, inset, width),
                      position(anchor.vertical, picture.height, inset, height), width, height};
    data.opacity = static_cast<float>(placement.opacity);
    return data;
}

Result<pipeline::NodeId> add_watermark(pipeline::Graph& graph, pipeline::NodeId picture,
                                       std::shared_ptr<const PictureSource> overlay,
                                       const WatermarkPlacement& placement) {
    PALOMIR_CHECK(overlay != nullptr, "a watermark has an overlay");
    const auto orientation = static_cast<io::Orientation>(overlay->image.properties.orientation);
    const pipeline::ImageSize stored{overlay->image.properties.width,
                                     overlay->image.properties.height};
    const pipeline::ImageSize upright = oriented_size(stored, orientation);
    // The upright size is used because the aspect ratio must be that of the overlay as seen. This
    // runs before the first graph.add, so a refused placement adds no node.
    Result<WatermarkData> data = watermark_data(placement, graph.descriptor(picture).size, upright);
    if (!data) return std::move(data).error();

    // The overlay is moved into the source node here; its orientation and size had to be read
    // beforehand.
    Result<pipeline::NodeId> mark =
        graph.add(std::make_shared<PictureSourceNode>(std::move(overlay)), {});
    if (!mark) return mark;
    if (orientation != io::Orientation::upright) {
        const pipeline::NodeId source[] = {*mark};
        mark = graph.add(std::make_shared<OrientationNode>(orientation), source);
        if (!mark) return mark;
    }
    const pipeline::PixelRegion& rectangle = data->rectangle;
    const pipeline::ImageSize target{rectangle.width, rectangle.height};
    // Resampling follows the orientation node, so both sizes are upright ones. It is left out when
    // the overlay already has the rectangle's size, which WatermarkNode::output_descriptor demands
    // exactly.
    if (upright != target) {
        Result<ResampleData> resample = resample_data(upright, target);
        if (!resample) return std::move(resample).error();
        mark = add_resample(graph, *mark, *resample);
        if (!mark) return mark;
    }
    const pipeline::NodeId inputs[] = {picture, *mark};
    return graph.add(std::make_shared<WatermarkNode>(*data), inputs);
}

WatermarkNode::WatermarkNode(WatermarkData data) : data_(data) {
    PALOMIR_CHECK(!data_.rectangle.empty(), "the watermark covers pixels");
    PALOMIR_CHECK(usable_opacity(data_.opacity), "the opacity was checked");
}

std::string_view WatermarkNode::name() const { return "watermark"; }
std::uint32_t WatermarkNode::version() const { return 1; }
std::size_t WatermarkNode::input_count() const { return 2; }
pipeline::CachePolicy WatermarkNode::cache_policy() const { return pipeline::CachePolicy::none; }

Result<pipeline::ImageDescriptor> WatermarkNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& picture = inputs[0];
    const pipeline::ImageDescriptor& overlay = inputs[1];
    // The picture may be scene-linear or display-linear, while the overlay must be scene-linear.
    // The result keeps the picture's descriptor unchanged.
    if (picture.layout != pipeline::PixelLayout::four_channel || picture.cfa ||
        (picture.encoding != pipeline::PixelEncoding::scene_linear &&
         picture.encoding != pipeline::PixelEncoding::display_linear)) {
        return detail::input_error(name(),
                                   "expected a picture of four channels of linear Rec.2020");
    }
    if (overlay.layout != pipeline::PixelLayout::four_channel || overlay.cfa ||
        overlay.encoding != pipeline::PixelEncoding::scene_linear) {
        return detail::input_error(name(),
                                   "expected a watermark of four channels of linear Rec.2020");
    }
    const pipeline::PixelRegion& rectangle = data_.rectangle;
    if (overlay.size.width != rectangle.width || overlay.size.height != rectangle.height) {
        return detail::input_error(name(), "expected a watermark of the size of its rectangle");
    }
    // The sums are taken in 64 bits, since in 32 bits a large x plus the width could wrap to a
    // small number and pass the test.
    if (std::uint64_t{rectangle.x} + rectangle.width > picture.size.width ||
        std::uint64_t{rectangle.y} + rectangle.height > picture.size.height) {
        return detail::input_error(name(), "expected the watermark's rectangle within the picture");
    }
    return picture;
}

pipeline::PixelRegion WatermarkNode::input_region(
    std::size_t index, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor>) const {
    // The picture is needed exactly where output is produced. For the overlay, the part of the
    // output inside the rectangle is shifted to the overlay's own coordinates: with a rectangle at
    // (100, 620) of 800 × 80, the output region at (512, 512) of 512 × 512 needs overlay columns
    // 412 to 799 and rows 0 to 79.
    if (index == 0) return output;
    const pipeline::PixelRegion inside = pipeline::intersect(output, data_.rectangle);
    // A region that misses the rectangle still asks for one overlay pixel, so the request is not
    // empty; the constructor's check ensures that this pixel exists.
    if (inside.empty()) return {0, 0, 1, 1};
    return {inside.x - data_.rectangle.x, inside.y - data_.rectangle.y, inside.width,
            inside.height};
}

// Covers each value that parameters_of hands to the kernels. A new field that affects the pixels
// has to be added here too, or two different watermarks would hash alike.
void WatermarkNode::hash(Hasher& hasher) const {
    hasher.add_uint32(data_.rectangle.x);
    hasher.add_uint32(data_.rectangle.y);
    hasher.add_uint32(data_.rectangle.width);
    hasher.add_uint32(data_.rectangle.height);
    hasher.add_float(data_.opacity);
}

namespace {

// Fills what both paths share. The geometry and origins stay zero: encode_gpu sets them for its
// tile, and run_cpu works with positions in the whole picture instead.
kernels::shared::WatermarkParameters parameters_of(const WatermarkData& data) {
    kernels::shared::WatermarkParameters p{};
    p.rect_x = data.rectangle.x;
    p.rect_y = data.rectangle.y;
    p.rect_width = data.rectangle.width;
    p.rect_height = data.rectangle.height;
    p.opacity = data.opacity;
    return p;
}

}  // namespace

Status WatermarkNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::WatermarkParameters p = parameters_of(data_);
    p.geometry = detail::tile_geometry(context);
    // An input texture may hold a larger region than was asked for, so the kernel has to know
    // where each one begins.
    p.origins = detail::input_origins(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "watermark", {}, bytes);
}

void WatermarkNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& picture = *context.inputs[0];
    const pipeline::CpuImage& overlay = *context.inputs[1];
    pipeline::CpuImage& out = *context.output;
    const kernels::shared::WatermarkParameters p = parameters_of(data_);
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        const float* source = detail::pixel_values(picture, region.x, y);
        float* target = detail::pixel_values(out, region.x, y);
        // The whole row is copied first, which leaves pixels outside the rectangle exactly as they
        // were; only the covered columns are then overwritten.
        std::copy(source, source + 4 * std::size_t{region.width}, target);
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        // Sets a and b to the covered columns as a half-open range counted from region.x. They are
        // equal when the row has none, and the overlay must not be read then, because the
        // subtractions below could wrap.
        kernels::watermark_columns(p, region.x, y, region.width, a, b);
        if (a == b) continue;
        // Back to a column of the whole picture: region.x = 64 and a = 36 give 100, which is
        // overlay column 0 for a rectangle at x = 100.
        const auto x = static_cast<std::uint32_t>(region.x + a);
        kernels::watermark_blend(
            p.opacity, source + 4 * a,
            detail::pixel_values(overlay, x - data_.rectangle.x, y - data_.rectangle.y),
            target + 4 * a, b - a);
    }
}

}  // namespace palomir::operators
