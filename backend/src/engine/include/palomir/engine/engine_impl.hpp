#pragma once

// The engine's parts, for the engine's own operations (not for its callers).
// Members are declared in the order they are built and destroyed in reverse.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "palomir/engine/baked_rounds.hpp"
#include "palomir/engine/bakes.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/engine/render_scheduler.hpp"
#include "palomir/engine/source_cache.hpp"
#include "palomir/operators/frame_analysis.hpp"
#include "palomir/pipeline/kernel_cache.hpp"

namespace palomir::engine {

struct Engine::Impl {
    std::optional<gpu::Device> device;
    std::optional<pipeline::KernelCache> kernels;
    std::optional<pipeline::GpuExecutor> executor;
    std::optional<operators::FrameAnalyzer> analyzer;
    MemoryBudgets budgets;
    std::optional<SourceCache> sources;
    std::optional<ResourceCache> resources;
    std::optional<RenderScheduler> scheduler;
    std::unique_ptr<detail::Bakes> bakes;
    pipeline::RenderOptions render_options;
    DraftPacing draft_pacing;
    std::atomic<std::uint64_t> next_session_key{1};
    std::unique_ptr<MemoryPressureWatch> pressure_watch;
    bool stopped = false;

    // The photo's source and the resources of its library definitions.
    Result<RenderInputs> open_inputs(const std::filesystem::path& path,
                                     const LibraryDefinitions& definitions);
    // detail::plan_for with the engine's baked results.
    Result<RenderPlan> plan_for(const RenderInputs& inputs, const document::EditDocument& document,
                                RenderRequest& request, std::uint32_t longest_side);
    // The render's rounds on the render thread (detail::submit_baked).
    void submit_baked(RenderPriority priority, std::shared_ptr<const detail::RoundWork> work,
                      std::shared_ptr<const detail::RoundDone> done, std::stop_token stop);
    // The colours of a sampling, on the render thread.
    Result<ColorSamples> sample(const std::filesystem::path& path,
                                const document::EditDocument& document,
                                const LibraryDefinitions& definitions,
                                const Engine::ColorSampling& sampling,
                                const CancellationToken& token);
    // One round of a thumbnail render on the render thread; the bakes it
    // waits for go into `pending`.
    Result<io::Thumbnail> render_thumbnail(const std::filesystem::path& path,
                                           const document::EditDocument& document,
                                           const LibraryDefinitions& definitions,
                                           std::uint32_t long_edge,
                                           const CancellationToken& cancellation,
                                           BakedStages stages, std::vector<PendingBake>& pending);
};

}  // namespace palomir::engine
