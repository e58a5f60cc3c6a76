// The style's per-frame painters at display scale 2: blurring a rim's padded
// capsule layer of 340 × 74 pt, and one over-photo glass paint of 600 × 400 pt
// with the card's grain, against copying the same image in the same run. They
// feed the rim and control aim of at most 2 ms a frame. The paints report the
// CPU time of the whole process: the raster engine hands large fills to its
// own threads, which the benchmark thread's time alone would leave out.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <palomir/style/glass_painter.hpp>
#include <palomir/style/theme.hpp>

namespace {

using palomir::style::blurImage;
using palomir::style::capsule;
using palomir::style::continuousRoundedRect;
using palomir::style::GlassPainter;
using palomir::style::Ground;
using palomir::style::Theme;

constexpr double kScale = 2;

QImage rimLayer() {
    QImage layer(QSize(340, 74) * kScale, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kScale, kScale);
    p.fillPath(capsule(QRectF(16, 16, 308, 42)), QColor(242, 207, 29, 56));
    return layer;
}

QImage photo(QSize points) {
    QImage image(points * kScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    QPainter p(&image);
    QLinearGradient g(0, 0, points.width(), points.height());
    g.setColorAt(0, QColor(40, 90, 140));
    g.setColorAt(1, QColor(200, 150, 90));
    p.fillRect(QRect(QPoint(0, 0), points), g);
    return image;
}

void BM_BlurRimLayer(benchmark::State& state) {
    const QImage layer = rimLayer();
    for (auto _ : state) {
        QImage blurred = blurImage(layer, 8 * kScale);
        benchmark::DoNotOptimize(blurred.constBits());
    }
}
BENCHMARK(BM_BlurRimLayer)->Unit(benchmark::kMillisecond);

void BM_CopyRimLayer(benchmark::State& state) {
    const QImage layer = rimLayer();
    for (auto _ : state) {
        QImage copy = layer.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}
BENCHMARK(BM_CopyRimLayer)->Unit(benchmark::kMillisecond);

void BM_OverPhotoGlassWithGrain(benchmark::State& state) {
    const QImage background = photo({600, 400});
    const Theme theme(Ground::night, palomir::style::Backdrop::matching, false);
    for (auto _ : state) {
        QImage frame = background.copy();
        QPainter p(&frame);
        const auto shape = continuousRoundedRect(QRectF(20, 20, 560, 360), 14);
        GlassPainter::paintOverPhoto(p, shape, theme, false, true);
        palomir::style::paintGrain(p, shape, theme);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_OverPhotoGlassWithGrain)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same paint while the surface changes size every frame (as when it
// animates): each shape is new, so nothing of it is kept from a paint before.
void BM_OverPhotoGlassResizing(benchmark::State& state) {
    const QImage background = photo({600, 400});
    const Theme theme(Ground::night, palomir::style::Backdrop::matching, false);
    int frame = 0;
    for (auto _ : state) {
        QImage image = background.copy();
        QPainter p(&image);
        const auto shape = continuousRoundedRect(QRectF(20, 20, 500 + frame++ % 60, 360), 14);
        GlassPainter::paintOverPhoto(p, shape, theme, false, true);
        palomir::style::paintGrain(p, shape, theme);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_OverPhotoGlassResizing)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The grain alone over the same area, to tell its share of the paint.
void BM_GrainOverPhoto(benchmark::State& state) {
    const QImage background = photo({600, 400});
    const Theme theme(Ground::night, palomir::style::Backdrop::matching, false);
    for (auto _ : state) {
        QImage frame = background.copy();
        QPainter p(&frame);
        palomir::style::paintGrain(p, continuousRoundedRect(QRectF(20, 20, 560, 360), 14), theme);
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_GrainOverPhoto)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// The over-photo paint's steps one at a time over the same photo, to tell
// where its time goes: the two kept shadows, the base fill, the rim stroke.
enum class GlassStep { shadows, fill, rim };

void BM_OverPhotoStep(benchmark::State& state) {
    const auto step = GlassStep(state.range(0));
    const QImage background = photo({600, 400});
    const auto shape = continuousRoundedRect(QRectF(20, 20, 560, 360), 14);
    const Theme theme(Ground::night, palomir::style::Backdrop::matching, false);
    QColor glow = Theme::accent();
    glow.setAlphaF(0.22f);
    for (auto _ : state) {
        QImage frame = background.copy();
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        switch (step) {
            case GlassStep::shadows:
                palomir::style::paintShadow(p, shape, palomir::style::blackAt(0.3), 14, {0, 6});
                palomir::style::paintShadow(p, shape, glow, 8, {0, 0});
                break;
            case GlassStep::fill:
                p.fillPath(shape, palomir::style::blackAt(0.45));
                break;
            case GlassStep::rim:
                palomir::style::strokeInside(p, shape, theme.accentRim());
                break;
        }
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_OverPhotoStep)
    ->ArgName("shadows0_fill1_rim2")
    ->DenseRange(0, 2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_CopyPhoto(benchmark::State& state) {
    const QImage background = photo({600, 400});
    for (auto _ : state) {
        QImage frame = background.copy();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_CopyPhoto)->Unit(benchmark::kMillisecond);

}  // namespace
