// The X-Trans stages that run on runs of a row (green, homogeneity,
// combine, the derivatives over rows, and the stages taken a site class at a
// time), on one thread and without the executor: CPU time per
// output pixel over a strip of 64 columns, sixteen (as the kernels run them with AVX-512), eight
// (AVX2), four or one pixel at a time (as the CPU twins run them), in the usual layout.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "xtrans_stage_rows.hpp"

namespace palomir::operators {
namespace {

using testing::XTransRowInputs;
using testing::XTransStage;

const XTransRowInputs& xtrans_inputs() {
    static const XTransRowInputs values =
        testing::xtrans_row_inputs(testing::xtrans_pattern_moved(0, 0));
    return values;
}

// Arguments: the stage, then the pixels at a time (16, 8, 4 or 1).
void BM_XTransStageRow(benchmark::State& state) {
    const auto stage = static_cast<XTransStage>(state.range(0));
    const auto row = state.range(1) == 16  ? &testing::xtrans_sixteen
                     : state.range(1) == 8 ? &testing::xtrans_eight
                     : state.range(1) == 4 ? &testing::xtrans_four
                                           : &testing::xtrans_one;
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    if (state.range(1) == 16 && !avx512) {
        state.SkipWithError("this processor lacks AVX-512");
        return;
    }
    const XTransRowInputs& in = xtrans_inputs();
    const std::int32_t first = testing::k_stage_reach;
    const std::int32_t last = testing::k_stage_height - testing::k_stage_reach;
    std::vector<float> out(std::size_t{4} * testing::k_xtrans_row_pixels);
    for (auto _ : state) {
        for (std::int32_t y = first; y < last; ++y) row(in, stage, first, y, out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(testing::name_of(stage));
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(testing::k_xtrans_row_pixels) * (last - first) *
                               static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_XTransStageRow)->ArgsProduct({{0, 1, 2}, {16, 8, 4, 1}});

// The derivatives stage over the strip's rows, one run of 64 columns a row
// through one object as a dispatch's rows go (each pixel's luma and colour
// differences computed once), or pixel by pixel. Argument: the pixels at a
// time (16, 8, 4 or 1).
void BM_XTransDerivativeRows(benchmark::State& state) {
    const auto rows = state.range(0) == 16  ? &testing::xtrans_derivatives_sixteen
                      : state.range(0) == 8 ? &testing::xtrans_derivatives_eight
                      : state.range(0) == 4 ? &testing::xtrans_derivatives_four
                                            : &testing::xtrans_derivatives_one;
    if (state.range(0) == 16 &&
        !(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw"))) {
        state.SkipWithError("this processor lacks AVX-512");
        return;
    }
    const testing::XTransRun runs[] = {{testing::k_stage_reach, testing::k_xtrans_row_pixels}};
    const std::int32_t height = testing::k_stage_height - 2 * testing::k_stage_reach;
    std::vector<float> out(std::size_t{4} * testing::k_xtrans_row_pixels * height);
    for (auto _ : state) {
        rows(xtrans_inputs(), std::span<const testing::XTransRun>(runs), out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(testing::k_xtrans_row_pixels) * height *
                               static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_XTransDerivativeRows)->Arg(16)->Arg(8)->Arg(4)->Arg(1);

// The stages the kernels take a site class at a time (solitary, red-blue,
// green blocks) over the interior of the strip image for one direction, as
// the kernel's interior runs take it, the data in the first-level cache.
// Arguments: the stage and the direction.
void BM_XTransColumnStageRow(benchmark::State& state) {
    const auto stage = static_cast<testing::XTransColumnStage>(state.range(0));
    const XTransRowInputs in = testing::xtrans_strip_image(
        testing::xtrans_pattern_moved(0, 0), static_cast<std::uint32_t>(state.range(1)));
    const auto reach = static_cast<std::int32_t>(testing::reach_of(stage));
    const std::int32_t first = reach;
    const std::int32_t last = testing::k_stage_width - reach - 1;
    const std::int32_t top = reach;
    const std::int32_t bottom = testing::k_stage_height - reach;
    std::vector<float> out(std::size_t{4} * testing::k_stage_width);
    for (auto _ : state) {
        for (std::int32_t y = top; y < bottom; ++y)
            testing::xtrans_column_stage_row(in, stage, first, last, y, out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(testing::name_of(stage));
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(last - first + 1) * (bottom - top) *
                               static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_XTransColumnStageRow)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

}  // namespace
}  // namespace palomir::operators
