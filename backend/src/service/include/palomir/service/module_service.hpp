#pragma once

// The module service (palomir.v1.ModuleService): what the engine can edit,
// from its built-in tables. ListAdjustments answers the adjustment catalogue
// with the schema of every parameter, ListLocalParameters the parameters of a
// local adjustment, ListOperators the operators of the render pipeline.
//
// Stateless: each operation reads the constant catalogues of the adjustments
// and the operator registry and builds its response; none needs an open
// catalog, the engine or a job, and the answers never change while the host
// runs. The host calls the operations on its queue thread; any other thread
// could call them too.

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/registry.hpp"

namespace palomir::v1 {
class ListAdjustmentsRequest;
class ListAdjustmentsResponse;
class ListLocalParametersResponse;
class ListOperatorsResponse;
class Parameter;
enum Unit : int;
enum DisplayScale : int;
enum UiGroup : int;
enum PipelineStage : int;
}  // namespace palomir::v1

namespace palomir::service {

class ModuleService {
  public:
    // Every adjustment in catalogue order when `adjustment_id` is empty, else
    // the one whose id equals it byte for byte; NOT_FOUND "the engine has no
    // such adjustment" (details "entity" = "adjustment", "id") when none does.
    static Result<v1::ListAdjustmentsResponse> list_adjustments(
        const v1::ListAdjustmentsRequest& request);

    // The local parameters in inspector order.
    static Result<v1::ListLocalParametersResponse> list_local_parameters();

    // The operators in pipeline order.
    static Result<v1::ListOperatorsResponse> list_operators();
};

// Fills `message` (empty) with the descriptor's texts, its schema and, only
// when the descriptor has one, its visibility rule.
void parameter_message(const adjustments::ParameterDescriptor& parameter, v1::Parameter& message);

namespace detail {

// The engine's enumerations on the wire. None yields an unspecified value; a
// value outside the engine's enumeration ends the process. The units, display
// scales and groups are the engine's value plus one; the stages follow a table,
// since the engine runs retouch before geometry and the wire numbers geometry
// first.
v1::Unit unit_of(adjustments::Unit unit);
v1::DisplayScale display_scale_of(adjustments::DisplayScale scale);
v1::UiGroup ui_group_of(adjustments::UiGroup group);
v1::PipelineStage stage_of(operators::PipelineStage stage);

}  // namespace detail
}  // namespace palomir::service
