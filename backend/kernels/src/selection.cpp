/*
 * Produces one-channel selection weights, and a lightness plane, one row span at a time. Linear,
 * radial, raster and whole selections depend on pixel position and go through `run_weight_rows`,
 * the first three by way of the lens tables. Luminance, color and lightness depend on pixel values
 * and go through `run_content_rows`, which pairs input and output rows. Each run function
 * validates its parameter block and lists first, then hands a small callback to one of these
 * walkers; the formulas themselves are in the `selection` namespace.
 */
#include "palomir/kernels/selection.hpp"

#include <array>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

using selection::SourcePoint;

// Bindings for kinds that need nothing beyond the image and a parameter block; `Block` only sets
// the declared size of that block.
template <typename Block>
constexpr std::array<BindingDeclaration, 3> one_input() {
    return {texture_binding(0, BindingAccess::read_only, "image"),
            texture_binding(1, BindingAccess::write_only, "weight"),
            constant_binding(0, sizeof(Block), "parameters")};
}

// Geometric kinds: the lens tables at buffer 1, and the raster's samples and
// instances at buffers 2 and 3.
template <typename Block>
constexpr std::array<BindingDeclaration, 4> geometric() {
    // The first three entries match `one_input`; the fourth is declared as a single float, while
    // `run_geometric` asks for the full `k_selection_lens_floats`.
    return {texture_binding(0, BindingAccess::read_only, "image"),
            texture_binding(1, BindingAccess::write_only, "weight"),
            constant_binding(0, sizeof(Block), "parameters"),
            constant_binding(1, sizeof(float), "lens tables")};
}

// Named constants with static storage, because the kernel descriptions below take `data()` from
// them; the array returned by `geometric()` itself would be gone after the expression.
constexpr auto k_linear = geometric<shared::LinearSelectionParameters>();
constexpr auto k_radial = geometric<shared::RadialSelectionParameters>();
constexpr auto k_luminance = one_input<shared::LuminanceSelectionParameters>();
// Spelled out instead of using `one_input` because its output is labelled "lightness" and not
// "weight"; the layout is otherwise the same.
constexpr std::array<BindingDeclaration, 3> k_lightness = {
    texture_binding(0, BindingAccess::read_only, "image"),
    texture_binding(1, BindingAccess::write_only, "lightness"),
    constant_binding(0, sizeof(shared::LightnessParameters), "parameters")};
constexpr auto k_whole = one_input<shared::WholeSelectionParameters>();

// Starts with the same four entries as `geometric`, since `run_raster` also ends in
// `run_geometric` and needs the lens tables at buffer 1. Samples are single bytes and instances
// are 32-bit plane numbers.
constexpr BindingDeclaration k_raster[] = {
    texture_binding(0, BindingAccess::read_only, "image"),
    texture_binding(1, BindingAccess::write_only, "weight"),
    constant_binding(0, sizeof(shared::RasterSelectionParameters), "parameters"),
    constant_binding(1, sizeof(float), "lens tables"),
    constant_binding(2, 1, "samples"),
    constant_binding(3, sizeof(std::uint32_t), "instances"),
};

// A color sample is a pair of floats, hence the doubled size here and the doubled count in
// `run_color`.
constexpr BindingDeclaration k_color[] = {
    texture_binding(0, BindingAccess::read_only, "image"),
    texture_binding(1, BindingAccess::write_only, "weight"),
    constant_binding(0, sizeof(shared::ColorSelectionParameters), "parameters"),
    constant_binding(1, 2 * sizeof(float), "samples"),
};

// Calls row(out, count, image_x, image_y) for every row span of the weight
// at texture 1.
template <typename Row>
int run_weight_rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                    const shared::TileGeometry& geometry, Row&& row) {
    // The output must have exactly one channel, because the row callbacks receive a plain float
    // pointer and a pixel count, and so step one float per pixel.
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(out) != 1) return k_bad_arguments;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          if (!texels_inside(out, ox, oy, x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          // The callback gets the output start in the tile's coordinates but its
                          // position in the image's. With `geometry.x` 256 and a span from 8 to
                          // 16, it writes 8 floats from texel 8 and is told x is 264.
                          row(writable_texel(out, ox, oy), x1 - x0,
                              static_cast<std::uint32_t>(geometry.x + x0),
                              static_cast<std::uint32_t>(geometry.y + y));
                      });
    return status;
}

