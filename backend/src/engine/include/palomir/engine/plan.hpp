#pragma once

// Render planning: one decoded photo, its edit document and a render request
// become a pipeline graph whose sink yields the rendered image, with the facts
// a render needs around it. The planner walks the operator registry once and
// calls the plan function of every operator whose adjustments are in effect
// (operators without adjustments decide for themselves). Planning builds nodes
// only: it runs no GPU work and reads no pixels.
//
// Pure functions over their arguments: any thread, typically the render
// thread before each render.

#include <optional>
#include <string_view>
#include <vector>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/document/document.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/engine/pending_bake.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/engine/source.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/registry.hpp"
#include "palomir/pipeline/graph.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::engine {

// One operator the walk passed. `node` is present when the operator added a
// node (or for the first operator of the walk); a skipped operator has none.
struct PlannedOperator {
    const operators::OperatorRecord* descriptor = nullptr;
    std::optional<pipeline::NodeId> node;
};

struct RenderPlan {
    pipeline::Graph graph;
    pipeline::NodeId sink;
    // In pipeline order.
    std::vector<PlannedOperator> operators;
    // The photo at full resolution as the pipeline sees it (turned, doubled by
    // super resolution): what render sessions report as their source size.
    pipeline::ImageSize source_size;
    pipeline::ImageSize output_size;
    // What the crop window cuts out of its input; the whole output without one.
    pipeline::PixelRegion crop_window;
    // Without duplicate keys.
    std::vector<PendingBake> pending_bakes;
};

enum class PlanExtent : std::uint8_t {
    whole = 0,
    // Up to the resample operator, not including it: the sink is the photo at
    // full resolution.
    to_full_resolution = 1,
};

// The plan of the document for the request. Errors: INVALID_ARGUMENT for a
// scale outside (0, 1] (argument "scale"), a source that is not the photo of
// the document or a photo of 2^32 pixels or more (argument "source"); those
// of the plan functions, unchanged.
Result<RenderPlan> plan(const Source& source, const document::EditDocument& document,
                        const RenderRequest& request, const LibraryResources& resources,
                        const BakedResults& baked);

// The bake that segments the photo with a segmentation model. Errors: those
// of planning the photo at full resolution. Contract: a segmentation model.
Result<PendingBake> plan_segmentation(const Source& source, const document::EditDocument& document,
                                      const LibraryResources& resources,
                                      const ai::ModelManifest& model);

// The image as it enters `operator_id`: the node of the last operator before
// it that added one. Empty when the walk never reached that operator or no
// earlier operator added a node.
std::optional<pipeline::NodeId> node_before(const RenderPlan& plan, std::string_view operator_id);

namespace detail {

// plan, walking to `extent`; `full_resolution` receives the node of the photo
// at full resolution when the walk reached the resample operator.
Result<RenderPlan> plan_with(const Source& source, const document::EditDocument& document,
                             const RenderRequest& request, const LibraryResources& resources,
                             const BakedResults& baked, PlanExtent extent,
                             std::optional<pipeline::NodeId>& full_resolution);

// Walks the registry from the start up to `stop` (an empty id: no stop),
// recording into the context; returns the last node.
Result<pipeline::NodeId> plan_operators(pipeline::Graph& graph, PlanContext& context,
                                        PlanExtent extent, std::string_view stop,
                                        std::vector<PlannedOperator>* operators,
                                        pipeline::ImageSize* source_size);

// The photo at full resolution as it enters `operator_id`, whatever the
// request's scale, for operators after the resample operator that must work
// at full resolution. Empty while results it needs are not baked yet (their
// bakes are then recorded in the context). Contract: the walk has passed the
// resample operator; `operator_id` lies before the warp.
Result<std::optional<pipeline::NodeId>> plan_full_resolution(pipeline::Graph& graph,
                                                             const PlanContext& context,
                                                             std::string_view operator_id);

// The request of a render of the whole photo at full resolution, in linear
// Display P3, for what the engine plans for itself.
RenderRequest full_resolution_request();

// The plan function of a registry operator. Contract: it has one.
PlanFunction plan_of(std::string_view operator_id);

// The number of operators that have a plan function.
std::size_t plan_function_count();

}  // namespace detail
}  // namespace palomir::engine
