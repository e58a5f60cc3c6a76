// One loupe cut from a 24 MP half-float frame, as the viewport makes it on
// every pointer move, beside a plain copy of the same 27 rows of 27 pixels
// into a buffer made once. The aim is at most 20 µs per cut.

#include <benchmark/benchmark.h>
#include <qfloat16.h>

#include <cstring>
#include <vector>

#include "palomir/develop/loupe_picture.hpp"
#include "palomir/foundation/surface.hpp"

namespace {

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

palomir::SurfaceRef& frame() {
    static palomir::SurfaceRef surface = [] {
        auto made =
            palomir::Surface::create(kWidth, kHeight, palomir::SurfacePixelFormat::rgba16_float);
        if (!made.ok()) std::abort();
        palomir::SurfaceRef made_surface = std::move(made).value();
        std::vector<qfloat16> row(kWidth * 4);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                row[x * 4 + 0] = qfloat16(2.0f * x / kWidth);
                row[x * 4 + 1] = qfloat16(float(y) / kHeight);
                row[x * 4 + 2] = qfloat16(0.5f);
                row[x * 4 + 3] = qfloat16(1.0f);
            }
            std::memcpy(made_surface->row(y), row.data(), row.size() * sizeof(qfloat16));
        }
        return made_surface;
    }();
    return surface;
}

// The pointer walks over the middle of a photo shown at 1500 × 1000 points.
QPointF pointer(std::uint64_t step) {
    return QPointF(600 + double(step % 300), 400 + double(step % 200));
}

void BM_LoupeCut(benchmark::State& state) {
    const palomir_surface* surface = frame()->c_surface();
    std::uint64_t step = 0;
    for (auto _ : state) {
        std::optional<QImage> picture =
            palomir::develop::LoupePicture::picture(surface, pointer(step++), QSizeF(1500, 1000));
        if (!picture) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(picture->constBits());
    }
}
BENCHMARK(BM_LoupeCut)->Unit(benchmark::kMicrosecond);

void BM_CopyOfTheSameRows(benchmark::State& state) {
    const palomir_surface* surface = frame()->c_surface();
    std::vector<unsigned char> buffer(27 * 27 * 8);
    std::uint64_t step = 0;
    for (auto _ : state) {
        const QPointF at = pointer(step++);
        const std::uint32_t x = std::uint32_t(at.x() * 4) - 13;
        const std::uint32_t y = std::uint32_t(at.y() * 4) - 13;
        const auto* base = static_cast<const unsigned char*>(palomir_surface_base(surface));
        for (std::uint32_t row = 0; row < 27; ++row) {
            std::memcpy(buffer.data() + row * 27 * 8,
                        base + (y + row) * palomir_surface_bytes_per_row(surface) + x * 8, 27 * 8);
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyOfTheSameRows)->Unit(benchmark::kMicrosecond);

}  // namespace