// Calls row(in, out, count) with input 0's values (`in_channels` a pixel)
// under every row span of the one-channel output.
template <typename Block, typename Row>
int run_content_rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                     const Block& p, Row&& row, std::uint32_t in_channels = 4) {
    // The pass also supplies the row's position, which is dropped here because these weights
    // depend on pixel values alone. The trailing 1 is the output's channel count.
    return run_pixel_pass(
        dispatch, first, last, p,
        [&](const float* in, float* out, std::uint64_t count, std::uint32_t, std::uint32_t) {
            row(in, out, count);
        },
        1, in_channels);
}

// Shared path for the kinds whose weight is a function of a `SourcePoint`. The lens tables are
// checked once, before any row is written, and `geometric_row` is then given the span, the tables
// and the weight function. `Block` must carry a `header` with the tile geometry.
template <typename Block, typename Weight>
int run_geometric(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                  const Block& p, Weight&& weight) {
    const float* tables = float_table(dispatch, 1, shared::k_selection_lens_floats);
    if (tables == nullptr) return k_bad_arguments;
    return run_weight_rows(dispatch, first, last, p.header.geometry,
                           [&](float* out, std::uint64_t count, std::uint32_t x, std::uint32_t y) {
                               selection::geometric_row(p.header, tables, x, y, out, count, weight);
                           });
}

int run_linear(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LinearSelectionParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // The callback captures `p` by reference, which holds because the rows are walked before this
    // call returns.
    return run_geometric(dispatch, first, last, p,
                         [&](SourcePoint s) { return selection::linear_weight(p, s); });
}

int run_radial(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::RadialSelectionParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    return run_geometric(dispatch, first, last, p,
                         [&](SourcePoint s) { return selection::radial_weight(p, s); });
}

int run_raster(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::RasterSelectionParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    if (p.raster_width == 0 || p.raster_height == 0) return k_bad_arguments;
    // At least one word must be bound even when there are no instances, so an empty selection
    // still needs a non-null instance buffer.
    const std::uint64_t words = p.instance_count == 0 ? 1 : p.instance_count;
    const BufferArgument& instance_buffer = dispatch.buffers[3];
    if (instance_buffer.address == nullptr ||
        instance_buffer.size < words * sizeof(std::uint32_t)) {
        return k_bad_arguments;
    }
    const auto* instances = reinterpret_cast<const std::uint32_t*>(instance_buffer.address);
    // Every instance's plane must lie within the bound samples.
    const unsigned __int128 plane =
        static_cast<unsigned __int128>(p.raster_width) * p.raster_height;
    const BufferArgument& samples = dispatch.buffers[2];
    for (std::uint32_t n = 0; n < p.instance_count; ++n) {
        // Instance n occupies the bytes from n planes up to n + 1 planes. For a 4 by 3 raster a
        // plane is 12 bytes, so instance 2 needs 36 bytes of samples. `1ull` keeps the largest
        // 32-bit instance number from wrapping to 0.
        if (samples.address == nullptr || plane * (instances[n] + 1ull) > samples.size) {
            return k_bad_arguments;
        }
    }
    // May be null when there are no instances, as the loop above then never looks at the samples.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.address);
    return run_geometric(dispatch, first, last, p, [&](SourcePoint s) {
        return selection::raster_weight(p, bytes, instances, s);
    });
}

// `flatten` matters as much as the target: code inlined into this function is compiled for AVX2,
// while a separately called helper would keep its own target. It must be called only after
// `has_avx2()` has said yes.
__attribute__((target("avx2"), flatten)) void lightness_row_avx2(
    const shared::LightnessParameters& p, const float* in, float* out, std::size_t count) {
    selection::lightness_row(p, in, out, count);
}

// Same source as the AVX2 row, built for the default target, so a change to
// `selection::lightness_row` reaches both.
void lightness_row_baseline(const shared::LightnessParameters& p, const float* in, float* out,
                            std::size_t count) {
    selection::lightness_row(p, in, out, count);
}

