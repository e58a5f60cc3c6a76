/*
 * Drives a develop tool's layer with synthetic mouse moves and times each move until its frame is
 * on screen. `start` must have returned true before `step` is called, since it builds the model,
 * the viewport and the window that a step works on. A step notes the model's draft number, sends
 * the move, then turns the event loop until that draft's frame is shown or the model reports a
 * failure. The frame's arrival time comes from a connection made in `start`, and `reportSteps`
 * turns the collected times into counters.
 */
#include "tool_on_photo.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "palomir/style/view_context.hpp"

namespace palomir::bench {

void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The vectors come by value because the steps are sorted in place. With an even count the median
// is the upper of the two middle values: index 5 of 10. The empty check must precede the rest, or
// `size() - 1` would wrap around.
void reportSteps(benchmark::State& state, std::vector<double> milliseconds, std::vector<double> cpu,
                 std::vector<double> layer) {
    if (!cpu.empty()) reportMedian(state, "gui_cpu_median_ms", std::move(cpu));
    if (!layer.empty()) reportMedian(state, "overlay_median_ms", std::move(layer));
    if (milliseconds.empty()) return;
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    // Nearest rank: 150 steps give ceil(148.5) - 1 = index 148, and a single step gives index 0.
    const std::size_t p99 = std::min(
        milliseconds.size() - 1, std::size_t(std::ceil(0.99 * double(milliseconds.size()))) - 1);
    state.counters["p99_ms"] = milliseconds[p99];
}

bool ToolOnPhoto::start(benchmark::State& state, develop::Tool tool) {
    version_ = library_.start(state);
    if (!version_) return false;
    model_ = std::make_unique<develop::DevelopModel>(library_.host(), *library_.backend().events(),
                                                     preferences_, clock_);
    runUntil([&] { return !model_->catalogue().layout().adjustments().empty(); });
    // Connected before the viewport, so that it notes the arrival before
    // the viewport takes the frame in.
    QObject::connect(&model_->renderViewport(), &develop::RenderViewport::frameChanged,
                     [this] { frameArrived_ = std::chrono::steady_clock::now(); });
    style::ViewContext::install(&window_);
    window_.resize(kWidth, kHeight);
    // The window is the parent and deletes the viewport, so `viewport_` is only a borrowed
    // pointer. `window_` is declared after `model_` and is therefore destroyed first, while the
    // model still exists.
    viewport_ = new develop::DevelopViewport(*model_, clock_, &window_);
    viewport_->setGeometry(0, 0, kWidth, kHeight);
    viewport_->setFree(QRectF(0, 0, kWidth, kHeight));
    window_.show();
    model_->open(*version_);
    if (!settled() || model_->failure()) {
        state.SkipWithError(model_->failure() ? model_->failure()->message.c_str() : "no frame");
        return false;
    }
    model_->selectTool(tool);
    return true;
}

bool ToolOnPhoto::settled() {
    // A failure ends the wait too, as no frame may follow it; the return value then tells the two
    // outcomes apart.
    runUntil([&] {
        return (model_->renderViewport().frame() && !model_->renderViewport().awaitsFrame() &&
                model_->renderViewport().shownDraftRequest() >=
                    model_->renderViewport().draftRequest() &&
                (!model_->work() || model_->work()->waitingChanges == 0)) ||
               model_->failure().has_value();
    });
    return !model_->failure();
}

double ToolOnPhoto::step(QWidget& layer, QPointF at, std::vector<double>* cpu) {
    // The number before the move tells this step's draft from earlier ones: with 7 here, the waits
    // below need a draft of at least 8, and a frame that shows the newest one sent.
    const int drafted = model_->renderViewport().draftRequest();
    const double cpuBefore = threadCpuMilliseconds();
    QElapsedTimer elapsed;
    elapsed.start();
    QElapsedTimer own;
    own.start();
    // The draft is noted when the model sends it, which may be inside a turn
    // of the loop that goes on painting before the wait below looks again.
    std::optional<double> drafting;
    const QMetaObject::Connection noting = QObject::connect(
        &model_->renderViewport(), &develop::RenderViewport::awaitsFrameChanged, [&] {
            if (!drafting && model_->renderViewport().draftRequest() > drafted)
                drafting = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
        });
    sendMouse(&layer, QEvent::MouseMove, at, Qt::LeftButton);
    double layerMs = static_cast<double>(own.nsecsElapsed()) / 1e6;
    // The pointer's location mapped and the draft sent.
    runUntil([&] {
        return model_->renderViewport().draftRequest() > drafted || model_->failure().has_value();
    });
    // The lambda holds references to locals of this call, so the connection must not outlive it.
    QObject::disconnect(noting);
    draftTimes.push_back(drafting.value_or(static_cast<double>(elapsed.nsecsElapsed()) / 1e6));
    runUntil([&] {
        return (model_->renderViewport().draftRequest() > drafted &&
                model_->renderViewport().shownDraftRequest() >=
                    model_->renderViewport().draftRequest()) ||
               model_->failure().has_value();
    });
    // The window paints what changed: the new frame and the layer over it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    const std::chrono::duration<double, std::milli> sinceArrival =
        std::chrono::steady_clock::now() - frameArrived_;
    shownTimes.push_back(sinceArrival.count());
    if (cpu) cpu->push_back(threadCpuMilliseconds() - cpuBefore);
    // The layer's own drawing, without the photo under it, outside the step's time.
    if (ownPicture_.size() != layer.size())
        ownPicture_ = QImage(layer.size(), QImage::Format_ARGB32_Premultiplied);
    // The picture is kept between steps, so the last step's drawing has to be cleared first.
    ownPicture_.fill(Qt::transparent);
    own.restart();
    layer.render(&ownPicture_, QPoint(), QRegion(), QWidget::DrawChildren);
    layerMs += static_cast<double>(own.nsecsElapsed()) / 1e6;
    layerTimes.push_back(layerMs);
    return ms;
}

// Closes the version, then gives the event loop up to 50 ms to handle what that set off.
void ToolOnPhoto::close() {
    model_->open(std::nullopt);
    QApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace palomir::bench
