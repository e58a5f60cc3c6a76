/*
 * Opens render sessions on a photo and computes ahead of time the baked results a document needs.
 * Engine::open ties a session to its documents only after checking that they belong to the photo
 * at the path. The precomputation runs in rounds on the engine's background work: each round plans
 * a full-resolution export, hands over the bakes the plan still lacks, and the last one finds
 * none. The blocking form wraps the asynchronous one and waits for its handler.
 */
#include <fmt/format.h>

#include <memory>
#include <set>
#include <utility>

#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/render_session.hpp"
#include "palomir/engine/wait_for.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/hash.hpp"

namespace palomir::engine {
namespace {

// Both hashes are written out, the one found at the path first and the document's second.
Error other_photo(Hash128 photo, Hash128 document) {
    return invalid_argument(
        "document",
        fmt::format("the photo at the path is {}, not the photo of the document, {}",
                    hash_hex(photo), hash_hex(document)),
        "an argument is not valid");
}

// Shared by the rounds of one precomputation and its end.
struct Precomputation {
    // Copies, because the work goes on after the asynchronous call has returned and the caller's
    // arguments may be gone.
    std::filesystem::path path;
    document::EditDocument document;
    LibraryDefinitions definitions;
    // Every key found missing over all rounds: a result dropped and asked for
    // again counts once.
    detail::AttemptedKeys keys;
};

// A full-resolution export's request: the results it needs are the ones
// every later render of the document can use.
RenderRequest export_request() {
    RenderRequest request;
    request.purpose = RenderPurpose::output;
    request.exact = true;
    request.scale = 1.0;
    request.output_color = {pipeline::OutputPrimaries::display_p3,
                            pipeline::TransferFunction::srgb};
    request.target_white = 1.0;
    return request;
}

}  // namespace

// Returns an error if the source cannot be opened or if the document or its reference was made for
// another photo. Photos are compared by content hash, so a moved or renamed file still matches.
Result<std::shared_ptr<RenderSession>> Engine::open(const std::filesystem::path& path,
                                                    SessionDocument document,
                                                    RenderSession::FrameHandler handler) {
    PALOMIR_CHECK(static_cast<bool>(handler), "a session reports its frames");
    Result<Source> source = impl_->sources->open(path);
    if (!source.ok()) {
        return source.error();
    }
    const Hash128 photo = content_hash_of(source.value());
    // The error names the document that does not match, so that a caller
    // sees which of the two it got wrong.
    for (const document::EditDocument* given : {&document.document, &document.reference}) {
        if (given->source().content_hash != photo) {
            return other_photo(photo, given->source().content_hash);
        }
    }
    // The atomic increment gives sessions opened at the same time different keys. It comes after
    // the checks, so a refused open uses none up.
    const std::uint64_t key = impl_->next_session_key.fetch_add(1);
    return std::make_shared<RenderSession>(RenderSession::Parameters{
        .source = std::move(source).value(),
        .document = std::move(document),
        .device = *impl_->device,
        .executor = *impl_->executor,
        .analyzer = *impl_->analyzer,
        .scheduler = *impl_->scheduler,
        .resources = *impl_->resources,
        .bakes = *impl_->bakes,
        .key = key,
        .options = impl_->render_options,
        .handler = std::move(handler),
        .pacing = impl_->draft_pacing,
    });
}

// Returns once the work is submitted; the result goes to `handler` as the number of distinct
// results found missing, or as an error. The count is 0 when everything was there already.
void Engine::precompute_baked_results_async(const std::filesystem::path& path,
                                            const document::EditDocument& document,
                                            const LibraryDefinitions& definitions,
                                            PrecomputeHandler handler, std::stop_token stop) {
    PALOMIR_CHECK(static_cast<bool>(handler), "a precomputation reports its result");
    // Owned by both callbacks below, so the keys gathered in the rounds are still there when the
    // end counts them.
    auto work = std::make_shared<Precomputation>(
        Precomputation{path, document, definitions, detail::AttemptedKeys()});
    // A plain pointer, which does not keep the Impl alive: it has to outlast the submitted work.
    Impl* impl = impl_.get();
    auto round = std::make_shared<const detail::RoundWork>(
        [impl, work](const CancellationToken&, std::vector<PendingBake>& pending) -> Status {
            Result<RenderInputs> inputs = impl->open_inputs(work->path, work->definitions);
            if (!inputs.ok()) {
                return inputs.error();
            }
            RenderRequest request = export_request();
            // Planned afresh in each round, so that results baked since the last one no longer
            // show up as pending.
            Result<RenderPlan> planned = impl->plan_for(inputs.value(), work->document, request, 0);
            if (!planned.ok()) {
                return planned.error();
            }
            if (planned.value().pending_bakes.empty()) {
                return Status();
            }
            for (PendingBake& bake : planned.value().pending_bakes) {
                // The key is noted before the bake is moved away. If one round lacks A and B and
                // the next B and C, the count at the end is 3.
                work->keys.insert(bake.key);
                pending.push_back(std::move(bake));
            }
            // This status is not a failure: it says that the round has to wait for the bakes it
            // has just listed.
            return detail::waiting_for_bakes();
        });
    auto done = std::make_shared<const detail::RoundDone>(
        [work, handler = std::move(handler)](const Status& outcome) {
            if (!outcome.ok()) {
                handler(outcome.error());
                return;
            }
            handler(static_cast<std::uint64_t>(work->keys.size()));
        });
    impl_->submit_baked(RenderPriority::background, std::move(round), std::move(done),
                        std::move(stop));
}

Result<std::uint64_t> Engine::precompute_baked_results(const std::filesystem::path& path,
                                                       const document::EditDocument& document,
                                                       const LibraryDefinitions& definitions,
                                                       std::stop_token stop) {
    // Capturing by reference is fine here, as this call does not return before the result is in
    // and the asynchronous form makes its own copies.
    return detail::wait_for<std::uint64_t>([&](PrecomputeHandler handler) {
        precompute_baked_results_async(path, document, definitions, std::move(handler), stop);
    });
}

}  // namespace palomir::engine
