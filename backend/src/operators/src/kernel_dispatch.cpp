/*
 * Connects operator nodes to their kernels. On the GPU path a dispatch looks up the compiled
 * pipeline, binds the inputs followed by the output as textures, and encodes the work into the
 * context's commands. On the CPU path, pixel addresses are worked out from image coordinates and
 * handed to row kernels. Colour matrices are narrowed to float by one shared function for both
 * paths and for hashing, so the hash describes the values that the kernels receive.
 */
#include "palomir/operators/kernel_dispatch.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/color_matrix.hpp"
#include "palomir/pipeline/kernel_cache.hpp"

namespace palomir::operators::detail {

namespace {

// The descriptor owns copies of the name and the constants, so the views passed in need not
// outlive the call.
Result<const gpu::ComputePipeline*> find_pipeline(
    pipeline::GpuNodeContext& context, std::string_view kernel,
    std::span<const gpu::FunctionConstant> constants) {
    const gpu::ComputePipelineDescriptor descriptor{
        std::string(kernel),
        std::vector<gpu::FunctionConstant>(constants.begin(), constants.end())};
    return context.kernels.pipeline(descriptor);
}

// One grid position per output pixel, in a single layer.
gpu::GridSize output_grid(const pipeline::GpuNodeContext& context) {
    return {context.output_region.width, context.output_region.height, 1};
}

// Takes coordinates of the whole image, not of the region, and returns an offset counted in
// channel values. With four channels and a region 64 wide at (100, 50), pixel (102, 51) gives 4 *
// (1 * 64 + 2) = 264.
std::size_t pixel_offset(const pipeline::CpuImage& image, std::uint32_t x, std::uint32_t y) {
    const pipeline::PixelRegion& region = image.region;
    // The lower bounds are tested first because the unsigned subtractions would wrap for a pixel
    // left of or above the region.
    PALOMIR_CHECK(x >= region.x && y >= region.y && x - region.x < region.width &&
                      y - region.y < region.height,
                  fmt::format("pixel ({}, {}) lies within the image region {}x{} at ({}, {})", x, y,
                              region.width, region.height, region.x, region.y));
    // The row is widened to size_t before the multiplication, which keeps a large region's offset
    // out of 32-bit arithmetic.
    return pipeline::channel_count(image.descriptor.layout) *
           (std::size_t{y - region.y} * region.width + (x - region.x));
}

}  // namespace

// Describes the output tile and the origin of the first input; with no inputs that origin stays
// (0, 0). Kernels that need the origins of further inputs get them from input_origins.
shared::TileGeometry tile_geometry(const pipeline::GpuNodeContext& context) {
    const pipeline::PixelRegion& out = context.output_region;
    shared::TileGeometry geometry{out.x, out.y, out.width, out.height, 0, 0};
    if (!context.inputs.empty()) {
        geometry.input_x = context.inputs[0].region.x;
        geometry.input_y = context.inputs[0].region.y;
    }
    return geometry;
}

shared::InputOrigins input_origins(const pipeline::GpuNodeContext& context) {
    // Zeroed first, so slots beyond the inputs in use hold 0.
    shared::InputOrigins origins{};
    PALOMIR_CHECK(context.inputs.size() <= origins.x.size(),
                  "the kernels read at most eight inputs");
    for (std::size_t i = 0; i < context.inputs.size(); ++i) {
        origins.x[i] = context.inputs[i].region.x;
        origins.y[i] = context.inputs[i].region.y;
    }
    return origins;
}

// Inputs take indices 0 to n - 1 and the output takes n, so two inputs put the output at 2. The
// output's binding points into the context, which must outlive the returned value.
KernelTextures kernel_textures(const pipeline::GpuNodeContext& context, std::string_view kernel) {
    // Strictly less, since the output needs a slot of its own.
    PALOMIR_CHECK(context.inputs.size() < k_max_textures,
                  fmt::format("kernel '{}' binds at most {} textures", kernel, k_max_textures));
    KernelTextures textures;
    for (std::size_t i = 0; i < context.inputs.size(); ++i) {
        textures.bindings[i] = {static_cast<std::uint32_t>(i), context.inputs[i].texture};
    }
    textures.bindings[context.inputs.size()] = {static_cast<std::uint32_t>(context.inputs.size()),
                                                &context.output};
    textures.count = context.inputs.size() + 1;
    return textures;
}

Status dispatch_kernel(pipeline::GpuNodeContext& context, std::string_view kernel,
                       std::span<const gpu::BufferBinding> buffers,
                       std::span<const gpu::BytesBinding> bytes,
                       std::span<const gpu::FunctionConstant> constants) {
    Result<const gpu::ComputePipeline*> pipeline = find_pipeline(context, kernel, constants);
    // Returns before any work is encoded when the pipeline cannot be had.
    if (!pipeline) return std::move(pipeline).error();
    const KernelTextures textures = kernel_textures(context, kernel);
    return context.commands.dispatch(**pipeline, {textures.used(), buffers, bytes},
                                     output_grid(context));
}

// Unlike dispatch_kernel, leaves the number and size of the threadgroups to the caller instead of
// deriving a grid from the output region, and uses no function constants.
Status dispatch_kernel_groups(pipeline::GpuNodeContext& context, std::string_view kernel,
                              gpu::GridSize groups, gpu::GridSize group_size,
                              std::span<const gpu::BufferBinding> buffers,
                              std::span<const gpu::BytesBinding> bytes) {
    Result<const gpu::ComputePipeline*> pipeline = find_pipeline(context, kernel, {});
    if (!pipeline) return std::move(pipeline).error();
    const KernelTextures textures = kernel_textures(context, kernel);
    return context.commands.dispatch_threadgroups(**pipeline, {textures.used(), buffers, bytes},
                                                  groups, group_size);
}

Error input_error(std::string_view node, std::string_view problem) {
    return invalid_argument("input", std::string(problem),
                            fmt::format("node '{}' cannot process its input: {}", node, problem));
}

bool all_finite(const color::Matrix3& matrix) {
    for (const double value : matrix.elements) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

FloatMatrix to_float_matrix(const color::Matrix3& matrix) {
    FloatMatrix values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(matrix.elements[i]);
    }
    return values;
}

// Row 1 of an RGB to XYZ matrix yields Y, so its three entries are the luminance weights of R, G
// and B.
std::array<float, 3> luminance_row(const color::Matrix3& rgb_to_xyz) {
    return {static_cast<float>(rgb_to_xyz.at(1, 0)), static_cast<float>(rgb_to_xyz.at(1, 1)),
            static_cast<float>(rgb_to_xyz.at(1, 2))};
}

// Hashes after narrowing: two matrices that differ only below float precision give the same hash,
// as they give the kernels the same numbers.
void hash_matrix(Hasher& hasher, const color::Matrix3& matrix) {
    hash_matrix(hasher, to_float_matrix(matrix));
}

void hash_matrix(Hasher& hasher, const FloatMatrix& matrix) {
    for (const float value : matrix) hasher.add_float(value);
}

Status encode_color_matrix(pipeline::GpuNodeContext& context, const color::Matrix3& matrix) {
    // The geometry is filled in here and the matrix copied in after; the kernel receives both as
    // one block at index 0.
    shared::ColorMatrixParameters parameters{tile_geometry(context), {}};
    const FloatMatrix values = to_float_matrix(matrix);
    std::copy(values.begin(), values.end(), parameters.matrix);
    const gpu::BytesBinding bytes[] = {bytes_binding(0, parameters)};
    return dispatch_kernel(context, "color_matrix", {}, bytes);
}

void apply_color_matrix(pipeline::CpuNodeContext& context, const color::Matrix3& matrix) {
    const FloatMatrix values = to_float_matrix(matrix);
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    // Rows are walked in image coordinates, and the input is read at the same coordinates as the
    // output is written. The input region must therefore cover the whole output region, though its
    // origin may differ.
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::color_matrix_row(values.data(), pixel_values(in, region.x, y),
                                  pixel_values(out, region.x, y), region.width);
    }
}

// The pointer stays usable to the end of the region's row; channels of a pixel lie side by side,
// and the next row follows directly.
const float* pixel_values(const pipeline::CpuImage& image, std::uint32_t x, std::uint32_t y) {
    return image.values.data() + pixel_offset(image, x, y);
}

float* pixel_values(pipeline::CpuImage& image, std::uint32_t x, std::uint32_t y) {
    return image.values.data() + pixel_offset(image, x, y);
}

}  // namespace palomir::operators::detail
