#pragma once

// What every plan function shares: the one error by which a plan refuses a
// value the document holds but the engine cannot render, reading whether an
// adjustment of the document is in effect, and adding a one-input node.
//
// Pure functions over their arguments: any thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/document/document.hpp"
#include "palomir/engine/pending_bake.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/registry.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

// invalid_parameter "the engine cannot render this value" with the text
// details "adjustment", "parameter" and "reason", so that a client can show
// it next to the control named.
Error cannot_render(std::string_view adjustment, std::string_view parameter, std::string reason);

// The error's "reason" detail when it is text, otherwise its message.
std::string reason_of(const Error& error);

// The rejection error for `adjustment` of an operator builder's error, whose
// "argument" detail names the parameter. Contract: that detail is present and
// is text.
Error rejected(std::string_view adjustment, const Error& error);

// The catalogue's descriptor. Contract: the catalogue holds `adjustment`.
const adjustments::AdjustmentDescriptor& descriptor_of(std::string_view adjustment);

// Enabled in the document and not neutral by its descriptor; a disabled
// adjustment is inactive whatever its values. Contract: the document holds
// `adjustment` and, when it is enabled, the catalogue does too.
bool adjustment_active(const document::EditDocument& document, std::string_view adjustment);
bool adjustment_active(const PlanContext& context, std::string_view adjustment);

// Whether the walk plans the operator: any adjustment it lists is in effect;
// an operator that lists none is always planned.
bool operator_active(const operators::OperatorRecord& record, const PlanContext& context);

// The document's values of an enabled adjustment, the descriptor's defaults
// of a disabled one, so that a disabled partner of an operator contributes
// its defaults.
adjustments::AdjustmentValues adjustment_values(const PlanContext& context,
                                                std::string_view adjustment);

// 2 when the document's super resolution is enabled (its flag alone), else 1.
std::uint32_t super_resolution_factor(const PlanContext& context);

// The photo's full size as the pipeline carries it from the resample operator
// on: the decoded size, turned by the source's orientation, doubled on both
// sides when super resolution is enabled.
pipeline::ImageSize working_size(const PlanContext& context);

// Appends the bake of `node` unless the context records nothing or already
// holds a bake of the same key.
void request_bake(const PlanContext& context, const pipeline::Graph& graph,
                  const ai::ModelManifest& model, pipeline::NodeId node, Hash128 key,
                  std::string stage, std::string item);
// Moves `bake` into the context's list under the same two rules.
void add_pending_bake(const PlanContext& context, PendingBake bake);

// Whether the operator reads one of the settings a draft moves (`moving`,
// pairs of adjustment and parameter; an empty parameter moves the whole
// adjustment). The detail adjustment drives two operators, each from its
// own parameters.
bool reads_moving_setting(const operators::OperatorRecord& record,
                          std::span<const std::pair<std::string, std::string>> moving);

// The cache policy of what the operator `operator_id` takes from its input
// alone, whatever its amounts (a sharpening's lightness, a local contrast's
// stops): kept while a viewport's draft moves that operator's settings over
// an input it keeps, so that each step of the drag renders only what reads
// the amounts; not kept otherwise, where the input itself changes.
pipeline::CachePolicy derived_policy(const pipeline::Graph& graph, pipeline::NodeId input,
                                     const PlanContext& context, std::string_view operator_id);

// The node over the single input; the graph's error unchanged.
Result<pipeline::NodeId> add_node(pipeline::Graph& graph,
                                  std::shared_ptr<const pipeline::Node> node,
                                  pipeline::NodeId input);

}  // namespace palomir::engine::detail
