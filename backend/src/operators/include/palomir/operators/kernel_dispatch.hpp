#pragma once

// How operator nodes record their GPU work: the binding convention between
// every node and the kernel library (inputs at texture indices 0 to n-1 in
// input order, the output at index n, one thread per output pixel), the
// geometry every parameter block starts with, and the helpers that node
// constructors and parameter builders share (colour matrices in the kernels'
// float form, their hashing, the "color_matrix" kernel and its CPU twin, and
// the error of a node that cannot take its inputs).
//
// Stateless functions. The dispatch functions run on the thread that records
// the context's command list (the render thread); the others on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/gpu/command_list.hpp"
#include "palomir/gpu/kernel_library.hpp"
#include "palomir/kernels/shared/geometry.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::operators::detail {

namespace shared = kernels::shared;

// The most textures a kernel started through dispatch_kernel binds: seven
// inputs and the output.
inline constexpr std::size_t k_max_textures = 8;

struct KernelTextures {
    std::array<gpu::TextureBinding, k_max_textures> bindings{};
    std::size_t count = 0;

    std::span<const gpu::TextureBinding> used() const { return {bindings.data(), count}; }
};

// A matrix in the kernels' form: nine floats, row-major.
using FloatMatrix = std::array<float, 9>;

// The output region and the origin of the first input's region (0, 0 without
// inputs).
shared::TileGeometry tile_geometry(const pipeline::GpuNodeContext& context);

// The origins of every input's region; at most eight inputs (contract).
shared::InputOrigins input_origins(const pipeline::GpuNodeContext& context);

// Input i at binding i, the output at binding n; at most seven inputs
// (contract "kernel '<kernel>' binds at most 8 textures").
KernelTextures kernel_textures(const pipeline::GpuNodeContext& context, std::string_view kernel);

// Records `kernel` over the output region, one thread per pixel, with the
// textures of kernel_textures, then `buffers` and the constant `bytes` (copied
// into the command list). The kernel cache's error comes back unchanged and
// nothing is recorded then.
Status dispatch_kernel(pipeline::GpuNodeContext& context, std::string_view kernel,
                       std::span<const gpu::BufferBinding> buffers = {},
                       std::span<const gpu::BytesBinding> bytes = {},
                       std::span<const gpu::FunctionConstant> constants = {});

// As dispatch_kernel without function constants, but as whole threadgroups:
// `groups` groups of `group_size` threads each.
Status dispatch_kernel_groups(pipeline::GpuNodeContext& context, std::string_view kernel,
                              gpu::GridSize groups, gpu::GridSize group_size,
                              std::span<const gpu::BufferBinding> buffers = {},
                              std::span<const gpu::BytesBinding> bytes = {});

// A parameter block as the constant bytes of binding `index`; the block must
// outlive the dispatch call (the command list copies it there).
template <typename Block>
gpu::BytesBinding bytes_binding(std::uint32_t index, const Block& block) {
    return {index, std::as_bytes(std::span(&block, 1))};
}

// INVALID_ARGUMENT "node '<node>' cannot process its input: <problem>" with
// the details argument = "input" and reason = the problem: what a node's
// output_descriptor returns for inputs it does not accept.
Error input_error(std::string_view node, std::string_view problem);

bool all_finite(const color::Matrix3& matrix);

// Each entry rounded from double to float.
FloatMatrix to_float_matrix(const color::Matrix3& matrix);

// Row 1 (Y) of an RGB-to-XYZ matrix: the luminance weights of its RGB space.
std::array<float, 3> luminance_row(const color::Matrix3& rgb_to_xyz);

// Adds the nine entries row-major, each as the 4 bytes of a float, so a matrix
// and its float form hash alike.
void hash_matrix(Hasher& hasher, const color::Matrix3& matrix);
void hash_matrix(Hasher& hasher, const FloatMatrix& matrix);

// Dispatches "color_matrix" with shared::ColorMatrixParameters at constant
// index 0.
Status encode_color_matrix(pipeline::GpuNodeContext& context, const color::Matrix3& matrix);

// The CPU twin of "color_matrix": for every pixel of the output region the
// matrix (rounded to floats) times input 0's colour; alpha copied.
void apply_color_matrix(pipeline::CpuNodeContext& context, const color::Matrix3& matrix);

// The values of pixel (x, y) of a CPU image and of the pixels after it in its
// row; the pixel must lie within the image's region (contract).
const float* pixel_values(const pipeline::CpuImage& image, std::uint32_t x, std::uint32_t y);
float* pixel_values(pipeline::CpuImage& image, std::uint32_t x, std::uint32_t y);

}  // namespace palomir::operators::detail
