#include "plan_passthrough.hpp"

namespace palomir::engine::detail {

Result<pipeline::NodeId> plan_denoise(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_super_resolution(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_retouch(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_exposure(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_local_tone(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_dehaze(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_local_contrast(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_sharpen(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_hsl(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_color_balance(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_curves(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_local_adjustments(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_lut_scene(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_film_simulation(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_tone_mapping(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_lut_display(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_vignette(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<pipeline::NodeId> plan_grain(pipeline::Graph&, pipeline::NodeId input, const PlanContext&) {
    return input;
}

Result<std::optional<pipeline::NodeId>> plan_mask_weight(pipeline::Graph&, pipeline::NodeId,
                                                         const PlanContext&) {
    return std::optional<pipeline::NodeId>{};
}

}  // namespace palomir::engine::detail
