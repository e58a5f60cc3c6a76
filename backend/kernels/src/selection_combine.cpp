/*
 * Runs row-based kernels that combine selection weights, blend local adjustments into a picture,
 * and derive a weight from an image in three guided stages. Each run function reads its parameters
 * from buffer 0, gathers its inputs' origins and passes a row callback to run_rows, which checks
 * channel counts and bounds and hands the callback matching texel pointers. The blend and stack
 * kernels first pick a row function compiled for the instruction sets the processor has. The
 * guided stages pass data along by texture: statistics feed the coefficients, and coefficients
 * feed the final apply, so they run in that order.
 */
#include "palomir/kernels/selection_combine.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

// Image coordinates of the first texel of each input, indexed like the dispatch's textures. Inputs
// may start at different places, so the same image pixel can have a different texel index in each.
template <std::size_t Inputs>
struct Origins {
    std::array<std::int64_t, Inputs> x;
    std::array<std::int64_t, Inputs> y;
};

// Calls row(inputs, out, count) for every row span, with each input's texels
// under the span; `channels` are the float counts of the inputs, then of the
// output.
template <std::size_t Inputs, typename Row>
int run_rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
             const shared::TileGeometry& geometry, const Origins<Inputs>& origins,
             const std::array<std::uint32_t, Inputs + 1>& channels, Row&& row) {
    // The bound includes Inputs because the output texture sits right after the inputs; this is
    // why the binding tables below list the output last among the textures.
    for (std::size_t i = 0; i <= Inputs; ++i) {
        if (float_channels(dispatch.textures[i]) != channels[i]) return k_bad_arguments;
    }
    const TextureArgument& out = dispatch.textures[Inputs];
    int status = 0;
    // A failing span ends just itself: the lambda returns, later spans still run, and the error
    // comes back through status. The output may therefore be partly written when the call fails.
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const std::uint64_t count = x1 - x0;
                          std::array<const float*, Inputs> in{};
                          for (std::size_t i = 0; i < Inputs; ++i) {
                              // Tile position plus offset in the tile gives the image position,
                              // and subtracting the input's origin gives its texel. With the tile
                              // at 64, x0 = 8 and an origin of 60, ix is 12. Signed 64-bit
                              // arithmetic lets a position before the input come out negative
                              // instead of wrapping to a large index.
                              const std::int64_t ix = std::int64_t{geometry.x} +
                                                      static_cast<std::int64_t>(x0) - origins.x[i];
                              const std::int64_t iy = std::int64_t{geometry.y} +
                                                      static_cast<std::int64_t>(y) - origins.y[i];
                              // Checks the whole run of count texels at once, since the row
                              // functions get bare pointers and no texture size.
                              if (!texels_inside(dispatch.textures[i], ix, iy, count)) {
                                  status = k_bad_arguments;
                                  return;
                              }
                              in[i] = float_texel(dispatch.textures[i], ix, iy);
                          }
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          // The output is indexed from the tile's own corner, so no origin is
                          // subtracted.
                          if (!texels_inside(out, ox, oy, count)) {
                              status = k_bad_arguments;
                              return;
                          }
                          row(in, writable_texel(out, ox, oy), count);
                      });
    return status;
}

// The order of the textures is fixed by run_rows: inputs first, output last. Adding an input here
// also means a new template argument, origin and channel count in run_combine.
constexpr BindingDeclaration k_combine_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "running weight"),
    texture_binding(1, BindingAccess::read_only, "part weight"),
    texture_binding(2, BindingAccess::write_only, "weight"),
    constant_binding(0, sizeof(shared::SelectionCombineParameters), "parameters"),
};

// Slots 0 to 2 reach the row callback as in[0] to in[2], so swapping two entries needs the same
// swap in run_blend.
constexpr BindingDeclaration k_blend_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "unadjusted"),
    texture_binding(1, BindingAccess::read_only, "adjusted"),
    texture_binding(2, BindingAccess::read_only, "weight"),
    texture_binding(3, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LocalBlendParameters), "parameters"),
};

