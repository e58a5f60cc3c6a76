// The row function of a stack of luminance-range adjustments on one thread,
// without the executor: CPU time per pixel over half a million random pixels
// as the kernel runs it with AVX-512 (width 512) or AVX2 (width 256) and as
// the CPU twin runs it (width 0). The argument `entries` is the stack's length; each entry raises
// the exposure by 0.1 EV inside its own band (10 + i to 90 percent, falloff
// 20), as the engine's masked drag benchmark sets its masks.
// BM_LocalStackLightnessRow: the same stacks given the exact lightness of the
// picture (kept between the frames of a drag) instead of measuring it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "pixel_rows.hpp"
#include "selection_rows.hpp"

namespace palomir::operators {
namespace {

namespace shared = kernels::shared;

struct Stack {
    shared::LocalStackParameters parameters{};
    std::vector<shared::LocalStackEntry> entries;
    std::vector<float> zones;
};

Stack stack_of(int count) {
    Stack s;
    const color::Matrix3& m = color::rec2020_to_xyz();
    for (std::size_t k = 0; k < 9; ++k) s.parameters.to_xyz[k] = static_cast<float>(m.elements[k]);
    std::vector<std::pair<float, float>> zones;
    for (int i = 0; i < count; ++i) {
        shared::LocalStackEntry entry{};
        entry.range.low = static_cast<float>(10 + i) / 100.0f;
        entry.range.high = 0.9f;
        entry.range.falloff = 0.2f;
        entry.range.amount = 1.0f;
        entry.color.has_scale = 1;
        entry.color.scale = std::exp2(0.1f);
        float ends[4];
        const std::uint32_t added = kernels::selection::luminance_zones(entry.range, ends);
        for (std::uint32_t z = 0; z < added; ++z) zones.emplace_back(ends[2 * z], ends[2 * z + 1]);
        s.entries.push_back(entry);
    }
    std::sort(zones.begin(), zones.end());
    for (const auto& [low, high] : zones) {
        if (!s.zones.empty() && low <= s.zones.back()) {
            s.zones.back() = std::max(s.zones.back(), high);
        } else {
            s.zones.push_back(low);
            s.zones.push_back(high);
        }
    }
    s.parameters.count = static_cast<std::uint32_t>(count);
    s.parameters.zone_count = static_cast<std::uint32_t>(s.zones.size() / 2);
    return s;
}

// Whether the processor runs the rows of `width`, else skips the benchmark.
bool supported(benchmark::State& state, std::int64_t width) {
    const bool ok = width == 512 ? __builtin_cpu_supports("avx512f") != 0 &&
                                       __builtin_cpu_supports("avx512vl") != 0 &&
                                       __builtin_cpu_supports("avx512dq") != 0 &&
                                       __builtin_cpu_supports("avx512bw") != 0
                    : width == 256 ? __builtin_cpu_supports("avx2") != 0
                                   : true;
    if (!ok) state.SkipWithError("this processor lacks these instructions");
    return ok;
}

void BM_LocalStackRow(benchmark::State& state) {
    const std::int64_t width = state.range(0);
    if (!supported(state, width)) return;
    const Stack s = stack_of(static_cast<int>(state.range(1)));
    std::vector<float> ends(s.zones.size());
    std::vector<float> stand_ins(s.zones.size() / 2 + 1);
    const kernels::selection::StackLuminances luminances = kernels::selection::stack_luminances(
        s.zones.data(), s.parameters.zone_count, ends.data(), stand_ins.data());
    const auto row = width == 512   ? &bench_rows::stack_avx512
                     : width == 256 ? &bench_rows::stack_avx2
                                    : &bench_rows::stack_baseline;
    // The ranges measure the picture the running image started from: the
    // row's own input.
    bench::run_rows(state, [&](const float* in, float* out, std::size_t n) {
        row(s.parameters, s.entries.data(), luminances, in, in, out, n);
    });
}
BENCHMARK(BM_LocalStackRow)
    ->ArgNames({"width", "entries"})
    ->Args({512, 16})
    ->Args({512, 32})
    ->Args({256, 16})
    ->Args({256, 32})
    ->Args({0, 16});

void BM_LocalStackLightnessRow(benchmark::State& state) {
    const std::int64_t width = state.range(0);
    if (!supported(state, width)) return;
    const Stack s = stack_of(static_cast<int>(state.range(1)));
    const auto row = width == 512   ? &bench_rows::stack_lightness_avx512
                     : width == 256 ? &bench_rows::stack_lightness_avx2
                                    : &bench_rows::stack_lightness_baseline;
    const std::vector<float>& picture = bench::row_source();
    std::vector<float> lightness(bench::k_row_pixels);
    for (std::size_t i = 0; i < lightness.size(); ++i) {
        lightness[i] = kernels::selection::lightness(s.parameters.to_xyz, picture[4 * i],
                                                     picture[4 * i + 1], picture[4 * i + 2]);
    }
    bench::run_rows(state, [&](const float* in, float* out, std::size_t n) {
        row(s.parameters, s.entries.data(), in,
            lightness.data() + static_cast<std::size_t>(in - picture.data()) / 4, out, n);
    });
}
BENCHMARK(BM_LocalStackLightnessRow)
    ->ArgNames({"width", "entries"})
    ->Args({512, 16})
    ->Args({512, 32})
    ->Args({256, 16})
    ->Args({256, 32})
    ->Args({0, 16});

}  // namespace
}  // namespace palomir::operators
