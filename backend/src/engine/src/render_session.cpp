/*
 * Keeps what a photo's view shows, a committed document, a draft of operations on top of it and a
 * viewport, and starts a render when one of them changes. The document that results from applying
 * the draft is held in `current`, which is recomputed under the mutex together with the draft, its
 * definitions and its number. The lock is released before Impl::render is called with the shared
 * state. That state is held by shared pointer, so jobs in flight can outlive the session, whose
 * destructor stops them without waiting.
 */
#include "palomir/engine/render_session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "palomir/engine/render_scheduler.hpp"
#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/check.hpp"
#include "render_session_impl.hpp"

namespace palomir::engine {
namespace {

// Adds without looking for duplicates, so a definition present in both sets appears twice, the one
// from `into` first.
void append(LibraryDefinitions& into, const LibraryDefinitions& from) {
    into.luts.insert(into.luts.end(), from.luts.begin(), from.luts.end());
    into.mask_images.insert(into.mask_images.end(), from.mask_images.begin(),
                            from.mask_images.end());
    into.lens_profiles.insert(into.lens_profiles.end(), from.lens_profiles.begin(),
                              from.lens_profiles.end());
}

}  // namespace

// `current` is copied from the member `document`, not from the parameters, which have been moved
// from by then. This relies on `document` being declared before `current` in the struct.
RenderSession::Impl::Impl(Parameters parameters)
    : source(std::move(parameters.source)),
      device(parameters.device),
      executor(parameters.executor),
      analyzer(parameters.analyzer),
      scheduler(parameters.scheduler),
      resources(parameters.resources),
      bakes(parameters.bakes),
      key(parameters.key),
      options(parameters.options),
      handler(std::move(parameters.handler)),
      pacing(parameters.pacing),
      document(std::move(parameters.document)),
      current(document.document) {}

RenderSession::RenderSession(Parameters parameters)
    : impl_(std::make_shared<Impl>(std::move(parameters))) {
    PALOMIR_CHECK(static_cast<bool>(impl_->handler), "a session reports its frames");
}

RenderSession::~RenderSession() {
    // The session-wide token is stopped first, so work that looks at it sees the end of the
    // session even before its job is cancelled below.
    impl_->cancellation.request_stop();
    JobId job = 0;
    JobId measuring = 0;
    JobId settle = 0;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->render_stop.request_stop();
        job = impl_->job;
        measuring = std::exchange(impl_->measuring, 0);
        settle = std::exchange(impl_->settle_timer, 0);
    }
    // Cancelled without the session's lock, because the scheduler calls the completion of a queued
    // job on this thread, and one that locks the session would deadlock.
    for (const JobId id : {job, measuring, settle}) {
        if (id != 0) {
            impl_->scheduler.cancel(id);
        }
    }
    // The memory kept from the session's frames goes back to the system;
    // what its last render still holds is kept when that render lets go.
    release_kept_bulk_memory();
}

document::EditDocument RenderSession::document() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->document.document;
}

// The committed document with the draft applied; the same as document() while there is no draft.
document::EditDocument RenderSession::current_document() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->current;
}

LibraryDefinitions RenderSession::library_definitions() const {
    std::lock_guard lock(impl_->mutex);
    LibraryDefinitions definitions = impl_->document.definitions;
    append(definitions, impl_->draft_definitions);
    return definitions;
}

std::uint32_t RenderSession::revision() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->document.revision;
}

Source RenderSession::source() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->source;
}

// Gets the size from a plan of the committed document, without submitting a render. The draft and
// its definitions play no part, and a failure to load resources or to plan is returned as the
// error.
Result<pipeline::ImageSize> RenderSession::source_size() const {
    std::lock_guard lock(impl_->mutex);
    const std::array<const LibraryDefinitions*, 1> sets{&impl_->document.definitions};
    Result<LibraryResources> loaded = load_resources(impl_->resources, sets);
    if (!loaded.ok()) {
        return loaded.error();
    }
    Result<RenderPlan> measured =
        plan(impl_->source, impl_->document.document, detail::measuring_request(), loaded.value(),
             impl_->bakes.results());
    if (!measured.ok()) {
        return measured.error();
    }
    return measured.value().source_size;
}

Viewport RenderSession::viewport() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->viewport;
}