// There is no adjusted picture among the inputs; the row function works from the parameters, the
// unadjusted pixels and the weight.
constexpr BindingDeclaration k_color_blend_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "unadjusted"),
    texture_binding(1, BindingAccess::read_only, "weight"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LocalColorBlendParameters), "parameters"),
};

// Entries and zones are arrays declared by the size of one element, a zone being a pair of floats.
// run_stack asks for the full lengths the parameters announce.
constexpr BindingDeclaration k_stack_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "unadjusted"),
    texture_binding(1, BindingAccess::read_only, "picture"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LocalStackParameters), "parameters"),
    constant_binding(1, sizeof(shared::LocalStackEntry), "entries"),
    constant_binding(2, 2 * sizeof(float), "zones"),
};

// Same parameters and entries as the stack above, with a lightness texture in place of the picture
// and no zones buffer.
constexpr BindingDeclaration k_stack_lightness_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "unadjusted"),
    texture_binding(1, BindingAccess::read_only, "lightness"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::LocalStackParameters), "parameters"),
    constant_binding(1, sizeof(shared::LocalStackEntry), "entries"),
};

constexpr BindingDeclaration k_statistics_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "image"),
    texture_binding(1, BindingAccess::read_only, "weight"),
    texture_binding(2, BindingAccess::write_only, "statistics"),
    constant_binding(0, sizeof(shared::GuidedStatisticsParameters), "parameters"),
};

// The only table here with a single input, so the output moves to slot 1.
constexpr BindingDeclaration k_coefficients_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "statistics"),
    texture_binding(1, BindingAccess::write_only, "coefficients"),
    constant_binding(0, sizeof(shared::GuidedCoefficientsParameters), "parameters"),
};

constexpr BindingDeclaration k_apply_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "image"),
    texture_binding(1, BindingAccess::read_only, "coefficients"),
    texture_binding(2, BindingAccess::write_only, "weight"),
    constant_binding(0, sizeof(shared::GuidedApplyParameters), "parameters"),
};

int run_combine(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::SelectionCombineParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const Origins<2> origins{{p.geometry.input_x, p.input1_x}, {p.geometry.input_y, p.input1_y}};
    // Both weights and the result carry one float per pixel, which is what {1, 1, 1} demands:
    // inputs first, then the output.
    return run_rows<2>(dispatch, first, last, p.geometry, origins, {1, 1, 1},
                       [&](const std::array<const float*, 2>& in, float* out, std::uint64_t count) {
                           selection::combine_row(p, in[0], in[1], out, count);
                       });
}

// The blend's rows for AVX2, everything they call inlined into them.
__attribute__((target("avx2"), flatten)) void blend_row_avx2(const float* unadjusted,
                                                             const float* adjusted,
                                                             const float* weight, float* out,
                                                             std::size_t count) {
    // The target attribute reaches just this function, so the shared row code must be inlined here
    // to be compiled for AVX2; as a separate call it would keep the default instruction set.
    selection::local_blend_row(unadjusted, adjusted, weight, out, count);
}

// Same row code built for the default target, for processors without AVX2. Its signature must stay
// equal to the AVX2 one, as run_blend chooses between the two by pointer.
void blend_row_baseline(const float* unadjusted, const float* adjusted, const float* weight,
                        float* out, std::size_t count) {
    selection::local_blend_row(unadjusted, adjusted, weight, out, count);
}

int run_blend(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LocalBlendParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // Decided at run time, once per call: running AVX2 code on a processor without it would fault.
    // Both branches share one pointer type, so rows go through a single indirect call.
    const auto row = has_avx2() ? &blend_row_avx2 : &blend_row_baseline;
    const Origins<3> origins{{p.geometry.input_x, p.input1_x, p.input2_x},
                             {p.geometry.input_y, p.input1_y, p.input2_y}};
    return run_rows<3>(dispatch, first, last, p.geometry, origins, {4, 4, 1, 4},
                       [&](const std::array<const float*, 3>& in, float* out, std::uint64_t count) {
                           row(in[0], in[1], in[2], out, count);
                       });
}

