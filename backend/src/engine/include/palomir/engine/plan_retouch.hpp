#pragma once

// The plan of the retouch spots: heal and clone spots copy pixels from an
// offset; removal spots are filled by an inpainting model from the photo at
// full resolution, a baked result reused by every later render at any scale.
// Until a fill exists the render leaves its spot out and asks for the bake.
//
// Pure functions over the graph they extend: the planning thread.

#include "palomir/document/local_adjustment.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/retouch.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_retouch(pipeline::Graph& graph, pipeline::NodeId input,
                                      const PlanContext& context);

// The operator's form of a spot (not yet checked).
operators::RetouchData retouch_data_of(const document::RetouchSpot& spot);

// Enabled with an opacity other than 0.
bool spot_active(const document::RetouchSpot& spot);

}  // namespace palomir::engine::detail
