/*
 * Evens out the light falloff of a lens by multiplying pixels with a gain that depends on their
 * distance from the optical centre. lens_vignetting_data inverts the recorded brightness into a
 * table of gains, and LensVignettingNode hands that table with a parameter block to the GPU kernel
 * or, row by row, to its CPU counterpart. Both paths get the block from vignetting_parameters, so
 * they share one centre and one radius scale.
 */
#include "palomir/operators/lens_vignetting.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

Error unusable(std::string reason) {
    return invalid_argument("correction", std::move(reason),
                            "the vignetting correction is not usable");
}

}  // namespace

// Coordinates are fractions of the image and the edges count as inside. One that is not a number
// fails.
bool centre_valid(const io::LensCentre& centre) {
    return centre.x >= 0.0 && centre.x <= 1.0 && centre.y >= 0.0 && centre.y <= 1.0;
}

Result<std::optional<LensVignettingData>> lens_vignetting_data(
    const io::LensCorrection& correction) {
    // No vignetting profile is a success without a value, unlike the errors below, and the centre
    // is not looked at.
    if (!correction.vignetting) return std::optional<LensVignettingData>();
    LensVignettingData data;
    data.centre = correction.vignetting_centre;
    if (!centre_valid(data.centre)) return unusable("the optical centre lies outside the image");
    const double last = static_cast<double>(kernels::k_vignetting_gain_count - 1);
    for (std::size_t i = 0; i < data.gains.size(); ++i) {
        // The entries are evenly spaced from radius 0 at the optical centre to radius 1 at the
        // farthest corner, both included.
        const double brightness = correction.vignetting->at(static_cast<double>(i) / last);
        if (!std::isfinite(brightness) || !(brightness > 0.0)) {
            return unusable("a recorded brightness is not positive");
        }
        // A recorded brightness of 0.5 becomes a gain of 2. The check above keeps zero out of the
        // division.
        data.gains[i] = static_cast<float>(1.0 / brightness);
    }
    return std::optional<LensVignettingData>(data);
}

LensVignettingNode::LensVignettingNode(LensVignettingData data)
    : PointwiseNodeOf("lens_vignetting", 1, detail::k_linear_rec2020, data) {
    // The check's text is its message: a layout that breaks the call after
    // its parenthesis would change what a failure says.
    // clang-format off
    PALOMIR_CHECK(std::ranges::all_of(data_.gains, [](float gain) {
                      return std::isfinite(gain) && gain > 0.0F;
                  }),
                  "the vignetting gains are finite and positive");
    // clang-format on
    PALOMIR_CHECK(centre_valid(data_.centre), "the optical centre lies in the image");
}

// Covers the centre and each gain, the values that decide the image. A new field that changes
// pixels has to be added here, or different settings would hash alike.
void LensVignettingNode::hash(Hasher& hasher) const {
    hasher.add_double(data_.centre.x).add_double(data_.centre.y);
    for (const float gain : data_.gains) hasher.add_float(gain);
}

Status LensVignettingNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    // The size is that of the whole input image, not of the tile; the tile's place comes in
    // through the geometry. Using the tile's size would move the centre from tile to tile.
    const kernels::shared::LensVignettingParameters parameters = detail::vignetting_parameters(
        data_.centre, context.inputs[0].descriptor->size, detail::tile_geometry(context));
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters),
                                       detail::bytes_binding(1, data_.gains)};
    return detail::dispatch_kernel(context, "lens_vignetting", {}, bytes);
}

void LensVignettingNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    // The tile geometry stays at its defaults because each row below passes its position in image
    // coordinates.
    const kernels::shared::LensVignettingParameters parameters =
        detail::vignetting_parameters(data_.centre, in.descriptor.size, {});
    // Only the output's region is computed, and the input is read at the same coordinates, so its
    // held region must cover it.
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::lens_vignetting_row(parameters, data_.gains.data(), region.x, y,
                                     detail::pixel_values(in, region.x, y),
                                     detail::pixel_values(out, region.x, y), region.width);
    }
}

namespace detail {

kernels::shared::LensVignettingParameters vignetting_parameters(
    const io::LensCentre& centre, pipeline::ImageSize size,
    const kernels::shared::TileGeometry& geometry) {
    const double width = size.width;
    const double height = size.height;
    const double cx = centre.x * width;
    const double cy = centre.y * height;
    // The distance to the farthest corner is radius 1, the same scale as in lens_geometry. For
    // 4000 x 8000 pixels and a centre at (0.25, 0.5) the sides are 3000 and 4000 and the radius is
    // 5000.
    const double far_x = std::max(cx, width - cx);
    const double far_y = std::max(cy, height - cy);
    return {geometry, static_cast<float>(cx), static_cast<float>(cy),
            static_cast<float>(std::sqrt(far_x * far_x + far_y * far_y))};
}

}  // namespace detail

}  // namespace palomir::operators
