#pragma once

// The plans of the steps a machine-learning model computes: each reads its
// result from the baked results when it is at hand and otherwise records the
// bake it needs and plans on without it.
//
// Pure functions over the graph they extend: the planning thread.

#include <optional>
#include <string_view>

#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

// The image enlarged to the working size at the render's scale, with the
// model's detail added at `amount` when a model is named and its result is
// baked. Contract: a named model enlarges by the document's factor.
Result<pipeline::NodeId> super_resolution_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                                const PlanContext& context,
                                                std::optional<std::string_view> model_id,
                                                double amount);

}  // namespace palomir::engine::detail
