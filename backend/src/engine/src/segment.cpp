/*
 * Segments a photo with the model that belongs to a selection task and describes the instances
 * found. Each round opens the inputs and plans the segmentation bake, then looks its key up in the
 * bake store. When the masks are not there, the round adds the bake to `pending` and ends as
 * waiting; when they are, it fills the shared result that the completion hands on. The blocking
 * call wraps the asynchronous one.
 */
#include <memory>
#include <utility>

#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/plan_ai.hpp"
#include "palomir/engine/wait_for.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::engine {
namespace {

// Shared by the rounds of one segmentation and its completion.
struct SegmentationWork {
    std::filesystem::path path;
    document::EditDocument document;
    LibraryDefinitions definitions;
    document::AiSelectionTask task;
    // Not owned. The same pointer is passed on in the finished Segmentation, so the manifest must
    // outlive both this work and its result.
    const ai::ModelManifest* model;
    Result<Segmentation> result = Error(ErrorCode::cancelled, "the photo was not segmented");
};

}  // namespace

void Engine::segment_async(const std::filesystem::path& path,
                           const document::EditDocument& document,
                           const LibraryDefinitions& definitions, document::AiSelectionTask task,
                           SegmentationHandler handler, std::stop_token stop) {
    PALOMIR_CHECK(static_cast<bool>(handler), "a segmentation reports its result");
    // The initializer is positional, so its order must follow the order of the fields.
    auto work = std::make_shared<SegmentationWork>(
        SegmentationWork{path, document, definitions, task, &detail::selection_model(task),
                         Error(ErrorCode::cancelled, "the photo was not segmented")});
    Impl* impl = impl_.get();
    auto round = std::make_shared<const detail::RoundWork>(
        [impl, work](const CancellationToken&, std::vector<PendingBake>& pending) -> Status {
            Result<RenderInputs> inputs = impl->open_inputs(work->path, work->definitions);
            // Errors leave the round only as its Status; `work->result` changes on success alone.
            if (!inputs.ok()) {
                return inputs.error();
            }
            Result<PendingBake> bake = plan_segmentation(inputs.value().source, work->document,
                                                         inputs.value().resources, *work->model);
            if (!bake.ok()) {
                return bake.error();
            }
            // The key from the plan links the rounds: a bake requested by one round is found by
            // the next only if planning the same work gives the same key again.
            std::shared_ptr<const BakedImage> masks = impl->bakes->find(bake.value().key);
            if (masks == nullptr) {
                pending.push_back(std::move(bake).value());
                return detail::waiting_for_bakes();
            }
            Segmentation segmentation;
            segmentation.model = work->model;
            // The planes are chosen first because describe_instances follows their order:
            // `instances[i]` describes `planes[i]`.
            segmentation.planes = detail::selection_planes(work->task, masks->channels);
            segmentation.instances = describe_instances(*masks, segmentation.planes);
            // Moved last, since the two steps above still read through `masks`.
            segmentation.masks = std::move(masks);
            work->result = std::move(segmentation);
            return Status();
        });
    auto done = detail::handing_over(work, std::move(handler));
    impl_->submit_baked(RenderPriority::analysis, std::move(round), std::move(done),
                        std::move(stop));
}

Result<Segmentation> Engine::segment(const std::filesystem::path& path,
                                     const document::EditDocument& document,
                                     const LibraryDefinitions& definitions,
                                     document::AiSelectionTask task, std::stop_token stop) {
    // `stop` is captured by reference and passed on as a copy, so a caller can stop a segmentation
    // it is blocked on.
    return detail::wait_for<Segmentation>([&](SegmentationHandler handler) {
        segment_async(path, document, definitions, task, std::move(handler), stop);
    });
}

}  // namespace palomir::engine
