/*
 * Resizes images with a three-lobe Lanczos filter, one axis at a time. add_resample checks the
 * sizes and appends a horizontal pass, a vertical pass or both to the graph. Each pass is a
 * ResampleNode, which asks resample_taps for the input indices and normalised weights of the
 * output positions in its tile and hands them to the CPU or GPU kernel. Tap positions are computed
 * in integers from absolute output positions, so a tile gets the same taps as the whole axis
 * would.
 */
#include "palomir/operators/resample.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/resample.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

Error refused(std::string reason) {
    return invalid_argument("output_size", std::move(reason), "the image cannot be resampled");
}

bool too_long(pipeline::ImageSize size) {
    return size.width > k_max_resample_length || size.height > k_max_resample_length;
}

Error too_long_error(pipeline::ImageSize size) {
    return refused(fmt::format("the size {}x{} has an axis longer than {} pixels", size.width,
                               size.height, k_max_resample_length));
}

}  // namespace

// Only the output size is kept in the result, so add_resample calls this again with the size of
// the image it really gets. One axis may stay as it is, but not both.
Result<ResampleData> resample_data(pipeline::ImageSize input, pipeline::ImageSize output) {
    if (output.width == 0 || output.height == 0) {
        return refused("the output size must not be empty");
    }
    if (output.width == input.width && output.height == input.height) {
        return refused("the output size equals the input size");
    }
    if (too_long(input)) return too_long_error(input);
    if (too_long(output)) return too_long_error(output);
    return ResampleData{output};
}

namespace {

constexpr double k_pi = 3.141592653589793;

// Rounds towards minus infinity, where plain division rounds towards zero: -7 by 4 gives -((7 + 3)
// / 4) = -2, not -1. b must be positive. Tap positions left of the image make a negative.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

// The input indices strictly inside the reach of output position p.
struct TapRange {
    // Both ends are included. They are not clipped to the input, so first can be negative and last
    // can lie past the final pixel.
    std::int64_t first;
    std::int64_t last;
};

// Solves |tap_offset| < 6s for t in whole numbers, so no rounding can add or drop a tap at the
// edge. Taking the longer length as s widens the filter when reducing and leaves it 3 input pixels
// to each side when enlarging. For in 4, out 2, p 0: s is 4 and centre 2, so the taps run from
// floor(-22 / 4) + 1 = -5 to ceil(26 / 4) - 1 = 6, twelve in all.
TapRange tap_range(std::int64_t in, std::int64_t out, std::int64_t p) {
    const std::int64_t s = std::max(in, out);
    const std::int64_t centre = (2 * p + 1) * in - out;
    // Both quotients are bounds that t may not equal, hence the + 1 and - 1 even when a division
    // comes out whole.
    return {floor_div(centre - 6 * s, 2 * out) + 1, ceil_div(centre + 6 * s, 2 * out) - 1};
}

// How far the centre of input pixel t lies from that of output position p,
// in units of 1 / (2 out) input pixels: the taps of p are the t whose offset
// lies strictly inside (-6s, 6s).
std::int64_t tap_offset(std::int64_t in, std::int64_t out, std::int64_t p, std::int64_t t) {
    return (2 * t + 1) * out - (2 * p + 1) * in;
}

// Three-lobe Lanczos at tap offset h (tap_offset) of an axis whose longer
// length is s, before normalisation.
double lanczos_weight(std::int64_t s, std::int64_t h) {
    // The formula below would divide zero by zero here; 1 is its limit.
    if (h == 0) return 1.0;
    // At whole multiples of 2s the filter crosses zero, but sin of a rounded multiple of pi would
    // leave a tiny remainder, so the zero is returned exactly.
    if (h % (2 * s) == 0) return 0.0;
    // One unit of x is one lobe, so taps lie between -3 and 3. At x = 0.5 the result is 3 * 1 *
    // 0.5 / 2.467, about 0.608.
    const double x = static_cast<double>(h) / static_cast<double>(2 * s);
    return 3.0 * std::sin(k_pi * x) * std::sin(k_pi * x / 3.0) / ((k_pi * x) * (k_pi * x));
}

// The weights of an axis by tap offset. The offsets are (out - in) plus
// multiples of 2 gcd(in, out) inside (-6s, 6s), so a run of positions meets
// at most 6s / gcd(in, out) of them, and a reduction by a whole factor very
// few: the positions' rows repeat with a period of out / gcd(in, out). Each
// weight is computed once, with lanczos_weight's own operations, so the same
// bits as one computed for every tap. A run with fewer taps than the
// offsets it could meet, or so many offsets that their table would take
// more memory than the run's other buffers ought to, computes them one by
// one instead.
class TapWeights {
  public:
    // Nine megabytes of table at most.
    static constexpr std::uint64_t k_most_tabled_offsets = std::uint64_t{1} << 20;

