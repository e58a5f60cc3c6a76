// The eight-bit quantisation of a picture's rendered rows on one thread: CPU
// time per pixel over half a million output-encoded pixels (mostly inside
// [0, 1], some outside, alpha 1) in rows of 1024, as the picture render turns
// each piece's rows into samples.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "palomir/engine/render_in_bands.hpp"

namespace palomir::engine {
namespace {

constexpr std::size_t k_quantised_pixels = 512 * 1024;
constexpr std::size_t k_quantised_row = 1024;

void BM_QuantiseRow8(benchmark::State& state) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> channel(-0.02f, 1.02f);
    std::vector<float> pixels(4 * k_quantised_pixels);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = i % 4 == 3 ? 1.0f : channel(random);
    }
    std::vector<std::uint8_t> samples(3 * k_quantised_pixels);
    for (auto _ : state) {
        for (std::size_t i = 0; i < k_quantised_pixels; i += k_quantised_row) {
            detail::quantise_row_8(pixels.data() + 4 * i, k_quantised_row, samples.data() + 3 * i);
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(k_quantised_pixels) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuantiseRow8);

}  // namespace
}  // namespace palomir::engine
