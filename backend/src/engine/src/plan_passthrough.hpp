#pragma once

// The plans of operators whose adjustments the engine does not render yet:
// each passes its input on unchanged, so that a document using them still
// renders, without that adjustment's effect.

#include <optional>

#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_retouch(pipeline::Graph& graph, pipeline::NodeId input,
                                      const PlanContext& context);

}  // namespace palomir::engine::detail
