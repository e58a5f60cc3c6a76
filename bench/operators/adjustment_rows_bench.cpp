// The row functions of the colour-adjustment kernels on one thread, without
// the executor: CPU time per pixel over half a million random pixels, as the
// kernels run them on a processor with AVX-512 (width 512) or AVX2 (256) and
// as the CPU twins run them (baseline instructions, width 0). The settings
// are those of adjustments_bench.cpp.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "adjustment_rows.hpp"
#include "node_bench.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/operators/color_balance.hpp"
#include "palomir/operators/curves.hpp"
#include "palomir/operators/hsl.hpp"
#include "pixel_rows.hpp"

namespace palomir::operators {
namespace {

using bench::must;

using bench::run_rows;

using bench_rows::color_balance_avx2;
using bench_rows::color_balance_avx512;
using bench_rows::color_balance_baseline;
using bench_rows::curves_avx2;
using bench_rows::curves_avx512;
using bench_rows::curves_baseline;
using bench_rows::hsl_avx2;
using bench_rows::hsl_avx512;
using bench_rows::hsl_baseline;

// The row function of the register width the benchmark's argument names;
// null (and the benchmark skipped) when this processor lacks it.
template <typename Row>
Row pick(benchmark::State& state, Row avx512, Row avx2, Row baseline) {
    // All four extensions are tested because the AVX-512 functions are compiled for all four, so
    // avx512f alone is not enough. Width 0, or any value other than 512 and 256, needs no test and
    // goes on to the baseline function.
    const bool supported = state.range(0) == 512 ? __builtin_cpu_supports("avx512f") &&
                                                       __builtin_cpu_supports("avx512vl") &&
                                                       __builtin_cpu_supports("avx512dq") &&
                                                       __builtin_cpu_supports("avx512bw")
                           : state.range(0) == 256 ? __builtin_cpu_supports("avx2") != 0
                                                   : true;
    if (!supported) {
        // SkipWithError marks this run as skipped but does not leave the function, so the null
        // returned next tells the caller to return before it runs any rows.
        state.SkipWithError("this processor lacks these instructions");
        return nullptr;
    }
    // Row is deduced from all three arguments, so the three functions of a kernel must keep the
    // same signature.
    return state.range(0) == 512 ? avx512 : state.range(0) == 256 ? avx2 : baseline;
}

void BM_CurvesRow(benchmark::State& state) {
    CurvesSettings settings;
    // The tone curve takes 0.3 down to 0.25 and 0.6 up to 0.65, and the blue curve runs from 0.02
    // to 0.97. Change these together with BM_Curves, or the two benchmarks no longer measure the
    // same work.
    settings.tone.points = {{0.0, 0.0}, {0.3, 0.25}, {0.6, 0.65}, {0.85, 0.9}, {1.0, 1.0}};
    settings.mode = ColorPreservation::luminance;
    settings.blue.points = {{0.0, 0.02}, {0.5, 0.5}, {1.0, 0.97}};
    const CurvesNode node(must("data", curves_data(settings)));
    // The curves are prepared once, before run_rows, so the time per pixel leaves this step out.
    const kernels::PreparedCurves p = kernels::prepare_curves(node.parameters({}));
    const auto row = pick(state, &curves_avx512, &curves_avx2, &curves_baseline);
    if (row == nullptr) return;
    run_rows(state, [&](const float* in, float* out, std::size_t n) { row(p, in, out, n); });
}
// Each Arg becomes state.range(0), the value pick switches on, and is shown as width in the
// benchmark's name.
BENCHMARK(BM_CurvesRow)->ArgName("width")->Arg(512)->Arg(256)->Arg(0);

void BM_HslRow(benchmark::State& state) {
    HslSettings settings;
    settings.hue = {10.0, -5.0, 0.0, 20.0, 0.0, -10.0, 0.0, 5.0};
    settings.saturation = {1.2, 1.0, 0.9, 1.1, 1.0, 1.3, 1.0, 1.0};
    settings.brightness = {1.0, 1.1, 1.0, 0.9, 1.0, 1.0, 1.2, 1.0};
    // The data keeps a name of its own because the row function reads its tables through a bare
    // pointer, so it has to outlive run_rows.
    const HslData data = must("data", hsl_data(settings, color::rec2020_to_xyz()));
    const HslNode node(data);
    const kernels::shared::HslParameters p = node.parameters({});
    const auto row = pick(state, &hsl_avx512, &hsl_avx2, &hsl_baseline);
    if (row == nullptr) return;
    run_rows(state, [&](const float* in, float* out, std::size_t n) {
        row(p, data.tables.data(), in, out, n);
    });
}
BENCHMARK(BM_HslRow)->ArgName("width")->Arg(512)->Arg(256)->Arg(0);

void BM_ColorBalanceRow(benchmark::State& state) {
    ColorBalanceSettings settings;
    settings.vibrance = 0.3;
    settings.saturation = 0.1;
    settings.brilliance = 0.2;
    settings.shadows = {220.0, 0.3, -0.1};
    settings.highlights = {40.0, 0.2, 0.1};
    settings.blending = 0.5;
    const ColorBalanceData data =
        must("data", color_balance_data(settings, color::rec2020_to_xyz()));
    // No node is built here, unlike in the two benchmarks above: the parameters come straight from
    // the data, which also supplies the gamut table.
    const kernels::shared::ColorBalanceParameters p = color_balance_parameters(data, {});
    const auto row =
        pick(state, &color_balance_avx512, &color_balance_avx2, &color_balance_baseline);
    if (row == nullptr) return;
    run_rows(state, [&](const float* in, float* out, std::size_t n) {
        row(p, data.gamut->data(), in, out, n);
    });
}
BENCHMARK(BM_ColorBalanceRow)->ArgName("width")->Arg(512)->Arg(256)->Arg(0);

}  // namespace
}  // namespace palomir::operators
