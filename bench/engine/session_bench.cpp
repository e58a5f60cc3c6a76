// The interactive goal: with a 17.9 MP RAW photo open in a render session
// whose window fits the photo into 2560 px, the time from a parameter change
// (a new draft) to its first frame. The photo is a 14-bit Bayer mosaic DNG
// made from the 5640 × 3172 "Elephants" picture of Debian's mate-backgrounds
// package; the benchmark skips with a message when that picture is missing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "elephants.hpp"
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

}  // namespace
