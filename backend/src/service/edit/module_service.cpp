/*
 * Describes the engine to clients: its adjustments with their parameters, the parameters usable
 * locally, and its operators. The data comes from the engine's own registries and is copied into
 * wire messages; no catalogue is involved. parameter_message is the shared centre, used for global
 * and local parameters alike, and it picks a fill function by the type of the parameter's schema.
 * The switches at the end map engine enumerations to wire enumerations by name, so the numbers of
 * the two may differ.
 */
#include "palomir/service/module_service.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "palomir/adjustments/local_parameters.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/service/badge_category.hpp"
#include "palomir/v1/adjustment.pb.h"
#include "palomir/v1/module_service.pb.h"

namespace palomir::service {
namespace {

// The descriptors hold string views, and a view doesn't turn into a std::string by itself, so the
// copy is spelled out here.
std::string text(std::string_view view) { return std::string(view); }

// Hard and soft limits are sent as separate pairs, and the values are copied unscaled. Unit and
// display scale go through the mappings below instead of a cast.
void fill_number(const adjustments::NumberSchema& schema, v1::NumberSchema& message) {
    message.set_hard_minimum(schema.hard_minimum);
    message.set_hard_maximum(schema.hard_maximum);
    message.set_soft_minimum(schema.soft_minimum);
    message.set_soft_maximum(schema.soft_maximum);
    message.set_default_value(schema.default_value);
    message.set_step(schema.step);
    message.set_unit(detail::unit_of(schema.unit));
    message.set_display_scale(detail::display_scale_of(schema.display_scale));
}

void fill_enumeration(const adjustments::EnumerationSchema& schema,
                      v1::EnumerationSchema& message) {
    // Makes room for the known number of values once, so that the list needn't grow step by step.
    message.mutable_values()->Reserve(static_cast<int>(schema.values.size()));
    for (const adjustments::EnumerationValue& value : schema.values) {
        v1::EnumerationValue& written = *message.add_values();
        written.set_id(text(value.id));
        written.set_label_key(text(value.label_key));
        written.set_label_en(text(value.label_en));
        // A choice may imply numbers for other parameters. They are sent as pairs of parameter id
        // and number, and a choice that implies nothing simply has an empty list.
        for (const adjustments::ImpliedValue& implied : value.implies) {
            v1::ImpliedValue& implied_message = *written.add_implies();
            implied_message.set_parameter(text(implied.parameter));
            implied_message.set_number(implied.number);
        }
        written.set_section_key(text(value.section_key));
        written.set_section_en(text(value.section_en));
        written.set_note_key(text(value.note_key));
        written.set_note_en(text(value.note_en));
    }
    // The default is the id of one of the values, not a position in the list.
    message.set_default_value(text(schema.default_value));
}

// The default comes from the adjustments' own default values, so the list
// shows exactly what a fresh adjustment holds.
void fill_curve(const adjustments::ParameterDescriptor& parameter, v1::CurveSchema& message) {
    // Kept in a local variable because the pointer taken from it below is valid only as long as
    // this value lives.
    const adjustments::ParameterValue value = adjustments::default_value(parameter);
    const auto* curve = std::get_if<adjustments::CurveValue>(&value);
    // A null pointer here means that the descriptor and its default disagree, which is an error in
    // the engine's own tables and not something a request can cause.
    PALOMIR_CHECK(curve != nullptr, "every curve parameter has a curve default");
    *message.mutable_default_value() = document::curve_message(*curve);
}

}  // namespace

// Fills a message that the caller has already added to its reply, which saves building one and
// copying it in.
void parameter_message(const adjustments::ParameterDescriptor& parameter, v1::Parameter& message) {
    message.set_id(text(parameter.id));
    message.set_label_key(text(parameter.label_key));
    message.set_label_en(text(parameter.label_en));
    message.set_description_key(text(parameter.description_key));
    message.set_description_en(text(parameter.description_en));
    // The visitor is compiled once for each schema type, and the constexpr branches keep only the
    // code that fits that type. Exactly one of number, enumeration, curve or reference is filled.
    std::visit(
        [&](const auto& schema) {
            using Schema = std::decay_t<decltype(schema)>;
            if constexpr (std::is_same_v<Schema, adjustments::NumberSchema>) {
                fill_number(schema, *message.mutable_number());
            } else if constexpr (std::is_same_v<Schema, adjustments::EnumerationSchema>) {
                fill_enumeration(schema, *message.mutable_enumeration());
            } else if constexpr (std::is_same_v<Schema, adjustments::CurveSchema>) {
                // Passes the whole parameter and not the schema, because the default is worked out
                // from the descriptor.
                fill_curve(parameter, *message.mutable_curve());
            } else {
                // If a new schema type is added to the variant, this assertion stops the build
                // until a branch for it is written, so it can't be sent as a reference by mistake.
                static_assert(std::is_same_v<Schema, adjustments::ReferenceSchema>);
                message.mutable_reference()->set_kind(
                    text(adjustments::reference_kind_name(schema.kind)));
            }
        },
        parameter.schema);
    // The condition is optional. Without one the field stays unset, which a client can tell apart
    // from a condition that has no values.
    if (parameter.visibility) {
        v1::Visibility& visibility = *message.mutable_visibility();
        visibility.set_parameter(text(parameter.visibility->parameter));
        // These are values of the parameter named just above, not of the one being described.
        for (const std::string_view value : parameter.visibility->values) {
            visibility.add_values(text(value));
        }
    }
}

// An empty id asks for the whole catalogue, any other id for that one adjustment. The reply has
// the same list form in both cases.
Result<v1::ListAdjustmentsResponse> ModuleService::list_adjustments(
    const v1::ListAdjustmentsRequest& request) {
    const std::string& wanted = request.adjustment_id();
    // Checked up front so that an unknown id becomes a not_found error that names it, and not an
    // empty list.
    if (!wanted.empty() && adjustments::find_adjustment(wanted) == nullptr) {
        return Error(ErrorCode::not_found, "the engine has no such adjustment")
            .with_detail("entity", "adjustment")
            .with_detail("id", wanted);
    }
    v1::ListAdjustmentsResponse response;
    // Follows the catalogue's order, so the reply lists the adjustments in the same sequence.
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        // Both the filtered and the full request go through this loop, so a single adjustment is
        // described exactly as it is in the full list.
        if (!wanted.empty() && descriptor->id != wanted) continue;
        v1::Adjustment& adjustment = *response.add_adjustments();
        adjustment.set_id(text(descriptor->id));
        adjustment.set_version(descriptor->version);
        adjustment.set_label_key(text(descriptor->label_key));
        adjustment.set_label_en(text(descriptor->label_en));
        adjustment.set_description_key(text(descriptor->description_key));
        adjustment.set_description_en(text(descriptor->description_en));
        adjustment.set_ui_group(detail::ui_group_of(descriptor->ui_group));
        adjustment.set_ui_hint(text(descriptor->ui_hint));
        adjustment.set_badge_category(badge_category_message(descriptor->badge_category));
        adjustment.mutable_parameters()->Reserve(static_cast<int>(descriptor->parameters.size()));
        for (const adjustments::ParameterDescriptor& parameter : descriptor->parameters) {
            parameter_message(parameter, *adjustment.add_parameters());
        }
        adjustment.set_presettable(descriptor->presettable);
    }
    return response;
}

