#include "plan_passthrough.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_retouch(pipeline::Graph&, pipeline::NodeId input,
                                      const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_local_adjustments(pipeline::Graph&, pipeline::NodeId input,
                                                const PlanContext&) {
    return input;
}

Result<std::optional<pipeline::NodeId>> plan_mask_weight(pipeline::Graph&, pipeline::NodeId,
                                                         const PlanContext&) {
    return std::optional<pipeline::NodeId>{};
}

}  // namespace palomir::engine::detail
