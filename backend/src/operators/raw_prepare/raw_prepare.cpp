/*
 * Prepares raw sensor data for later steps, using black and white levels, white balance
 * coefficients and site gains. raw_prepare_data gathers these from a raw image and returns an
 * error for a file it cannot use; the node's constructor checks the same rules again, but as
 * conditions the caller must meet. When the node runs, the data is combined with the input's
 * filter pattern and full size into kernel parameters and tables, built the same way for GPU and
 * CPU. The output stays a single-channel mosaic with its filter pattern.
 */
#include "palomir/operators/raw_prepare.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "palomir/color/camera_color.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/camera_color.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

// The sites must have colours too, which the descriptor check adds.
constexpr detail::PixelKind k_raw_sensor{pipeline::PixelLayout::single_channel,
                                         pipeline::PixelEncoding::raw_sensor,
                                         pipeline::PixelEncoding::raw_sensor,
                                         "expected single-channel raw sensor data with a colour "
                                         "filter array of red, green, and blue sites"};

// One site colour per site of the input's pattern; the output descriptor has
// accepted only red, green and blue sites.
std::vector<std::uint32_t> input_colors(const pipeline::ImageDescriptor& descriptor) {
    PALOMIR_CHECK(descriptor.cfa.has_value(),
                  "output_descriptor accepts only inputs with a colour filter array");
    return site_colors(*descriptor.cfa);
}

}  // namespace

// The white level must lie strictly above the largest black level, so that the range between them
// is never zero. A NaN on either side fails the comparison.
bool levels_valid(const io::BlackLevels& black_levels, float white_level) {
    return std::isfinite(white_level) && black_levels.components() == 1 &&
           white_level > black_levels.maximum();
}

// Zero is refused as well as negative values, and the isfinite test is there for infinity, which
// would pass k > 0.
bool coefficients_valid(const std::array<float, 3>& coefficients) {
    return std::ranges::all_of(coefficients, [](float k) { return std::isfinite(k) && k > 0.0f; });
}

Result<RawPrepareData> raw_prepare_data(const io::RawImage& image) {
    if (image.components != 1) {
        return invalid_argument("image", fmt::format("{} components per pixel", image.components),
                                "raw_prepare needs one component per pixel");
    }
    // Reduced before the check, because levels_valid accepts one component and the node stores
    // this reduced form.
    io::BlackLevels black = image.black_levels.reduced();
    if (!levels_valid(black, image.white_level)) {
        return invalid_argument("image",
                                fmt::format("white level {}, largest black level {}",
                                            image.white_level, black.maximum()),
                                "the white level is not above every black level");
    }
    // The calibration matrix has to come first, as the D65 multipliers are computed from it. Each
    // step returns its own error, so the caller learns which part of the metadata was unusable.
    Result<color::Matrix3> xyz_to_camera = camera_calibration(image.metadata());
    if (!xyz_to_camera) return std::move(xyz_to_camera).error();
    Result<color::Vector3> multipliers = color::d65_multipliers(*xyz_to_camera);
    if (!multipliers) return std::move(multipliers).error();
    Result<SiteGains> gains = site_gains_of(image);
    if (!gains) return std::move(gains).error();
    // black may be moved from here, its last use; the error message above needed it intact. The
    // multipliers are narrowed from double to float, and the constructor's check sees the narrowed
    // values.
    return RawPrepareData{
        std::move(black),
        image.white_level,
        {static_cast<float>((*multipliers)[0]), static_cast<float>((*multipliers)[1]),
         static_cast<float>((*multipliers)[2])},
        std::move(*gains)};
}

RawPrepareNode::RawPrepareNode(RawPrepareData data)
    : PointwiseNodeOf("raw_prepare", 3, k_raw_sensor, std::move(data)) {
    PALOMIR_CHECK(levels_valid(data_.black_levels, data_.white_level),
                  "raw_prepare has single-component black levels below a finite white level");
    PALOMIR_CHECK(coefficients_valid(data_.coefficients),
                  "white balance coefficients are finite and positive");
    PALOMIR_CHECK(site_gains_valid(data_.site_gains),
                  "the site gains are as site_gains_of returns them");
}

