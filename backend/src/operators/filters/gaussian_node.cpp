/*
 * Blurs an image with a Gaussian split into two one-dimensional passes, each a node of the graph.
 * add_gaussian_blur chains a horizontal node into a vertical one. Each node works out its radius
 * and weights once, at construction, and the GPU and CPU paths both read those same values.
 * input_region tells how much more input than output a pass needs, which is what lets it work on
 * part of an image.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/gaussian.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

// NaN and infinity fail the first test, so the radius and the weights are never computed from
// them.
void check_sigma(double sigma) {
    PALOMIR_CHECK(std::isfinite(sigma) && sigma > 0.0,
                  "a Gaussian has a finite, positive standard deviation");
}

std::uint32_t radius_of(double sigma) {
    check_sigma(sigma);
    // Compared in double: a 3 sigma beyond 32 bits has no unsigned value.
    const double radius = std::ceil(3.0 * sigma);
    // A sigma of 1.5 gives 4.5, rounded up to 5. Since sigma is positive the radius is at least 1
    // as long as the cap is. Beyond the cap the tails are cut off, and the division by the sum in
    // weights_of makes up for the lost weight.
    return radius < k_max_gaussian_radius ? static_cast<std::uint32_t>(radius)
                                          : k_max_gaussian_radius;
}

// exp(-(k - r)^2 / (2 sigma^2)) for k = 0 ... 2r, divided by their sum, all in
// double, then rounded to float.
std::vector<float> weights_of(double sigma, std::uint32_t radius) {
    // Widened before doubling; a radius of 5 gives 11 taps, with the centre at index 5.
    const std::size_t taps = 2 * std::size_t{radius} + 1;
    std::vector<double> exact(taps);
    double sum = 0.0;
    for (std::size_t k = 0; k < taps; ++k) {
        const double d = static_cast<double>(k) - static_cast<double>(radius);
        exact[k] = std::exp(-(d * d) / (2.0 * sigma * sigma));
        sum += exact[k];
    }
    std::vector<float> weights(taps);
    // Dividing by the sum makes the weights add up to 1, apart from float rounding, so a flat area
    // keeps its brightness.
    for (std::size_t k = 0; k < taps; ++k) weights[k] = static_cast<float>(exact[k] / sum);
    return weights;
}

std::uint32_t along(FilterAxis axis, pipeline::ImageSize size) {
    return axis == FilterAxis::horizontal ? size.width : size.height;
}

}  // namespace

namespace detail {

// weights_ is computed from radius_, so radius_ must be declared before weights_ in the class:
// members are initialised in order of declaration, not in the order of this list.
GaussianNode::GaussianNode(FilterAxis axis, double sigma, pipeline::CachePolicy policy)
    : axis_(axis),
      policy_(policy),
      radius_(radius_of(sigma)),
      weights_(weights_of(sigma, radius_)) {}

std::string_view GaussianNode::name() const {
    return axis_ == FilterAxis::horizontal ? "filters.gaussian_horizontal"
                                           : "filters.gaussian_vertical";
}

std::uint32_t GaussianNode::version() const { return 1; }
std::size_t GaussianNode::input_count() const { return 1; }
pipeline::CachePolicy GaussianNode::cache_policy() const { return policy_; }

Result<pipeline::ImageDescriptor> GaussianNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    // Neighbours in a colour filter mosaic belong to different colours, so a weighted sum over
    // them would mix the channels.
    if (inputs[0].cfa.has_value()) {
        return input_error(name(), "colour filter array data cannot be blurred");
    }
    return inputs[0];
}

// Grows the output by the radius on both sides along the pass's axis and clips it to the image;
// the other axis is unchanged. With radius 5 and an image 100 wide, an output at x = 3 of width 10
// needs x = 0 to 18, and one at x = 95 of width 5 needs x = 90 to 100.
pipeline::PixelRegion GaussianNode::input_region(
    std::size_t, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const std::uint64_t extent = along(axis_, inputs[0].size);
    const bool horizontal = axis_ == FilterAxis::horizontal;
    const std::uint64_t start = horizontal ? output.x : output.y;
    const std::uint64_t size = horizontal ? output.width : output.height;
    // Compared before subtracting, as the unsigned difference would wrap near the left or top
    // edge. The 64-bit sums on the next line cannot overflow for 32-bit coordinates.
    const std::uint64_t first = start > radius_ ? start - radius_ : 0;
    const std::uint64_t end = std::min(start + size + radius_, extent);
    pipeline::PixelRegion region = output;
    const auto grown_start = static_cast<std::uint32_t>(first);
    // An output that starts more than a radius past the image has its end before its start; it
    // yields size 0 instead of a wrapped one.
    const auto grown_size = static_cast<std::uint32_t>(end > first ? end - first : 0);
    if (horizontal) {
        region.x = grown_start;
        region.width = grown_size;
    } else {
        region.y = grown_start;
        region.height = grown_size;
    }
    return region;
}

// Each pixel of the horizontal pass is one thread's weighted sum of its own
// input row, so that pass may join a chain whose image it blurs.
bool GaussianNode::reads_own_row(std::size_t) const { return axis_ == FilterAxis::horizontal; }

// Sigma and radius are left out because the weights stand for them: their number is fixed by the
// radius and their values are all the blur uses of sigma. A new member that affects the pixels has
// to be added here.
void GaussianNode::hash(Hasher& hasher) const {
    hasher.add_uint8(static_cast<std::uint8_t>(axis_));
    for (const float weight : weights_) hasher.add_float(weight);
}

Status GaussianNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::GaussianParameters parameters{
        tile_geometry(context), radius_, along(axis_, context.inputs[0].descriptor->size),
        axis_ == FilterAxis::horizontal ? 1u : 0u};
    // The kernel gets radius_ in the parameters and the weights in slot 1, so the two must agree:
    // 2 * radius_ + 1 floats.
    const gpu::BytesBinding bytes[] = {bytes_binding(0, parameters),
                                       {1, std::as_bytes(std::span(weights_))}};
    return dispatch_kernel(context, "filters_gaussian", {}, bytes);
}

void GaussianNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    const std::uint32_t extent = along(axis_, in.descriptor.size);
    const auto channels = static_cast<std::uint32_t>(pipeline::channel_count(in.descriptor.layout));
    // Coordinates are those of the whole image, not of the region's buffer, so a region computed
    // alone uses the same neighbours as it would within the full image.
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        float* target = pixel_values(out, region.x, y);
        if (axis_ == FilterAxis::horizontal) {
            // The row is handed over from its first stored pixel along with that pixel's x, which
            // lets the span find neighbours to the left of region.x.
            kernels::gaussian_horizontal_span(pixel_values(in, in.region.x, y), in.region.x, extent,
                                              weights_.data(), radius_, channels, region.x,
                                              region.width, target);
        } else {
            // Fetches rows by their image row number. The cast to unsigned means the row asked for
            // must already lie within the image and within the input held.
            kernels::gaussian_vertical_span(
                [&](std::int64_t row) {
                    return pixel_values(in, region.x, static_cast<std::uint32_t>(row));
                },
                y, extent, weights_.data(), radius_, channels, region.width, target);
        }
    }
}

}  // namespace detail

// Two passes with radius 5 take 22 taps per pixel where a square kernel would take 121. The
// caller's cache policy applies to the finished blur only; the half-blurred image between the
// passes gets none. The id returned is that of the vertical node.
Result<pipeline::NodeId> add_gaussian_blur(pipeline::Graph& graph, pipeline::NodeId input,
                                           pipeline::CachePolicy policy, double sigma) {
    check_sigma(sigma);
    const pipeline::NodeId first[] = {input};
    Result<pipeline::NodeId> horizontal =
        graph.add(std::make_shared<detail::GaussianNode>(FilterAxis::horizontal, sigma,
                                                         pipeline::CachePolicy::none),
                  first);
    if (!horizontal) return horizontal;
    const pipeline::NodeId second[] = {*horizontal};
    return graph.add(std::make_shared<detail::GaussianNode>(FilterAxis::vertical, sigma, policy),
                     second);
}

}  // namespace palomir::operators
