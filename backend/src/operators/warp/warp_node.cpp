/*
 * Resamples a four-channel image onto a canvas through a projective transform and, when the data
 * holds a lens, through its distortion too. output_descriptor ties the incoming image to the size
 * the data was made for, and input_region maps a requested output region back to the input pixels
 * needed for it. encode_gpu and run_cpu then compute the pixels from the same data_, one by
 * dispatching a kernel, the other pixel by pixel. The mapping in input_region has to agree with
 * the one the kernels use, or a sampler would lack pixels at the edge of its region.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/warp.hpp"

namespace palomir::operators {

namespace {

// Derives the data again from its own inputs, through the overload that `centred` selects, and
// accepts it when that succeeds and gives the same `placed`.
bool data_valid(const WarpData& data) {
    const Result<WarpData> again =
        data.centred
            ? warp_data(data.input_size, data.transform, data.lens, data.canvas)
            : warp_data(warp_onto, data.input_size, data.transform, data.lens, data.canvas);
    return again.ok() && again.value().placed == data.placed;
}

// The pixels of `image` that a sampler may read: its held region within the
// image.
std::optional<kernels::SampleWindow> window_of(const pipeline::CpuImage& image,
                                               pipeline::ImageSize size) {
    const pipeline::PixelRegion held = pipeline::intersect(image.region, pipeline::bounds(size));
    if (held.empty()) return std::nullopt;
    // The last two values are exclusive ends. They are widened to 64 bits before the addition, so
    // the sum cannot wrap: x = 10 with width 5 gives 10 and 15.
    return kernels::SampleWindow{held.x, held.y, std::int64_t{held.x} + held.width,
                                 std::int64_t{held.y} + held.height};
}

// Whole pixels around [low, high] with the sampler's reach, within [0, limit)
// and at least one pixel.
void span_of(double low, double high, double margin, std::uint32_t limit, std::uint32_t& start,
             std::uint32_t& length) {
    // With low = 100.2, high = 200.7, margin = 3 and limit = 1000, l is 97 and r is 204, so the
    // span starts at 97 and is 107 long. Clamping comes before the casts because a negative or
    // huge double has no valid unsigned value.
    const double l = std::clamp(std::floor(low - margin), 0.0, static_cast<double>(limit));
    const double r = std::clamp(std::ceil(high + margin), 0.0, static_cast<double>(limit));
    // A span wholly past the far edge has l = r = limit. Stepping back to limit - 1 and forcing
    // the end past the start still yields one pixel inside the image.
    const auto first = std::min(static_cast<std::uint32_t>(l), limit - 1);
    const auto end = std::max(static_cast<std::uint32_t>(r), first + 1);
    start = first;
    length = end - first;
}

}  // namespace

// Samples a single channel at one point. An image that holds none of its pixels, or a channel
// above 3, gives 0 instead of an error.
float sample_bicubic(const pipeline::CpuImage& image, pipeline::ImageSize size,
                     std::uint32_t channel, bool clamped, double x, double y) {
    const std::optional<kernels::SampleWindow> window = window_of(image, size);
    if (!window || channel > 3) return 0.0f;
    float value = 0.0f;
    kernels::bicubic_sample(
        [&](std::int64_t col, std::int64_t row) {
            return detail::pixel_values(image, static_cast<std::uint32_t>(col),
                                        static_cast<std::uint32_t>(row));
        },
        *window, clamped, x, y, channel, 1, &value);
    return value;
}

WarpNode::WarpNode(WarpData data) : data_(data) {
    PALOMIR_CHECK(data_valid(data_), "the warp data was made by warp_data");
}

std::string_view WarpNode::name() const { return "warp"; }
std::uint32_t WarpNode::version() const { return 3; }
std::size_t WarpNode::input_count() const { return 1; }
// The GPU executor renders a checkpoint's image per grid cell and keeps the cells in its node
// cache, so a change in a later node need not repeat the resampling.
pipeline::CachePolicy WarpNode::cache_policy() const { return pipeline::CachePolicy::checkpoint; }

Result<pipeline::ImageDescriptor> WarpNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& input = inputs[0];
    if (input.layout != pipeline::PixelLayout::four_channel ||
        input.encoding != pipeline::PixelEncoding::scene_linear) {
        return detail::input_error(name(), "expected four-channel linear Rec.2020");
    }
    if (input.size != data_.input_size) {
        return detail::input_error(
            name(), fmt::format("the input is {}x{} pixels, not the {}x{} of the transform",
                                input.size.width, input.size.height, data_.input_size.width,
                                data_.input_size.height));
    }
    // Only the size changes; layout, encoding and the other properties pass through from the
    // input.
    pipeline::ImageDescriptor output = input;
    output.size = data_.canvas;
    return output;
}

// Maps the four corners of the output region into the input and returns the box around them,
// widened by a margin. Under a projective map with positive w a rectangle becomes a convex
// quadrilateral, so its corners alone give the extremes.
pipeline::PixelRegion WarpNode::input_region(std::size_t, const pipeline::PixelRegion& output,
                                             std::span<const pipeline::ImageDescriptor>) const {
    const pipeline::ImageSize input = data_.input_size;
    const pipeline::PixelRegion whole = pipeline::bounds(input);
    const double x0 = output.x;
    const double y0 = output.y;
    const double x1 = x0 + output.width;
    const double y1 = y0 + output.height;
    const double corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
    double min_x = INFINITY;
    double min_y = INFINITY;
    double max_x = -INFINITY;
    double max_y = -INFINITY;
    const auto extend = [&](ImagePoint p) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    };
    for (const auto& corner : corners) {
        const auto& e = data_.inverse.elements;
        // The transform works relative to the image centres: on a canvas 400 wide, column 0 has u
        // = -200. The input's half size is added back after the division by w.
        const double u = corner[0] - data_.canvas.width / 2.0;
        const double v = corner[1] - data_.canvas.height / 2.0;
        const double w = e[6] * u + e[7] * v + e[8];
        // w is linear in u and v, so if it is positive at all four corners it is positive
        // throughout the region. Otherwise the mapped shape may reach infinity and no box bounds
        // it, so the whole input is asked for. Written as a negation, the test catches NaN too.
        if (!(w > 0.0)) return whole;
        extend({input.width / 2.0 + (e[0] * u + e[1] * v + e[2]) / w,
                input.height / 2.0 + (e[3] * u + e[4] * v + e[5]) / w});
    }
    double margin = 3.0;
    if (data_.lens) {
        // The distortion bends straight edges, so corners no longer suffice. The box is saved and
        // the bounds are reset, then 33 points along each of its four edges are distorted for each
        // of the three colour channels, which may land in different places.
        const double box[4] = {min_x, min_y, max_x, max_y};
        min_x = min_y = INFINITY;
        max_x = max_y = -INFINITY;
        for (int k = 0; k <= 32; ++k) {
            const double f = k / 32.0;
            const double bx = box[0] + (box[2] - box[0]) * f;
            const double by = box[1] + (box[3] - box[1]) * f;
            const ImagePoint edge_points[4] = {
                {bx, box[1]}, {bx, box[3]}, {box[0], by}, {box[2], by}};
            for (const ImagePoint p : edge_points) {
                for (std::uint32_t channel = 0; channel < 3; ++channel) {
                    extend(distorted_point(*data_.lens, channel, p));
                }
            }
        }
        // The extremes come from sampled points, and an edge may bulge a little further between
        // two of them; the margin is one pixel wider than without a lens.
        margin = 4.0;
    }
    if (std::isnan(min_x) || std::isnan(min_y) || std::isnan(max_x) || std::isnan(max_y)) {
        return whole;
    }
    pipeline::PixelRegion region;
    span_of(min_x, max_x, margin, input.width, region.x, region.width);
    span_of(min_y, max_y, margin, input.height, region.y, region.height);
    return region;
}

void WarpNode::hash(Hasher& hasher) const { hash_warp_data(hasher, data_); }

Status WarpNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::WarpParameters parameters =
        warp_parameters(data_, detail::tile_geometry(context));
    // The two kernels take different bindings: the plain one only the parameters at index 0, the
    // lens one also the lens at 1 and its factors at 2.
    if (!data_.lens) {
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
        return detail::dispatch_kernel(context, "warp", {}, bytes);
    }
    const kernels::shared::WarpLensParameters lens = detail::lens_parameters(data_);
    const auto factors = lens_factors(data_);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters),
                                       detail::bytes_binding(1, lens),
                                       detail::bytes_binding(2, factors)};
    return detail::dispatch_kernel(context, "warp_lens", {}, bytes);
}

void WarpNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    // The tile geometry stays empty here because the loop below passes each pixel's position in
    // the whole canvas.
    const kernels::shared::WarpParameters parameters = warp_parameters(data_, {});
    std::optional<kernels::shared::WarpLensParameters> lens;
    std::array<float, kernels::shared::k_lens_factor_floats> factors{};
    if (data_.lens) {
        lens = detail::lens_parameters(data_);
        factors = lens_factors(data_);
    }
    const std::optional<kernels::SampleWindow> window = window_of(in, data_.input_size);
    // input_region asks for at least one pixel inside the input, so an empty window means that the
    // caller did not supply the requested region.
    PALOMIR_CHECK(window.has_value(), "the warp's input holds pixels of the photo");
    const auto texel = [&](std::int64_t col, std::int64_t row) {
        return detail::pixel_values(in, static_cast<std::uint32_t>(col),
                                    static_cast<std::uint32_t>(row));
    };
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        float* target = detail::pixel_values(out, region.x, y);
        // `target` moves four floats per pixel and is looked up afresh for each row, so rows need
        // not follow one another directly in memory.
        for (std::uint32_t x = region.x; x < region.x + region.width; ++x, target += 4) {
            kernels::warp_output_pixel(parameters, lens ? &*lens : nullptr, factors.data(), texel,
                                       *window, x, y, target);
        }
    }
}

}  // namespace palomir::operators
