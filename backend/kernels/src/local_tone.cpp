/*
 * Applies a tone adjustment to four channel float images, either uniformly or guided by a coarse
 * mask grid. Two reduction passes produce four channel data for the mask, first from the image by
 * extent and then from the partials by factor, and the apply pass looks the grid up for each row
 * span. Both apply kernels share one body that a flag switches between them. Passes exchange data
 * only through textures, so a mask has to be finished before the apply pass that reads it.
 */
#include "palomir/kernels/local_tone.hpp"

#include "image_planes.hpp"
#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

// Used by both mask passes, so "input" is the image for run_mask_partials and the partials for
// run_mask.
constexpr BindingDeclaration k_mask_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LocalToneMaskParameters), "parameters"),
};

// The mask sits between input and output, which moves the output to slot 2. In k_apply_bindings
// slot 1 is the output, and run_apply_with has to tell the two apart.
constexpr BindingDeclaration k_apply_areas_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::read_only, "mask"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LocalToneParameters), "parameters"),
};

constexpr BindingDeclaration k_apply_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LocalToneParameters), "parameters"),
};

// First mask step. The whole parameter block goes to local_tone_mask_partial, while run_mask
// passes on only the factor.
int run_mask_partials(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LocalToneMaskParameters p;
    // An extent of zero would describe cells without pixels. The test stands after read_argument
    // in the same condition because p holds nothing useful until that call succeeds.
    if (!read_argument(dispatch, 0, p) || p.extent == 0) return k_bad_arguments;
    bool failed = false;
    // Reads of the image go through this plane, which shares failed with the pass below. The flag
    // has to outlive both, so it is a local of the runner and not of the lambda.
    const ImagePlane image{&dispatch.textures[0], p.geometry.input_x, p.geometry.input_y, 4,
                           &failed};
    return for_each_output_pixel(dispatch, first, last, p.geometry.x, p.geometry.y,
                                 dispatch.textures[1], 4, failed,
                                 [&](std::uint32_t i, std::uint32_t j, float* out) {
                                     local_tone_mask_partial(p, i, j, image, out);
                                 });
}

// Second mask step, merging four channel partials into four channel mask texels. It checks factor
// and not extent, as factor is the one value it hands on.
int run_mask(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LocalToneMaskParameters p;
    if (!read_argument(dispatch, 0, p) || p.factor == 0) return k_bad_arguments;
    bool failed = false;
    const ImagePlane partials{&dispatch.textures[0], p.geometry.input_x, p.geometry.input_y, 4,
                              &failed};
    return for_each_output_pixel(dispatch, first, last, p.geometry.x, p.geometry.y,
                                 dispatch.textures[1], 4, failed,
                                 [&](std::uint32_t i, std::uint32_t j, float* out) {
                                     local_tone_mask(p.factor, i, j, partials, out);
                                 });
}

// The apply row for AVX, everything it calls inlined into it (the same
// arithmetic, so the same bits as the baseline row and the CPU twin).
__attribute__((target("avx"), flatten)) void apply_row_avx(const shared::LocalToneParameters& p,
                                                           bool with_mask, const float* in,
                                                           float* out, std::size_t count,
                                                           std::uint32_t x, const GridRows& mask) {
    local_tone_apply_row(p, with_mask, in, out, count, x, mask);
}

// Counterpart of apply_row_avx for processors without AVX. The signatures have to stay identical,
// or the choice in run_apply_with no longer compiles.
void apply_row_baseline(const shared::LocalToneParameters& p, bool with_mask, const float* in,
                        float* out, std::size_t count, std::uint32_t x, const GridRows& mask) {
    local_tone_apply_row(p, with_mask, in, out, count, x, mask);
}

// Shares its name with the function in local_contrast.cpp. The unnamed namespace keeps the two
// apart, and the same holds for run_apply and the row wrappers.
int run_apply_with(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                   bool with_mask) {
    shared::LocalToneParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // A mask lookup needs a cell size and a grid with at least one cell each way. The uniform
    // variant uses none of these fields and lets them be zero.
    if (with_mask && (p.extent == 0 || p.mask_width == 0 || p.mask_height == 0))
        return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    // Slot 2 exists only in the table with the mask, so this choice must agree with the table in
    // the kernel's description.
    const TextureArgument& out = dispatch.textures[with_mask ? 2 : 1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    const auto row = has_avx() ? &apply_row_avx : &apply_row_baseline;
    // Moves an output texel to its place in the input texture. If the region starts at 64 and the
    // input at 60, dx is 4, and the input needs at least four columns to the left of the region.
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(y);
            // After a first failure the || skips the texture tests and the span is left unwritten.
            // Rows finished earlier keep their new values, so the output is not usable when the
            // status is non-zero.
            if (status != 0 || !texels_inside(in, dx + ox, dy + oy, x1 - x0) ||
                !texels_inside(out, ox, oy, x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            // The mask is looked up by image position, so the region's origin is added back. With
            // geometry.x 64, a span starting at x0 16 asks for the mask at column 80.
            const std::uint32_t x = p.geometry.x + static_cast<std::uint32_t>(x0);
            GridRows mask{};
            // The flag is tested first because slot 1 is a mask only in one variant. In the other
            // it is the write-only output, which must not be read.
            if (with_mask && !grid_rows(dispatch.textures[1], p.mask_x, p.mask_y, p.extent,
                                        p.mask_width, p.mask_height, x, x1 - x0,
                                        p.geometry.y + static_cast<std::uint32_t>(y), mask)) {
                status = k_bad_arguments;
                return;
            }
            // The pixel pointers use texture coordinates while x is an image column. The two
            // differ whenever the region doesn't start at the image's left edge.
            row(p, with_mask, float_texel(in, dx + ox, dy + oy), writable_texel(out, ox, oy),
                x1 - x0, x, mask);
        });
    return status;
}

// Goes with k_apply_areas_bindings, whose slot 1 holds the mask.
int run_apply_areas(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_apply_with(dispatch, first, last, true);
}

// Goes with k_apply_bindings. The row still receives a mask argument, but it is value-initialised
// and comes with with_mask false.
int run_apply(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return run_apply_with(dispatch, first, last, false);
}

}  // namespace

const KernelDescription k_local_tone_mask_partials = {"local_tone_mask_partials",
                                                      FunctionType::kernel,
                                                      nullptr,
                                                      0,
                                                      k_mask_bindings,
                                                      std::size(k_mask_bindings),
                                                      k_execution_width,
                                                      k_max_threads_per_group,
                                                      run_mask_partials};

const KernelDescription k_local_tone_mask = {
    "local_tone_mask", FunctionType::kernel,       nullptr,           0,
    k_mask_bindings,   std::size(k_mask_bindings), k_execution_width, k_max_threads_per_group,
    run_mask};

// The table and the runner have to be changed as a pair, because run_apply_areas fixes the flag
// that selects the slots.
const KernelDescription k_local_tone_apply_areas = {"local_tone_apply_areas",
                                                    FunctionType::kernel,
                                                    nullptr,
                                                    0,
                                                    k_apply_areas_bindings,
                                                    std::size(k_apply_areas_bindings),
                                                    k_execution_width,
                                                    k_max_threads_per_group,
                                                    run_apply_areas};

const KernelDescription k_local_tone_apply = {
    "local_tone_apply", FunctionType::kernel,        nullptr,           0,
    k_apply_bindings,   std::size(k_apply_bindings), k_execution_width, k_max_threads_per_group,
    run_apply};

}  // namespace palomir::kernels
