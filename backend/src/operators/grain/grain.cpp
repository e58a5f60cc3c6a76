/*
 * Turns a user's grain settings into image-independent data, and that data into the kernel
 * parameters for one image size. The cell size is kept as a share of the long edge, so a reduced
 * preview and the full image get the same grain relative to the picture. A node holds the checked
 * data and derives the parameters anew on each GPU or CPU run, from the descriptor's size and not
 * the tile's. Both paths share that derivation, so a change to it reaches both.
 */
#include "palomir/operators/grain.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

// Shared by the refusals below, so that they differ just in the field and the reason.
constexpr const char* k_message = "the grain cannot be applied";

// NaN fails every comparison, so it is refused with the infinities.
bool within(double value, double low, double high) { return value >= low && value <= high; }

// Roughness may be 0, but cell and amount must be above 0: the cell goes through a logarithm in
// grain_pixel_share.
bool data_valid(const GrainData& data) {
    return std::isfinite(data.cell) && data.cell > 0.0 && std::isfinite(data.amount) &&
           data.amount > 0.0 && within(data.roughness, 0.0, 1.0);
}

}  // namespace

// Checks each setting before computing, so the returned data satisfy data_valid. An amount of 0 is
// refused, not treated as "no grain"; a caller who wants none must leave the node out.
Result<GrainData> grain_data(const GrainSettings& s, std::uint32_t full_long_edge) {
    if (!(std::isfinite(s.amount) && s.amount > 0.0 && s.amount <= 1.0)) {
        return invalid_argument("amount", "the amount is not above 0 and at most 1", k_message);
    }
    if (!within(s.size, 0.0, 1.0)) {
        return invalid_argument("size", "the size is not from 0 to 1", k_message);
    }
    if (!within(s.roughness, 0.0, 1.0)) {
        return invalid_argument("roughness", "the roughness is not from 0 to 1", k_message);
    }
    if (full_long_edge == 0) {
        return invalid_argument("full_long_edge", "the image has no pixels", k_message);
    }
    // The cell grows exponentially with the size: 0 gives about 1/1500 of the long edge and 1
    // gives six times that, 1/250. The lower bound keeps a cell at four pixels or more of the full
    // image. With a long edge of 3000, size 0 would give 2 pixels, so 4/3000 is used instead.
    const double cell = std::max(std::exp2(s.size * 2.584962500721156 - 10.550746785383243),
                                 4.0 / static_cast<double>(full_long_edge));
    return GrainData{cell, 0.4 * s.amount, s.roughness, s.seed};
}

// Expects the cell in pixels of the image being rendered, which can be far below one in a small
// preview. The result rises from near 0 to 1 and scales the weight of a grain layer, so cells too
// small to resolve fade out.
double grain_pixel_share(double cell) {
    PALOMIR_CHECK(std::isfinite(cell) && cell > 0.0, "a cell has a size");
    // The share at half-stops of cell size from a quarter pixel to 2.83 pixels.
    static constexpr double k_shares[] = {0.0511, 0.0994, 0.1877, 0.3366,
                                          0.5535, 0.7967, 0.9595, 1.0};
    // Position in the table in half-stops: a quarter pixel gives 0, one pixel gives 4 and 2.83
    // pixels gives 7. A cell of 1.19 pixels gives about 4.5, halfway between 0.5535 and 0.7967, so
    // about 0.675.
    const double a = 2.0 * (std::log2(cell) + 2.0);
    // Below the table the share falls with the cell's area. The factor 16 makes it 0.0511 at a
    // quarter pixel, which joins the first entry without a jump.
    if (a <= 0.0) return 0.0511 * 16.0 * cell * cell;
    if (a >= 7.0) return 1.0;
    // The two returns above leave a between 0 and 7, so k is at most 6 and k + 1 stays inside the
    // eight entries.
    const auto k = static_cast<std::size_t>(std::floor(a));
    const double t = a - static_cast<double>(k);
    return k_shares[k] + t * (k_shares[k + 1] - k_shares[k]);
}

kernels::shared::GrainParameters grain_parameters(const GrainData& data, pipeline::ImageSize size) {
    const double cell_px = data.cell * static_cast<double>(std::max(size.width, size.height));
    // Dividing both weights by the root of 1 + roughness² keeps their root sum of squares constant
    // when both shares are 1, so roughness shifts strength between the layers without adding to
    // it.
    const double n = std::sqrt(data.roughness * data.roughness + 1.0) * 0.21529;
    kernels::shared::GrainParameters p{};
    p.cell_px = static_cast<float>(cell_px);
    p.weight_coarse = static_cast<float>(grain_pixel_share(cell_px) / n);
    // The fine layer has half the cell size, so its share drops sooner as the image shrinks. A
    // roughness of 0 removes it.
    p.weight_fine = static_cast<float>(data.roughness * grain_pixel_share(cell_px / 2.0) / n);
    p.amount = static_cast<float>(data.amount);
    p.hash_coarse = kernels::grain_hash(data.seed);
    // Changing the seed's bits gives the fine layer a hash input different from the coarse one's.
    p.hash_fine = kernels::grain_hash(data.seed ^ 0x9e3779b9u);
    return p;
}

GrainNode::GrainNode(GrainData data) : data_(data) {
    PALOMIR_CHECK(data_valid(data_), "the grain's data were checked");
}

std::string_view GrainNode::name() const { return "grain"; }
std::uint32_t GrainNode::version() const { return 1; }
std::size_t GrainNode::input_count() const { return 1; }
pipeline::CachePolicy GrainNode::cache_policy() const { return pipeline::CachePolicy::none; }

Result<pipeline::ImageDescriptor> GrainNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& input = inputs[0];
    if (input.layout != pipeline::PixelLayout::four_channel ||
        (input.encoding != pipeline::PixelEncoding::scene_linear &&
         input.encoding != pipeline::PixelEncoding::display_linear)) {
        return detail::input_error(name(),
                                   "expected four-channel display-referred or linear Rec.2020");
    }
    return input;
}

pipeline::PixelRegion GrainNode::input_region(std::size_t, const pipeline::PixelRegion& output,
                                              std::span<const pipeline::ImageDescriptor>) const {
    return output;
}

void GrainNode::hash(Hasher& hasher) const {
    hasher.add_double(data_.cell).add_double(data_.amount).add_double(data_.roughness);
    hasher.add_uint32(data_.seed);
}

Status GrainNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::GrainParameters p =
        grain_parameters(data_, context.inputs[0].descriptor->size);
    // grain_parameters leaves the geometry zeroed, so it has to be filled in before the parameters
    // are bound.
    p.geometry = detail::tile_geometry(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
    return detail::dispatch_kernel(context, "grain", {}, bytes);
}

void GrainNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const kernels::shared::GrainParameters p = grain_parameters(data_, in.descriptor.size);
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // Rows are passed with their position in the image, not in the region, so the grain does
        // not depend on how the render is cut up.
        kernels::grain_row(p, detail::pixel_values(in, region.x, y),
                           detail::pixel_values(out, region.x, y), region.width, region.x, y);
    }
}

}  // namespace palomir::operators
