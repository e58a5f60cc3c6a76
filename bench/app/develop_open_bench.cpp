// Opening a version in the develop model to its first main frame, fitted to
// 1512 × 945, on the 17.9 MP Bayer mosaic of the Elephants picture, against
// the bare calls (OpenSession, then SetViewport with the same fitted viewport,
// to the session's first frame) through the typed clients, in the same run.
// Each side has its own backend and catalog, since the frame stream has one
// reader. Closing a session between iterations is not timed. The counter
// "median_ms" is the median of the iterations.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_bench_support.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kIterations = 10;

using bench::ElephantsLibrary;
using bench::ensureApplication;
using bench::reportMedian;
using bench::runUntil;
using bench::wait;

void BM_DevelopOpenToFirstFrame(benchmark::State& state) {
    ensureApplication();
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    DevelopModel model(library.host(), *library.backend().events(), preferences, clock);
    model.layOut(QRectF(0, 0, 1512, 945), QRectF(0, 0, 1512, 945), 1);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        model.open(*version);
        runUntil([&] {
            return model.renderViewport().frame().has_value() || model.failure().has_value();
        });
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (model.failure()) {
            state.SkipWithError(model.failure()->message.c_str());
            break;
        }
        model.open(std::nullopt);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    reportMedian(state, times);
}
BENCHMARK(BM_DevelopOpenToFirstFrame)
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareSessionToFirstFrame(benchmark::State& state) {
    ensureApplication();
    v1::Viewport fitted;
    fitted.mutable_size()->set_width(1512);
    fitted.mutable_size()->set_height(945);
    fitted.mutable_color_target()->set_primaries(v1::OUTPUT_PRIMARIES_DISPLAY_P3);
    fitted.mutable_color_target()->set_transfer(v1::TRANSFER_FUNCTION_LINEAR);
    fitted.mutable_color_target()->set_peak(1);
    fitted.set_histogram(true);
    fitted.set_curve_histogram(true);
    bench::timeBareSessionOpenings(state, fitted);
}
BENCHMARK(BM_BareSessionToFirstFrame)
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
