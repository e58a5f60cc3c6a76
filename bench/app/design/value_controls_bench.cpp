// One drag step of the parameter slider (a mouse move through to onChange and
// the repaint it asks for) and one repaint of a 300 × 300 pt curve editor
// over a 256-bin histogram, both at display scale 2 in an offscreen window,
// against repainting an empty widget of the same size in the same run. Aim:
// at most 2 ms each.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <memory>

#include "palomir/design/curve_editor.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/style/view_context.hpp"

namespace {

using namespace palomir;

// Paints nothing of its own: what any repaint costs.
class EmptyWidget : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override { QPainter painter(this); }
};

// A shown window on the night ground holding `child`.
struct Window {
    Window() {
        style::ViewContext::install(&root)->setGroundAndBackdrop(style::Ground::night,
                                                                 style::Backdrop::matching);
        root.setAutoFillBackground(true);
        root.resize(340, 340);
    }
    void show() {
        root.show();
        QApplication::processEvents();
    }
    QWidget root;
};

void sendMove(QWidget* widget, QPointF at) {
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void BM_ParameterSliderDragStep(benchmark::State& state) {
    Window window;
    std::int64_t changes = 0;
    style::SliderScale scale(style::ClosedRange(-5, 5), style::ClosedRange(-10, 10), 0, 0.01,
                             style::SliderScale::Unit::stops, style::SliderScale::Spacing::linear);
    auto* slider = new design::ParameterSlider(
        {"PalomirDevelopCore", "Exposure"}, scale, 0.5, 84,
        [&](double, style::ChangePhase) { ++changes; }, &window.root);
    slider->setGeometry(10, 10, 320, 26);
    window.show();
    const QPointF start(84 + 10 + 60, 13);
    QMouseEvent press(QEvent::MouseButtonPress, start, slider->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    double x = start.x();
    for (auto _ : state) {
        x = x > 250 ? start.x() : x + 1;
        sendMove(slider, QPointF(x, 13));
        slider->repaint();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 13),
                        slider->mapToGlobal(QPointF(x, 13)), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(slider, &release);
    state.counters["changes"] = double(changes);
}
BENCHMARK(BM_ParameterSliderDragStep)->Unit(benchmark::kMicrosecond);

void BM_EmptyRepaintOfASliderRow(benchmark::State& state) {
    Window window;
    auto* empty = new EmptyWidget(&window.root);
    empty->setGeometry(10, 10, 320, 26);
    window.show();
    for (auto _ : state) empty->repaint();
}
BENCHMARK(BM_EmptyRepaintOfASliderRow)->Unit(benchmark::kMicrosecond);

std::vector<double> bins(double phase) {
    std::vector<double> result(256);
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = 0.5 + 0.45 * std::sin(double(i) / 22 + phase);
    return result;
}

// Arg 0: the histogram stays (a drag repaints over the kept well); arg 1: a
// new histogram every time, as the develop screen sends one with every
// rendered frame (the histogram is filled again between the kept well and grid).
void BM_CurveEditorRepaint(benchmark::State& state) {
    Window window;
    design::CurveEditor::Points points;
    for (const auto& [x, y] :
         {std::pair{0.0, 0.0}, {0.25, 0.2}, {0.5, 0.55}, {0.75, 0.85}, {1.0, 1.0}})
        points.emplace_back(QUuid::createUuid(), x, y);
    const std::vector<double> histograms[] = {bins(0), bins(1)};
    auto* editor = new design::CurveEditor(points, style::CurveInterpolation::monotoneSpline,
                                           histograms[0], std::nullopt, nullptr, &window.root);
    editor->setGeometry(20, 20, 300, 300);
    window.show();
    const bool fresh = state.range(0) == 1;
    int turn = 0;
    for (auto _ : state) {
        if (fresh) editor->setBackground(histograms[++turn % 2]);
        editor->repaint();
    }
}
BENCHMARK(BM_CurveEditorRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EmptyRepaintOfACurveEditor(benchmark::State& state) {
    Window window;
    auto* empty = new EmptyWidget(&window.root);
    empty->setGeometry(20, 20, 300, 300);
    window.show();
    for (auto _ : state) empty->repaint();
}
BENCHMARK(BM_EmptyRepaintOfACurveEditor)->Unit(benchmark::kMicrosecond);

}  // namespace
