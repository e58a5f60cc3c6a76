/*
 * Sends four channel pixels through a lookup table bound as a buffer of floats, with one kernel
 * that uses the image alone and one that also takes a second rendering as the base. Both validate
 * the table through the same reader, pick a row function by processor support and process whole
 * row spans. The single image kernel is the same row function with the input passed as its own
 * base.
 */
#include "palomir/kernels/lut.hpp"

#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

// The size given for the entries is that of one entry of four floats. How many are needed depends
// on the parameters, so read_table checks the full length at run time.
constexpr BindingDeclaration k_lut_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LutParameters), "parameters"),
    constant_binding(1, 4 * sizeof(float), "entries"),
};

constexpr BindingDeclaration k_blend_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::read_only, "rendering"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LutParameters), "parameters"),
    constant_binding(1, 4 * sizeof(float), "entries"),
};

// The rows for AVX2, everything they call inlined into them.
__attribute__((target("avx2"), flatten)) void lut_row_avx2(const shared::LutParameters& p,
                                                           const float* entries, const float* in,
                                                           const float* base, float* out,
                                                           std::size_t count) {
    lut_row(p, entries, in, base, out, count);
}

// Lets chosen_row return either version through the one LutRow type. Both call lut_row, so the
// table logic exists once.
void lut_row_baseline(const shared::LutParameters& p, const float* entries, const float* in,
                      const float* base, float* out, std::size_t count) {
    lut_row(p, entries, in, base, out, count);
}

using LutRow = void (*)(const shared::LutParameters&, const float*, const float*, const float*,
                        float*, std::size_t);

// AVX2 code may run only where has_avx2 says so, as an older processor would fault on it. Runners
// call this once and reuse the pointer for all spans.
LutRow chosen_row() { return has_avx2() ? &lut_row_avx2 : &lut_row_baseline; }

// The block and the entries, or null when the block does not describe a
// table that the bound entries hold.
const float* read_table(const DispatchRecord& dispatch, shared::LutParameters& p) {
    // A null result covers an unreadable block as well as a bad table, so callers must not use p
    // after one.
    if (!read_argument(dispatch, 0, p)) return nullptr;
    // The limit depends on the dimension, because a cube grows much faster than a line: edge 65
    // already means 274,625 entries. Size 66 is therefore fine for dimension 1 and refused for
    // dimension 3. The test comes before lut_entry_count, which thus sees only sizes in range.
    if ((p.dimension != 1 && p.dimension != 3) || p.size < 2 || p.size > 65536 ||
        (p.dimension == 3 && p.size > 65)) {
        return nullptr;
    }
    // Four floats per entry, matching the stride declared in the bindings. The count is passed in
    // so that a buffer too short for the described table can be turned down.
    return float_table(dispatch, 1, 4 * lut_entry_count(p.dimension, p.size));
}

int run_lut(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LutParameters p;
    const float* entries = read_table(dispatch, p);
    if (entries == nullptr) return k_bad_arguments;
    const LutRow row = chosen_row();
    // The input appears twice in the call to row: as the pixels to look up and as the base.
    // run_blend passes a different texture for the second one.
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t,
                              std::uint32_t) { row(p, entries, in, in, out, count); });
}

// The image and the rendering each read at the origin of the region its
// texture holds.
int run_blend(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LutParameters p;
    const float* entries = read_table(dispatch, p);
    if (entries == nullptr) return k_bad_arguments;
    const LutRow row = chosen_row();
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& base = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    if (float_channels(in) != 4 || float_channels(base) != 4 || float_channels(out) != 4) {
        return k_bad_arguments;
    }
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    // The rendering has its own origin, taken from index 1 like its texture slot. With geometry.x
    // 50, input_x 48 and origins.x[1] 40, output column 0 reads column 2 of the image and column
    // 10 of the rendering.
    const std::int64_t bx = std::int64_t{p.geometry.x} - p.origins.x[1];
    const std::int64_t by = std::int64_t{p.geometry.y} - p.origins.y[1];
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const std::uint64_t count = x1 - x0;
                          const std::int64_t ix = dx + static_cast<std::int64_t>(x0);
                          const std::int64_t iy = dy + static_cast<std::int64_t>(y);
                          const std::int64_t rx = bx + static_cast<std::int64_t>(x0);
                          const std::int64_t ry = by + static_cast<std::int64_t>(y);
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          // All three textures must hold the whole span, since the row function
                          // gets plain pointers and one shared count. A failing span is left
                          // unwritten and the loop goes on to the next, with the status kept.
                          if (!texels_inside(in, ix, iy, count) ||
                              !texels_inside(base, rx, ry, count) ||
                              !texels_inside(out, ox, oy, count)) {
                              status = k_bad_arguments;
                              return;
                          }
                          row(p, entries, float_texel(in, ix, iy), float_texel(base, rx, ry),
                              writable_texel(out, ox, oy), count);
                      });
    return status;
}

}  // namespace

const KernelDescription k_lut = {
    "lut",          FunctionType::kernel,      nullptr,           0,
    k_lut_bindings, std::size(k_lut_bindings), k_execution_width, k_max_threads_per_group,
    run_lut};

const KernelDescription k_lut_blend = {
    "lut_blend",      FunctionType::kernel,        nullptr,           0,
    k_blend_bindings, std::size(k_blend_bindings), k_execution_width, k_max_threads_per_group,
    run_blend};

}  // namespace palomir::kernels
