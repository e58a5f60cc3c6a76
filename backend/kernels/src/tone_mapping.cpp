/*
 * Runs four kernels over float images: tone mapping with a white of zero, tone mapping with a
 * white read from a one-pixel texture, highlight marks, and a reduction of two images to one
 * pixel. Each run function copies its parameters out of the dispatch, rejects bad arguments, and
 * handles the slice from first to last. The pixel maths sits in row functions; the tone mapping
 * row is compiled for several instruction sets and one is picked at run time. The white texture
 * has to be filled before the measured tone mapping reads it.
 */
#include "palomir/kernels/tone_mapping.hpp"

#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ToneMappingParameters), "parameters"),
};

// run_measured picks its textures by these indices. The white takes index 1 and moves the output
// to 2, whereas in k_bindings the output is 1, so the two tables can't be swapped.
constexpr BindingDeclaration k_measured_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::read_only, "white"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ToneMappingParameters), "parameters"),
};

constexpr BindingDeclaration k_marks_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "marks"),
    constant_binding(0, sizeof(shared::HighlightMarksParameters), "parameters"),
};

constexpr BindingDeclaration k_white_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "low"),
    texture_binding(1, BindingAccess::read_only, "high"),
    texture_binding(2, BindingAccess::write_only, "white"),
    constant_binding(0, sizeof(shared::HighlightWhiteParameters), "parameters"),
};

// The rows for AVX, AVX2 and AVX-512, everything they call inlined into them.
__attribute__((target("avx"), flatten)) void tone_mapping_row_avx(
    const shared::ToneMappingParameters& p, float white, const float* in, float* out,
    std::size_t count) {
    // flatten matters because a helper left as a real call would not be compiled with this
    // function's target, and the row would lose the wider instructions inside its inner loop.
    tone_mapping_row(p, white, in, out, count);
}

// Executes AVX2 instructions, so it may run only on a CPU that has them. best_row makes that
// check; take the pointer from there instead of calling this directly.
__attribute__((target("avx2"), flatten)) void tone_mapping_row_avx2(
    const shared::ToneMappingParameters& p, float white, const float* in, float* out,
    std::size_t count) {
    tone_mapping_row(p, white, in, out, count);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void tone_mapping_row_avx512(
    const shared::ToneMappingParameters& p, float white, const float* in, float* out,
    std::size_t count) {
    // This variant names WideLanes explicitly; the other rows leave the lane type to
    // tone_mapping_row. The target list and the lane type belong together, as the wide lanes need
    // the instructions enabled here.
    tone_mapping_row<fastmath::WideLanes>(p, white, in, out, count);
}

// Carries no target attribute, so it uses just what the whole build allows. That makes it the
// fallback when none of the CPU checks succeed.
void tone_mapping_row_baseline(const shared::ToneMappingParameters& p, float white, const float* in,
                               float* out, std::size_t count) {
    tone_mapping_row(p, white, in, out, count);
}

using ToneMappingRow = void (*)(const shared::ToneMappingParameters&, float, const float*, float*,
                                std::size_t);

// Tests from the widest set to the narrowest and takes the first match. A CPU with AVX2 but no
// AVX-512 gets the AVX2 row; testing AVX first would stop there and never reach the faster ones.
ToneMappingRow best_row() {
    return has_avx512() ? &tone_mapping_row_avx512
           : has_avx2() ? &tone_mapping_row_avx2
           : has_avx()  ? &tone_mapping_row_avx
                        : &tone_mapping_row_baseline;
}

int run_marks(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::HighlightMarksParameters p;
    // Levels 0 to 4 pass and 5 is refused. The check comes after read_argument in the same
    // condition, so p is looked at only once it has been filled.
    if (!read_argument(dispatch, 0, p) || p.first_level > 4) return k_bad_arguments;
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t,
                              std::uint32_t) { highlight_marks_row(p, in, out, count); });
}