Result<pipeline::ImageDescriptor> RawPrepareNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& in = inputs[0];
    // The order matters: the pattern is dereferenced only once it is known to exist. An empty list
    // from site_colors means the pattern has sites the node cannot handle.
    if (!k_raw_sensor.holds(in) || !in.cfa || site_colors(*in.cfa).empty()) {
        return detail::input_error(name(), k_raw_sensor.problem);
    }
    pipeline::ImageDescriptor out = in;
    out.encoding = pipeline::PixelEncoding::linear_raw;
    const auto& k = data_.coefficients;
    // White is raised to the largest factor a site can get from gain and coefficient together:
    // coefficients 2.0, 1.0 and 1.5 with a largest gain of 1.2 give 2.4.
    out.white = data_.site_gains.largest_gain * std::max(std::max(k[0], k[1]), k[2]);
    return out;
}

void RawPrepareNode::hash(Hasher& hasher) const {
    const io::BlackLevels& black = data_.black_levels;
    // The dimensions and the count go in before the values, so lists of different length or shape
    // cannot run into the fields that follow and hash alike. The site colours are left out, since
    // they come from the input and not from the node's data.
    hasher.add_uint8(black.width()).add_uint8(black.height()).add_uint64(black.values().size());
    for (const float value : black.values()) hasher.add_float(value);
    hasher.add_float(data_.white_level);
    for (const float k : data_.coefficients) hasher.add_float(k);
    hash_site_gains(hasher, data_.site_gains);
}

Status RawPrepareNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::ImageDescriptor& in = *context.inputs[0].descriptor;
    const std::vector<std::uint32_t> colors = input_colors(in);
    // Built for the size of the whole image, not of the tile, so that neighbouring tiles find the
    // same gains for a given site.
    const GainLookup lookup = gain_lookup(data_.site_gains, in.size);
    const kernels::shared::RawPrepareParameters parameters =
        detail::raw_prepare_parameters(data_, *in.cfa, lookup, detail::tile_geometry(context));
    // The bindings after the first are views of data_, colors and lookup and copy nothing, so
    // those must stay alive until dispatch_kernel returns. The index in front of each is its slot
    // in the kernel.
    const gpu::BytesBinding bytes[] = {
        detail::bytes_binding(0, parameters),
        {1, std::as_bytes(std::span(data_.black_levels.values()))},
        {2, std::as_bytes(std::span(colors))},
        {3, std::as_bytes(std::span(lookup.entries))},
        {4, std::as_bytes(std::span(lookup.gains))},
    };
    return detail::dispatch_kernel(context, "raw_prepare", {}, bytes);
}

void RawPrepareNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    const std::vector<std::uint32_t> colors = input_colors(in.descriptor);
    const GainLookup lookup = gain_lookup(data_.site_gains, in.descriptor.size);
    const kernels::shared::RawPrepareParameters parameters =
        detail::raw_prepare_parameters(data_, *in.descriptor.cfa, lookup, {});
    // The row kernel receives region.x and y in image coordinates, which it needs to find a site's
    // place in the repeating patterns; a region need not start at a pattern's edge. The tile
    // geometry is therefore left empty.
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::raw_prepare_row(parameters, data_.black_levels.values().data(), colors.data(),
                                 lookup.view(), region.x, y, detail::pixel_values(in, region.x, y),
                                 detail::pixel_values(out, region.x, y), region.width);
    }
}

namespace detail {

// The fields are filled by position, so their order must follow the shared struct. Only the
// dimensions of the black level and filter patterns go in here; their values travel separately, as
// buffers or pointers.
kernels::shared::RawPrepareParameters raw_prepare_parameters(
    const RawPrepareData& data, const io::CfaPattern& cfa, const GainLookup& lookup,
    const kernels::shared::TileGeometry& geometry) {
    return {geometry,
            data.black_levels.width(),
            data.black_levels.height(),
            cfa.width(),
            cfa.height(),
            data.white_level,
            {data.coefficients[0], data.coefficients[1], data.coefficients[2]},
            lookup.header};
}

}  // namespace detail

}  // namespace palomir::operators