    TapWeights(std::int64_t in, std::int64_t out, std::uint64_t taps)
        : s_(std::max(in, out)), step_(2 * std::gcd(in, out)), origin_(out - in) {
        // Slots count steps from origin_, rounded down at both ends. For in 4 and out 2, step_ is
        // 4 and origin_ -2, so the slots run from -6 to 6, 13 in all. The lowest stands for offset
        // -26, outside the filter, and is simply not asked for.
        lowest_ = floor_div(-6 * s_ - origin_, step_);
        const std::int64_t highest = floor_div(6 * s_ - origin_, step_);
        const auto offsets = static_cast<std::uint64_t>(highest - lowest_ + 1);
        if (offsets <= taps && offsets <= k_most_tabled_offsets) {
            weights_.resize(offsets);
            // Flags are kept apart from the weights because 0.0 is a real weight and could not
            // mark an empty slot.
            known_.assign(offsets, false);
        }
    }

    // Fills the table on first use, so it changes the object and one instance must not be shared
    // between threads without locking. h must be an offset made by tap_offset for the same in and
    // out.
    double at(std::int64_t h) {
        // An empty table means that the constructor chose to compute each weight directly.
        if (weights_.empty()) return lanczos_weight(s_, h);
        // The division is exact: h - origin_ equals 2 * t * out - 2 * p * in, a multiple of step_,
        // so truncation of negative values does no harm.
        const auto index = static_cast<std::size_t>((h - origin_) / step_ - lowest_);
        if (!known_[index]) {
            weights_[index] = lanczos_weight(s_, h);
            known_[index] = true;
        }
        return weights_[index];
    }

  private:
    std::int64_t s_;
    std::int64_t step_;
    std::int64_t origin_;
    std::int64_t lowest_ = 0;  // the first slot's offset is origin_ + lowest_ * step_
    std::vector<double> weights_;
    std::vector<bool> known_;
};

}  // namespace

// Works in two passes: the first finds the tap range of each position and the longest one, the
// second fills in the weights. Row i of the weights starts at i * max_taps and belongs to output
// position first + i. Taps outside the input keep their place and weight.
ResampleTaps resample_taps(std::uint32_t input_length, std::uint32_t output_length,
                           std::uint32_t first, std::uint32_t count) {
    PALOMIR_CHECK(output_length > 0 && output_length != input_length &&
                      input_length <= k_max_resample_length &&
                      output_length <= k_max_resample_length,
                  "the axis is resampled and neither length is longer than k_max_resample_length");
    PALOMIR_CHECK(std::uint64_t{first} + count <= output_length,
                  "the output positions lie within the output length");
    const std::int64_t in = input_length;
    const std::int64_t out = output_length;
    ResampleTaps taps;
    taps.first_taps.resize(count);
    taps.tap_counts.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TapRange range = tap_range(in, out, std::int64_t{first} + i);
        PALOMIR_CHECK(range.last >= range.first, "the taps of a position have a positive sum");
        taps.first_taps[i] = static_cast<std::int32_t>(range.first);
        taps.tap_counts[i] = static_cast<std::uint32_t>(range.last - range.first + 1);
        taps.max_taps = std::max(taps.max_taps, taps.tap_counts[i]);
    }
    // Rows are as long as the longest, so they can be indexed by a fixed stride; shorter ones end
    // in zeros, and tap_counts tells how many entries count.
    taps.weights.assign(std::size_t{count} * taps.max_taps, 0.0f);
    std::vector<double> row(taps.max_taps);
    TapWeights weights(in, out, std::uint64_t{count} * taps.max_taps);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t p = std::int64_t{first} + i;
        double sum = 0.0;
        for (std::uint32_t k = 0; k < taps.tap_counts[i]; ++k) {
            // The raw weights are held as doubles until the sum of the row is known, and are
            // narrowed only after the division.
            row[k] = weights.at(tap_offset(in, out, p, std::int64_t{taps.first_taps[i]} + k));
            sum += row[k];
        }
        PALOMIR_CHECK(sum > 0.0, "the taps of a position have a positive sum");
        // From here to the end of the iteration this name hides the TapWeights object, so its
        // lookups have to come before this line.
        float* weights = taps.weights.data() + std::size_t{i} * taps.max_taps;
        for (std::uint32_t k = 0; k < taps.tap_counts[i]; ++k) {
            // Dividing by the sum makes the row add up to 1 apart from rounding, so a flat area
            // keeps its value.
            weights[k] = static_cast<float>(row[k] / sum);
        }
    }
    return taps;
}

