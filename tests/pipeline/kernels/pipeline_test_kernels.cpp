// The kernel library of the pipeline tests and benchmark: the kernels of the
// test nodes (a pattern source, a point operation, a sum of two images and a
// box blur), each computing what its node's processor path computes, plus the
// library's real "pipeline_copy_convert", "pipeline_pack_rgb" and
// "pipeline_unpack_rgb", which the executor needs.

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "palomir/kernels/kernel_table.hpp"
#include "palomir/kernels/texture_rows.hpp"
#include "test_node_math.hpp"

namespace palomir::kernels {
namespace {

using palomir::testing::AddParameters;
using palomir::testing::BlurParameters;
using palomir::testing::PatternParameters;
using palomir::testing::PointParameters;

// Status of a kernel whose arguments do not fit its textures.
constexpr int k_bad_arguments = 1;
// Pixels converted per step of a row span.
constexpr std::uint64_t k_chunk = 64;

// Texture and buffer indices are counted separately: test_pattern declares both its output texture
// and its parameter buffer at index 0.
constexpr BindingDeclaration texture(std::uint32_t index, BindingAccess access, const char* name) {
    return {BindingType::texture, index, access, true, 0, TextureType::texture_2d, 1,
            DataType::float32,    name};
}

// The size given is that of the very struct the kernel reads with read_argument, so a change to a
// parameter struct reaches the declaration by itself.
constexpr BindingDeclaration constants(std::uint32_t index, std::uint64_t size, const char* name) {
    return {BindingType::buffer, index, BindingAccess::read_only, true, size,
            TextureType::none,   0,     DataType::none,           name};
}

// Calls chunk(x, y, count) for pieces of at most `limit` pixels of every row
// span of the dispatch; a false return marks the dispatch failed.
template <typename Chunk>
int for_each_chunk(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                   std::uint64_t limit, Chunk&& chunk) {
    // Once set to the failure status this is never reset, so a later good chunk cannot hide an
    // earlier bad one. The remaining chunks still run, and a failed dispatch may therefore have
    // written part of its output.
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          // A span of 150 pixels with a limit of 64 gives pieces of 64, 64 and 22;
                          // the minimum keeps the last piece from running past x1. Callers size
                          // their stack arrays by the limit and rely on it.
                          for (std::uint64_t x = x0; x < x1; x += limit) {
                              if (!chunk(x, y, std::min(limit, x1 - x))) status = k_bad_arguments;
                          }
                      });
    return status;
}

// ---- test_pattern: texture 0 out, parameters at buffer 0.
constexpr BindingDeclaration k_pattern_bindings[] = {
    texture(0, BindingAccess::write_only, "output"),
    constants(0, sizeof(PatternParameters), "parameters"),
};

int pattern(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    PatternParameters p;
    // The parameters are read once per call, before any texel is touched; a failure here writes
    // nothing.
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& out = dispatch.textures[0];
    return for_each_chunk(
        dispatch, first, last, k_chunk, [&](std::uint64_t x, std::uint64_t y, std::uint64_t n) {
            // The whole span is checked before the store, so a chunk is written in full or not at
            // all.
            if (!span_inside(out, x, y, n)) return false;
            float rgba[4 * k_chunk];
            // Adding the origin turns an output texel into an image pixel, so a region gets the
            // same values however the image is cut up: with origin_x 448, texel 2 shows image
            // column 450.
            palomir::testing::pattern_row(p.origin_x + static_cast<std::uint32_t>(x),
                                          p.origin_y + static_cast<std::uint32_t>(y), n, p.seed,
                                          rgba);
            store_rgba(out, x, y, n, rgba);
            return true;
        });
}

// ---- test_point: texture 0 in, texture 1 out, parameters at buffer 0.
constexpr BindingDeclaration k_point_bindings[] = {
    texture(0, BindingAccess::read_only, "input"),
    texture(1, BindingAccess::write_only, "output"),
    constants(0, sizeof(PointParameters), "parameters"),
};

