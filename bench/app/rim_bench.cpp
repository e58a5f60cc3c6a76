// One frame of the working rim and of a working activity rim around a
// 300 × 34 pt capsule at display scales 1 and 2, against a plain stroke of
// the same path in the same run. Aim: at most 2 ms a frame at scale 2.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <palomir/style/glass_painter.hpp>
#include <palomir/style/rim_painter.hpp>
#include <palomir/style/theme.hpp>

namespace {

using namespace palomir::style;

const QRectF kHost(16, 16, 300, 34);

QImage canvas(double scale) {
    QImage image((QSizeF(332, 66) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    return image;
}

template <typename Draw>
void frames(benchmark::State& state, Draw draw) {
    const double scale = double(state.range(0));
    QImage image = canvas(scale);
    const Theme theme(Ground::day, Backdrop::matching, false);
    double phase = 0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, theme, phase);
        p.end();
        phase = std::fmod(phase + 1 / 144.0, 1.0);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_WorkingRimFrame(benchmark::State& state) {
    frames(state, [](QPainter& p, const Theme& theme, double phase) {
        RimPainter::paintWorkingRim(p, capsuleShape(), kHost, phase, theme);
    });
}
BENCHMARK(BM_WorkingRimFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_WorkingActivityRimFrame(benchmark::State& state) {
    frames(state, [](QPainter& p, const Theme& theme, double phase) {
        RimPainter::paintActivityRim(p, capsuleShape(), kHost, RimActivity::working, phase * 2.4,
                                     theme);
    });
}
BENCHMARK(BM_WorkingActivityRimFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PlainStrokeFrame(benchmark::State& state) {
    frames(state, [](QPainter& p, const Theme&, double) {
        p.strokePath(rimPath(capsuleShape(), kHost, 1.5), QPen(rimAccent(), 1.5));
    });
}
BENCHMARK(BM_PlainStrokeFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
