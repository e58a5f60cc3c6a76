/*
 * Gathers what the planning stages read for one render and answers questions about its source.
 * Stages that also run for ordinary pictures ask is_mosaic() before they call image() or
 * prepare(), which check their precondition instead of returning an empty result.
 */
#include "palomir/engine/plan_context.hpp"

#include "palomir/foundation/check.hpp"

namespace palomir::engine::detail {

PlanContext::PlanContext(const Source& source, const document::EditDocument& document,
                         const RenderRequest& request, const LibraryResources& resources,
                         const BakedResults& baked, std::vector<PendingBake>* pending_bakes)
    : source(source),
      document(document),
      request(request),
      resources(resources),
      baked(baked),
      pending_bakes(pending_bakes),
      keeps_checkpoints(request.purpose == RenderPurpose::viewport),
      keeps_look_input(request.preview) {}

const io::RawImage& PlanContext::image() const {
    const operators::RawSource* data = raw_source_of(source);
    PALOMIR_CHECK(data != nullptr, "the raw stages run only for camera raw data");
    return data->image;
}

// The constructor leaves raw_prepare unset, so it has to be filled in before a stage asks for it.
const operators::RawPrepareData& PlanContext::prepare() const {
    PALOMIR_CHECK(raw_prepare.has_value(), "the raw stages run only for the sensor's data");
    return *raw_prepare;
}

// Answers false for a source that is not raw.
bool PlanContext::is_mosaic() const {
    const operators::RawSource* data = raw_source_of(source);
    return data != nullptr && data->image.is_mosaic();
}

}  // namespace palomir::engine::detail
