#pragma once

// The wire forms (palomir.v1 messages) of edit documents, operations, settings
// and the pieces they share, and the small enumerations that travel with a
// change.
//
// Writers (`..._message`) cannot fail: every valid internal value has exactly
// one wire form, and every sub-message a writer owns is set, so a written
// message never depends on wire defaults. Readers (`..._from_message`) are
// where outside input is tested: they stop at the first failure and return
// nothing partial; a document they return satisfies every invariant of
// EditDocument. Reading a document also brings it up to date: older adjustment
// states are migrated, adjustments the catalogue gained since are filled in,
// and every operator is pinned at the version the engine implements.
//
// Callers include the generated "palomir/v1/document.pb.h" themselves. Every
// function is pure and may run on any thread; messages are built on the heap
// (no arena) and returned by value.

#include <cstdint>
#include <string_view>
#include <vector>

#include "palomir/document/document.hpp"
#include "palomir/document/history.hpp"
#include "palomir/document/local_adjustment.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::v1 {
class AdjustmentState;
class CurveValue;
class EditDocument;
class LocalAdjustment;
class Operation;
class ParameterValue;
class RetouchSpot;
class Settings;
enum Actor : int;
enum ChangeOrigin : int;
enum LocalAdjustmentsPolicy : int;
}  // namespace palomir::v1

namespace google::protobuf {
template <typename Element>
class RepeatedPtrField;
}  // namespace google::protobuf

namespace palomir::adjustments {
struct AdjustmentDescriptor;
}  // namespace palomir::adjustments

namespace palomir::document {

// The layout version of the wire form; the only one there is.
inline constexpr std::uint32_t document_schema_version = 1;

// --- Documents and the pieces they share with operations and settings.

v1::EditDocument document_message(const EditDocument& document);

// Fails INVALID_ARGUMENT "the document cannot be read" for a schema version of
// 0 or a malformed content hash; DOCUMENT_VERSION_UNSUPPORTED for a newer
// schema, adjustment state or operator pin; NOT_FOUND (document_mismatch) for
// an adjustment or operator the engine does not know, or a required adjustment
// that is missing; and with the errors of the adjustments' validation and of
// the local adjustment and retouch spot rules.
Result<EditDocument> document_from_message(const v1::EditDocument& message);

v1::AdjustmentState adjustment_state_message(const AdjustmentState& state);

// One state of the given adjustment, upgraded to the descriptor's version and
// validated.
Result<AdjustmentState> adjustment_state_from_message(
    const adjustments::AdjustmentDescriptor& descriptor, const v1::AdjustmentState& message);

// Refuses a state of version 0 or newer than the descriptor's
// (DOCUMENT_VERSION_UNSUPPORTED), runs the descriptor's migrations up to its
// version, then validates the values.
Result<AdjustmentState> upgrade_state(const adjustments::AdjustmentDescriptor& descriptor,
                                      AdjustmentState state);

v1::ParameterValue parameter_value_message(const adjustments::ParameterValue& value);

// The two ids serve the error details only; ranges and kinds are left to
// adjustments::validate.
Result<adjustments::ParameterValue> parameter_value_from_message(std::string_view adjustment,
                                                                 std::string_view parameter,
                                                                 const v1::ParameterValue& message);

v1::CurveValue curve_message(const adjustments::CurveValue& curve);

v1::LocalAdjustment local_adjustment_message(const LocalAdjustment& adjustment);
Result<LocalAdjustment> local_adjustment_from_message(const v1::LocalAdjustment& message);
// Each element, then the rules of the whole list.
Result<std::vector<LocalAdjustment>> local_adjustments_from_message(
    const google::protobuf::RepeatedPtrField<v1::LocalAdjustment>& messages);

v1::RetouchSpot retouch_spot_message(const RetouchSpot& spot);
Result<RetouchSpot> retouch_spot_from_message(const v1::RetouchSpot& message);
Result<std::vector<RetouchSpot>> retouch_spots_from_message(
    const google::protobuf::RepeatedPtrField<v1::RetouchSpot>& messages);

// NOT_FOUND "the document does not match the engine's adjustments and
// operators" with the details "entity" ("adjustment" or "operator") and "id".
Error document_mismatch(std::string_view entity, std::string_view id);

// One 64-bit word of a content hash text: hexadecimal digits of either case,
// no sign or prefix, leading zeros allowed.
Result<std::uint64_t> hexadecimal_value(std::string_view text);

// --- Operations, settings and the enumerations of a change.

v1::Operation operation_message(const Operation& operation);

// Whether the operation fits a document is left to applying it; this tests
// only what the operation holds. Fails INVALID_ARGUMENT "the operation says
// nothing" when no kind of change is set.
Result<Operation> operation_from_message(const v1::Operation& message);

v1::Settings settings_message(const Settings& settings);

// Any subset of the catalogue; a list is present exactly when its sub-message
// is.
Result<Settings> settings_from_message(const v1::Settings& message);

// Unspecified reads as replace.
Result<LocalAdjustmentsPolicy> local_policy_of(v1::LocalAdjustmentsPolicy policy);

v1::Actor actor_message(Actor actor);
v1::ChangeOrigin change_origin_message(ChangeOrigin origin);

// There is no default actor: unspecified fails INVALID_ARGUMENT "the change has
// no actor", as does any number the enumeration does not name.
Result<Actor> actor_of(v1::Actor actor);

// The actor a client sent, with the origin the service chose.
Result<Attribution> attribution_of(v1::Actor actor, ChangeOrigin origin);

}  // namespace palomir::document
