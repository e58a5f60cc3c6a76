// One repaint of the jobs button at display scale 2: its capsule, summary and
// ring, with the working activity rim around the capsule, against a plain
// stroke of the same capsule in the same run. Aim: at most 2 ms a repaint.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <memory>
#include <palomir/exporting/jobs_button.hpp>
#include <palomir/style/rim_painter.hpp>
#include <palomir/style/theme.hpp>

namespace {

using namespace palomir;

// Text layout needs a GUI application; one for the whole run.
void ensureApplication() {
    // The static runs its initializer on the first call only, so each benchmark may call this. The
    // platform variable is set before the application is built, because Qt picks its platform
    // plugin during construction.
    static std::unique_ptr<QGuiApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication takes argc by reference and uses it with argv for as long as it lives,
        // so these must be static too.
        static int argc = 1;
        static char name[] = "palomir_app_bench";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
}

exporting::JobsSummary workingSummary() {
    v1::Job job;
    job.set_job_id("1");
    job.set_type("import");
    job.set_state(v1::JOB_STATE_RUNNING);
    job.set_done(137);
    job.set_total(400);
    job.set_item_progress(0.4);
    // The copy keeps the type and the counts, so the two jobs differ only in id and state.
    v1::Job other = job;
    other.set_job_id("2");
    other.set_state(v1::JOB_STATE_QUEUED);
    const exporting::JobsButtonState state{false, {"1", "2"}, {}};
    return exporting::summarize({job, other}, {}, {}, {}, state, {});
}

template <typename Draw>
void repaints(benchmark::State& state, Draw draw) {
    // Must come before summaryWidth, which measures text.
    ensureApplication();
    const exporting::JobsSummary summary = workingSummary();
    const double width = exporting::JobsButton::kLeadingPadding +
                         exporting::JobsButton::summaryWidth(summary) +
                         exporting::JobsButton::kSpacing + exporting::JobsButton::kMarkerSide;
    const QRectF capsule(16, 16, width, exporting::JobsButton::kMarkerSide);
    // The capsule starts at 16, so 32 extra leaves 16 on either side. A width of 100 gives 132 by
    // 60 logical units, thus an image of 264 by 120 pixels.
    QImage image((QSizeF(width + 32, 60) * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    const style::Theme theme(style::Ground::day, style::Backdrop::matching, false);
    double t = 0;
    for (auto _ : state) {
        // Clearing is timed in both benchmarks; without it, translucent edges would build up from
        // one repaint to the next.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, summary, capsule, theme, t);
        p.end();
        // Steps the rim's time by a sixtieth and wraps at 2.4, so about 144 repaints make one
        // round and different phases are measured.
        t = std::fmod(t + 1 / 60.0, 2.4);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_JobsButtonRepaint(benchmark::State& state) {
    repaints(state, [](QPainter& p, const exporting::JobsSummary& summary, const QRectF& capsule,
                       const style::Theme& theme, double t) {
        exporting::JobsButton::paint(p, summary, capsule, 1.0, theme, 2);
        // Painted after the button, so the rim lies on top of it.
        style::RimPainter::paintActivityRim(p, style::capsuleShape(), capsule,
                                            style::RimActivity::working, t, theme);
    });
}
BENCHMARK(BM_JobsButtonRepaint)->Unit(benchmark::kMillisecond);

void BM_JobsButtonPlainStroke(benchmark::State& state) {
    repaints(state, [](QPainter& p, const exporting::JobsSummary&, const QRectF& capsule,
                       const style::Theme&, double) {
        // The pen width is in logical units: 1.5 covers 3 pixels here.
        p.strokePath(style::capsuleShape()(capsule), QPen(style::rimAccent(), 1.5));
    });
}
BENCHMARK(BM_JobsButtonPlainStroke)->Unit(benchmark::kMillisecond);

}  // namespace
