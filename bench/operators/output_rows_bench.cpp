// The row functions of the tone mapping and output transform kernels on one
// thread, without the executor: CPU time per pixel over half a million random
// pixels, as the kernels run them on a processor with AVX-512 (width 512, tone
// mapping only: the output transform runs its AVX2 row there too) or AVX2
// (256) and as the CPU twins run them (baseline instructions, width 0).
// The output is sRGB; tone mapping has the default settings. The dither row
// (eight-bit steps, from column 4096 of row 517) runs on AVX2 or baseline
// instructions as the output transform does.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "output_rows.hpp"
#include "palomir/operators/output_transform.hpp"
#include "palomir/operators/tone_mapping.hpp"
#include "pixel_rows.hpp"

namespace palomir::operators {
namespace {

using kernels::shared::OutputTransformSettings;
using kernels::shared::ToneMappingParameters;

using bench::run_rows;

void BM_OutputTransformRow(benchmark::State& state) {
    const OutputTransformSettings s = output_transform_settings(
        output_transform_data({pipeline::OutputPrimaries::srgb, pipeline::TransferFunction::srgb},
                              1.0),
        0.0f);
    const auto row = state.range(0) == 256 ? &testing::output_transform_avx2
                                           : &testing::output_transform_baseline;
    run_rows(state, [&](const float* in, float* out, std::size_t n) { row(s, in, out, n); });
}
BENCHMARK(BM_OutputTransformRow)->ArgName("width")->Arg(256)->Arg(0);

void BM_ToneMappingRow(benchmark::State& state) {
    // The AVX-512 row would stop the whole benchmark with an illegal
    // instruction on a processor without it.
    if (state.range(0) == 512 && !__builtin_cpu_supports("avx512f")) {
        state.SkipWithError("this processor lacks AVX-512");
        return;
    }
    const ToneMappingParameters p = tone_mapping_parameters(*tone_mapping_data({}, 1.0));
    const auto row = state.range(0) == 512   ? &testing::tone_mapping_avx512
                     : state.range(0) == 256 ? &testing::tone_mapping_avx2
                                             : &testing::tone_mapping_baseline;
    run_rows(state, [&](const float* in, float* out, std::size_t n) { row(p, 0.0f, in, out, n); });
}
BENCHMARK(BM_ToneMappingRow)->ArgName("width")->Arg(512)->Arg(256)->Arg(0);

void BM_DitherRow(benchmark::State& state) {
    const auto row = state.range(0) == 256 ? &testing::dither_avx2 : &testing::dither_baseline;
    run_rows(state, [&](const float* in, float* out, std::size_t n) {
        row(1.0f / 255.0f, 4096, 517, in, out, n);
    });
}
BENCHMARK(BM_DitherRow)->ArgName("width")->Arg(256)->Arg(0);

}  // namespace
}  // namespace palomir::operators
