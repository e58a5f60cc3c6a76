#pragma once

// The plans that shape the tones of the scene: exposure, the local tone
// controls, the curves, and the rendering from scene light to the output's
// range, driven by the "rendering" adjustment and by the photo's measured
// highlights. The node builders take plain values so that local adjustments
// can reuse them with their own.
//
// Pure functions over the graph they extend: the planning thread.

#include <string_view>

#include "palomir/adjustments/parameter.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_exposure(pipeline::Graph& graph, pipeline::NodeId input,
                                       const PlanContext& context);
Result<pipeline::NodeId> plan_local_tone(pipeline::Graph& graph, pipeline::NodeId input,
                                         const PlanContext& context);
Result<pipeline::NodeId> plan_curves(pipeline::Graph& graph, pipeline::NodeId input,
                                     const PlanContext& context);
Result<pipeline::NodeId> plan_tone_mapping(pipeline::Graph& graph, pipeline::NodeId input,
                                           const PlanContext& context);

// From values holding "exposure_ev".
Result<pipeline::NodeId> exposure_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                        const adjustments::AdjustmentValues& values);

// From values holding "contrast", "blacks", "whites", "shadows",
// "highlights", "mask_diameter" and "edge_refinement".
Result<pipeline::NodeId> local_tone_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                          const adjustments::AdjustmentValues& values);

// The input rendered by the tone mapping, measuring the highlights of the
// photo as it enters `operator_id` ("tone_mapping", "lut_scene" or
// "film_simulation"). Contract: not inside the walk that measures highlights.
Result<pipeline::NodeId> tone_mapping_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                            const PlanContext& context,
                                            std::string_view operator_id);

// The cropped photo as it enters `operator_id`, at most 512 pixels on its
// long edge: the render's own image when it is at that scale, else a reduced
// walk planned into the same graph.
Result<pipeline::NodeId> plan_measured_photo(pipeline::Graph& graph, pipeline::NodeId input,
                                             const PlanContext& context,
                                             std::string_view operator_id);

// The input rendered with the default rendering and transformed to sRGB,
// without measuring highlights.
Result<pipeline::NodeId> default_rendering(pipeline::Graph& graph, pipeline::NodeId input);

}  // namespace palomir::engine::detail
