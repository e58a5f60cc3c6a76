#pragma once

// The plans of the looks: lookup tables before or after the display
// rendering (by whether their input is scene- or display-referred), the film
// simulation, the vignette and the grain. A film simulation, and a table that
// itself renders scene values to a display, can be mixed with the ordinary
// rendering of the same input at partial amounts.
//
// Pure functions over the graph they extend: the planning thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/lut_resource.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_lut_scene(pipeline::Graph& graph, pipeline::NodeId input,
                                        const PlanContext& context);
Result<pipeline::NodeId> plan_film_simulation(pipeline::Graph& graph, pipeline::NodeId input,
                                              const PlanContext& context);
Result<pipeline::NodeId> plan_lut_display(pipeline::Graph& graph, pipeline::NodeId input,
                                          const PlanContext& context);
Result<pipeline::NodeId> plan_vignette(pipeline::Graph& graph, pipeline::NodeId input,
                                       const PlanContext& context);
Result<pipeline::NodeId> plan_grain(pipeline::Graph& graph, pipeline::NodeId input,
                                    const PlanContext& context);

// The render's table of the "lut" adjustment; null while it is not active.
// Error: NOT_FOUND "the render does not hold the lookup table" (details
// "entity" "lut", "id").
Result<std::shared_ptr<const operators::LutResource>> lut_of(const PlanContext& context);

// The table at the adjustment's amount, mixed with `rendering` when given.
Result<pipeline::NodeId> lut_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                   std::optional<pipeline::NodeId> rendering,
                                   std::shared_ptr<const operators::LutResource> table,
                                   const PlanContext& context);

bool film_simulation_active(const PlanContext& context);

// A function of the photo alone, so that every render of it shows one grain.
std::uint32_t grain_seed(const Hash128& photo);

}  // namespace palomir::engine::detail
