#pragma once

// The state of a render session, shared by the session and the render jobs it
// has in flight, so that it outlives the session until the last job ends.

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "palomir/engine/bakes.hpp"
#include "palomir/engine/draft_costs.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/engine/render_interrupt.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/engine/render_session.hpp"
#include "palomir/engine/texture_pool.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/hash.hpp"

namespace palomir::engine {

// One prepared render, shared by the work and the completion of its job.
struct RenderState {
    std::uint64_t number = 0;
    std::shared_ptr<const RenderPlan> plan;
    pipeline::PixelRegion region;
    std::shared_ptr<gpu::Texture> texture;
    RenderRequest request;
    std::uint32_t revision = 0;
    bool draft = false;
    std::uint64_t draft_number = 0;
    pipeline::ExecutorStatistics statistics;
    std::uint64_t duration = 0;
    std::vector<PendingStage> pending;
    // The main plan itself when its render already is the analysis render.
    std::shared_ptr<const RenderPlan> analysis_plan;
    bool measure_histogram = false;
    bool measure_curve_histogram = false;
    std::shared_ptr<gpu::Texture> clipping_map;
    std::optional<operators::FrameHistogram> histogram;
    std::optional<operators::FrameHistogram> curve_histogram;
    // The histograms are measured by a job of their own after the frame was
    // delivered: a draft's frame of a drag does not wait for them.
    bool measured_later = false;
    // How many times smaller on each side than the viewport asks the frame
    // is rendered: above 1 for a costly draft's frame during a drag.
    std::uint32_t reduction = 1;
    // The kind of the draft shown (draft_kind); unset without a draft.
    Hash128 draft_kind;
    // The draft rendered at full size once the drag rested.
    bool settles = false;
};

struct RenderSession::Impl {
    explicit Impl(Parameters parameters);

    Source source;
    gpu::Device& device;
    pipeline::GpuExecutor& executor;
    operators::FrameAnalyzer& analyzer;
    RenderScheduler& scheduler;
    ResourceCache& resources;
    detail::Bakes& bakes;
    std::uint64_t key;
    pipeline::RenderOptions options;
    FrameHandler handler;
    DraftPacing pacing;

    // The number of the last render whose preparation began.
    std::atomic<std::uint64_t> frames{0};
    // Stopped once, when the session is destroyed.
    CancellationToken cancellation;
    // Nanoseconds of the last successful render; the largest value counts as slow.
    std::atomic<std::uint64_t> last_duration{std::numeric_limits<std::uint64_t>::max()};
    // When the last frame reached the handler, in nanoseconds of the steady
    // clock; 0 before the first.
    std::atomic<std::int64_t> last_shown{0};

    mutable std::mutex mutex;
    SessionDocument document;
    std::vector<document::Operation> draft;
    document::EditDocument current;
    LibraryDefinitions draft_definitions;
    std::uint64_t draft_number = 0;
    Viewport viewport;
    bool failed = false;
    TexturePool frame_textures;
    TexturePool clipping_textures;
    // Those of the frames of drafts rendered smaller, so that a drag that
    // ends at full size and starts again allocates nothing.
    TexturePool reduced_textures;
    TexturePool reduced_clipping_textures;
    // What the session's drafts cost to render.
    detail::DraftCosts draft_costs;
    // The plan of the last frame shown, null before the first: what the node
    // cache holds, which tells whether a draft's first frame filled it.
    std::shared_ptr<const RenderPlan> shown_plan;
    // The job that renders the draft at full size once the drag rests, 0
    // when none waits.
    JobId settle_timer = 0;
    // The last render submitted shows a draft at full size after a rest; the
    // next one stops it, as that render may take long.
    bool settling = false;
    // The frames the histograms are measured on: used by the render thread's
    // work only, without the lock.
    std::optional<gpu::Texture> histogram_texture;
    std::optional<gpu::Texture> curve_texture;
    JobId job = 0;
    // The job measuring the histograms of a delivered draft frame, 0 when
    // none is queued or running; the next render cancels it.
    JobId measuring = 0;
    std::vector<std::pair<PendingStage, Hash128>> pending;
    std::stop_source render_stop;
    std::uint64_t latest = 0;

    // Prepares, requests the bakes of and submits one render; failures go to
    // the frame handler. A draft is rendered smaller while it is costly,
    // unless `full`.
    static void render(const std::shared_ptr<Impl>& self, bool full = false);
    // Arms the timer that renders the draft of the frame numbered `number`,
    // shown smaller, at full size once no newer render has begun for the
    // pacing's rest.
    static void settle_later(const std::shared_ptr<Impl>& self, std::uint64_t number);
    // Draws the state's clipping map from its frame.
    Status clip(RenderState& state);
    // Fills the state's histograms after its main render.
    Status measure(RenderState& state, const CancellationToken& token);
    // Submits the job that measures the histograms of a frame already
    // delivered, unless a newer render has begun.
    static void measure_later(const std::shared_ptr<Impl>& self,
                              const std::shared_ptr<RenderState>& state);
};

namespace detail {

// Planned with every render of a session that needs the photo's full output
// size: viewport purpose, scale 1, linear Display P3, target white 1.
RenderRequest measuring_request();

// The ids of the local adjustments of `shown` that `committed` lacks or holds
// otherwise, in `shown`'s order: those a draft moves.
std::vector<std::string> moving_local_adjustments(const document::EditDocument& committed,
                                                  const document::EditDocument& shown);

// The settings of `shown` that `committed` holds otherwise, in the order of
// the adjustments' ids and then their parameters': (adjustment, parameter),
// or (adjustment, "") for an adjustment switched on or off, held by one side
// only or of another version. Those a draft moves.
std::vector<std::pair<std::string, std::string>> moving_settings(
    const document::EditDocument& committed, const document::EditDocument& shown);

// The plan whose render the photo histogram is measured on: the main plan
// when it already is that render (never one rendered smaller than the
// viewport asks, `reduced`), otherwise a plan of the whole output at
// `analysis_scale` for a target white of 16.
Result<std::shared_ptr<const RenderPlan>> analysis_plan_for(
    const RenderSession::Impl& session, const LibraryResources& resources,
    const BakedResults& baked, const std::shared_ptr<const RenderPlan>& main,
    const RenderRequest& main_request, double analysis_scale, bool reduced);

}  // namespace detail
}  // namespace palomir::engine
