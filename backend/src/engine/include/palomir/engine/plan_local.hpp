#pragma once

// The local adjustments: for each one a weight from its selection, an image
// adjusted by its local settings through the global adjustments' node
// builders, and a blend of the running image toward it by the weight.
//
// Pure functions over the graph they extend: the planning thread.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "palomir/adjustments/parameter.hpp"
#include "palomir/document/local_adjustment.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_local_adjustments(pipeline::Graph& graph, pipeline::NodeId input,
                                                const PlanContext& context);

// The image adjusted by the local settings, step by step: white balance
// shift, exposure, tone, dehaze, local contrast, sharpening, hue and
// saturation; the image itself when every step is skipped.
Result<pipeline::NodeId> local_settings_nodes(pipeline::Graph& graph, pipeline::NodeId image,
                                              const document::LocalAdjustment& adjustment,
                                              const PlanContext& context);

// The catalogue defaults of the adjustment with each listed number set.
adjustments::AdjustmentValues default_values_with(
    std::string_view adjustment,
    std::initializer_list<std::pair<std::string_view, double>> numbers);

// INVALID_PARAMETER "the local adjustment cannot be rendered" with the details
// "adjustment" "local_adjustments", "local_adjustment", "field" and "reason".
Error local_adjustment_error(const document::LocalAdjustment& adjustment, std::string_view field,
                             std::string reason);

}  // namespace palomir::engine::detail
