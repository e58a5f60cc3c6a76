#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "palomir/engine/render_scheduler.hpp"
#include "palomir/engine/render_session.hpp"
#include "palomir/foundation/surface.hpp"
#include "palomir/operators/frame_analysis.hpp"
#include "render_session_impl.hpp"

namespace palomir::engine {
namespace {

// A render that took longer than this is stopped by the next one; a faster
// one is left to finish, so that dragging a slider still shows frames.
constexpr std::uint64_t k_interrupt_after_ns = 500'000'000;
// The photo histogram is measured on a render at most this long.
constexpr double k_analysis_side = 1024.0;
constexpr double k_render_histogram_stops = 4.0;

std::int64_t steady_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The nanoseconds from `start` until now, as a state's duration counts them.
std::uint64_t nanoseconds_since(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

Error newer_work() {
    return Error(ErrorCode::cancelled, "the session has newer work")
        .with_detail("reason", "superseded");
}

// The part of the output that the viewport's window at `x`, `y` of `width`
// by `height` pixels shows, the window given at a scale `reduction` times
// larger than the output's: every output pixel the window touches, the
// window kept inside the output (moved back where it would pass its end).
pipeline::PixelRegion window_region(pipeline::ImageSize output, const Viewport& viewport,
                                    std::uint32_t reduction) {
    const std::uint64_t factor = reduction;
    const auto first = [&](std::uint32_t at) {
        return static_cast<std::uint32_t>(std::uint64_t{at} / factor);
    };
    const auto end = [&](std::uint32_t at, std::uint32_t extent) {
        return static_cast<std::uint32_t>((std::uint64_t{at} + extent + factor - 1) / factor);
    };
    const std::uint32_t left = first(viewport.x);
    const std::uint32_t top = first(viewport.y);
    pipeline::PixelRegion region;
    region.width = std::min(output.width, end(viewport.x, viewport.size.width) - left);
    region.height = std::min(output.height, end(viewport.y, viewport.size.height) - top);
    region.x = std::min(left, output.width - region.width);
    region.y = std::min(top, output.height - region.height);
    return region;
}

// What the preparation of a render found; made under the session's lock.
Result<std::shared_ptr<RenderState>> prepare(RenderSession::Impl& session, bool full) {
    const Viewport& viewport = session.viewport;
    const std::array<const LibraryDefinitions*, 2> sets{&session.document.definitions,
                                                        &session.draft_definitions};
    Result<LibraryResources> loaded = load_resources(session.resources, sets);
    if (!loaded.ok()) {
        return loaded.error();
    }
    const LibraryResources& resources = loaded.value();
    const BakedResults baked = session.bakes.results();

    const bool histograms = viewport.histogram || viewport.curve_histogram;
    const double window_width = viewport.size.width;
    const double window_height = viewport.size.height;
    double fit_scale = 0.0;
    double analysis_scale = 0.0;
    if (histograms || viewport.scale == 0.0) {
        Result<RenderPlan> measured =
            plan(session.source, session.current, detail::measuring_request(), resources, baked);
        if (!measured.ok()) {
            return measured.error();
        }
        const double width = measured.value().output_size.width;
        const double height = measured.value().output_size.height;
        fit_scale = std::min({window_width / width, window_height / height, 1.0});
        analysis_scale = std::min({k_analysis_side / width, k_analysis_side / height, 1.0});
    }

    RenderRequest request;
    request.purpose = RenderPurpose::viewport;
    request.exact = false;
    request.output_color = viewport.output_color;
    request.target_white = viewport.peak;
    request.mask_view = viewport.mask;
    Hash128 kind;
    std::uint32_t reduction = 1;
    if (!session.draft.empty()) {
        request.moving_local_adjustments =
            detail::moving_local_adjustments(session.document.document, session.current);
        request.moving_settings =
            detail::moving_settings(session.document.document, session.current);
        kind = detail::draft_kind(request.moving_settings, request.moving_local_adjustments);
        if (!full) {
            reduction = session.draft_costs.reduction(kind, session.pacing);
        }
    }
    request.scale = viewport.scale == 0.0 ? fit_scale : viewport.scale;
    if (reduction > 1) {
        // The walks of the smaller frame take what comes before the moving
        // settings from the full frame's, which the drag's frames at full
        // size left in the node cache.
        request.settled = std::make_shared<const RenderRequest>(request);
        request.scale /= reduction;
        request.reduced_draft = true;
    }
    Result<RenderPlan> main = plan(session.source, session.current, request, resources, baked);
    if (!main.ok()) {
        return main.error();
    }
    auto main_plan = std::make_shared<const RenderPlan>(std::move(main).value());

    std::shared_ptr<const RenderPlan> analysis;
    if (histograms) {
        // A frame rendered smaller is measured smaller as well, so that its
        // histograms cost no more than it does; the full frame after the rest
        // is measured as a committed one is.
        Result<std::shared_ptr<const RenderPlan>> made =
            detail::analysis_plan_for(session, resources, baked, main_plan, request,
                                      analysis_scale / reduction, reduction > 1);
        if (!made.ok()) {
            return made.error();
        }
        analysis = std::move(made).value();
    }

    const pipeline::ImageSize output = main_plan->output_size;
    pipeline::PixelRegion region{0, 0, output.width, output.height};
    if (viewport.scale > 0.0) {
        region = window_region(output, viewport, reduction);
    }
    const pipeline::ImageSize frame_size{region.width, region.height};
    const bool reduced = reduction > 1;
    Result<std::shared_ptr<gpu::Texture>> texture = detail::pooled_texture(
        session.device, reduced ? session.reduced_textures : session.frame_textures, frame_size,
        "viewport frame");
    if (!texture.ok()) {
        return texture.error();
    }
    std::shared_ptr<gpu::Texture> clipping;
    if (viewport.clipping) {
        Result<std::shared_ptr<gpu::Texture>> map = detail::pooled_texture(
            session.device, reduced ? session.reduced_clipping_textures : session.clipping_textures,
            frame_size, "viewport clipping map");
        if (!map.ok()) {
            return map.error();
        }
        clipping = std::move(map).value();
    }

    auto state = std::make_shared<RenderState>();
    state->number = session.frames.fetch_add(1) + 1;
    state->plan = std::move(main_plan);
    state->region = region;
    state->texture = std::move(texture).value();
    state->request = std::move(request);
    state->revision = session.document.revision;
    state->draft = !session.draft.empty();
    state->draft_number = session.draft_number;
    // A draft's histograms measured on a render of their own come after its
    // frame, so that the frames of a drag follow the slider; those read off
    // the frame itself cost next to nothing and travel with it.
    state->measured_later = state->draft && analysis != nullptr &&
                            (analysis != state->plan || viewport.curve_histogram);
    state->analysis_plan = std::move(analysis);
    state->measure_histogram = viewport.histogram;
    state->measure_curve_histogram = viewport.curve_histogram;
    state->clipping_map = std::move(clipping);
    state->reduction = reduction;
    state->draft_kind = kind;
    state->settles = full;
    return state;
}

RenderFrame frame_of(RenderState& state) {
    RenderFrame frame;
    frame.picture = state.texture;
    frame.region = state.region;
    frame.output_size = state.plan->output_size;
    frame.source_size = state.plan->source_size;
    frame.scale = state.request.scale;
    frame.output_color = state.request.output_color;
    frame.peak = state.request.target_white;
    frame.revision = state.revision;
    frame.draft = state.draft;
    frame.draft_number = state.draft_number;
    frame.statistics = state.statistics;
    frame.duration = state.duration;
    frame.pending = state.pending;
    frame.histogram = state.histogram;
    frame.reference_white = operators::reference_white(
        operators::photo_axis(state.request.output_color, k_render_histogram_stops));
    frame.histogram_stops = k_render_histogram_stops;
    frame.curve_histogram = state.curve_histogram;
    frame.clipping_map = state.clipping_map;
    return frame;
}

// Asks for the bakes the render is missing; gives the stop source of those
// requests and the stages with their keys.
void request_bakes(const std::shared_ptr<RenderSession::Impl>& self, RenderState& state,
                   std::stop_source& requests,
                   std::vector<std::pair<PendingStage, Hash128>>& stages) {
    std::weak_ptr<RenderSession::Impl> weak = self;
    for (const PendingBake& bake : state.plan->pending_bakes) {
        std::optional<Error> failure = self->bakes.require_models(bake);
        PendingStage stage{bake.stage, bake.item, std::string(bake.model->id), failure,
                           std::nullopt};
        state.pending.push_back(stage);
        stages.emplace_back(std::move(stage), bake.key);
        if (failure.has_value()) {
            continue;
        }
        self->bakes.request(
            bake, RenderPriority::analysis,
            [weak](const Status& outcome) {
                if (!outcome.ok() && outcome.error().code() == ErrorCode::cancelled) {
                    return;
                }
                std::shared_ptr<RenderSession::Impl> session = weak.lock();
                if (session != nullptr && !session->cancellation.is_cancelled()) {
                    RenderSession::Impl::render(session);
                }
            },
            requests.get_token());
    }
}

// Whether the draft costs now ask for a smaller frame of the draft than the
// render was prepared at.
bool coarser_now(RenderSession::Impl& session, const RenderState& state) {
    std::lock_guard lock(session.mutex);
    return session.draft_costs.reduction(state.draft_kind, session.pacing) > state.reduction;
}

}  // namespace

namespace detail {

RenderRequest measuring_request() {
    RenderRequest request;
    request.purpose = RenderPurpose::viewport;
    request.scale = 1.0;
    request.output_color = {pipeline::OutputPrimaries::display_p3,
                            pipeline::TransferFunction::linear};
    request.target_white = 1.0;
    return request;
}

std::vector<std::string> moving_local_adjustments(const document::EditDocument& committed,
                                                  const document::EditDocument& shown) {
    const std::vector<document::LocalAdjustment>& before = committed.local_adjustments();
    std::vector<std::string> moving;
    for (const document::LocalAdjustment& adjustment : shown.local_adjustments()) {
        const auto same = std::find_if(
            before.begin(), before.end(),
            [&](const document::LocalAdjustment& kept) { return kept.id == adjustment.id; });
        if (same == before.end() || !(*same == adjustment)) {
            moving.push_back(adjustment.id);
        }
    }
    return moving;
}

bool interrupts(std::uint64_t last_duration, std::int64_t last_shown, std::int64_t now) {
    if (last_duration <= k_interrupt_after_ns) {
        return false;
    }
    // Renders that each stop the one before show nothing while the changes
    // keep coming (a drag): once no frame has come for as long as the last
    // render took, the running render is left to finish and be shown.
    const std::int64_t since = last_shown > 0 ? now - last_shown : 0;
    return since < 0 || static_cast<std::uint64_t>(since) < last_duration;
}

std::vector<std::pair<std::string, std::string>> moving_settings(
    const document::EditDocument& committed, const document::EditDocument& shown) {
    std::vector<std::pair<std::string, std::string>> moving;
    const document::AdjustmentStates& before = committed.adjustments();
    const document::AdjustmentStates& after = shown.adjustments();
    const auto whole = [&](const std::string& id) { moving.emplace_back(id, std::string()); };
    const auto compare = [&](const std::string& id, const document::AdjustmentState& old_state,
                             const document::AdjustmentState& new_state) {
        if (old_state.version != new_state.version || old_state.enabled != new_state.enabled) {
            whole(id);
            return;
        }
        const adjustments::AdjustmentValues& a = old_state.values;
        const adjustments::AdjustmentValues& b = new_state.values;
        auto i = a.begin();
        auto j = b.begin();
        while (i != a.end() || j != b.end()) {
            if (j == b.end() || (i != a.end() && i->first < j->first)) {
                moving.emplace_back(id, i->first);
                ++i;
            } else if (i == a.end() || j->first < i->first) {
                moving.emplace_back(id, j->first);
                ++j;
            } else {
                if (!(i->second == j->second)) {
                    moving.emplace_back(id, i->first);
                }
                ++i;
                ++j;
            }
        }
    };
    auto i = before.begin();
    auto j = after.begin();
    while (i != before.end() || j != after.end()) {
        if (j == after.end() || (i != before.end() && i->first < j->first)) {
            whole(i->first);
            ++i;
        } else if (i == before.end() || j->first < i->first) {
            whole(j->first);
            ++j;
        } else {
            if (!(i->second == j->second)) {
                compare(i->first, i->second, j->second);
            }
            ++i;
            ++j;
        }
    }
    return moving;
}

Result<std::shared_ptr<gpu::Texture>> pooled_texture(gpu::Device& device, TexturePool& pool,
                                                     pipeline::ImageSize size, std::string label) {
    std::erase_if(pool, [size](const std::shared_ptr<gpu::Texture>& texture) {
        return texture->descriptor().width != size.width ||
               texture->descriptor().height != size.height;
    });
    for (const std::shared_ptr<gpu::Texture>& texture : pool) {
        const Surface* surface = texture->surface();
        if (texture.use_count() == 1 && (surface == nullptr || !surface->is_in_use())) {
            return texture;
        }
    }
    Result<gpu::Texture> created = device.create_surface_texture(gpu::TextureDescriptor{
        .width = size.width,
        .height = size.height,
        .format = gpu::PixelFormat::rgba16_float,
        .storage = gpu::StorageMode::shared,
        .usage = gpu::TextureUsage::shader_read_write,
        .name = std::move(label),
    });
    if (!created.ok()) {
        return created.error();
    }
    auto texture = std::make_shared<gpu::Texture>(std::move(created).value());
    if (pool.size() <= 2) {
        pool.push_back(texture);
    }
    return texture;
}

}  // namespace detail

void RenderSession::Impl::render(const std::shared_ptr<Impl>& self, bool full) {
    std::shared_ptr<RenderState> state;
    {
        std::unique_lock lock(self->mutex);
        if (self->viewport.size.width == 0 || self->viewport.size.height == 0) {
            return;
        }
        Result<std::shared_ptr<RenderState>> prepared = prepare(*self, full);
        self->failed = !prepared.ok();
        if (!prepared.ok()) {
            lock.unlock();
            if (!self->cancellation.is_cancelled()) {
                self->handler(prepared.error());
            }
            return;
        }
        state = std::move(prepared).value();
    }

    std::stop_source requests;
    std::vector<std::pair<PendingStage, Hash128>> stages;
    request_bakes(self, *state, requests, stages);
    std::stop_source ended = requests;
    {
        std::lock_guard lock(self->mutex);
        if (state->number > self->latest) {
            self->pending = std::move(stages);
            ended = std::exchange(self->render_stop, requests);
            self->latest = state->number;
            if (self->cancellation.is_cancelled()) {
                requests.request_stop();
            }
        }
    }
    ended.request_stop();

    RenderJob job;
    job.priority = RenderPriority::interactive;
    job.key = self->key;
    job.interrupt = detail::interrupts(self->last_duration.load(), self->last_shown.load(),
                                       steady_nanoseconds());
    {
        // A draft rendered at full size after a rest may take long: a change
        // that comes meanwhile (the drag goes on) stops it.
        std::lock_guard lock(self->mutex);
        job.interrupt = std::exchange(self->settling, full) || job.interrupt;
    }
    job.work = [self, state](const CancellationToken& token) -> Status {
        if (self->frames.load() != state->number || self->cancellation.is_cancelled()) {
            return newer_work();
        }
        if (state->draft && !state->settles && coarser_now(*self, *state)) {
            // A step's render is prepared when the step comes, mostly while
            // the frame before it renders; that frame's cost, known now, asks
            // for a smaller one. Prepared anew, it replaces this render before
            // any of its work is done: a full-size frame that the drag's cost
            // no longer allows would make the steps behind it wait for it and
            // then for the first frame at the smaller scale.
            render(self);
            return newer_work();
        }
        const auto start = std::chrono::steady_clock::now();
        Status outcome =
            self->executor.render_into(state->plan->graph, state->plan->sink, state->region,
                                       *state->texture, self->options, token);
        state->statistics = self->executor.statistics();
        if (outcome.ok()) {
            outcome = self->clip(*state);
        }
        if (outcome.ok() && !state->measured_later) {
            outcome = self->measure(*state, token);
        }
        state->duration = nanoseconds_since(start);
        return outcome;
    };
    job.completion = [self, state](const Status& outcome) {
        if (self->cancellation.is_cancelled()) {
            return;
        }
        if (outcome.ok()) {
            self->last_duration.store(state->duration);
            self->last_shown.store(steady_nanoseconds());
            {
                std::lock_guard lock(self->mutex);
                if (state->draft) {
                    const double filled = detail::kept_images_share(
                        state->plan->graph,
                        self->shown_plan == nullptr ? nullptr : &self->shown_plan->graph);
                    self->draft_costs.note(state->draft_kind, state->reduction, state->duration,
                                           !state->settles, filled);
                }
                self->shown_plan = state->plan;
            }
            self->handler(frame_of(*state));
            if (state->measured_later) {
                measure_later(self, state);
            }
            if (state->reduction > 1) {
                settle_later(self, state->number);
            }
            return;
        }
        if (outcome.error().code() != ErrorCode::cancelled) {
            std::lock_guard lock(self->mutex);
            self->failed = self->frames.load() == state->number;
        }
        self->handler(outcome.error());
    };
    // The histograms of the frame before no longer matter: this render
    // measures its own, and must not wait for theirs.
    JobId measuring = 0;
    {
        std::lock_guard lock(self->mutex);
        measuring = std::exchange(self->measuring, 0);
    }
    if (measuring != 0) {
        self->scheduler.cancel(measuring);
    }
    const JobId id = self->scheduler.submit(std::move(job));
    std::lock_guard lock(self->mutex);
    self->job = id;
}

void RenderSession::Impl::settle_later(const std::shared_ptr<Impl>& self, std::uint64_t number) {
    // A timer with no key of its own: it replaces no render, and a render
    // that begins before it is due makes it do nothing.
    RenderJob job;
    job.priority = RenderPriority::interactive;
    job.not_before = std::chrono::steady_clock::now() + self->pacing.rest;
    job.work = [](const CancellationToken&) { return Status(); };
    const std::weak_ptr<Impl> weak = self;
    job.completion = [weak, number](const Status& outcome) {
        std::shared_ptr<Impl> session = weak.lock();
        if (!outcome.ok() || session == nullptr || session->cancellation.is_cancelled() ||
            session->frames.load() != number) {
            return;
        }
        render(session, true);
    };
    const JobId id = self->scheduler.submit(std::move(job));
    JobId replaced = 0;
    {
        std::lock_guard lock(self->mutex);
        replaced = std::exchange(self->settle_timer, id);
    }
    if (replaced != 0) {
        self->scheduler.cancel(replaced);
    }
}

void RenderSession::Impl::measure_later(const std::shared_ptr<Impl>& self,
                                        const std::shared_ptr<RenderState>& state) {
    if (self->frames.load() != state->number) {
        return;
    }
    RenderJob job;
    job.priority = RenderPriority::interactive;
    job.work = [self, state](const CancellationToken& token) -> Status {
        if (self->frames.load() != state->number || self->cancellation.is_cancelled()) {
            return newer_work();
        }
        const auto start = std::chrono::steady_clock::now();
        Status outcome = self->measure(*state, token);
        const std::uint64_t measured = nanoseconds_since(start);
        state->duration += measured;
        // Stopped by the next step or not, the measurement held that step's
        // render back for as long as it ran.
        std::lock_guard lock(self->mutex);
        self->draft_costs.note_measurement(state->draft_kind, measured);
        return outcome;
    };
    // The measured frame goes out again, its picture unchanged, now with
    // its histograms; a measurement given up for a newer render is not
    // reported, since that render's frame follows.
    job.completion = [self, state](const Status& outcome) {
        if (self->cancellation.is_cancelled()) {
            return;
        }
        if (outcome.ok()) {
            self->handler(frame_of(*state));
            return;
        }
        if (outcome.error().code() == ErrorCode::cancelled) {
            return;
        }
        {
            std::lock_guard lock(self->mutex);
            self->failed = self->frames.load() == state->number;
        }
        self->handler(outcome.error());
    };
    const JobId id = self->scheduler.submit(std::move(job));
    bool newer = false;
    {
        std::lock_guard lock(self->mutex);
        // A render that began meanwhile may have looked for this job before
        // it was known; then it is cancelled here.
        newer = self->frames.load() != state->number;
        if (!newer) {
            self->measuring = id;
        }
    }
    if (newer) {
        self->scheduler.cancel(id);
    }
}

}  // namespace palomir::engine
