/*
 * Finds and replaces hot pixels in a raw mosaic by comparing each photosite with four neighbours
 * of its own colour. A table of neighbour offsets is worked out from the colour filter array, for
 * two by two and six by six patterns, and handed to the kernel with thresholds per colour. The
 * descriptor check builds this table once to prove that the pattern is usable, and the GPU and CPU
 * runs build it again, relying on that check having passed.
 */
#include "palomir/operators/hot_pixels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

namespace {

// Common form for refusing a pattern; the reason is the part that varies.
Error unusable_pattern(std::string reason) {
    return invalid_argument("cfa", std::move(reason),
                            "hot pixels cannot be found in this colour filter array");
}

// A step from one photosite to another, in photosites, with y growing downwards.
struct Offset {
    std::int32_t dx;
    std::int32_t dy;
};

// The 24 offsets within two photosites, nearest first; at equal distance by
// the angle from the right, counter-clockwise on screen (y grows downwards).
std::vector<Offset> sorted_candidates() {
    std::vector<Offset> candidates;
    for (std::int32_t dy = -2; dy <= 2; ++dy) {
        for (std::int32_t dx = -2; dx <= 2; ++dx) {
            if (dx != 0 || dy != 0) candidates.push_back({dx, dy});
        }
    }
    // atan2 returns negative angles for the lower half, so a full turn is added to them. Up is (0,
    // -1) and gives a quarter turn; down is (0, 1) and gives minus a quarter, which becomes three
    // quarters.
    const auto angle = [](const Offset& o) {
        const double a = std::atan2(static_cast<double>(-o.dy), static_cast<double>(o.dx));
        return a < 0.0 ? a + 2.0 * std::numbers::pi : a;
    };
    // Squared distances are compared as integers, so ties are exact. No two offsets share both
    // distance and angle, so the order is fully determined even though the sort is not stable.
    std::ranges::sort(candidates, [&](const Offset& a, const Offset& b) {
        const std::int32_t da = a.dx * a.dx + a.dy * a.dy;
        const std::int32_t db = b.dx * b.dx + b.dy * b.dy;
        if (da != db) return da < db;
        return angle(a) < angle(b);
    });
    return candidates;
}

// Zero is allowed; NaN and infinity fail the finite test.
bool thresholds_valid(const std::array<float, 3>& thresholds) {
    return std::ranges::all_of(thresholds, [](float t) { return std::isfinite(t) && !(t < 0.0f); });
}

}  // namespace

// Converts the user's values without checking them; the node's constructor does that.
HotPixelsData hot_pixels_data(const RawPrepareData& prepare, double threshold, double ratio,
                              std::string_view detection) {
    HotPixelsData data;
    for (std::size_t c = 0; c < 3; ++c) {
        // The threshold is a percentage, put on the scale of the prepared values. A coefficient of
        // 2 with a threshold of 5 gives 0.1.
        data.thresholds[c] =
            static_cast<float>(static_cast<double>(prepare.coefficients[c]) * (threshold / 100.0));
    }
    data.ratio = static_cast<float>(ratio);
    // Any other text, including a misspelt one, turns the detection of pairs off without an error.
    data.pairs = detection == "single_and_pairs";
    data.site_gains = prepare.site_gains;
    return data;
}

