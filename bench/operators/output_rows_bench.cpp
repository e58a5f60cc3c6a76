// The row functions of the tone mapping and output transform kernels on one
// thread, without the executor: CPU time per pixel over half a million random
// pixels, as the kernels run them on a processor with AVX-512 (width 512) or
// AVX2 (256) and as the CPU twins run them (baseline instructions, width 0).
// The output is sRGB; tone mapping has the default settings. The output
// transform also runs over pixels of a photo's colours ("photo" 1): mostly
// pale, one in twelve saturated enough for the compression's powers, as in
// the exports of the test photos. The dither row (eight-bit steps, from
// column 4096 of row 517) runs at the same three widths.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

#include "output_rows.hpp"
#include "palomir/operators/output_transform.hpp"
#include "palomir/operators/tone_mapping.hpp"
#include "pixel_rows.hpp"

namespace palomir::operators {
namespace {

using kernels::shared::OutputTransformSettings;
using kernels::shared::ToneMappingParameters;

using bench::run_rows;

// Pale colours, channels within a fifth of each other, and every twelfth
// pixel (in random places) with one channel near zero; alpha 1.
const std::vector<float>& photo_source() {
    static const std::vector<float> values = [] {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> level(0.02f, 0.9f);
        std::uniform_real_distribution<float> spread(0.85f, 1.0f);
        std::uniform_int_distribution<int> twelfth(0, 11);
        std::vector<float> v(4 * bench::k_row_pixels);
        for (std::size_t i = 0; i < bench::k_row_pixels; ++i) {
            const float l = level(random);
            for (std::size_t c = 0; c < 3; ++c) v[4 * i + c] = l * spread(random);
            if (twelfth(random) == 0) v[4 * i + i % 3] *= 0.02f;
            v[4 * i + 3] = 1.0f;
        }
        return v;
    }();
    return values;
}

void BM_OutputTransformRow(benchmark::State& state) {
    if (state.range(0) == 512 && !__builtin_cpu_supports("avx512f")) {
        state.SkipWithError("this processor lacks AVX-512");
        return;
    }
    const OutputTransformSettings s = output_transform_settings(
        output_transform_data({pipeline::OutputPrimaries::srgb, pipeline::TransferFunction::srgb},
                              1.0),
        0.0f);
    const auto row = state.range(0) == 512   ? &testing::output_transform_avx512
                     : state.range(0) == 256 ? &testing::output_transform_avx2
                                             : &testing::output_transform_baseline;
    run_rows(
        state, [&](const float* in, float* out, std::size_t n) { row(s, in, out, n); },
        state.range(1) == 1 ? photo_source() : bench::row_source());
}
BENCHMARK(BM_OutputTransformRow)
    ->ArgNames({"width", "photo"})
    ->ArgsProduct({{512, 256, 0}, {0, 1}});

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
    if (state.range(0) == 512 && !__builtin_cpu_supports("avx512f")) {
        state.SkipWithError("this processor lacks AVX-512");
        return;
    }
    const auto row = state.range(0) == 512   ? &testing::dither_avx512
                     : state.range(0) == 256 ? &testing::dither_avx2
                                             : &testing::dither_baseline;
    run_rows(state, [&](const float* in, float* out, std::size_t n) {
        row(1.0f / 255.0f, 4096, 517, in, out, n);
    });
}
BENCHMARK(BM_DitherRow)->ArgName("width")->Arg(512)->Arg(256)->Arg(0);

}  // namespace
}  // namespace palomir::operators