// Like blend_row_avx2, it exists to recompile the shared row code for AVX2, so has_avx2() has to
// be asked before it is called.
__attribute__((target("avx2"), flatten)) void color_blend_row_avx2(
    const shared::LocalColorBlendParameters& p, const float* unadjusted, const float* weight,
    float* out, std::size_t count) {
    selection::local_color_blend_row(p, unadjusted, weight, out, count);
}

void color_blend_row_baseline(const shared::LocalColorBlendParameters& p, const float* unadjusted,
                              const float* weight, float* out, std::size_t count) {
    selection::local_color_blend_row(p, unadjusted, weight, out, count);
}

// The weight is input 1 here, not input 2 as in run_blend, so its channel count and origin take
// the second place.
int run_color_blend(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LocalColorBlendParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const auto row = has_avx2() ? &color_blend_row_avx2 : &color_blend_row_baseline;
    const Origins<2> origins{{p.geometry.input_x, p.input1_x}, {p.geometry.input_y, p.input1_y}};
    return run_rows<2>(dispatch, first, last, p.geometry, origins, {4, 1, 4},
                       [&](const std::array<const float*, 2>& in, float* out, std::uint64_t count) {
                           row(p, in[0], in[1], out, count);
                       });
}

// The stack's rows for AVX-512: sixteen lanes a register, each computing the
// bits it computes at eight.
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void stack_row_avx512(
    const shared::LocalStackParameters& p, const shared::LocalStackEntry* entries,
    const selection::StackLuminances& zones, const float* unadjusted, const float* picture,
    float* out, std::size_t pixels) {
    // The template argument selects the wide lanes; the AVX2 and baseline versions below leave it
    // at its default.
    selection::local_stack_row<fastmath::WideLanes>(p, entries, zones, unadjusted, picture, out,
                                                    pixels);
}

__attribute__((target("avx2"), flatten)) void stack_row_avx2(
    const shared::LocalStackParameters& p, const shared::LocalStackEntry* entries,
    const selection::StackLuminances& zones, const float* unadjusted, const float* picture,
    float* out, std::size_t pixels) {
    selection::local_stack_row(p, entries, zones, unadjusted, picture, out, pixels);
}

void stack_row_baseline(const shared::LocalStackParameters& p,
                        const shared::LocalStackEntry* entries,
                        const selection::StackLuminances& zones, const float* unadjusted,
                        const float* picture, float* out, std::size_t pixels) {
    selection::local_stack_row(p, entries, zones, unadjusted, picture, out, pixels);
}

// May run just where all four listed AVX-512 features exist, as the compiler is free to use any of
// them.
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void
stack_lightness_row_avx512(const shared::LocalStackParameters& p,
                           const shared::LocalStackEntry* entries, const float* unadjusted,
                           const float* lightness, float* out, std::size_t pixels) {
    selection::local_stack_lightness_row<fastmath::WideLanes>(p, entries, unadjusted, lightness,
                                                              out, pixels);
}

__attribute__((target("avx2"), flatten)) void stack_lightness_row_avx2(
    const shared::LocalStackParameters& p, const shared::LocalStackEntry* entries,
    const float* unadjusted, const float* lightness, float* out, std::size_t pixels) {
    selection::local_stack_lightness_row(p, entries, unadjusted, lightness, out, pixels);
}

// Fallback of run_stack_lightness when neither vector check succeeds. All three versions share one
// signature so that a single pointer can hold any.
void stack_lightness_row_baseline(const shared::LocalStackParameters& p,
                                  const shared::LocalStackEntry* entries, const float* unadjusted,
                                  const float* lightness, float* out, std::size_t pixels) {
    selection::local_stack_lightness_row(p, entries, unadjusted, lightness, out, pixels);
}