// Reuses parameter_message, so a local parameter has the same form as a global one. The group is
// added here because a local parameter isn't nested in an adjustment that would supply it.
Result<v1::ListLocalParametersResponse> ModuleService::list_local_parameters() {
    v1::ListLocalParametersResponse response;
    for (const adjustments::LocalParameter& local : adjustments::local_parameters()) {
        v1::LocalParameter& written = *response.add_parameters();
        parameter_message(local.parameter, *written.mutable_parameter());
        written.set_ui_group(detail::ui_group_of(local.ui_group));
    }
    return response;
}

// Lists id, version and stage in the registry's order. The operators' parameters aren't part of
// the reply.
Result<v1::ListOperatorsResponse> ModuleService::list_operators() {
    v1::ListOperatorsResponse response;
    for (const operators::OperatorRecord& record : operators::operator_registry()) {
        v1::Operator& written = *response.add_operators();
        written.set_id(text(record.id));
        written.set_version(record.version);
        written.set_stage(detail::stage_of(record.stage));
    }
    return response;
}

namespace detail {

// This switch and the three after it have no default label, so a compiler that warns about
// unhandled enumerators can point out a missing case when one is added.
v1::Unit unit_of(adjustments::Unit unit) {
    switch (unit) {
        case adjustments::Unit::none:
            return v1::UNIT_NONE;
        case adjustments::Unit::ev:
            return v1::UNIT_EV;
        case adjustments::Unit::kelvin:
            return v1::UNIT_KELVIN;
        case adjustments::Unit::percent:
            return v1::UNIT_PERCENT;
        case adjustments::Unit::degrees:
            return v1::UNIT_DEGREES;
    }
    // Reached only by a value that matches none of the cases, such as a new enumerator without a
    // mapping. Failing the check keeps it from being sent as some other unit.
    PALOMIR_CHECK(false, "unknown unit");
}

v1::DisplayScale display_scale_of(adjustments::DisplayScale scale) {
    switch (scale) {
        case adjustments::DisplayScale::linear:
            return v1::DISPLAY_SCALE_LINEAR;
        case adjustments::DisplayScale::logarithmic:
            return v1::DISPLAY_SCALE_LOGARITHMIC;
        case adjustments::DisplayScale::symmetric_logarithmic:
            return v1::DISPLAY_SCALE_SYMMETRIC_LOGARITHMIC;
    }
    PALOMIR_CHECK(false, "unknown display scale");
}

// Sets only the group under which a client shows a parameter or adjustment. The processing order
// is a separate matter, described by stage_of.
v1::UiGroup ui_group_of(adjustments::UiGroup group) {
    switch (group) {
        case adjustments::UiGroup::light:
            return v1::UI_GROUP_LIGHT;
        case adjustments::UiGroup::color:
            return v1::UI_GROUP_COLOR;
        case adjustments::UiGroup::detail:
            return v1::UI_GROUP_DETAIL;
        case adjustments::UiGroup::optics:
            return v1::UI_GROUP_OPTICS;
        case adjustments::UiGroup::geometry:
            return v1::UI_GROUP_GEOMETRY;
        case adjustments::UiGroup::effects:
            return v1::UI_GROUP_EFFECTS;
        case adjustments::UiGroup::quality:
            return v1::UI_GROUP_QUALITY;
    }
    PALOMIR_CHECK(false, "unknown user interface group");
}

// The mapping goes by name because the two enumerations are ordered differently. A numeric cast
// would confuse retouch with geometry.
v1::PipelineStage stage_of(operators::PipelineStage stage) {
    switch (stage) {
        case operators::PipelineStage::source:
            return v1::PIPELINE_STAGE_SOURCE;
        case operators::PipelineStage::raw:
            return v1::PIPELINE_STAGE_RAW;
        case operators::PipelineStage::scene_input:
            return v1::PIPELINE_STAGE_SCENE_INPUT;
        case operators::PipelineStage::restoration:
            return v1::PIPELINE_STAGE_RESTORATION;
        // The engine retouches before it changes the geometry; the wire numbers
        // geometry first.
        case operators::PipelineStage::retouch:
            return v1::PIPELINE_STAGE_RETOUCH;
        case operators::PipelineStage::geometry:
            return v1::PIPELINE_STAGE_GEOMETRY;
        case operators::PipelineStage::global_adjustments:
            return v1::PIPELINE_STAGE_GLOBAL_ADJUSTMENTS;
        case operators::PipelineStage::local_adjustments:
            return v1::PIPELINE_STAGE_LOCAL_ADJUSTMENTS;
        case operators::PipelineStage::look:
            return v1::PIPELINE_STAGE_LOOK;
        case operators::PipelineStage::output:
            return v1::PIPELINE_STAGE_OUTPUT;
    }
    PALOMIR_CHECK(false, "unknown pipeline stage");
}

}  // namespace detail
}  // namespace palomir::service
