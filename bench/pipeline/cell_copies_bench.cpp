// The copies into and out of packed cells (three floats a pixel) on one
// thread, at each width the processor runs: a row of 1024 pixels, which
// stays in the core's cache (the copy's own speed), and 4 megapixels, which
// does not (the speed of memory). Both report megapixels per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "palomir/kernels/copy_convert.hpp"

namespace palomir::kernels {
namespace {

using PixelCopy = void (*)(const float*, float*, std::uint64_t);

struct CellCopyWidth {
    const char* name;
    PixelCopy pack;
    PixelCopy unpack;
};

const CellCopyWidth k_cell_copy_widths[] = {
    {"portable", detail::pack_rgb_pixels_portable, detail::unpack_rgb_pixels_portable},
#if defined(__x86_64__)
    {"sse2", detail::pack_rgb_pixels_sse2, detail::unpack_rgb_pixels_sse2},
    {"avx2", detail::pack_rgb_pixels_avx2, detail::unpack_rgb_pixels_avx2},
#endif
};

// Arguments: the width's index, the pixels, whether it unpacks.
void BM_CellCopies(benchmark::State& state) {
    const CellCopyWidth& width = k_cell_copy_widths[state.range(0)];
    const auto pixels = static_cast<std::uint64_t>(state.range(1));
    const bool unpacking = state.range(2) != 0;
#if defined(__x86_64__)
    if (width.pack == detail::pack_rgb_pixels_avx2 && !detail::cpu_has_avx2()) {
        state.SkipWithError("this processor does not run AVX2");
        return;
    }
#endif
    std::vector<float> four(4 * pixels, 0.5f);
    std::vector<float> three(3 * pixels, 0.25f);
    for (auto _ : state) {
        if (unpacking) {
            width.unpack(three.data(), four.data(), pixels);
        } else {
            width.pack(four.data(), three.data(), pixels);
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(width.name) + (unpacking ? " unpack" : " pack"));
    state.counters["MP/s"] = benchmark::Counter(
        static_cast<double>(pixels) * static_cast<double>(state.iterations()) / 1e6,
        benchmark::Counter::kIsRate);
}

void cell_copy_arguments(benchmark::internal::Benchmark* bench) {
    for (std::int64_t width = 0; width < static_cast<std::int64_t>(std::size(k_cell_copy_widths));
         ++width) {
        for (const std::int64_t pixels : {1024, 4 << 20}) {
            for (const std::int64_t unpacking : {1, 0}) bench->Args({width, pixels, unpacking});
        }
    }
}

BENCHMARK(BM_CellCopies)->Apply(cell_copy_arguments);

}  // namespace
}  // namespace palomir::kernels