int run_lightness(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LightnessParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // Chosen once per call, not per row. Both functions have the same signature, so the
    // conditional gives a single pointer type.
    const auto row = has_avx2() ? &lightness_row_avx2 : &lightness_row_baseline;
    return run_content_rows(
        dispatch, first, last, p,
        [&](const float* in, float* out, std::uint64_t count) { row(p, in, out, count); });
}

// The luminance rows for AVX2, everything they call inlined into them.
__attribute__((target("avx2"), flatten)) void luminance_row_avx2(
    const shared::LuminanceSelectionParameters& p, const float* in, float* out, std::size_t count) {
    selection::luminance_row(p, in, out, count);
}

void luminance_row_baseline(const shared::LuminanceSelectionParameters& p, const float* in,
                            float* out, std::size_t count) {
    selection::luminance_row(p, in, out, count);
}

int run_luminance(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LuminanceSelectionParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const auto row = has_avx2() ? &luminance_row_avx2 : &luminance_row_baseline;
    // The trailing 1 makes the input one channel per pixel, unlike lightness and color, which keep
    // the default of four.
    return run_content_rows(
        dispatch, first, last, p,
        [&](const float* in, float* out, std::uint64_t count) { row(p, in, out, count); }, 1);
}

int run_color(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ColorSelectionParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // Zero samples and counts above the limit are both refused before the list is looked at.
    if (p.sample_count == 0 || p.sample_count > selection::k_max_color_samples) {
        return k_bad_arguments;
    }
    // The count is widened before use so that doubling is done in 64 bits; 5 samples ask for 10
    // floats.
    const float* samples = float_table(dispatch, 1, 2 * std::uint64_t{p.sample_count});
    if (samples == nullptr) return k_bad_arguments;
    return run_content_rows(dispatch, first, last, p,
                            [&](const float* in, float* out, std::uint64_t count) {
                                selection::color_row(p, samples, in, out, count);
                            });
}

int run_whole(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::WholeSelectionParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // The geometry sits directly in this block and not in a `header`, and no lens tables are
    // involved, so this kind skips `run_geometric`. The position is ignored: the row function gets
    // only the parameters, the output and the count.
    return run_weight_rows(dispatch, first, last, p.geometry,
                           [&](float* out, std::uint64_t count, std::uint32_t, std::uint32_t) {
                               selection::whole_row(p, out, count);
                           });
}

}  // namespace

const KernelDescription k_selection_linear = {
    "selection_linear", FunctionType::kernel,    nullptr,   0, k_linear.data(), k_linear.size(),
    k_execution_width,  k_max_threads_per_group, run_linear};

const KernelDescription k_selection_radial = {
    "selection_radial", FunctionType::kernel,    nullptr,   0, k_radial.data(), k_radial.size(),
    k_execution_width,  k_max_threads_per_group, run_radial};

// Uses `std::size` on a plain array where the linear and radial entries call `size()` on a
// `std::array`; both follow the declarations above when a binding is added.
const KernelDescription k_selection_raster = {
    "selection_raster", FunctionType::kernel,    nullptr,   0, k_raster, std::size(k_raster),
    k_execution_width,  k_max_threads_per_group, run_raster};

const KernelDescription k_selection_lightness = {
    "selection_lightness", FunctionType::kernel, nullptr,           0,
    k_lightness.data(),    k_lightness.size(),   k_execution_width, k_max_threads_per_group,
    run_lightness};

const KernelDescription k_selection_luminance = {
    "selection_luminance", FunctionType::kernel, nullptr,           0,
    k_luminance.data(),    k_luminance.size(),   k_execution_width, k_max_threads_per_group,
    run_luminance};

const KernelDescription k_selection_color = {
    "selection_color", FunctionType::kernel,    nullptr,  0, k_color, std::size(k_color),
    k_execution_width, k_max_threads_per_group, run_color};

const KernelDescription k_selection_whole = {
    "selection_whole", FunctionType::kernel,    nullptr,  0, k_whole.data(), k_whole.size(),
    k_execution_width, k_max_threads_per_group, run_whole};

}  // namespace palomir::kernels
