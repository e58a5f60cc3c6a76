// The style's per-frame painters at display scale 2: blurring a rim's padded
// capsule layer of 340 × 74 pt, and one over-photo glass paint of 600 × 400 pt
// with the card's grain, against copying the same image in the same run. They
// feed the rim and control aim of at most 2 ms a frame.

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
BENCHMARK(BM_OverPhotoGlassWithGrain)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_GrainOverPhoto)->Unit(benchmark::kMillisecond);

void BM_CopyPhoto(benchmark::State& state) {
    const QImage background = photo({600, 400});
    for (auto _ : state) {
        QImage frame = background.copy();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_CopyPhoto)->Unit(benchmark::kMillisecond);

}  // namespace
