// The statistics of a rendered picture as a render delivers it: one pass over
// an 8-bit picture of 24 megapixels (6000 × 4000) of varied colours, in sRGB
// and in Adobe RGB (whose curve has no linear toe). Reported per pixel of
// processor time on one thread: the figure that decides whether statistics
// can follow every full-size render.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "palomir/engine/picture_statistics.hpp"

namespace {

palomir::io::OutputPicture varied_picture() {
    constexpr std::uint32_t k_width = 6000;
    constexpr std::uint32_t k_height = 4000;
    palomir::io::OutputPicture picture{k_width, k_height, 8, {}, std::nullopt};
    picture.samples.resize(std::size_t{k_width} * k_height * 3);
    std::uint32_t state = 12345;
    for (std::uint8_t& sample : picture.samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<std::uint8_t>(state >> 24);
    }
    return picture;
}

void measure(benchmark::State& state, palomir::io::PictureColor color) {
    const palomir::io::OutputPicture picture = varied_picture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(palomir::engine::measure_picture(picture, color));
    }
    const auto pixels = static_cast<double>(picture.width) * picture.height;
    state.counters["ns_per_pixel"] = benchmark::Counter(
        pixels * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MeasureSrgbPicture(benchmark::State& state) {
    measure(state, palomir::io::PictureColor::srgb);
}
void BM_MeasureAdobeRgbPicture(benchmark::State& state) {
    measure(state, palomir::io::PictureColor::adobe_rgb);
}

BENCHMARK(BM_MeasureSrgbPicture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_MeasureAdobeRgbPicture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
