#include "palomir/engine/plan_support.hpp"

#include <span>
#include <utility>
#include <variant>

#include "palomir/foundation/check.hpp"

namespace palomir::engine::detail {

Error cannot_render(std::string_view adjustment, std::string_view parameter, std::string reason) {
    return Error(ErrorCode::invalid_parameter, "the engine cannot render this value")
        .with_detail("adjustment", std::string(adjustment))
        .with_detail("parameter", std::string(parameter))
        .with_detail("reason", std::move(reason));
}

std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    if (found != error.details().end()) {
        if (const auto* text = std::get_if<std::string>(&found->second)) {
            return *text;
        }
    }
    return error.message();
}

Error rejected(std::string_view adjustment, const Error& error) {
    const auto found = error.details().find("argument");
    PALOMIR_CHECK(
        found != error.details().end() && std::holds_alternative<std::string>(found->second),
        "an operator names the setting it rejects");
    return cannot_render(adjustment, std::get<std::string>(found->second), reason_of(error));
}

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
    return !descriptor.is_neutral(state.values);
}

Result<pipeline::NodeId> add_node(pipeline::Graph& graph,
                                  std::shared_ptr<const pipeline::Node> node,
                                  pipeline::NodeId input) {
    return graph.add(std::move(node), std::span<const pipeline::NodeId>(&input, 1));
}

}  // namespace palomir::engine::detail