// One thread writes the single pixel: the sums of both inputs, whole.
int run_white(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::HighlightWhiteParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& low = dispatch.textures[0];
    const TextureArgument& high = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    // The two inputs must match in size because one pair of loop counters walks both. The output
    // needs just one texel, at (0, 0). Empty inputs pass as long as they match, and then the sums
    // stay zero.
    if (float_channels(low) != 4 || float_channels(high) != 4 || float_channels(out) != 4 ||
        low.width != high.width || low.height != high.height || !texels_inside(out, 0, 0, 1)) {
        return k_bad_arguments;
    }
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t, std::uint64_t y, std::uint64_t) {
                          // Only the span that starts at pixel (0, 0) does the work, so however
                          // the dispatch is sliced, the sums are built once and no two threads
                          // write the target.
                          if (x0 != 0 || y != 0) return;
                          // Slots 0 to 3 collect the channels of low and slots 4 to 7 those of
                          // high. Doubles keep small pixels from being lost in a large total: a
                          // float that has reached 16,777,216 no longer changes when 1 is added.
                          double sums[8] = {};
                          for (std::uint64_t row = 0; row < low.height; ++row) {
                              const auto r = static_cast<std::int64_t>(row);
                              // The pointers are fetched again for each row, so the loop doesn't
                              // assume that one row follows directly on the last in memory.
                              const float* a = float_texel(low, 0, r);
                              const float* b = float_texel(high, 0, r);
                              for (std::uint64_t i = 0; i < low.width; ++i) {
                                  for (int k = 0; k < 4; ++k) {
                                      sums[k] += a[4 * i + k];
                                      sums[4 + k] += b[4 * i + k];
                                  }
                              }
                          }
                          float* target = writable_texel(out, 0, 0);
                          // The result goes into the first channel, which is also where
                          // run_measured looks in its white texture. The divisor-like count comes
                          // from the parameters, not from the size of the inputs.
                          target[0] = highlight_white(sums, p.pixel_count);
                          target[1] = target[2] = target[3] = 0.0f;
                      });
    return status;
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ToneMappingParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // Chosen once per call, before the rows, so the CPU checks are not repeated for each span.
    const ToneMappingRow row = best_row();
    // The constant 0.0f stands in the place where run_measured passes its measured value;
    // otherwise both kernels use the same row function.
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t,
                              std::uint32_t) { row(p, 0.0f, in, out, count); });
}

// Does its own span loop, since run_pixel_pass hands its row function one input and one output,
// while this kernel has a third texture to read.
int run_measured(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ToneMappingParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& white = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    if (float_channels(in) != 4 || float_channels(white) != 4 || float_channels(out) != 4 ||
        !texels_inside(white, 0, 0, 1)) {
        return k_bad_arguments;
    }
    // One value serves the whole image. It is read after the check that texel (0, 0) exists, and
    // before the loop, so every span gets the same white.
    const float stops = float_texel(white, 0, 0)[0];
    const ToneMappingRow row = best_row();
    // Offset from an output texel to the input texel of the same photo pixel. With geometry.x 100
    // and input_x 90, dx is 10, so output column 5 reads input column 15, and both are photo
    // column 105. Widening to 64 bits first lets the difference go negative without wrapping.
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const std::uint64_t count = x1 - x0;
            const std::int64_t ix = dx + static_cast<std::int64_t>(x0);
            const std::int64_t iy = dy + static_cast<std::int64_t>(y);
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(y);
            // Both ranges are checked before any pointer is formed. A span that fails is left
            // unwritten while later spans still run, and the error survives because nothing sets
            // status back to 0.
            if (!texels_inside(in, ix, iy, count) || !texels_inside(out, ox, oy, count)) {
                status = k_bad_arguments;
                return;
            }
            row(p, stops, float_texel(in, ix, iy), writable_texel(out, ox, oy), count);
        });
    return status;
}

}  // namespace

const KernelDescription k_tone_mapping = {
    "tone_mapping",    FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

// The initializers are positional, so the binding table, its size and the run function must stay
// in this order and belong to the same kernel. std::size keeps the count right when a binding is
// added.
const KernelDescription k_tone_mapping_measured = {"tone_mapping_measured",
                                                   FunctionType::kernel,
                                                   nullptr,
                                                   0,
                                                   k_measured_bindings,
                                                   std::size(k_measured_bindings),
                                                   k_execution_width,
                                                   k_max_threads_per_group,
                                                   run_measured};

const KernelDescription k_tone_mapping_highlight_marks = {"tone_mapping_highlight_marks",
                                                          FunctionType::kernel,
                                                          nullptr,
                                                          0,
                                                          k_marks_bindings,
                                                          std::size(k_marks_bindings),
                                                          k_execution_width,
                                                          k_max_threads_per_group,
                                                          run_marks};

const KernelDescription k_tone_mapping_highlight_white = {"tone_mapping_highlight_white",
                                                          FunctionType::kernel,
                                                          nullptr,
                                                          0,
                                                          k_white_bindings,
                                                          std::size(k_white_bindings),
                                                          k_execution_width,
                                                          k_max_threads_per_group,
                                                          run_white};

}  // namespace palomir::kernels