// Returns a flat list of dx, dy pairs, four pairs for each site, with the sites row by row. The
// entries of site (x, y) start at index 8 * (x + width * y); in a six by six pattern, site (1, 2)
// starts at 104. The kernel is given this list as it is, so the layout must not change on one side
// alone.
Result<std::vector<std::int32_t>> neighbour_offsets(const io::CfaPattern& pattern) {
    const std::vector<std::uint32_t> colors = site_colors(pattern);
    if (colors.empty())
        return unusable_pattern("the pattern has sites that are not red, green, or blue");
    const std::uint32_t w = pattern.width();
    const std::uint32_t h = pattern.height();
    std::vector<std::int32_t> offsets;
    if (w == 2 && h == 2) {
        // Left, up, right and down by two. The pattern repeats every two photosites, so these have
        // the site's colour whatever the arrangement. The list is repeated for the four sites to
        // keep the layout the same as for the larger pattern.
        const std::int32_t bayer[] = {-2, 0, 0, -2, 2, 0, 0, 2};
        for (std::size_t site = 0; site < 4; ++site)
            offsets.insert(offsets.end(), std::begin(bayer), std::end(bayer));
        return offsets;
    }
    if (w != 6 || h != 6) {
        return unusable_pattern(
            fmt::format("a {}x{} pattern is neither a 2x2 Bayer nor a 6x6 X-Trans pattern", w, h));
    }
    // Sorted once for all 36 sites, since the order does not depend on the colours.
    const std::vector<Offset> candidates = sorted_candidates();
    for (std::int32_t y = 0; y < 6; ++y) {
        for (std::int32_t x = 0; x < 6; ++x) {
            const std::uint32_t color = colors[static_cast<std::size_t>(x + 6 * y)];
            std::size_t found = 0;
            for (const Offset& o : candidates) {
                // The candidates come nearest first, so stopping at the fourth match leaves the
                // nearest ones.
                if (found == kernels::k_hot_pixel_neighbours) break;
                // In C++ the remainder of a negative number is negative or zero, so 6 is added
                // before the second remainder. For x = 0 and dx = -2 this gives -2, then 4, the
                // matching column of the pattern's previous repeat.
                const std::int32_t nx = ((x + o.dx) % 6 + 6) % 6;
                const std::int32_t ny = ((y + o.dy) % 6 + 6) % 6;
                if (colors[static_cast<std::size_t>(nx + 6 * ny)] != color) continue;
                offsets.push_back(o.dx);
                offsets.push_back(o.dy);
                ++found;
            }
            // Each site must fill its full share of the list, or the entries of the sites after it
            // would shift.
            if (found < kernels::k_hot_pixel_neighbours) {
                return unusable_pattern(fmt::format(
                    "site ({}, {}) has fewer than four neighbours of its colour within two "
                    "photosites",
                    x, y));
            }
        }
    }
    return offsets;
}

// Invalid data are a programming error here, not a result to report. A ratio below 1 or NaN fails,
// and so does a negative threshold.
HotPixelsNode::HotPixelsNode(HotPixelsData data) : data_(std::move(data)) {
    PALOMIR_CHECK(thresholds_valid(data_.thresholds),
                  "the thresholds of hot pixels are finite and not negative");
    PALOMIR_CHECK(std::isfinite(data_.ratio) && data_.ratio >= 1.0f,
                  "a hot pixel is at least as bright as its neighbours");
    PALOMIR_CHECK(site_gains_valid(data_.site_gains),
                  "the site gains are as site_gains_of returns them");
}

std::string_view HotPixelsNode::name() const { return "hot_pixels"; }
std::uint32_t HotPixelsNode::version() const { return 4; }
std::size_t HotPixelsNode::input_count() const { return 1; }
pipeline::CachePolicy HotPixelsNode::cache_policy() const { return pipeline::CachePolicy::none; }

// Accepts exactly the patterns for which neighbour_offsets succeeds, which is what lets offsets_of
// treat a failure as impossible later. The output keeps the input's descriptor, so it is still a
// mosaic.
Result<pipeline::ImageDescriptor> HotPixelsNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& in = inputs[0];
    if (in.layout != pipeline::PixelLayout::single_channel ||
        in.encoding != pipeline::PixelEncoding::linear_raw || !in.cfa ||
        !neighbour_offsets(*in.cfa).ok()) {
        return detail::input_error(name(),
                                   "expected single-channel linear raw data with a 2x2 Bayer or "
                                   "6x6 X-Trans colour filter array of red, green, and blue sites");
    }
    return in;
}

pipeline::PixelRegion HotPixelsNode::input_region(
    std::size_t, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    // Both kinds of offset table reach at most two photosites along an axis. If the offsets ever
    // reach further, this border has to grow with them.
    return pipeline::grow_within(output, 2, pipeline::bounds(inputs[0].size));
}

