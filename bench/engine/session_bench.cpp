// The interactive goal: with a 17.9 MP RAW photo open in a render session
// whose window fits the photo into 2560 px, the time from a parameter change
// (a new draft) to its first frame. The photo is a 14-bit Bayer mosaic DNG
// made from the 5640 × 3172 "Elephants" picture of Debian's mate-backgrounds
// package; the benchmark skips with a message when that picture is missing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "elephants.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/engine/engine.hpp"

namespace {

using namespace palomir;
namespace fs = std::filesystem;

// The frames a session delivered, awaited one at a time.
class Frames {
  public:
    engine::RenderSession::FrameHandler handler() {
        return [this](Result<engine::RenderFrame> frame) {
            {
                std::lock_guard lock(mutex_);
                last_ = frame.ok() ? frame.value().duration : 0;
                if (frame.ok()) statistics_ = frame.value().statistics;
                failed_ = !frame.ok();
                ++count_;
            }
            changed_.notify_all();
        };
    }
    // Waits for the frame after `seen`; false when it failed.
    bool wait_past(std::uint64_t seen) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ > seen; });
        return !failed_;
    }
    std::uint64_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::uint64_t last_duration() {
        std::lock_guard lock(mutex_);
        return last_;
    }

    pipeline::ExecutorStatistics statistics() {
        std::lock_guard lock(mutex_);
        return statistics_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    pipeline::ExecutorStatistics statistics_;
    std::uint64_t count_ = 0;
    std::uint64_t last_ = 0;
    bool failed_ = false;
};

