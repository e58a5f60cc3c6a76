// The demosaicing stages that run several pixels of a row at once, on one
// thread and without the executor: CPU time per output pixel over a strip of
// 80 columns, sixteen (as the kernels run them with AVX-512), eight (AVX2),
// four or one pixel at a time (as the CPU twins run them), and the stages
// that go by site colour as the kernels run them.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "demosaic_stage_rows.hpp"

namespace palomir::operators {
namespace {

using testing::Inputs;
using testing::Stage;

const Inputs& inputs() {
    static const Inputs values = [] {
        Inputs in;
        in.rcd.width = 5184;
        in.rcd.height = 3456;
        const std::uint32_t rggb[4] = {0, 1, 1, 2};
        for (int k = 0; k < 4; ++k) in.rcd.colors[k] = rggb[k];
        in.rcd.scale = 1.25f;
        in.rcd.inverse_scale = 0.8f;
        return in;
    }();
    return values;
}

// Whether rows of `lanes` pixels a vector run on this processor; the
// benchmark is skipped when they do not.
bool runs_here(benchmark::State& state, std::int64_t lanes) {
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    if (lanes == 16 && !avx512) {
        state.SkipWithError("this processor lacks AVX-512");
        return false;
    }
    return true;
}

// The rows and columns of the inputs whose every read lies inside them.
constexpr std::int32_t k_first_row = testing::k_stage_reach;
constexpr std::int32_t k_last_row = testing::k_stage_height - testing::k_stage_reach;
constexpr std::int32_t k_columns = testing::k_stage_width - 2 * testing::k_stage_reach;

// The stage's name and its time a pixel over those rows and columns.
void report_stage(benchmark::State& state, Stage stage) {
    state.SetLabel(testing::name_of(stage));
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(k_columns) * (k_last_row - k_first_row) *
                               static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: the stage, then the pixels at a time (16, 8, 4 or 1).
void BM_DemosaicStageRow(benchmark::State& state) {
    const auto stage = static_cast<Stage>(state.range(0));
    const auto row = state.range(1) == 16  ? &testing::sixteen
                     : state.range(1) == 8 ? &testing::eight
                     : state.range(1) == 4 ? &testing::four
                                           : &testing::one;
    if (!runs_here(state, state.range(1))) return;
    const Inputs& in = inputs();
    std::vector<float> out(std::size_t{4} * static_cast<std::size_t>(k_columns));
    for (auto _ : state) {
        for (std::int32_t y = k_first_row; y < k_last_row; ++y) row(in, stage, y, out.data());
        benchmark::ClobberMemory();
    }
    report_stage(state, stage);
}
BENCHMARK(BM_DemosaicStageRow)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {16, 8, 4, 1}});

// The stages that go by site colour, a run of a row at a time as the kernels
// run them. Arguments: the stage, the pixels of a vector (16, 8 or 4), then
// whether the inputs' rows are copied apart (1) or picked out (0).
void BM_DemosaicStageSites(benchmark::State& state) {
    const auto stage = static_cast<Stage>(state.range(0));
    const auto row = state.range(1) == 16  ? &testing::sixteen_sites
                     : state.range(1) == 8 ? &testing::eight_sites
                                           : &testing::four_sites;
    if (!runs_here(state, state.range(1))) return;
    const Inputs& in = inputs();
    std::vector<float> out(std::size_t{4} * static_cast<std::size_t>(k_columns));
    for (auto _ : state) {
        kernels::rcd::SiteRows copies;
        for (std::int32_t y = k_first_row; y < k_last_row; ++y) {
            row(in, stage, testing::k_stage_reach, y, k_columns,
                state.range(2) != 0 ? &copies : nullptr, out.data());
        }
        benchmark::ClobberMemory();
    }
    report_stage(state, stage);
}
BENCHMARK(BM_DemosaicStageSites)->ArgsProduct({{1, 2, 3, 4}, {16, 8, 4}, {0, 1}});

}  // namespace
}  // namespace palomir::operators
