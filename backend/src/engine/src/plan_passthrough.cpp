/*
 * Returns the input node as it is and adds nothing to the graph.
 */
#include "plan_passthrough.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_retouch(pipeline::Graph&, pipeline::NodeId input,
                                      const PlanContext&) {
    return input;
}

}  // namespace palomir::engine::detail