// The stack's entries at buffer 1; null when they are missing or misplaced.
const shared::LocalStackEntry* stack_entries(const DispatchRecord& dispatch,
                                             const shared::LocalStackParameters& p) {
    // The length test multiplies in 64 bits so that a large count can't wrap. Alignment matters
    // because the bytes are read in place as LocalStackEntry, and access through a misaligned
    // pointer is undefined.
    const BufferArgument& entries = dispatch.buffers[1];
    if (entries.address == nullptr ||
        entries.size < std::uint64_t{p.count} * sizeof(shared::LocalStackEntry) ||
        reinterpret_cast<std::uintptr_t>(entries.address) % alignof(shared::LocalStackEntry) != 0) {
        return nullptr;
    }
    return reinterpret_cast<const shared::LocalStackEntry*>(entries.address);
}

// Blends a stack of entries over the unadjusted picture. What depends on the buffers alone is
// prepared once here, and the rows then share it through const references.
int run_stack(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LocalStackParameters p;
    // The short circuit keeps p.count from being looked at when the read failed. An empty stack is
    // refused rather than copied through.
    if (!read_argument(dispatch, 0, p) || p.count == 0) return k_bad_arguments;
    const shared::LocalStackEntry* records = stack_entries(dispatch, p);
    if (records == nullptr) return k_bad_arguments;
    // At least one pair is bound, also when there are no zones.
    const float* zones = float_table(dispatch, 2, 2 * std::uint64_t{std::max(p.zone_count, 1u)});
    if (zones == nullptr) return k_bad_arguments;
    std::vector<float> ends(2 * std::size_t{p.zone_count});
    std::vector<float> stand_ins(std::size_t{p.zone_count} + 1);
    const selection::StackLuminances luminances =
        selection::stack_luminances(zones, p.zone_count, ends.data(), stand_ins.data());
    // Tries the widest version first; the order matters because a processor with AVX-512 has AVX2
    // too and would otherwise stop there.
    const auto row = has_avx512() ? &stack_row_avx512
                     : has_avx2() ? &stack_row_avx2
                                  : &stack_row_baseline;
    const Origins<2> origins{{p.geometry.input_x, p.input1_x}, {p.geometry.input_y, p.input1_y}};
    return run_rows<2>(dispatch, first, last, p.geometry, origins, {4, 4, 4},
                       [&](const std::array<const float*, 2>& in, float* out, std::uint64_t count) {
                           row(p, records, luminances, in[0], in[1], out, count);
                       });
}

// Follows run_stack without the zone preparation; the second input must have one channel instead
// of four.
int run_stack_lightness(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::LocalStackParameters p;
    if (!read_argument(dispatch, 0, p) || p.count == 0) return k_bad_arguments;
    const shared::LocalStackEntry* records = stack_entries(dispatch, p);
    if (records == nullptr) return k_bad_arguments;
    const auto row = has_avx512() ? &stack_lightness_row_avx512
                     : has_avx2() ? &stack_lightness_row_avx2
                                  : &stack_lightness_row_baseline;
    const Origins<2> origins{{p.geometry.input_x, p.input1_x}, {p.geometry.input_y, p.input1_y}};
    return run_rows<2>(dispatch, first, last, p.geometry, origins, {4, 1, 4},
                       [&](const std::array<const float*, 2>& in, float* out, std::uint64_t count) {
                           row(p, records, in[0], in[1], out, count);
                       });
}

// First guided stage: reads the four-channel image and the one-channel weight and packs its
// results into four floats per pixel.
int run_statistics(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::GuidedStatisticsParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const Origins<2> origins{{p.geometry.input_x, p.input1_x}, {p.geometry.input_y, p.input1_y}};
    return run_rows<2>(dispatch, first, last, p.geometry, origins, {4, 1, 4},
                       [&](const std::array<const float*, 2>& in, float* out, std::uint64_t count) {
                           selection::guided_statistics_row(p, in[0], in[1], out, count);
                       });
}

