#pragma once

// The plans of operators whose adjustments the engine does not render yet:
// each passes its input on unchanged, so that a document using them still
// renders, without that adjustment's effect.

#include <optional>

#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_denoise(pipeline::Graph& graph, pipeline::NodeId input,
                                      const PlanContext& context);
Result<pipeline::NodeId> plan_super_resolution(pipeline::Graph& graph, pipeline::NodeId input,
                                               const PlanContext& context);
Result<pipeline::NodeId> plan_retouch(pipeline::Graph& graph, pipeline::NodeId input,
                                      const PlanContext& context);
Result<pipeline::NodeId> plan_exposure(pipeline::Graph& graph, pipeline::NodeId input,
                                       const PlanContext& context);
Result<pipeline::NodeId> plan_local_tone(pipeline::Graph& graph, pipeline::NodeId input,
                                         const PlanContext& context);
Result<pipeline::NodeId> plan_dehaze(pipeline::Graph& graph, pipeline::NodeId input,
                                     const PlanContext& context);
Result<pipeline::NodeId> plan_local_contrast(pipeline::Graph& graph, pipeline::NodeId input,
                                             const PlanContext& context);
Result<pipeline::NodeId> plan_sharpen(pipeline::Graph& graph, pipeline::NodeId input,
                                      const PlanContext& context);
Result<pipeline::NodeId> plan_hsl(pipeline::Graph& graph, pipeline::NodeId input,
                                  const PlanContext& context);
Result<pipeline::NodeId> plan_color_balance(pipeline::Graph& graph, pipeline::NodeId input,
                                            const PlanContext& context);
Result<pipeline::NodeId> plan_curves(pipeline::Graph& graph, pipeline::NodeId input,
                                     const PlanContext& context);
Result<pipeline::NodeId> plan_local_adjustments(pipeline::Graph& graph, pipeline::NodeId input,
                                                const PlanContext& context);
Result<pipeline::NodeId> plan_lut_scene(pipeline::Graph& graph, pipeline::NodeId input,
                                        const PlanContext& context);
Result<pipeline::NodeId> plan_film_simulation(pipeline::Graph& graph, pipeline::NodeId input,
                                              const PlanContext& context);
Result<pipeline::NodeId> plan_tone_mapping(pipeline::Graph& graph, pipeline::NodeId input,
                                           const PlanContext& context);
Result<pipeline::NodeId> plan_lut_display(pipeline::Graph& graph, pipeline::NodeId input,
                                          const PlanContext& context);
Result<pipeline::NodeId> plan_vignette(pipeline::Graph& graph, pipeline::NodeId input,
                                       const PlanContext& context);
Result<pipeline::NodeId> plan_grain(pipeline::Graph& graph, pipeline::NodeId input,
                                    const PlanContext& context);

// The weight image of the mask a request shows; none while local adjustments
// are not rendered.
Result<std::optional<pipeline::NodeId>> plan_mask_weight(pipeline::Graph& graph,
                                                         pipeline::NodeId input,
                                                         const PlanContext& context);

}  // namespace palomir::engine::detail
