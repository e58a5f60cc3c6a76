/*
 * Runs a local contrast operation over float textures in separate passes: one derives a single
 * channel of stops from four channel colour, two build a four channel grid of moments from the
 * stops, and a last one combines colour, stops and a base plane, with or without that grid. A
 * runner reads its parameter block from the dispatch, turns down values it can't work with, then
 * covers the part of the dispatch between first and last and returns a status. The passes share no
 * memory besides the textures, so a texture one pass writes has to be complete before another
 * reads it.
 */
#include "palomir/kernels/local_contrast.hpp"

#include "image_planes.hpp"
#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

// The texture slots are the indices run_stops uses in dispatch.textures, and constant slot 0 is
// the one it hands to read_argument. Renumbering a slot here means changing the runner too.
constexpr BindingDeclaration k_stops_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "stops"),
    constant_binding(0, sizeof(shared::LocalContrastStopsParameters), "parameters"),
};

// Serves both moment passes, as each reads one texture, writes one and takes the same parameter
// block. They differ in the field they depend on: run_moment_partials needs block, run_moments
// needs factor.
constexpr BindingDeclaration k_block_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LocalContrastBlockParameters), "parameters"),
};

// Slots 0 to 2 match k_apply_texture_bindings, which lets run_apply_with read the inputs of both
// kernels in one loop. The moments take slot 3 and so push the output to slot 4.
constexpr BindingDeclaration k_apply_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::read_only, "stops"),
    texture_binding(2, BindingAccess::read_only, "texture_base"),
    texture_binding(3, BindingAccess::read_only, "moments"),
    texture_binding(4, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LocalContrastParameters), "parameters"),
};

// There is no moments texture in this variant, so slot 3 is the output. Code that reads slot 3 as
// moments must first check that it runs for the other table.
constexpr BindingDeclaration k_apply_texture_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::read_only, "stops"),
    texture_binding(2, BindingAccess::read_only, "texture_base"),
    texture_binding(3, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LocalContrastParameters), "parameters"),
};

// Converts whole row spans at a time. Output texels are addressed from the texture's own corner,
// while input texels need the shift between the region's origin and the origin of the input
// texture.
int run_stops(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LocalContrastStopsParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    // The row function receives bare float pointers and a pixel count, so the channel layout has
    // to be settled before any pointer is formed.
    if (float_channels(in) != 4 || float_channels(out) != 1) return k_bad_arguments;
    // Shift from an output texel to the input texel for the same image position. With geometry.x
    // 100 and input_x 96, dx is 4 and output column 0 reads input column 4. The widening to 64
    // bits comes before the subtraction, so an input that starts right of the region gives a
    // negative shift for texels_inside to turn down.
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          // The full span is tested in both textures before the pointers are made,
                          // so a span that sticks out at either end is skipped as a whole instead
                          // of being partly written.
                          if (!texels_inside(in, dx + ox, dy + oy, x1 - x0) ||
                              !texels_inside(out, ox, oy, x1 - x0)) {
                              // The return leaves only the lambda, so other spans still run. The
                              // status is set here and never put back to 0, which keeps one failed
                              // span visible in the result.
                              status = k_bad_arguments;
                              return;
                          }
                          local_contrast_stops_row(p.luminance, float_texel(in, dx + ox, dy + oy),
                                                   writable_texel(out, ox, oy), x1 - x0);
                      });
    return status;
}