// Second guided stage, taking four-channel statistics and giving four-channel coefficients. With a
// single input, the origin comes from the geometry alone.
int run_coefficients(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::GuidedCoefficientsParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const Origins<1> origins{{p.geometry.input_x}, {p.geometry.input_y}};
    return run_rows<1>(dispatch, first, last, p.geometry, origins, {4, 4},
                       [&](const std::array<const float*, 1>& in, float* out, std::uint64_t count) {
                           selection::guided_coefficients_row(p, in[0], out, count);
                       });
}

// Last guided stage: reads an image along with the coefficients and returns to one float per
// pixel, the format run_combine takes.
int run_apply(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::GuidedApplyParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const Origins<2> origins{{p.geometry.input_x, p.input1_x}, {p.geometry.input_y, p.input1_y}};
    return run_rows<2>(dispatch, first, last, p.geometry, origins, {4, 4, 1},
                       [&](const std::array<const float*, 2>& in, float* out, std::uint64_t count) {
                           selection::guided_apply_row(p, in[0], in[1], out, count);
                       });
}

}  // namespace

// The fields are positional, so their order has to follow KernelDescription. The binding count
// comes from std::size, so a new table entry is counted without a change here.
const KernelDescription k_selection_combine = {
    "selection_combine", FunctionType::kernel,          nullptr,           0,
    k_combine_bindings,  std::size(k_combine_bindings), k_execution_width, k_max_threads_per_group,
    run_combine};

const KernelDescription k_local_blend = {
    "local_blend",    FunctionType::kernel,        nullptr,           0,
    k_blend_bindings, std::size(k_blend_bindings), k_execution_width, k_max_threads_per_group,
    run_blend};

// The kernel's name differs in word order from the variable: code that asks by name has to use
// local_blend_color.
const KernelDescription k_local_color_blend = {"local_blend_color",
                                               FunctionType::kernel,
                                               nullptr,
                                               0,
                                               k_color_blend_bindings,
                                               std::size(k_color_blend_bindings),
                                               k_execution_width,
                                               k_max_threads_per_group,
                                               run_color_blend};

// Named local_blend_stack, not local_stack like the variable.
const KernelDescription k_local_stack = {"local_blend_stack",
                                         FunctionType::kernel,
                                         nullptr,
                                         0,
                                         k_stack_bindings,
                                         std::size(k_stack_bindings),
                                         k_execution_width,
                                         k_max_threads_per_group,
                                         run_stack};

const KernelDescription k_local_stack_lightness = {"local_blend_stack_lightness",
                                                   FunctionType::kernel,
                                                   nullptr,
                                                   0,
                                                   k_stack_lightness_bindings,
                                                   std::size(k_stack_lightness_bindings),
                                                   k_execution_width,
                                                   k_max_threads_per_group,
                                                   run_stack_lightness};

const KernelDescription k_selection_guided_statistics = {"selection_guided_statistics",
                                                         FunctionType::kernel,
                                                         nullptr,
                                                         0,
                                                         k_statistics_bindings,
                                                         std::size(k_statistics_bindings),
                                                         k_execution_width,
                                                         k_max_threads_per_group,
                                                         run_statistics};

const KernelDescription k_selection_guided_coefficients = {"selection_guided_coefficients",
                                                           FunctionType::kernel,
                                                           nullptr,
                                                           0,
                                                           k_coefficients_bindings,
                                                           std::size(k_coefficients_bindings),
                                                           k_execution_width,
                                                           k_max_threads_per_group,
                                                           run_coefficients};

// Binding table and run function have to be changed together: run_apply reaches its textures by
// the slot numbers declared in k_apply_bindings.
const KernelDescription k_selection_guided_apply = {"selection_guided_apply",
                                                    FunctionType::kernel,
                                                    nullptr,
                                                    0,
                                                    k_apply_bindings,
                                                    std::size(k_apply_bindings),
                                                    k_execution_width,
                                                    k_max_threads_per_group,
                                                    run_apply};

}  // namespace palomir::kernels
