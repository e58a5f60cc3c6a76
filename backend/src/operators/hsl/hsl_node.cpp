/*
 * Turns per-node hue, saturation and brightness settings into periodic spline tables around the
 * perceptual hue circle and applies them to each pixel, on the GPU or the processor. hsl_data is
 * the entry: it checks the settings, inverts the colour matrix and fills the tables from the node
 * hues, which are derived once per process. HslNode accepts only data that hsl_data reproduces
 * exactly. Both render paths then read the same parameter block and tables, so the settings
 * themselves are not consulted while rendering.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/perceptual.hpp"
#include "palomir/operators/hsl.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

using Nodes = std::array<double, k_hsl_nodes>;

constexpr const char* k_message = "the hue, saturation, and brightness cannot be changed";
constexpr double k_turn = 2.0 * std::numbers::pi;

// Red, orange, yellow, green, cyan, blue, purple, magenta in sRGB.
constexpr std::array<std::array<double, 3>, k_hsl_nodes> k_reference_colors{{
    {1.0, 0.0, 0.0},
    {1.0, 0.5, 0.0},
    {1.0, 1.0, 0.0},
    {0.0, 1.0, 0.0},
    {0.0, 1.0, 1.0},
    {0.0, 0.0, 1.0},
    {0.5, 0.0, 1.0},
    {1.0, 0.0, 1.0},
}};

// Goes through XYZ to an xy chromaticity in single precision. Negative components are clamped to 0
// first, and a colour whose components sum to 0 takes the D65 white chromaticity, which avoids a
// division by zero.
double reference_hue(const std::array<double, 3>& srgb) {
    const color::Vector3 xyz = color::srgb_to_xyz() * color::Vector3{srgb};
    const float x = std::max(static_cast<float>(xyz[0]), 0.0f);
    const float y = std::max(static_cast<float>(xyz[1]), 0.0f);
    const float z = std::max(static_cast<float>(xyz[2]), 0.0f);
    const float sum = x + y + z;
    float cx = 0.3127f;
    float cy = 0.329f;
    if (sum > 0.0f) {
        cx = x / sum;
        cy = y / sum;
    }
    return kernels::perceptual::hue_colorfulness(cx, cy).hue;
}

// Unwraps the hues into a strictly increasing sequence by adding whole turns: a hue of -3.0 after
// one of 2.5 becomes about 3.28. Later entries may therefore exceed pi.
Nodes derive_node_hues() {
    Nodes hues{};
    for (std::size_t i = 0; i < k_hsl_nodes; ++i) {
        hues[i] = reference_hue(k_reference_colors[i]);
        if (i > 0) {
            while (hues[i] <= hues[i - 1]) hues[i] += k_turn;
        }
    }
    // Keeps the closing segment, from the last node back to the first plus a turn, at a positive
    // width; periodic_spline divides by it.
    PALOMIR_CHECK(hues.back() < hues.front() + (2.0 * std::numbers::pi),
                  "the reference hues go once around the circle");
    return hues;
}

double sign(double value) { return value > 0.0 ? 1.0 : value < 0.0 ? -1.0 : 0.0; }

// A periodic monotone cubic through (hues[i], values[i]) after Steffen: per
// segment its value, slope, quadratic and cubic coefficients, into `rows`.
void periodic_spline(const Nodes& hues, const Nodes& values, float* rows) {
    constexpr std::size_t n = k_hsl_nodes;
    std::array<double, n> d{};
    std::array<double, n> s{};
    for (std::size_t i = 0; i < n; ++i) {
        // The last segment wraps: it ends at the first node one turn further on and takes that
        // node's value.
        const double next_x = i + 1 < n ? hues[i + 1] : hues[0] + k_turn;
        const double next_v = i + 1 < n ? values[i + 1] : values[0];
        d[i] = next_x - hues[i];
        s[i] = (next_v - values[i]) / d[i];
    }
    std::array<double, n> slope{};
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t before = (i + n - 1) % n;
        // The slope at the node of the parabola through it and its two neighbours, each secant
        // weighted by the width of the opposite segment.
        const double p = (s[before] * d[i] + s[i] * d[before]) / (d[before] + d[i]);
        // Secants of opposite sign, or a flat one, give slope 0, so a node at a peak stays the
        // peak. With equal widths and secants 1 and 3, p is 2 and the slope is 2 * min(1, 3, 1) =
        // 2. This limit keeps each segment between its two node values, so interpolated saturation
        // and brightness stay in [0, 2] apart from rounding.
        slope[i] = (sign(s[before]) + sign(s[i])) *
                   std::min({std::fabs(s[before]), std::fabs(s[i]), std::fabs(p) / 2.0});
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double next_slope = slope[(i + 1) % n];
        rows[4 * i] = static_cast<float>(values[i]);
        rows[4 * i + 1] = static_cast<float>(slope[i]);
        // The coefficients apply to the distance from the segment's own node in radians, not to a
        // fraction of its width. At distance d[i] the four terms add up to values[i] + s[i] *
        // d[i], the next node's value.
        rows[4 * i + 2] = static_cast<float>((3.0 * s[i] - 2.0 * slope[i] - next_slope) / d[i]);
        rows[4 * i + 3] = static_cast<float>((slope[i] + next_slope - 2.0 * s[i]) / (d[i] * d[i]));
    }
}

bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

const std::array<double, k_hsl_nodes>& compute_node_hues() {
    // The language runs this initialisation once even when threads race to it, and the array is
    // only read afterwards.
    static const Nodes hues = derive_node_hues();
    return hues;
}

// The first failure is returned, going node by node and checking hue, saturation, then brightness
// within each.
Result<HslData> hsl_data(const HslSettings& settings, const color::Matrix3& rgb_to_xyz) {
    for (std::size_t i = 0; i < k_hsl_nodes; ++i) {
        if (!within(settings.hue[i], -180.0, 180.0)) {
            return invalid_argument(
                "hue", fmt::format("node {}: {} is not in [-180, 180] degrees", i, settings.hue[i]),
                k_message);
        }
        if (!within(settings.saturation[i], 0.0, 2.0)) {
            return invalid_argument(
                "saturation",
                fmt::format("node {}: {} is not in [0, 2]", i, settings.saturation[i]), k_message);
        }
        if (!within(settings.brightness[i], 0.0, 2.0)) {
            return invalid_argument(
                "brightness",
                fmt::format("node {}: {} is not in [0, 2]", i, settings.brightness[i]), k_message);
        }
    }
    const std::optional<color::Matrix3> inverse = color::inverse(rgb_to_xyz);
    if (!inverse) {
        return invalid_argument("rgb_to_xyz", "the working space's matrix is not invertible",
                                k_message);
    }
    HslData data{settings, rgb_to_xyz, *inverse, {}};
    const Nodes& hues = compute_node_hues();
    for (std::size_t i = 0; i < k_hsl_nodes; ++i) data.tables[i] = static_cast<float>(hues[i]);
    Nodes shifts{};
    for (std::size_t i = 0; i < k_hsl_nodes; ++i) {
        // Degrees become radians, so 90 gives about 1.571. Shifts are not wrapped: neighbours at
        // 170 and -170 degrees blend through 0, not through 180.
        shifts[i] = settings.hue[i] * std::numbers::pi / 180.0;
    }
    // Table layout: the node hues, then four floats per node for hue shift, saturation and
    // brightness in turn. With 8 nodes the blocks start at 8, 40 and 72.
    float* rows = data.tables.data() + k_hsl_nodes;
    periodic_spline(hues, shifts, rows);
    periodic_spline(hues, settings.saturation, rows + 4 * k_hsl_nodes);
    periodic_spline(hues, settings.brightness, rows + 8 * k_hsl_nodes);
    return data;
}

// Recomputes everything from the settings and the forward matrix, so a change to hsl_data's
// arithmetic applies to both sides. Settings out of range make it false.
bool data_valid(const HslData& data) {
    const Result<HslData> again = hsl_data(data.settings, data.rgb_to_xyz);
    // The tables bit for bit, as they were computed: == would take a NaN
    // entry for a change.
    return again.ok() && again->xyz_to_rgb == data.xyz_to_rgb &&
           // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
           std::memcmp(again->tables.data(), data.tables.data(), sizeof data.tables) == 0;
}

HslNode::HslNode(HslData data) : PointwiseNodeOf("hsl", 2, detail::k_linear_rec2020, data) {
    PALOMIR_CHECK(data_valid(data_), "the hsl data was made by hsl_data");
}

kernels::shared::HslParameters HslNode::parameters(
    const kernels::shared::TileGeometry& geometry) const {
    kernels::shared::HslParameters p{};
    p.geometry = geometry;
    const detail::FloatMatrix forward = detail::to_float_matrix(data_.rgb_to_xyz);
    const detail::FloatMatrix backward = detail::to_float_matrix(data_.xyz_to_rgb);
    std::memcpy(p.rgb_to_xyz, forward.data(), sizeof p.rgb_to_xyz);
    std::memcpy(p.xyz_to_rgb, backward.data(), sizeof p.xyz_to_rgb);
    p.white_lightness = kernels::perceptual::k_white_lightness;
    return p;
}

void HslNode::hash(Hasher& hasher) const {
    // The inverse matrix follows from this one, and the tables carry the effect of the settings,
    // so neither the inverse nor the settings are added.
    for (const double element : data_.rgb_to_xyz.elements) hasher.add_double(element);
    for (const float value : data_.tables) hasher.add_float(value);
}

Status HslNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::HslParameters block = parameters(detail::tile_geometry(context));
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, block),
                                       {1, std::as_bytes(std::span(data_.tables))}};
    return detail::dispatch_kernel(context, "hsl", {}, bytes);
}

void HslNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    // The default geometry suffices here because the loop itself finds each row through
    // pixel_values.
    const kernels::shared::HslParameters block = parameters({});
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // Input and output are addressed at the same image coordinates, so the input must cover
        // the output's region, though the two regions may differ.
        kernels::hsl_row(block, data_.tables.data(), detail::pixel_values(in, region.x, y),
                         detail::pixel_values(out, region.x, y), region.width);
    }
}

}  // namespace palomir::operators
