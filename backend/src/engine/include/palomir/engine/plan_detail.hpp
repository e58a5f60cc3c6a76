#pragma once

// The plans that restore and sharpen detail: denoise and super resolution
// right after the render leaves full resolution, dehaze, local contrast and
// sharpening among the global adjustments. The node builders take plain
// values so that local adjustments can reuse them.
//
// Pure functions over the graph they extend: the planning thread.

#include "palomir/adjustments/parameter.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_denoise(pipeline::Graph& graph, pipeline::NodeId input,
                                      const PlanContext& context);
Result<pipeline::NodeId> plan_super_resolution(pipeline::Graph& graph, pipeline::NodeId input,
                                               const PlanContext& context);
Result<pipeline::NodeId> plan_dehaze(pipeline::Graph& graph, pipeline::NodeId input,
                                     const PlanContext& context);
Result<pipeline::NodeId> plan_local_contrast(pipeline::Graph& graph, pipeline::NodeId input,
                                             const PlanContext& context);
Result<pipeline::NodeId> plan_sharpen(pipeline::Graph& graph, pipeline::NodeId input,
                                      const PlanContext& context);

// From values holding "amount".
Result<pipeline::NodeId> dehaze_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                      const adjustments::AdjustmentValues& values);
// From values holding "clarity" and "texture"; unchanged when both are 0.
// `derived` is the cache policy of what it takes from the input alone
// (derived_policy).
Result<pipeline::NodeId> local_contrast_nodes(
    pipeline::Graph& graph, pipeline::NodeId input, const adjustments::AdjustmentValues& values,
    pipeline::CachePolicy derived = pipeline::CachePolicy::none);
// From values holding "sharpen_amount", "sharpen_radius" and
// "sharpen_threshold", at the render's scale; unchanged at amount 0.
// `derived` as for the local contrast.
Result<pipeline::NodeId> sharpen_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                       const adjustments::AdjustmentValues& values, double scale,
                                       pipeline::CachePolicy derived = pipeline::CachePolicy::none);

}  // namespace palomir::engine::detail
