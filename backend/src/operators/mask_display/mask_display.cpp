/*
 * Shows a selection's weight over a picture, in a colour and at an opacity chosen by the caller.
 * mask_display_data checks the arguments and converts the colour once, so that the node holds
 * values ready for the kernels. The node takes the picture and the weight as its two inputs. The
 * picture is as large as the window, while the weight may cover a larger image, so each read of
 * the weight is shifted by the window's origin. The GPU and CPU paths share the block made by
 * parameters_of.
 */
#include "palomir/operators/mask_display.hpp"

#include <cmath>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/mask_display.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/model_colors.hpp"

namespace palomir::operators {

namespace {

constexpr const char* k_message = "the mask cannot be shown";

// NaN fails every comparison, so it is refused with the infinities.
bool within(double value, double low, double high) { return value >= low && value <= high; }

bool usable_opacity(double opacity) { return opacity > 0.0 && opacity <= 1.0; }

bool has_pixels(const pipeline::PixelRegion& window) {
    return window.width > 0 && window.height > 0;
}

}  // namespace

// The checks run in the order colour, opacity, window, and the first to fail names the argument in
// the error.
Result<MaskDisplayData> mask_display_data(MaskDisplayMode mode, pipeline::PixelRegion window,
                                          double red, double green, double blue, double opacity) {
    if (!within(red, 0.0, 1.0) || !within(green, 0.0, 1.0) || !within(blue, 0.0, 1.0)) {
        return invalid_argument("color", "each channel of the colour is from 0 to 1", k_message);
    }
    if (!usable_opacity(opacity)) {
        return invalid_argument("opacity", "the opacity is above 0 and at most 1", k_message);
    }
    if (!has_pixels(window)) {
        return invalid_argument("window", "the picture has no pixels", k_message);
    }
    color::Vector3 linear;
    const double channels[] = {red, green, blue};
    for (std::size_t c = 0; c < 3; ++c) {
        // Each channel is made linear before the matrix is applied, because a change of primaries
        // holds only for linear light.
        linear[c] = kernels::mask_display_linear(static_cast<float>(channels[c]));
    }
    const color::Vector3 rec2020 = detail::srgb_primaries_to_rec2020() * linear;
    MaskDisplayData data;
    data.mode = mode;
    for (std::size_t c = 0; c < 3; ++c) data.color[c] = static_cast<float>(rec2020[c]);
    data.opacity = static_cast<float>(opacity);
    data.window = window;
    return data;
}

MaskDisplayNode::MaskDisplayNode(MaskDisplayData data) : data_(data) {
    PALOMIR_CHECK(has_pixels(data_.window) && usable_opacity(data_.opacity),
                  "the display was made by mask_display_data");
}

std::string_view MaskDisplayNode::name() const { return "mask_display"; }
std::uint32_t MaskDisplayNode::version() const { return 1; }
std::size_t MaskDisplayNode::input_count() const { return 2; }
pipeline::CachePolicy MaskDisplayNode::cache_policy() const { return pipeline::CachePolicy::none; }

// Input 0 is the picture and input 1 the weight. The result takes the picture's descriptor, so a
// scene-linear picture stays scene-linear and a display-linear one stays display-linear.
Result<pipeline::ImageDescriptor> MaskDisplayNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& picture = inputs[0];
    const pipeline::ImageDescriptor& weight = inputs[1];
    if (picture.layout != pipeline::PixelLayout::four_channel ||
        (picture.encoding != pipeline::PixelEncoding::scene_linear &&
         picture.encoding != pipeline::PixelEncoding::display_linear)) {
        return detail::input_error(name(),
                                   "expected a picture of four channels of linear Rec.2020");
    }
    if (weight.layout != pipeline::PixelLayout::single_channel ||
        weight.encoding != pipeline::PixelEncoding::data) {
        return detail::input_error(name(), "expected the weight of a selection");
    }
    const pipeline::PixelRegion& window = data_.window;
    if (picture.size.width != window.width || picture.size.height != window.height) {
        return detail::input_error(name(), "expected a picture of the window's size");
    }
    // The sums are made in 64 bits because 32 could wrap: x = 4294967295 with a width of 2 would
    // give 1 and pass, where here it gives 4294967297 and is refused.
    if (std::uint64_t{window.x} + window.width > weight.size.width ||
        std::uint64_t{window.y} + window.height > weight.size.height) {
        return detail::input_error(name(), "expected the window within the weight");
    }
    return picture;
}

// With a window at (100, 50), an output tile at (256, 0) reads the picture at (256, 0) and the
// weight at (356, 50). The window check in output_descriptor keeps the shifted region inside the
// weight.
pipeline::PixelRegion MaskDisplayNode::input_region(
    std::size_t index, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor>) const {
    if (index == 0) return output;
    return {output.x + data_.window.x, output.y + data_.window.y, output.width, output.height};
}

// Everything parameters_of passes to the kernels is hashed here, and the window's size as well. A
// new setting that alters the pixels has to be added in both places.
void MaskDisplayNode::hash(Hasher& hasher) const {
    hasher.add_uint8(static_cast<std::uint8_t>(data_.mode));
    for (const float channel : data_.color) hasher.add_float(channel);
    hasher.add_float(data_.opacity);
    hasher.add_uint32(data_.window.x);
    hasher.add_uint32(data_.window.y);
    hasher.add_uint32(data_.window.width);
    hasher.add_uint32(data_.window.height);
}

namespace {

// The geometry and the weight's origin stay zeroed for the caller. A mode other than mask gives 0.
kernels::shared::MaskDisplayParameters parameters_of(const MaskDisplayData& data) {
    kernels::shared::MaskDisplayParameters p{};
    p.window_x = data.window.x;
    p.window_y = data.window.y;
    p.mask = data.mode == MaskDisplayMode::mask ? 1 : 0;
    for (std::size_t c = 0; c < 3; ++c) p.color[c] = data.color[c];
    p.opacity = data.opacity;
    return p;
}

}  // namespace

Status MaskDisplayNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::MaskDisplayParameters p = parameters_of(data_);
    p.geometry = detail::tile_geometry(context);
    // The weight's tile starts at its own place in the weight image, so the kernel is given that
    // origin besides the window's.
    p.weight_x = context.inputs[1].region.x;
    p.weight_y = context.inputs[1].region.y;
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "mask_display", {}, bytes);
}

void MaskDisplayNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& picture = *context.inputs[0];
    const pipeline::CpuImage& weight = *context.inputs[1];
    pipeline::CpuImage& out = *context.output;
    const kernels::shared::MaskDisplayParameters p = parameters_of(data_);
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // Rows are addressed in image coordinates through pixel_values, so the window's offset is
        // the only shift needed here, and the zeroed weight origin is left alone.
        kernels::mask_display_row(
            p, detail::pixel_values(picture, region.x, y),
            detail::pixel_values(weight, region.x + data_.window.x, y + data_.window.y),
            detail::pixel_values(out, region.x, y), region.width);
    }
}

}  // namespace palomir::operators
