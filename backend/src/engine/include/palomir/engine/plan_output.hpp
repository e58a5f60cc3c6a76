#pragma once

// The plans of the output operators, which read what the render is for rather
// than the document: sharpening, a watermark and dithering for exports, the
// mask of a local adjustment shown over the photo, and the output colour that
// every render ends in.
//
// Pure functions over the graph they extend: the planning thread.

#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_output_sharpen(pipeline::Graph& graph, pipeline::NodeId input,
                                             const PlanContext& context);
Result<pipeline::NodeId> plan_watermark(pipeline::Graph& graph, pipeline::NodeId input,
                                        const PlanContext& context);
Result<pipeline::NodeId> plan_mask_display(pipeline::Graph& graph, pipeline::NodeId input,
                                           const PlanContext& context);
Result<pipeline::NodeId> plan_output_transform(pipeline::Graph& graph, pipeline::NodeId input,
                                               const PlanContext& context);
Result<pipeline::NodeId> plan_dither(pipeline::Graph& graph, pipeline::NodeId input,
                                     const PlanContext& context);

}  // namespace palomir::engine::detail