// Works pixel by pixel: for an output position the lambda passes the block size and the image size
// to local_contrast_moment_partial, which fetches stops through the plane and fills four floats.
int run_moment_partials(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LocalContrastBlockParameters p;
    // Short-circuiting matters here, since p.block may be looked at only once read_argument has
    // filled p. A block of zero texels has no moments to gather.
    if (!read_argument(dispatch, 0, p) || p.block == 0) return k_bad_arguments;
    bool failed = false;
    // The plane keeps the address of failed, and the same flag goes to for_each_output_pixel. The
    // flag must therefore be declared first and live until the pass has returned. The 1 is the
    // channel count of the stops, against 4 for the partials in run_moments.
    const ImagePlane stops{&dispatch.textures[0], p.geometry.input_x, p.geometry.input_y, 1,
                           &failed};
    return for_each_output_pixel(
        dispatch, first, last, p.geometry.x, p.geometry.y, dispatch.textures[1], 4, failed,
        [&](std::uint32_t i, std::uint32_t j, float* out) {
            local_contrast_moment_partial(p.block, p.width, p.height, i, j, stops, out);
        });
}

// Second reduction step, with the same shape as run_moment_partials, but the source has four
// channels and the step is governed by factor instead of block.
int run_moments(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LocalContrastBlockParameters p;
    // A factor of zero would merge no partials into an output cell, so it is refused before any
    // pixel is visited.
    if (!read_argument(dispatch, 0, p) || p.factor == 0) return k_bad_arguments;
    bool failed = false;
    const ImagePlane partials{&dispatch.textures[0], p.geometry.input_x, p.geometry.input_y, 4,
                              &failed};
    return for_each_output_pixel(dispatch, first, last, p.geometry.x, p.geometry.y,
                                 dispatch.textures[1], 4, failed,
                                 [&](std::uint32_t d, std::uint32_t e, float* out) {
                                     local_contrast_moments(p.factor, d, e, partials, out);
                                 });
}

// The apply row for AVX, everything it calls inlined into it (the same
// arithmetic, so the same bits as the baseline row and the CPU twin).
__attribute__((target("avx"), flatten)) void apply_row_avx(const shared::LocalContrastParameters& p,
                                                           bool with_clarity, const float* colour,
                                                           const float* stops, const float* base,
                                                           float* out, std::size_t count,
                                                           std::uint32_t x,
                                                           const GridRows& moments) {
    local_contrast_apply_row(p, with_clarity, colour, stops, base, out, count, x, moments);
}

// Has the same signature as apply_row_avx, so one function pointer can hold either. Both forward
// to the same row function, and a change to the arithmetic belongs there and not in one of the
// wrappers.
void apply_row_baseline(const shared::LocalContrastParameters& p, bool with_clarity,
                        const float* colour, const float* stops, const float* base, float* out,
                        std::size_t count, std::uint32_t x, const GridRows& moments) {
    local_contrast_apply_row(p, with_clarity, colour, stops, base, out, count, x, moments);
}

