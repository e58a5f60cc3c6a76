// One drag step of the timeline lens (a pointer move to the band's finished
// paint) at month and day units, over the 100 000-photo library of the catalog
// benchmarks (ten years of dated photos) opened by the real backend, in the
// real lens layer of an offscreen 1200 × 800 window. Beside it, in the same
// run and over the same cameras, a bare widget of the band's size painting
// the time axis and its marks alone. Counters: median and 99th percentile of
// each, in milliseconds (aim: 8 ms a step for the lens). The library's photos
// have no files, so each print keeps its grey placeholder.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "open_library.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/library/lens_layer.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/time_unit.hpp"
#include "palomir/library/timeline_content.hpp"
#include "palomir/library/timeline_lens.hpp"
#include "palomir/library/timeline_marks.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {
namespace {

const QSize k_window(1200, 800);
// Each measured drag: this many moves of this many points, right then back.
constexpr int kSteps = 60;
constexpr double k_stepPoints = 6;

void drain() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = std::size_t(
        std::clamp(std::ceil(p * double(values.size())) - 1, 0.0, double(values.size() - 1)));
    return values[at];
}

// The bare comparison: the band's size, its backdrop, the time axis and the
// marks of the content it is given, nothing else.
class MarksOnly final : public QWidget {
  public:
    TimelineContent content;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const style::Theme theme = style::ViewContext::themeOf(this);
        painter.fillRect(rect(), theme.backdropColor());
        painter.setRenderHint(QPainter::Antialiasing);
        QColor rule = theme.backdropInk();
        rule.setAlphaF(float(rule.alphaF() * 0.16));
        painter.fillRect(QRectF(0, content.layout.base + 4, content.layout.width, 1), rule);
        for (const TimelineMark& mark : content.marks())
            paintTimelineMark(painter, theme, mark, content.layout, locale());
    }
};

class Bench {
  public:
    bool open() {
        if (!library_.open()) return false;
        library_.openLens(LibraryLens::Kind::timeline);
        if (library_.model().lens().moments().empty()) return false;
        window_.resize(k_window);
        style::ViewContext* context = style::ViewContext::install(&window_);
        context->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
        layer_ = new LensLayer(
            library_.model(), LibraryLens::Kind::timeline, LensGeometry{QSizeF(k_window)}, 1,
            [](const QString&) {}, ticker_, &window_);
        layer_->setGeometry(QRect(QPoint(0, 0), k_window));
        lens_ = TimelineLens::install(library_.model(), *layer_, ticker_, [](const QString&) {});
        window_.show();
        bareWindow_.resize(k_window);
        style::ViewContext* bareContext = style::ViewContext::install(&bareWindow_);
        bareContext->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
        bare_ = new MarksOnly;
        bare_->setParent(&bareWindow_);
        bareWindow_.show();
        drain();
        bare_->setGeometry(layer_->band()->geometry());
        return true;
    }

    void measure(benchmark::State& state, TimeUnit unit) {
        LibraryLens& lens = library_.model().lens();
        const std::vector<Moment>& moments = lens.moments();
        const Moment& middle = moments[moments.size() / 2];
        const TimelineCamera start{unit, double(index(unit, middle.clock)), 1};
        std::vector<double> lensTimes;
        std::vector<double> marksTimes;
        std::size_t piles = 0;
        // A first drag asks for the prints' thumbnails; the measured ones find
        // their answers in.
        drag(start, nullptr, nullptr);
        for (auto _ : state) {
            std::vector<TimelineContent> seen;
            drag(start, &lensTimes, &seen);
            for (const TimelineContent& content : seen)
                piles = std::max(piles, content.items().size());
            for (const TimelineContent& content : seen) {
                bare_->content = content;
                QElapsedTimer timer;
                timer.start();
                bare_->repaint();
                marksTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
        state.counters["lens_median_ms"] = percentile(lensTimes, 0.5);
        state.counters["lens_p99_ms"] = percentile(lensTimes, 0.99);
        state.counters["marks_median_ms"] = percentile(marksTimes, 0.5);
        state.counters["marks_p99_ms"] = percentile(marksTimes, 0.99);
        state.counters["piles"] = double(piles);
        state.counters["moments"] = double(moments.size());
    }

  private:
    // A drag from the stage's middle, right then back, from `start`; each
    // move timed to the band's finished paint when `times` is given, with
    // the content of each step kept.
    void drag(const TimelineCamera& start, std::vector<double>* times,
              std::vector<TimelineContent>* seen) {
        library_.model().lens().setTimelineCamera(start);
        drain();
        QWidget* band = layer_->band();
        const QPointF from = lens_->stage().center();
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        QPointF at = from;
        for (int i = 0; i < kSteps; ++i) {
            at.rx() += i < kSteps / 2 ? k_stepPoints : -k_stepPoints;
            QElapsedTimer timer;
            timer.start();
            send(QEvent::MouseMove, at, Qt::NoButton);
            band->repaint();
            if (times) times->push_back(double(timer.nsecsElapsed()) / 1e6);
            if (seen) seen->push_back(lens_->content());
            // What the step set going (span reports, thumbnail answers) runs
            // between the steps, as between frames.
            drain();
        }
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton);
        drain();
    }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, lens_->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(lens_, &event);
    }

    OpenLibrary library_;
    client::SystemClock clock_;
    style::FrameTicker ticker_{clock_};
    QWidget window_;
    QWidget bareWindow_;
    LensLayer* layer_ = nullptr;
    TimelineLens* lens_ = nullptr;
    MarksOnly* bare_ = nullptr;
};

Bench* bench = nullptr;

void BM_TimelineDragStep(benchmark::State& state) {
    if (!bench) {
        state.SkipWithError("the library did not open");
        return;
    }
    bench->measure(state, TimeUnit(state.range(0)));
}
BENCHMARK(BM_TimelineDragStep)
    ->ArgName("unit")
    ->Arg(int(TimeUnit::month))
    ->Arg(int(TimeUnit::day))
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::library

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    palomir::library::Bench opened;
    if (opened.open()) {
        palomir::library::bench = &opened;
    } else {
        std::fprintf(stderr, "the benchmark library did not open\n");
    }
    benchmark::RunSpecifiedBenchmarks();
    palomir::library::bench = nullptr;
    benchmark::Shutdown();
    return 0;
}