std::vector<PendingStage> RenderSession::pending() const {
    std::vector<std::pair<PendingStage, Hash128>> pending;
    {
        // The list is copied so that the progress of the bakes is asked for without holding the
        // session's lock.
        std::lock_guard lock(impl_->mutex);
        pending = impl_->pending;
    }
    std::vector<PendingStage> stages;
    stages.reserve(pending.size());
    for (auto& [stage, key] : pending) {
        if (!stage.failure.has_value()) {
            std::optional<double> progress = impl_->bakes.progress(key);
            // Progress is capped at 1, so 1.2 becomes 1.0. A missing, negative or NaN value is
            // shown as unknown.
            stage.progress = progress.has_value() && *progress >= 0.0
                                 ? std::optional<double>(std::min(*progress, 1.0))
                                 : std::nullopt;
        }
        stages.push_back(std::move(stage));
    }
    return stages;
}

Status RenderSession::set_viewport(const Viewport& viewport) {
    if (viewport.size.width == 0 || viewport.size.height == 0) {
        return invalid_argument("viewport", "the window shows no pixels",
                                "an argument is not valid");
    }
    // Written as a negated range so that NaN is refused as well, since every comparison with it is
    // false. 0 and 0.25 pass, 1.5 and -0.5 do not.
    if (viewport.scale != 0.0 && !(viewport.scale > 0.0 && viewport.scale <= 1.0)) {
        return invalid_argument("scale",
                                fmt::format("the scale {} is not 0 or in (0, 1]", viewport.scale),
                                "an argument is not valid");
    }
    {
        std::lock_guard lock(impl_->mutex);
        // An unchanged viewport renders nothing, unless `failed` is set: then setting the same
        // viewport again is a way to retry.
        if (impl_->viewport == viewport && !impl_->failed) {
            return Status();
        }
        impl_->viewport = viewport;
    }
    Impl::render(impl_);
    return Status();
}

// Renders again with the state as it is, without the check for an unchanged viewport that
// set_viewport() makes.
void RenderSession::refresh() { Impl::render(impl_); }

bool RenderSession::show(document::EditDocument document, std::uint32_t revision,
                         LibraryDefinitions definitions) {
    PALOMIR_CHECK(document.source().content_hash == content_hash_of(impl_->source),
                  "a session shows documents of its own photo");
    bool holds_draft = false;
    {
        std::lock_guard lock(impl_->mutex);
        // Revisions only move forward: with revision 7 held, a late call with 7 or 6 changes
        // nothing and starts no render.
        if (revision <= impl_->document.revision) {
            return !impl_->draft.empty();
        }
        impl_->document.document = std::move(document);
        impl_->document.revision = revision;
        impl_->document.definitions = std::move(definitions);
        // Set before the draft is tried, so that the committed document is what is shown if the
        // draft fails to apply.
        impl_->current = impl_->document.document;
        holds_draft = true;
        if (!impl_->draft.empty()) {
            Result<document::EditDocument> applied = document::apply_operations(
                impl_->document.document, impl_->draft, impl_->document.reference);
            if (applied.ok()) {
                // The draft now rests on the new document but keeps its number, as its operations
                // are the same.
                impl_->current = std::move(applied).value();
            } else {
                // The draft no longer applies: it goes with everything it
                // brought, so its library definitions are not kept loading.
                impl_->draft.clear();
                impl_->draft_definitions = LibraryDefinitions();
                ++impl_->draft_number;
                holds_draft = false;
            }
        }
    }
    Impl::render(impl_);
    return holds_draft;
}

// Replaces the draft as a whole and returns its new number. The operations are applied to the
// committed document, never to the previous draft, so after three calls during a drag only the
// third one's operations count.
Result<std::uint64_t> RenderSession::set_draft(std::span<const document::Operation> operations,
                                               const LibraryDefinitions& definitions) {
    std::uint64_t number = 0;
    {
        std::lock_guard lock(impl_->mutex);
        Result<document::EditDocument> applied = document::apply_operations(
            impl_->document.document, operations, impl_->document.reference);
        // Tested before anything is stored: operations that do not apply leave the previous draft,
        // its definitions and its number in place.
        if (!applied.ok()) {
            return applied.error();
        }
        impl_->draft.assign(operations.begin(), operations.end());
        impl_->current = std::move(applied).value();
        impl_->draft_definitions = definitions;
        number = ++impl_->draft_number;
    }
    Impl::render(impl_);
    return number;
}

std::vector<document::Operation> RenderSession::draft_operations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->draft;
}

// Goes back to the committed document. Dropping a draft takes a new number, so clearing draft 4
// returns 5; clearing again returns 5 once more and renders nothing.
std::uint64_t RenderSession::clear_draft() {
    std::uint64_t number = 0;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->draft.empty()) {
            return impl_->draft_number;
        }
        impl_->draft.clear();
        impl_->current = impl_->document.document;
        impl_->draft_definitions = LibraryDefinitions();
        number = ++impl_->draft_number;
    }
    Impl::render(impl_);
    return number;
}

}  // namespace palomir::engine