// Loads each chunk from the input texture, scales and offsets it on the stack and stores it in the
// output. The two textures may start at different image positions, which input_x and input_y make
// up for.
int point(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    PointParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    return for_each_chunk(dispatch, first, last, k_chunk,
                          [&](std::uint64_t x, std::uint64_t y, std::uint64_t n) {
                              // Both sums are 64 bits wide, so a large offset cannot wrap round to
                              // a small texel and slip through the check. With input_x 16, output
                              // texel 5 reads input texel 21.
                              const std::uint64_t ix = p.input_x + x;
                              const std::uint64_t iy = p.input_y + y;
                              if (!span_inside(in, ix, iy, n) || !span_inside(out, x, y, n)) {
                                  return false;
                              }
                              float rgba[4 * k_chunk];
                              load_rgba(in, ix, iy, n, rgba);
                              // Input and output are the same array, which works because point_row
                              // computes all four channels of a pixel before it writes any of
                              // them.
                              palomir::testing::point_row(rgba, rgba, n, p.scale, p.offset);
                              store_rgba(out, x, y, n, rgba);
                              return true;
                          });
}

// ---- test_point_buffer: as test_point, with scale and offset read from a
// device buffer at buffer 1 (the node's own, made resident by the node).
constexpr BindingDeclaration k_point_buffer_bindings[] = {
    texture(0, BindingAccess::read_only, "input"),
    texture(1, BindingAccess::write_only, "output"),
    constants(0, sizeof(PointParameters), "parameters"),
    {BindingType::buffer, 1, BindingAccess::read_only, true,
     sizeof(palomir::testing::PointCoefficients), TextureType::none, 0, DataType::none,
     "coefficients"},
};

// Follows the same path as point, but uses only input_x and input_y of the parameters; their scale
// and offset are ignored in favour of the second buffer.
int point_buffer(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    PointParameters p;
    palomir::testing::PointCoefficients coefficients;
    // Both buffers must be readable before the first chunk, since the coefficients apply to every
    // pixel.
    if (!read_argument(dispatch, 0, p) || !read_argument(dispatch, 1, coefficients)) {
        return k_bad_arguments;
    }
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    return for_each_chunk(
        dispatch, first, last, k_chunk, [&](std::uint64_t x, std::uint64_t y, std::uint64_t n) {
            const std::uint64_t ix = p.input_x + x;
            const std::uint64_t iy = p.input_y + y;
            if (!span_inside(in, ix, iy, n) || !span_inside(out, x, y, n)) {
                return false;
            }
            float rgba[4 * k_chunk];
            load_rgba(in, ix, iy, n, rgba);
            palomir::testing::point_row(rgba, rgba, n, coefficients.scale, coefficients.offset);
            store_rgba(out, x, y, n, rgba);
            return true;
        });
}

// ---- test_add: textures 0 and 1 in, texture 2 out, parameters at buffer 0.
constexpr BindingDeclaration k_add_bindings[] = {
    texture(0, BindingAccess::read_only, "a"),
    texture(1, BindingAccess::read_only, "b"),
    texture(2, BindingAccess::write_only, "output"),
    constants(0, sizeof(AddParameters), "parameters"),
};

int add(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    AddParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& a = dispatch.textures[0];
    const TextureArgument& b = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    return for_each_chunk(
        dispatch, first, last, k_chunk, [&](std::uint64_t x, std::uint64_t y, std::uint64_t n) {
            // Each input has an offset of its own, as the two images may cover different regions;
            // all three spans have to fit before anything is loaded.
            if (!span_inside(a, p.a_x + x, p.a_y + y, n) ||
                !span_inside(b, p.b_x + x, p.b_y + y, n) || !span_inside(out, x, y, n)) {
                return false;
            }
            float va[4 * k_chunk];
            float vb[4 * k_chunk];
            load_rgba(a, p.a_x + x, p.a_y + y, n, va);
            load_rgba(b, p.b_x + x, p.b_y + y, n, vb);
            // The sum overwrites the first operand in place; each value is read before its own
            // slot is written, so no third array is needed.
            palomir::testing::add_row(va, vb, va, n);
            store_rgba(out, x, y, n, va);
            return true;
        });
}

// ---- test_blur: texture 0 in, texture 1 out, parameters at buffer 0.
constexpr BindingDeclaration k_blur_bindings[] = {
    texture(0, BindingAccess::read_only, "input"),
    texture(1, BindingAccess::write_only, "output"),
    constants(0, sizeof(BlurParameters), "parameters"),
};

