// What the drag benchmarks of the develop tools share: the develop viewport
// over the Elephants mosaic in a 2560 × 1440 window, offscreen, and one drag
// step on a tool's layer timed from the pointer move to the frame that shows
// it, the layer repainted.

#pragma once

#include <benchmark/benchmark.h>

#include <QEvent>
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_bench_support.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"

namespace palomir::bench {

// A mouse event of the left button at `at` in `target`'s points.
void sendMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons);

// Reports "median_ms" and "p99_ms" of the steps, and the medians of the GUI
// thread's processor time ("gui_cpu_median_ms") and of the layer's own part
// ("overlay_median_ms") when given.
void reportSteps(benchmark::State& state, std::vector<double> milliseconds,
                 std::vector<double> cpu = {}, std::vector<double> layer = {});

class ToolOnPhoto {
  public:
    static constexpr int kWidth = 2560;
    static constexpr int kHeight = 1440;

    // Starts the library, opens the mosaic in the viewport and chooses `tool`;
    // false, with the benchmark skipped, when any of it fails.
    bool start(benchmark::State& state, develop::Tool tool);
    // The newest draft's frame is shown and nothing more is awaited.
    bool settled();
    // One step on `layer`: the move, the draft it makes, its frame and the
    // repaint; the GUI thread's own processor time in it goes to `cpu`. The
    // layer's own part (handling the move and drawing itself without the
    // photo) goes to `layerTimes`, the time until the model sends the draft
    // to `draftTimes`, and the time from the arrival of the frame that shows
    // the draft to the end of the step (taking the frame in, converting it,
    // painting) to `shownTimes`.
    double step(QWidget& layer, QPointF at, std::vector<double>* cpu = nullptr);
    void close();

    develop::DevelopModel& model() { return *model_; }
    develop::DevelopViewport& viewport() { return *viewport_; }
    ElephantsLibrary& library() { return library_; }
    const std::string& version() const { return *version_; }

    std::vector<double> layerTimes;
    std::vector<double> draftTimes;
    std::vector<double> shownTimes;

  private:
    ElephantsLibrary library_;
    std::optional<std::string> version_;
    client::MemoryPreferenceStore preferences_;
    client::SystemClock clock_;
    std::unique_ptr<develop::DevelopModel> model_;
    QWidget window_;
    develop::DevelopViewport* viewport_ = nullptr;
    QImage ownPicture_;
    // When the newest frame reached the GUI thread.
    std::chrono::steady_clock::time_point frameArrived_;
};

}  // namespace palomir::bench
