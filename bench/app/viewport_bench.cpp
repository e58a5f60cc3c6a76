// Showing a new 2560 × 1600 half-float frame (values above 1 among them) on
// the calling thread as the viewport does it: update (read the surface,
// convert it to display pixels) and paint, 1:1 as a fitted frame is, on 8 and
// on 2 threads of the global pool. Beside it in the same run: copying the
// frame's bytes, Qt's own convertToFormat of the wrapped image, and a repaint
// from the kept picture. The aim is at most 8 ms on 8 threads, median.

#include <benchmark/benchmark.h>
#include <qfloat16.h>

#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <cstring>
#include <memory>
#include <vector>

#include "palomir/client/palomir_frame.hpp"
#include "palomir/foundation/surface.hpp"
#include "palomir/viewport/frame_conversion.hpp"
#include "palomir/viewport/viewport_presenter.hpp"

namespace {

using palomir::viewport::ViewportFrame;
using palomir::viewport::ViewportPresenter;

constexpr std::uint32_t kWidth = 2560;
constexpr std::uint32_t kHeight = 1600;

// A frame-sized surface holding a picture with highlights up to 3 × white.
palomir::SurfaceRef frameSurface() {
    auto made =
        palomir::Surface::create(kWidth, kHeight, palomir::SurfacePixelFormat::rgba16_float);
    if (!made.ok()) std::abort();
    palomir::SurfaceRef surface = std::move(made).value();
    std::vector<qfloat16> row(kWidth * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const float u = static_cast<float>(x) / kWidth;
            const float v = static_cast<float>(y) / kHeight;
            row[x * 4 + 0] = qfloat16(3 * u * v);
            row[x * 4 + 1] = qfloat16(u * (1 - v));
            row[x * 4 + 2] = qfloat16(0.5f - 0.6f * v);
            row[x * 4 + 3] = qfloat16(1.0f);
        }
        std::memcpy(surface->row(y), row.data(), row.size() * sizeof(qfloat16));
    }
    return surface;
}

struct Rig {
    palomir::SurfaceRef surface = frameSurface();
    std::shared_ptr<palomir::client::SurfaceUse> use =
        std::make_shared<palomir::client::SurfaceUse>(surface->c_surface());
    QImage target{int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied};
};

Rig& rig() {
    static Rig shared;
    return shared;
}

void useThreads(const benchmark::State& state) {
    QThreadPool::globalInstance()->setMaxThreadCount(static_cast<int>(state.range(0)));
}

void BM_PresentNewFrame(benchmark::State& state) {
    useThreads(state);
    Rig& r = rig();
    ViewportPresenter presenter;
    std::uint64_t number = 0;
    for (auto _ : state) {
        // A new number makes the presenter convert again, as a new frame does.
        auto updated = presenter.update({ViewportFrame(r.use, ++number)}, QSizeF(kWidth, kHeight));
        if (!updated.ok()) state.SkipWithError("update failed");
        QPainter painter(&r.target);
        presenter.present(painter, r.target.size());
        painter.end();
        benchmark::DoNotOptimize(r.target.constBits());
    }
}
BENCHMARK(BM_PresentNewFrame)
    ->Arg(8)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_CachedRepaint(benchmark::State& state) {
    Rig& r = rig();
    ViewportPresenter presenter;
    if (!presenter.update({ViewportFrame(r.use, 1)}, QSizeF(kWidth, kHeight)).ok())
        state.SkipWithError("update failed");
    for (auto _ : state) {
        QPainter painter(&r.target);
        presenter.present(painter, r.target.size());
        painter.end();
        benchmark::DoNotOptimize(r.target.constBits());
    }
}
BENCHMARK(BM_CachedRepaint)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_CopyFrameBytes(benchmark::State& state) {
    Rig& r = rig();
    const std::size_t bytes = r.surface->bytes_per_row() * kHeight;
    std::vector<std::byte> copy(bytes);
    std::memset(copy.data(), 1, bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), r.surface->row(0), bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_CopyFrameBytes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_QtConvertToFormat(benchmark::State& state) {
    useThreads(state);
    Rig& r = rig();
    const QImage wrapped = palomir::viewport::wrapSurface(*r.surface->c_surface()).value();
    for (auto _ : state) {
        QImage converted = wrapped.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        benchmark::DoNotOptimize(converted.constBits());
    }
}
BENCHMARK(BM_QtConvertToFormat)
    ->Arg(8)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

namespace {
// The conversion alone, into fresh memory each time, as for the first frame of a size.
void BM_ConvertOnly(benchmark::State& state) {
    useThreads(state);
    Rig& r = rig();
    const QImage wrapped = palomir::viewport::wrapSurface(*r.surface->c_surface()).value();
    for (auto _ : state) {
        QImage converted = palomir::viewport::convertForDisplay(wrapped);
        benchmark::DoNotOptimize(converted.constBits());
    }
}
BENCHMARK(BM_ConvertOnly)
    ->Arg(8)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
}  // namespace