void BM_ParameterChangeToFirstFrame(benchmark::State& state) {
    const fs::path photo = bench::elephants_mosaic_dng(bench::Mosaic::bayer);
    if (photo.empty()) {
        state.SkipWithError(bench::k_elephants_missing);
        return;
    }
    engine::EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.render_options.tile_size = 1024;
    // Argument 1: chains of per-pixel nodes run as passes; 0: node by node.
    options.fuse_pixel_chains = state.range(0) != 0;
    state.SetLabel(options.fuse_pixel_chains ? "in passes" : "node by node");
    Result<std::unique_ptr<engine::Engine>> made = engine::Engine::create(options);
    if (!made.ok()) {
        state.SkipWithError(made.error().message().c_str());
        return;
    }
    engine::Engine& engine = *made.value();
    Result<document::EditDocument> document = engine.initial_document(photo);
    if (!document.ok()) {
        state.SkipWithError(document.error().message().c_str());
        return;
    }
    Frames frames;
    Result<std::shared_ptr<engine::RenderSession>> session =
        engine.open(photo, engine::SessionDocument{document.value(), 1, document.value(), {}},
                    frames.handler());
    if (!session.ok()) {
        state.SkipWithError(session.error().message().c_str());
        return;
    }
    engine::Viewport viewport;
    viewport.size = {2560, 1440};
    viewport.scale = 0.0;
    // The first frame decodes the photo and fills the caches, as opening does.
    (void)session.value()->set_viewport(viewport);
    if (!frames.wait_past(0)) {
        state.SkipWithError("the first frame failed");
        return;
    }
    double exposure = 0.0;
    std::uint64_t render_ns = 0;
    for (auto _ : state) {
        exposure = exposure >= 1.0 ? 0.1 : exposure + 0.1;
        const document::Operation change =
            document::SetParameter{"exposure", "exposure_ev", exposure};
        const std::uint64_t seen = frames.count();
        const auto start = std::chrono::steady_clock::now();
        (void)session.value()->set_draft(std::span(&change, 1), {});
        if (!frames.wait_past(seen)) {
            state.SkipWithError("a frame failed");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        render_ns += frames.last_duration();
    }
    state.counters["render_ms"] = benchmark::Counter(static_cast<double>(render_ns) / 1e6 /
                                                     static_cast<double>(state.iterations()));
    const pipeline::ExecutorStatistics last = frames.statistics();
    state.counters["tiles"] = last.tiles;
    state.counters["nodes"] = last.encoded_nodes;
    state.counters["cache_hits"] = last.cache_hits;
    state.counters["fused_nodes"] = last.fused_nodes;
    session.value().reset();
    engine.stop();
}
BENCHMARK(BM_ParameterChangeToFirstFrame)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The same change on a document with luminance-range masks, each raising the
// exposure inside its band (the bands differ, so no two weights are alike):
// argument 0 the number of masks, argument 1 what the step drags, 0 the global
// exposure, 1 the exposure of the middle mask and 2 that of the first mask
// (every blend after it runs again). The step with no masks, in the same run,
// is the baseline the masked steps are read against.
constexpr int k_masked_steps = 20;

double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

document::LocalAdjustment luminance_mask(int index, double exposure) {
    document::LocalAdjustment mask;
    mask.id = "mask-" + std::to_string(10000000 + index);
    mask.enabled = true;
    mask.amount = 100;
    mask.settings["exposure"] = exposure;
    document::SelectionPart part;
    part.kind = document::LuminanceRange{10.0 + index, 90.0, 20.0};
    mask.selection.parts.push_back(part);
    return mask;
}

void BM_MaskedChangeToFirstFrame(benchmark::State& state) {
    const int masks = static_cast<int>(state.range(0));
    const bool on_mask = state.range(1) != 0;
    const int dragged = state.range(1) == 2 ? 0 : masks / 2;
    state.SetLabel(std::to_string(masks) + (!on_mask ? " masks, global drag"
                                            : state.range(1) == 2
                                                ? " masks, the first mask dragged"
                                                : " masks, the middle mask dragged"));
    const fs::path photo = bench::elephants_mosaic_dng(bench::Mosaic::bayer);
    if (photo.empty()) {
        state.SkipWithError(bench::k_elephants_missing);
        return;
    }
    engine::EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.render_options.tile_size = 1024;
    Result<std::unique_ptr<engine::Engine>> made = engine::Engine::create(options);
    if (!made.ok()) {
        state.SkipWithError(made.error().message().c_str());
        return;
    }
    engine::Engine& engine = *made.value();
    Result<document::EditDocument> initial = engine.initial_document(photo);
    if (!initial.ok()) {
        state.SkipWithError(initial.error().message().c_str());
        return;
    }
    std::vector<document::Operation> inserts;
    inserts.reserve(static_cast<std::size_t>(masks));
    for (int i = 0; i < masks; ++i) {
        inserts.push_back(
            document::InsertLocalAdjustment{static_cast<std::size_t>(i), luminance_mask(i, 0.1)});
    }
    Result<document::EditDocument> masked =
        document::apply_operations(initial.value(), inserts, initial.value());
    if (!masked.ok()) {
        state.SkipWithError(masked.error().message().c_str());
        return;
    }
    Frames frames;
    Result<std::shared_ptr<engine::RenderSession>> session = engine.open(
        photo, engine::SessionDocument{masked.value(), 1, masked.value(), {}}, frames.handler());
    if (!session.ok()) {
        state.SkipWithError(session.error().message().c_str());
        return;
    }
    engine::Viewport viewport;
    viewport.size = {2560, 1440};
    viewport.scale = 0.0;
    viewport.histogram = true;
    viewport.curve_histogram = true;
    (void)session.value()->set_viewport(viewport);
    if (!frames.wait_past(0)) {
        state.SkipWithError("the first frame failed");
        return;
    }
    const auto step = [&](int number) {
        const double value = 0.05 * (number + 1) * (number % 2 == 0 ? 1 : -1);
        const document::Operation change =
            on_mask ? document::Operation(
                          document::UpdateLocalAdjustment{luminance_mask(dragged, value)})
                    : document::Operation(document::SetParameter{"exposure", "exposure_ev", value});
        const std::uint64_t seen = frames.count();
        (void)session.value()->set_draft(std::span(&change, 1), {});
        return frames.wait_past(seen);
    };
    // One step untimed, so that the draft's graph is warm.
    if (!step(k_masked_steps)) {
        state.SkipWithError("a frame failed");
        return;
    }
    int number = 0;
    std::uint64_t render_ns = 0;
    std::vector<double> processor_ms;
    for (auto _ : state) {
        const double processor = process_cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        if (!step(number++)) {
            state.SkipWithError("a frame failed");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        processor_ms.push_back(process_cpu_ms() - processor);
        render_ns += frames.last_duration();
    }
    state.counters["render_ms"] = benchmark::Counter(static_cast<double>(render_ns) / 1e6 /
                                                     static_cast<double>(state.iterations()));
    // The processor time of a step, all threads: on a busy machine a steadier
    // figure of the work than the wall time.
    std::sort(processor_ms.begin(), processor_ms.end());
    state.counters["cpu_ms_median"] = processor_ms[processor_ms.size() / 2];
    const pipeline::ExecutorStatistics last = frames.statistics();
    state.counters["nodes"] = last.encoded_nodes;
    state.counters["cache_hits"] = last.cache_hits;
    state.counters["fused_nodes"] = last.fused_nodes;
    session.value().reset();
    engine.stop();
}
BENCHMARK(BM_MaskedChangeToFirstFrame)
    ->Args({0, 0})
    ->Args({8, 0})
    ->Args({32, 0})
    ->Args({32, 1})
    ->Args({32, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(k_masked_steps);

}  // namespace