// Common body of both apply kernels. The flag with_clarity decides three things: whether the grid
// fields must be non-zero, which slot is the output, and whether the moments texture is read at
// all.
int run_apply_with(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                   bool with_clarity) {
    shared::LocalContrastParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // The grid fields matter only when the moments are used, so the variant without clarity
    // accepts a parameter block that leaves them zero.
    if (with_clarity && (p.block == 0 || p.grid_width == 0 || p.grid_height == 0)) {
        return k_bad_arguments;
    }
    const std::size_t rows = 3;
    // Follows the two binding tables: slot 3 holds the moments with clarity and the output without
    // it.
    const TextureArgument& out = dispatch.textures[with_clarity ? 4 : 3];
    // Channel counts in slot order: colour has four, stops and texture base have one each. The
    // same order is used for p.origins, for inputs and for the arguments of row.
    constexpr std::uint32_t k_channels[] = {4, 1, 1};
    for (std::size_t i = 0; i < rows; ++i) {
        if (float_channels(dispatch.textures[i]) != k_channels[i]) return k_bad_arguments;
    }
    if (float_channels(out) != 4) return k_bad_arguments;
    // Chosen once per call and not per row. The AVX version must not be reached on a processor
    // without AVX, where its instructions would fault.
    const auto row = has_avx() ? &apply_row_avx : &apply_row_baseline;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const std::uint64_t count = x1 - x0;
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(y);
            // Once a span has failed, later ones stop here before touching a texture. Writing the
            // same status again changes nothing.
            if (status != 0 || !texels_inside(out, ox, oy, count)) {
                status = k_bad_arguments;
                return;
            }
            const float* inputs[3] = {};
            for (std::size_t i = 0; i < rows; ++i) {
                // Every input has its own origin, because the textures may hold different regions
                // of the image. With geometry.x 200, ox 5 and origins.x[1] 192, the stops are read
                // at column 13, while a base with origin 200 is read at column 5.
                const std::int64_t ix = std::int64_t{p.geometry.x} + ox - p.origins.x[i];
                const std::int64_t iy = std::int64_t{p.geometry.y} + oy - p.origins.y[i];
                if (!texels_inside(dispatch.textures[i], ix, iy, count)) {
                    status = k_bad_arguments;
                    return;
                }
                inputs[i] = float_texel(dispatch.textures[i], ix, iy);
            }
            // From here on x is a column of the image and not of the output texture, since the
            // cells of the grid are laid out over the image. Passing x0 instead would shift the
            // grid for a region that doesn't start at column 0.
            const std::uint32_t x = p.geometry.x + static_cast<std::uint32_t>(x0);
            GridRows moments{};
            // Without clarity the && stops before grid_rows, so slot 3, which is then the output,
            // is never read as a grid. The row gets a value-initialised GridRows together with a
            // false flag.
            if (with_clarity && !grid_rows(dispatch.textures[3], p.origins.x[3], p.origins.y[3],
                                           p.block, p.grid_width, p.grid_height, x, count,
                                           p.geometry.y + static_cast<std::uint32_t>(y), moments)) {
                status = k_bad_arguments;
                return;
            }
            row(p, with_clarity, inputs[0], inputs[1], inputs[2], writable_texel(out, ox, oy),
                count, x, moments);
        });
    return status;
}

int run_apply(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_apply_with(dispatch, first, last, true);
}

// Must be paired with k_apply_texture_bindings. With the other table, slot 3 would be the
// read-only moments and not the output.
int run_apply_texture(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_apply_with(dispatch, first, last, false);
}

}  // namespace

const KernelDescription k_local_contrast_stops = {"local_contrast_stops",
                                                  FunctionType::kernel,
                                                  nullptr,
                                                  0,
                                                  k_stops_bindings,
                                                  std::size(k_stops_bindings),
                                                  k_execution_width,
                                                  k_max_threads_per_group,
                                                  run_stops};

const KernelDescription k_local_contrast_moment_partials = {"local_contrast_moment_partials",
                                                            FunctionType::kernel,
                                                            nullptr,
                                                            0,
                                                            k_block_bindings,
                                                            std::size(k_block_bindings),
                                                            k_execution_width,
                                                            k_max_threads_per_group,
                                                            run_moment_partials};

const KernelDescription k_local_contrast_moments = {"local_contrast_moments",
                                                    FunctionType::kernel,
                                                    nullptr,
                                                    0,
                                                    k_block_bindings,
                                                    std::size(k_block_bindings),
                                                    k_execution_width,
                                                    k_max_threads_per_group,
                                                    run_moments};

const KernelDescription k_local_contrast_apply = {"local_contrast_apply",
                                                  FunctionType::kernel,
                                                  nullptr,
                                                  0,
                                                  k_apply_bindings,
                                                  std::size(k_apply_bindings),
                                                  k_execution_width,
                                                  k_max_threads_per_group,
                                                  run_apply};

// A kernel of its own and not a parameter of local_contrast_apply, because the binding table
// differs: a caller of this one binds no moments texture.
const KernelDescription k_local_contrast_apply_texture = {"local_contrast_apply_texture",
                                                          FunctionType::kernel,
                                                          nullptr,
                                                          0,
                                                          k_apply_texture_bindings,
                                                          std::size(k_apply_texture_bindings),
                                                          k_execution_width,
                                                          k_max_threads_per_group,
                                                          run_apply_texture};

}  // namespace palomir::kernels