// Every value that shapes the result is added, the site gains included. A new setting must be
// added here too, or results cached for another value could be reused.
void HotPixelsNode::hash(Hasher& hasher) const {
    for (const float t : data_.thresholds) hasher.add_float(t);
    hasher.add_float(data_.ratio).add_bool(data_.pairs);
    hash_site_gains(hasher, data_.site_gains);
}

Status HotPixelsNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::ImageDescriptor& in = *context.inputs[0].descriptor;
    const GainLookup lookup = gain_lookup(data_.site_gains, in.size);
    const io::CfaPattern& cfa = detail::input_cfa(in);
    const std::vector<std::int32_t> offsets = detail::offsets_of(in);
    const std::vector<std::uint32_t> colors = site_colors(cfa);
    const kernels::shared::HotPixelsParameters parameters =
        detail::hot_pixels_parameters(data_, in.size, cfa, lookup, detail::tile_geometry(context));
    // The binding numbers must agree with the kernel's. Each binding after the first views a local
    // vector, so the vectors have to outlive the dispatch.
    const gpu::BytesBinding bytes[] = {
        detail::bytes_binding(0, parameters),        {1, std::as_bytes(std::span(offsets))},
        {2, std::as_bytes(std::span(colors))},       {3, std::as_bytes(std::span(lookup.entries))},
        {4, std::as_bytes(std::span(lookup.gains))},
    };
    return detail::dispatch_kernel(context, "hot_pixels", {}, bytes);
}

// Uses the same tables and parameters as the GPU path, with an empty tile geometry because
// positions are already those of the whole image.
void HotPixelsNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    const GainLookup lookup = gain_lookup(data_.site_gains, in.descriptor.size);
    const io::CfaPattern& cfa = detail::input_cfa(in.descriptor);
    const std::vector<std::int32_t> offsets = detail::offsets_of(in.descriptor);
    const std::vector<std::uint32_t> colors = site_colors(cfa);
    const kernels::shared::HotPixelsParameters parameters =
        detail::hot_pixels_parameters(data_, in.descriptor.size, cfa, lookup, {});
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return in.value(x, y, 0); };
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        for (std::uint32_t x = region.x; x < region.x + region.width; ++x) {
            // Results go to the output image and neighbours are read from the input, so a pixel
            // already replaced does not affect the test of the next.
            out.value_ref(x, y, 0) = kernels::hot_pixel(parameters, offsets.data(), colors.data(),
                                                        lookup.view(), x, y, at);
        }
    }
}

namespace detail {

// The reference points into the descriptor, which must outlive its use.
const io::CfaPattern& input_cfa(const pipeline::ImageDescriptor& descriptor) {
    PALOMIR_CHECK(descriptor.cfa.has_value(),
                  "output_descriptor accepts only inputs with a colour filter array");
    return *descriptor.cfa;
}

// Rebuilds the table on each call and moves it out of the local result, so nothing is shared
// between tiles.
std::vector<std::int32_t> offsets_of(const pipeline::ImageDescriptor& descriptor) {
    Result<std::vector<std::int32_t>> offsets = neighbour_offsets(input_cfa(descriptor));
    PALOMIR_CHECK(offsets.has_value(),
                  "output_descriptor accepts only patterns with neighbour offsets");
    return std::move(*offsets);
}

kernels::shared::HotPixelsParameters hot_pixels_parameters(
    const HotPixelsData& data, pipeline::ImageSize size, const io::CfaPattern& cfa,
    const GainLookup& lookup, const kernels::shared::TileGeometry& geometry) {
    // The values are matched to the fields by position, so their order must follow the structure's
    // declaration. Thresholds are in the order red, green, blue used by the coefficients, and the
    // flag for pairs becomes 1 or 0.
    return {geometry,     size.width,
            size.height,  cfa.width(),
            cfa.height(), {data.thresholds[0], data.thresholds[1], data.thresholds[2]},
            data.ratio,   data.pairs ? 1u : 0u,
            lookup.header};
}

}  // namespace detail

}  // namespace palomir::operators
