#pragma once

// The plans that change colours by hue band (hue, saturation and brightness)
// and by tonal range (colour adjustment and grading wheels). The node
// builders take plain values so that local adjustments can reuse them.
//
// Pure functions over the graph they extend: the planning thread.

#include <string_view>

#include "palomir/adjustments/parameter.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/color_balance.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_hsl(pipeline::Graph& graph, pipeline::NodeId input,
                                  const PlanContext& context);
Result<pipeline::NodeId> plan_color_balance(pipeline::Graph& graph, pipeline::NodeId input,
                                            const PlanContext& context);

// From the 24 values of the hue bands.
Result<pipeline::NodeId> hsl_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                   const adjustments::AdjustmentValues& values);

// From the colour adjustment's values, then the grading's.
Result<pipeline::NodeId> color_balance_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                             const adjustments::AdjustmentValues& adjust,
                                             const adjustments::AdjustmentValues& grading);

// "global", "shadows", "midtones" or "highlights" of the grading's values.
operators::ColorWheel color_wheel_of(const adjustments::AdjustmentValues& grading,
                                     std::string_view wheel);

}  // namespace palomir::engine::detail