namespace {

// One pass along one axis.
class ResampleNode final : public pipeline::Node {
  public:
    ResampleNode(std::uint8_t axis, std::uint32_t output_length, pipeline::CachePolicy policy)
        : axis_(axis), output_length_(output_length), policy_(policy) {
        PALOMIR_CHECK(axis_ <= 1, "the axis is horizontal or vertical");
    }

    std::string_view name() const override {
        return axis_ == 0 ? "resample.horizontal" : "resample.vertical";
    }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    pipeline::CachePolicy cache_policy() const override { return policy_; }
    // Along rows each output pixel is one thread's weighted sum of its own
    // input row, so a horizontal pass may end a chain whose image it reads.
    bool reads_own_row(std::size_t) const override { return axis_ == 0; }

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        const pipeline::ImageDescriptor& input = inputs[0];
        // A pass adds up neighbouring pixels, which is right only for values proportional to light
        // and for pixels that hold all their colours.
        if (input.layout != pipeline::PixelLayout::four_channel || input.cfa.has_value() ||
            (input.encoding != pipeline::PixelEncoding::camera_rgb &&
             input.encoding != pipeline::PixelEncoding::scene_linear &&
             input.encoding != pipeline::PixelEncoding::display_linear)) {
            return detail::input_error(
                name(), "expected four channels in linear light without a colour filter array");
        }
        // Tests the length that really arrives and returns an error for sizes that resample_taps
        // would otherwise meet as a failed check.
        const std::uint32_t length = axis_length(input);
        if (output_length_ == 0 || output_length_ == length || length > k_max_resample_length ||
            output_length_ > k_max_resample_length) {
            return detail::input_error(
                name(), fmt::format("the axis cannot be resampled from {} to {} pixels", length,
                                    output_length_));
        }
        pipeline::ImageDescriptor output = input;
        (axis_ == 0 ? output.size.width : output.size.height) = output_length_;
        return output;
    }

    // Tap ranges move forward with the output position, so the first position gives the lowest
    // index and the last one the highest; both are clipped to the image. Going from 1000 to 500
    // pixels, positions 100 to 149 need the input from 195 to 304, a length of 110. The other axis
    // passes through unchanged.
    pipeline::PixelRegion input_region(
        std::size_t, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        const std::int64_t in = axis_length(inputs[0]);
        const bool horizontal = axis_ == 0;
        const std::uint32_t start = horizontal ? output.x : output.y;
        const std::uint32_t run = horizontal ? output.width : output.height;
        const std::int64_t lo =
            std::max<std::int64_t>(0, tap_range(in, output_length_, start).first);
        const std::int64_t hi = std::min<std::int64_t>(
            in - 1, tap_range(in, output_length_, std::int64_t{start} + run - 1).last);
        const auto from = static_cast<std::uint32_t>(lo);
        const auto length = static_cast<std::uint32_t>(hi - lo + 1);
        if (horizontal) return {from, output.y, length, output.height};
        return {output.x, from, output.width, length};
    }