// Bounds the stack row in blur: a span of 256 pixels with 16 more on each side is 288 pixels, or
// 1152 floats.
constexpr std::uint32_t k_max_blur_radius = 16;

int blur(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    BlurParameters p;
    // The radius has to be checked before blur_span runs, because a larger one would ask fetch for
    // more pixels than the row array holds.
    if (!read_argument(dispatch, 0, p) || p.radius > k_max_blur_radius) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    return for_each_chunk(
        dispatch, first, last, palomir::testing::k_blur_span,
        [&](std::uint64_t x, std::uint64_t y, std::uint64_t n) {
            if (!span_inside(out, x, y, n)) return false;
            // blur_span has no way to report a failed fetch, so fetch records it here and the
            // chunk is judged after the blur has finished.
            bool inside = true;
            float row[4 * (palomir::testing::k_blur_span + 2 * k_max_blur_radius)];
            // Hands blur_span one input row at a time, in image coordinates. Each call overwrites
            // the same array, which is fine because blur_span adds a row to its sums before it
            // fetches the next.
            const auto fetch = [&](std::int64_t image_row, std::int64_t begin,
                                   std::int64_t end) -> const float* {
                // Signed arithmetic lets a column left of the input texture show as negative:
                // begin 90 with input_x 100 gives -10, which is refused below before the cast to
                // unsigned.
                const std::int64_t tx = begin - std::int64_t{p.input_x};
                const std::int64_t ty = image_row - std::int64_t{p.input_y};
                const auto count = static_cast<std::uint64_t>(end - begin);
                if (tx < 0 || ty < 0 ||
                    !span_inside(in, static_cast<std::uint64_t>(tx), static_cast<std::uint64_t>(ty),
                                 count)) {
                    inside = false;
                    // The blur still reads this row after the failure, so it gets defined values;
                    // the result is thrown away.
                    std::fill(std::begin(row), std::end(row), 0.0f);
                    return row;
                }
                load_rgba(in, static_cast<std::uint64_t>(tx), static_cast<std::uint64_t>(ty), count,
                          row);
                return row;
            };
            float result[4 * palomir::testing::k_blur_span];
            // Output texels become image coordinates here, because edge pixels repeat at the image
            // border and not at the texture's. With output_x 100, radius 2 and 256 pixels well
            // inside the image, fetch is asked for columns 98 to 357, which is 260 pixels.
            palomir::testing::blur_span(
                fetch, std::int64_t{p.output_x} + static_cast<std::int64_t>(x),
                std::int64_t{p.output_y} + static_cast<std::int64_t>(y), n, p, result);
            if (!inside) return false;
            store_rgba(out, x, y, n, result);
            return true;
        });
}

// Fills in what the test kernels have in common; the null pointer and zero after the type mean
// that they declare no function constants.
constexpr KernelDescription kernel(const char* name, const BindingDeclaration* bindings,
                                   std::uint32_t count, KernelEntry run) {
    return {name,
            FunctionType::kernel,
            nullptr,
            0,
            bindings,
            count,
            k_execution_width,
            k_max_threads_per_group,
            run};
}

// Kernels are found by the names in this table, so they must match the names the nodes ask for.
// The first three entries come from the shared kernel header.
const KernelDescription k_kernels[] = {
    k_copy_convert,
    k_pack_rgb,
    k_unpack_rgb,
    kernel("test_pattern", k_pattern_bindings, std::size(k_pattern_bindings), pattern),
    kernel("test_point", k_point_bindings, std::size(k_point_bindings), point),
    kernel("test_point_buffer", k_point_buffer_bindings, std::size(k_point_buffer_bindings),
           point_buffer),
    kernel("test_add", k_add_bindings, std::size(k_add_bindings), add),
    kernel("test_blur", k_blur_bindings, std::size(k_blur_bindings), blur),
};

const KernelTable k_table = {k_table_version, std::size(k_kernels), k_kernels, nullptr};

}  // namespace
}  // namespace palomir::kernels

// The returned pointer refers to an object with static storage, so the caller must not free it and
// may use it only while the library stays loaded.
PALOMIR_KERNELS_EXPORT const palomir::kernels::KernelTable* palomir_kernel_table() {
    return &palomir::kernels::k_table;
}
