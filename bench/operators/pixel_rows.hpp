#pragma once

// What the benchmarks of per-pixel row functions share: half a million
// random pixels as a scene-linear picture has them, and the loop that runs a
// row function over them a row at a time on one thread, counting the time a
// pixel.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

namespace palomir::operators::bench {

inline constexpr std::size_t k_row_pixels = 512 * 1024;
inline constexpr std::size_t k_row = 1024;

// Random colours, mostly within [0, 1] with some above and a few negative
// channels; alpha 1.
inline const std::vector<float>& row_source() {
    static const std::vector<float> values = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> channel(-0.05f, 1.5f);
        std::vector<float> v(4 * k_row_pixels);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 4 == 3 ? 1.0f : channel(random);
        return v;
    }();
    return values;
}

// Runs row(in, out, count) over `in` (k_row_pixels pixels; the random
// source unless given) into another buffer, k_row pixels at a time, and
// reports "ns_per_pixel".
template <typename Row>
void run_rows(benchmark::State& state, Row&& row, const std::vector<float>& in = row_source()) {
    std::vector<float> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < k_row_pixels; i += k_row) {
            row(in.data() + 4 * i, out.data() + 4 * i, k_row);
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(k_row_pixels) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace palomir::operators::bench