    // policy_ is left out because neither run_cpu nor encode_gpu reads it. The input length is not
    // hashed here either; it comes from the input's descriptor.
    void hash(Hasher& hasher) const override {
        hasher.add_uint8(axis_);
        hasher.add_uint32(output_length_);
    }

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        const pipeline::PixelRegion& region = context.output_region;
        const std::uint32_t in = axis_length(*context.inputs[0].descriptor);
        const ResampleTaps taps = run_taps(in, region);
        const kernels::shared::ResampleParameters parameters{detail::tile_geometry(context), axis_,
                                                             in, taps.max_taps};
        std::vector<kernels::shared::ResampleTap> entries(taps.first_taps.size());
        std::vector<kernels::ResampleLobe> lobes(entries.size());
        // Each output position gets one entry and one lobe, in the same order as the rows of
        // weights, so a single index serves all three arrays. The lobe is derived from the
        // normalised weights.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i] = {taps.first_taps[i], taps.tap_counts[i]};
            lobes[i] =
                kernels::resample_lobe(taps.weights.data() + i * taps.max_taps, taps.tap_counts[i]);
        }
        // The bindings view the local vectors above, which therefore have to live until the
        // dispatch call is done.
        const gpu::BytesBinding bytes[] = {
            detail::bytes_binding(0, parameters),
            {1, std::as_bytes(std::span(entries))},
            {2, std::as_bytes(std::span(taps.weights))},
            {3, std::as_bytes(std::span(lobes))},
        };
        return detail::dispatch_kernel(context, "resample", {}, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const pipeline::CpuImage& in = *context.inputs[0];
        pipeline::CpuImage& out = *context.output;
        const pipeline::PixelRegion& region = out.region;
        const std::uint32_t length = axis_length(in.descriptor);
        const ResampleTaps taps = run_taps(length, region);
        const bool horizontal = axis_ == 0;
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
            float* target = detail::pixel_values(out, region.x, y);
            for (std::uint32_t x = region.x; x < region.x + region.width; ++x, target += 4) {
                // Taps are indexed from the start of the tile, not of the image. A horizontal pass
                // changes its taps with each pixel, while in a vertical pass all pixels of a row
                // share one set.
                const std::size_t i = horizontal ? x - region.x : y - region.y;
                const kernels::shared::ResampleTap tap{taps.first_taps[i], taps.tap_counts[i]};
                const float* weights = taps.weights.data() + i * taps.max_taps;
                if (horizontal) {
                    kernels::resample_pixel(
                        tap, weights, length,
                        [&](std::int64_t s) {
                            // The taps run along the row, so y stays fixed and s is a column of
                            // the full image; in the vertical case below x is fixed and s is a
                            // row.
                            return detail::pixel_values(in, static_cast<std::uint32_t>(s), y);
                        },
                        target);
                } else {
                    kernels::resample_pixel(
                        tap, weights, length,
                        [&](std::int64_t s) {
                            return detail::pixel_values(in, x, static_cast<std::uint32_t>(s));
                        },
                        target);
                }
            }
        }
    }

  private:
    std::uint32_t axis_length(const pipeline::ImageDescriptor& descriptor) const {
        return axis_ == 0 ? descriptor.size.width : descriptor.size.height;
    }

    // Computes taps only for the tile's own stretch of the resampled axis; the two axes differ
    // just in which side of the region they take.
    ResampleTaps run_taps(std::uint32_t input_length, const pipeline::PixelRegion& region) const {
        return axis_ == 0 ? resample_taps(input_length, output_length_, region.x, region.width)
                          : resample_taps(input_length, output_length_, region.y, region.height);
    }

    // 0 resamples the width and 1 the height; the constructor lets no other value through.
    std::uint8_t axis_;
    std::uint32_t output_length_;
    pipeline::CachePolicy policy_;
};

}  // namespace

std::shared_ptr<const pipeline::Node> detail::resample_node(std::uint8_t axis,
                                                            std::uint32_t output_length,
                                                            pipeline::CachePolicy policy) {
    return std::make_shared<ResampleNode>(axis, output_length, policy);
}

Result<pipeline::NodeId> add_resample(pipeline::Graph& graph, pipeline::NodeId input,
                                      const ResampleData& data) {
    PALOMIR_CHECK(input.value < graph.size(), "the input is a node of the graph");
    const pipeline::ImageSize size = graph.descriptor(input).size;
    // Checks against the size found in the graph, since data may have been made for another input.
    // Passing also means that at least one axis differs, so at least one of the passes below is
    // added.
    Result<ResampleData> checked = resample_data(size, data.output_size);
    if (!checked.ok()) return checked.error();
    pipeline::NodeId last = input;
    // Only the last pass is a checkpoint. 4000x3000 to 2000x1500 goes through 2000x3000 with
    // policy none and then the vertical pass; 4000x3000 to 2000x3000 has just the horizontal pass,
    // which is then the checkpoint.
    if (data.output_size.width != size.width) {
        const pipeline::CachePolicy policy = data.output_size.height == size.height
                                                 ? pipeline::CachePolicy::checkpoint
                                                 : pipeline::CachePolicy::none;
        const pipeline::NodeId inputs[] = {last};
        Result<pipeline::NodeId> added =
            graph.add(detail::resample_node(0, data.output_size.width, policy), inputs);
        if (!added.ok()) return added.error();
        last = *added;
    }
    if (data.output_size.height != size.height) {
        // last is the horizontal pass if one was added and the original input otherwise, so the
        // vertical pass follows on from either.
        const pipeline::NodeId inputs[] = {last};
        Result<pipeline::NodeId> added = graph.add(
            detail::resample_node(1, data.output_size.height, pipeline::CachePolicy::checkpoint),
            inputs);
        if (!added.ok()) return added.error();
        last = *added;
    }
    return last;
}

}  // namespace palomir::operators
