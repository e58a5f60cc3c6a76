#pragma once

// A local adjustment's selection as a one-channel weight image of the
// render's graph: each effective part (gradients, brush strokes, luminance and
// colour ranges, AI selections, imported mask images) evaluated on the image
// that enters the local adjustments, joined in order, inverted and scaled
// once by the last join. Also the weight a render shows when it is asked to
// display one selection or one of its parts.
//
// Pure functions over the graph they extend: the planning thread.

#include <optional>
#include <vector>

#include "palomir/document/local_adjustment.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/selection.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

// The geometry selections are drawn in: the source grid the walk recorded
// entering the warp, and the warp from it. Contract: the walk passed the warp.
operators::SourceMapping source_mapping_of(const pipeline::Graph& graph,
                                           const PlanContext& context);

// The parts that enter the weight, in order: not a brush part without
// strokes (unless inverted), not a subtracting part before any effective one.
std::vector<const document::SelectionPart*> effective_parts(const document::Selection& selection);

// The shape of a gradient, brush, luminance or colour part. Contract: not an
// AI selection or an image mask, which are rasters.
operators::SelectionShape shape_of(const document::SelectionPart& part);

// The weight of one part with the given inversion and amount (its mode is not
// applied); none while an AI selection's masks are not baked.
Result<std::optional<pipeline::NodeId>> part_weight(pipeline::Graph& graph, pipeline::NodeId image,
                                                    const document::LocalAdjustment& adjustment,
                                                    const document::SelectionPart& part,
                                                    bool invert,
                                                    const operators::SourceMapping& mapping,
                                                    const PlanContext& context, double amount);

// The weight of the adjustment's selection at `amount` (0 to 1); none when a
// part cannot be evaluated yet.
Result<std::optional<pipeline::NodeId>> selection_weight(
    pipeline::Graph& graph, pipeline::NodeId image, const document::LocalAdjustment& adjustment,
    double amount, const operators::SourceMapping& mapping, const PlanContext& context);

// The lightness of the image that luminance ranges read: the one of the
// graph already made over that image, or a new one.
Result<pipeline::NodeId> lightness_of(pipeline::Graph& graph, pipeline::NodeId image);

// The selection of an adjustment whose one effective part is a luminance
// range: the record selection_weight gives its node at `amount`, or the error
// it returns; nothing for every other selection.
std::optional<Result<operators::SelectionData>> luminance_range_of(
    const document::LocalAdjustment& adjustment, double amount,
    const operators::SourceMapping& mapping);

// The weight of the mask the request shows. Errors: INVALID_ARGUMENT
// (argument "mask_view") for a local adjustment the document lacks or a part
// it lacks. Contract: the request shows a mask and the walk passed the warp.
Result<std::optional<pipeline::NodeId>> plan_mask_weight(pipeline::Graph& graph,
                                                         pipeline::NodeId input,
                                                         const PlanContext& context);

}  // namespace palomir::engine::detail
