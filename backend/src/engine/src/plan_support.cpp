/*
 * Holds what the planners share: errors in one form, the tests of which adjustments and operators
 * take effect, the size the render works at, the list of pending bakes and the choice of cache
 * policy. Bakes go into the list that the context points to, and one whose key is already there is
 * not added again. A context without a list records nothing.
 */
#include "palomir/engine/plan_support.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <variant>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/orientation.hpp"

namespace palomir::engine::detail {

// The reason is stored under the same detail name that reason_of reads, so an error made here can
// be wrapped again without losing its text.
Error cannot_render(std::string_view adjustment, std::string_view parameter, std::string reason) {
    return Error(ErrorCode::invalid_parameter, "the engine cannot render this value")
        .with_detail("adjustment", std::string(adjustment))
        .with_detail("parameter", std::string(parameter))
        .with_detail("reason", std::move(reason));
}

// Falls back to the message of the error when there is no reason among the details or it is not a
// string.
std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    if (found != error.details().end()) {
        if (const auto* text = std::get_if<std::string>(&found->second)) {
            return *text;
        }
    }
    return error.message();
}

// Turns an operator's refusal into an error of the engine: the operator's argument becomes the
// parameter. The operator must have set that detail as a string, otherwise the check fails.
Error rejected(std::string_view adjustment, const Error& error) {
    const auto found = error.details().find("argument");
    PALOMIR_CHECK(
        found != error.details().end() && std::holds_alternative<std::string>(found->second),
        "an operator names the setting it rejects");
    return cannot_render(adjustment, std::get<std::string>(found->second), reason_of(error));
}

// For ids known to the planner only; an unknown id fails the check and is not reported as an error
// of the document.
const adjustments::AdjustmentDescriptor& descriptor_of(std::string_view adjustment) {
    const adjustments::AdjustmentDescriptor* descriptor = adjustments::find_adjustment(adjustment);
    PALOMIR_CHECK(descriptor != nullptr, "the planner reads adjustments of the catalogue");
    return *descriptor;
}

bool adjustment_active(const document::EditDocument& document, std::string_view adjustment) {
    const document::AdjustmentState& state = document.adjustment(adjustment);
    if (!state.enabled) {
        return false;
    }
    const adjustments::AdjustmentDescriptor& descriptor = descriptor_of(adjustment);
    // An enabled adjustment whose values are neutral counts as inactive, so it need not cost a
    // node.
    return !descriptor.is_neutral(state.values);
}

bool adjustment_active(const PlanContext& context, std::string_view adjustment) {
    return adjustment_active(context.document, adjustment);
}

bool operator_active(const operators::OperatorRecord& record, const PlanContext& context) {
    // An operator tied to no adjustment always runs; one tied to several runs as soon as one of
    // them is active.
    if (record.adjustment_ids.empty()) {
        return true;
    }
    for (const std::string_view adjustment : record.adjustment_ids) {
        if (adjustment_active(context, adjustment)) {
            return true;
        }
    }
    return false;
}

adjustments::AdjustmentValues adjustment_values(const PlanContext& context,
                                                std::string_view adjustment) {
    const document::AdjustmentState& state = context.document.adjustment(adjustment);
    if (state.enabled) {
        return state.values;
    }
    // A disabled adjustment keeps its stored values in the document, so the defaults are returned
    // here to stop them from taking effect.
    return adjustments::default_values(descriptor_of(adjustment));
}

std::uint32_t super_resolution_factor(const PlanContext& context) {
    // Only the switch decides; neutral values are not considered as they are in adjustment_active.
    return context.document.adjustment("super_resolution").enabled ? 2 : 1;
}

pipeline::ImageSize working_size(const PlanContext& context) {
    const pipeline::ImageSize oriented =
        operators::oriented_size(source_size(context.source), source_orientation(context.source));
    // The shift doubles both sides and is right only because the factor is 1 or 2. A 6000 by 4000
    // source turned by a quarter is 4000 by 6000, and 8000 by 12000 with super resolution.
    const std::uint32_t shift = super_resolution_factor(context) == 2 ? 1 : 0;
    return {oriented.width << shift, oriented.height << shift};
}

namespace {

// Whether the context records nothing or holds a bake of that key already.
bool already_recorded(const PlanContext& context, const Hash128& key) {
    const std::vector<PendingBake>* list = context.pending_bakes;
    // Answering true for a null list is what keeps the two functions below from dereferencing it.
    return list == nullptr || std::any_of(list->begin(), list->end(),
                                          [&](const PendingBake& held) { return held.key == key; });
}

}  // namespace

void add_pending_bake(const PlanContext& context, PendingBake bake) {
    if (!already_recorded(context, bake.key)) {
        context.pending_bakes->push_back(std::move(bake));
    }
}

void request_bake(const PlanContext& context, const pipeline::Graph& graph,
                  const ai::ModelManifest& model, pipeline::NodeId node, Hash128 key,
                  std::string stage, std::string item) {
    // Checked before the copy of the graph is made.
    if (!already_recorded(context, key)) {
        context.pending_bakes->push_back(
            make_pending_bake(graph, model, node, key, std::move(stage), std::move(item)));
    }
}

Result<pipeline::NodeId> add_node(pipeline::Graph& graph,
                                  std::shared_ptr<const pipeline::Node> node,
                                  pipeline::NodeId input) {
    // The span points at the local parameter, so it is valid only until add returns.
    return graph.add(std::move(node), std::span<const pipeline::NodeId>(&input, 1));
}

// Tells whether a setting now being moved belongs to the operator. With no moving settings the
// answer is false.
bool reads_moving_setting(const operators::OperatorRecord& record,
                          std::span<const std::pair<std::string, std::string>> moving) {
    return std::any_of(moving.begin(), moving.end(), [&](const auto& setting) {
        const auto& [adjustment, parameter] = setting;
        if (std::find(record.adjustment_ids.begin(), record.adjustment_ids.end(), adjustment) ==
            record.adjustment_ids.end()) {
            return false;
        }
        // The detail adjustment drives two operators, each from its own
        // parameters: a sharpening drag leaves the local contrast as it is.
        if (adjustment == "detail" && !parameter.empty()) {
            const bool sharpening = parameter.starts_with("sharpen_");
            return record.id == "sharpen" ? sharpening : !sharpening;
        }
        return true;
    });
}

// Keeps the result of an operator only if the context keeps checkpoints, the input is itself a
// checkpoint and a moving setting belongs to the operator. If one of these fails the result is not
// cached.
pipeline::CachePolicy derived_policy(const pipeline::Graph& graph, pipeline::NodeId input,
                                     const PlanContext& context, std::string_view operator_id) {
    const operators::OperatorRecord* record = operators::find_operator(operator_id);
    // The id has to name a registered operator, since its record is read below.
    PALOMIR_CHECK(record != nullptr, "the operator is in the registry");
    const bool kept_input = context.keeps_checkpoints &&
                            graph.node(input).cache_policy() == pipeline::CachePolicy::checkpoint;
    return kept_input && reads_moving_setting(*record, context.request.moving_settings)
               ? pipeline::CachePolicy::checkpoint
               : pipeline::CachePolicy::none;
}

}  // namespace palomir::engine::detail
