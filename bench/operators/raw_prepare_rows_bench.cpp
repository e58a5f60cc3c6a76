// The RAW preparation row on one thread, without the executor: CPU time per
// photosite over 1024 rows of 1728 photosites (a third of a 5184-column
// sensor row, about what a tile's span of the mosaic holds), as the kernel
// runs it with AVX-512 (width 512), AVX (256) and as the CPU twin runs it
// (baseline instructions, width 0). Patterns: Bayer with one black level,
// X-Trans with one black level (both without gain maps, the common case),
// and Bayer with 2 x 2 black levels and a gain map over the sensor.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "raw_prepare_rows.hpp"

namespace palomir::operators {
namespace {

using kernels::GainLookupView;
using kernels::shared::GainMapEntry;
using kernels::shared::RawPrepareParameters;

constexpr std::size_t k_prepare_row = 1728;
constexpr std::size_t k_prepare_rows = 1024;

void BM_RawPrepareRow(benchmark::State& state) {
    const auto width = state.range(0);
    const auto pattern = state.range(1);
    if (width == 512 &&
        !(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw"))) {
        state.SkipWithError("this processor lacks AVX-512");
        return;
    }
    std::vector<float> blacks{0.0625f};
    std::vector<std::uint32_t> colors{0, 1, 1, 2};
    std::vector<GainMapEntry> maps;
    std::vector<float> gains;
    RawPrepareParameters p{};
    p.black_width = 1;
    p.black_height = 1;
    p.cfa_width = 2;
    p.cfa_height = 2;
    if (pattern == 1) {
        colors.resize(36);
        for (std::uint32_t i = 0; i < 36; ++i) colors[i] = (i * 7 + i / 6) % 3;
        p.cfa_width = 6;
        p.cfa_height = 6;
    } else if (pattern == 2) {
        blacks = {0.0625f, 0.0630f, 0.0620f, 0.0627f};
        p.black_width = 2;
        p.black_height = 2;
        maps.push_back({0, 0, 3456, 5184, 1, 1, 3, 3, 0, 0.5f, 0.5f, 0.0f, 0.0f});
        gains = {1.1f, 1.05f, 1.1f, 1.02f, 1.0f, 1.02f, 1.1f, 1.05f, 1.1f};
    }
    p.white_level = 0.98f;
    p.coefficients[0] = 2.1f;
    p.coefficients[1] = 1.0f;
    p.coefficients[2] = 1.6f;
    p.gains = {5184, 3456, static_cast<std::uint32_t>(maps.size()), 1.0f};
    const GainLookupView lookup{p.gains, maps.data(), gains.data()};
    const auto row = width == 512   ? &testing::raw_prepare_avx512
                     : width == 256 ? &testing::raw_prepare_avx
                                    : &testing::raw_prepare_baseline;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(0.05f, 1.0f);
    std::vector<float> in(k_prepare_row * k_prepare_rows);
    for (float& v : in) v = value(random);
    std::vector<float> out(in.size());
    for (auto _ : state) {
        for (std::size_t y = 0; y < k_prepare_rows; ++y) {
            row(p, blacks.data(), colors.data(), lookup, 1728, static_cast<std::uint32_t>(y),
                in.data() + y * k_prepare_row, out.data() + y * k_prepare_row, k_prepare_row);
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_photosite"] =
        benchmark::Counter(static_cast<double>(in.size()) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RawPrepareRow)
    ->ArgNames({"width", "pattern"})
    ->ArgsProduct({{512, 256, 0}, {0, 1, 2}});

}  // namespace
}  // namespace palomir::operators
