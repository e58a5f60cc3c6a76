// The wire form of edit operations and settings selections, and of the
// enumerations that travel with a change: the policy for local adjustments,
// the actor and the origin.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/document/message.hpp"
#include "palomir/v1/document.pb.h"
#include "src/enum_pairs.hpp"

namespace palomir::document {
namespace {

using detail::EnumPairs;
using detail::message_of;
using detail::value_of;

// Unspecified has no row here, so local_policy_of has to deal with it before it looks a value up.
// A new policy needs a row, and the explicit count of 2 must grow with it.
constexpr EnumPairs<LocalAdjustmentsPolicy, v1::LocalAdjustmentsPolicy, 2> k_local_policies = {{
    {LocalAdjustmentsPolicy::replace, v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE},
    {LocalAdjustmentsPolicy::append, v1::LOCAL_ADJUSTMENTS_POLICY_APPEND},
}};

// The wire's unspecified actor has no row, so a lookup of it comes back empty and actor_of turns
// that into an error.
constexpr EnumPairs<Actor, v1::Actor, 3> k_actors = {{
    {Actor::user, v1::ACTOR_USER},
    {Actor::cli, v1::ACTOR_CLI},
    {Actor::mcp, v1::ACTOR_MCP},
}};

// Used here for writing only: change_origin_message looks the wire value up, while attribution_of
// is handed an origin that is already a ChangeOrigin.
constexpr EnumPairs<ChangeOrigin, v1::ChangeOrigin, 6> k_change_origins = {{
    {ChangeOrigin::direct, v1::CHANGE_ORIGIN_DIRECT},
    {ChangeOrigin::preset, v1::CHANGE_ORIGIN_PRESET},
    {ChangeOrigin::paste, v1::CHANGE_ORIGIN_PASTE},
    {ChangeOrigin::batch, v1::CHANGE_ORIGIN_BATCH},
    {ChangeOrigin::import, v1::CHANGE_ORIGIN_IMPORT},
    {ChangeOrigin::sidecar, v1::CHANGE_ORIGIN_SIDECAR},
}};

// Indexes are std::size_t inside and uint32 on the wire. Applying an
// operation refuses any index beyond its list, and every list is far shorter
// than 2^32, so an index that does not fit is out of range either way: it is
// written as the largest uint32, which applying refuses likewise, rather than
// wrapped onto a valid position.
std::uint32_t wire_index(std::size_t index) {
    // With a 64-bit std::size_t, 4294967296 is written as 4294967295; the cast alone would give 0,
    // the front of the list. Values up to 4294967295 pass unchanged.
    return index > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(index);
}

// There is one write overload for each operation type, and operation_message picks it by the type
// held. Calling the mutable accessor is what selects the message's operation case, so each
// overload must touch exactly one of them: a second would discard the first.
void write(v1::Operation& message, const SetParameter& operation) {
    v1::SetParameter& out = *message.mutable_set_parameter();
    out.set_adjustment(operation.adjustment);
    out.set_parameter(operation.parameter);
    *out.mutable_value() = parameter_value_message(operation.value);
}

// The mutable accessor selects the case even when the fields keep their defaults, so switching an
// adjustment off (enabled false) still reads back as kSetEnabled and not as an operation that says
// nothing.
void write(v1::Operation& message, const SetEnabled& operation) {
    v1::SetEnabled& out = *message.mutable_set_enabled();
    out.set_adjustment(operation.adjustment);
    out.set_enabled(operation.enabled);
}

void write(v1::Operation& message, const ResetAdjustment& operation) {
    message.mutable_reset_adjustment()->set_adjustment(operation.adjustment);
}

// The policy is written out even when it is replace. The unspecified value that local_policy_of
// accepts therefore does not come from this function.
void write(v1::Operation& message, const ApplySettings& operation) {
    v1::ApplySettings& out = *message.mutable_apply_settings();
    *out.mutable_settings() = settings_message(operation.settings);
    out.set_local_policy(message_of(k_local_policies, operation.local_policy));
}

void write(v1::Operation& message, const InsertLocalAdjustment& operation) {
    v1::InsertLocalAdjustment& out = *message.mutable_insert_local_adjustment();
    out.set_index(wire_index(operation.index));
    *out.mutable_local_adjustment() = local_adjustment_message(operation.local_adjustment);
}

// An update carries the whole local adjustment and no index, so it says nothing about a position;
// moving is an operation of its own.
void write(v1::Operation& message, const UpdateLocalAdjustment& operation) {
    *message.mutable_update_local_adjustment()->mutable_local_adjustment() =
        local_adjustment_message(operation.local_adjustment);
}

void write(v1::Operation& message, const RemoveLocalAdjustment& operation) {
    message.mutable_remove_local_adjustment()->set_id(operation.id);
}

// The identifier says which local adjustment moves and the index where to. Only the index needs
// wire_index, since the identifier is copied as it stands.
void write(v1::Operation& message, const MoveLocalAdjustment& operation) {
    v1::MoveLocalAdjustment& out = *message.mutable_move_local_adjustment();
    out.set_id(operation.id);
    out.set_index(wire_index(operation.index));
}

void write(v1::Operation& message, const InsertRetouchSpot& operation) {
    v1::InsertRetouchSpot& out = *message.mutable_insert_retouch_spot();
    out.set_index(wire_index(operation.index));
    *out.mutable_spot() = retouch_spot_message(operation.spot);
}

void write(v1::Operation& message, const UpdateRetouchSpot& operation) {
    *message.mutable_update_retouch_spot()->mutable_spot() = retouch_spot_message(operation.spot);
}

void write(v1::Operation& message, const RemoveRetouchSpot& operation) {
    message.mutable_remove_retouch_spot()->set_id(operation.id);
}

void write(v1::Operation& message, const MoveRetouchSpot& operation) {
    v1::MoveRetouchSpot& out = *message.mutable_move_retouch_spot();
    out.set_id(operation.id);
    out.set_index(wire_index(operation.index));
}

// The turn count is copied without being reduced or tested, and reading does the same, so a value
// out of range survives the round trip and is refused only on applying.
void write(v1::Operation& message, const TurnPhoto& operation) {
    v1::TurnPhoto& out = *message.mutable_turn_photo();
    out.set_quarter_turns(operation.quarter_turns);
    out.set_mirror(operation.mirror);
}

}  // namespace

// The generic lambda is compiled for each alternative of the variant, so adding an operation type
// without a write overload stops the build instead of losing the operation at run time. A
// valueless variant throws std::bad_variant_access.
v1::Operation operation_message(const Operation& operation) {
    v1::Operation message;
    std::visit([&message](const auto& held) { write(message, held); }, operation);
    return message;
}

// The inverse of operation_message. Cases with a nested value, settings, local adjustment or spot
// convert it first and pass a conversion error on unchanged; the others copy plain fields. Success
// means that the message could be read, not that the operation fits a document: list positions,
// for one, are not compared with any list here.
Result<Operation> operation_from_message(const v1::Operation& message) {
    switch (message.operation_case()) {
        case v1::Operation::kSetParameter: {
            const v1::SetParameter& in = message.set_parameter();
            // The value is read together with both names, whereas writing needs the value alone.
            // The names must therefore be those of the same message, or the value would be read
            // for another parameter.
            Result<adjustments::ParameterValue> value =
                parameter_value_from_message(in.adjustment(), in.parameter(), in.value());
            if (!value) return std::move(value).error();
            return Operation(SetParameter{.adjustment = in.adjustment(),
                                          .parameter = in.parameter(),
                                          .value = *std::move(value)});
        }
        // Neither field is tested for presence. A protobuf field that was not sent reads as its
        // default, so a bare set_enabled message becomes an operation with an empty adjustment
        // name and enabled false.
        case v1::Operation::kSetEnabled:
            return Operation(SetEnabled{.adjustment = message.set_enabled().adjustment(),
                                        .enabled = message.set_enabled().enabled()});
        case v1::Operation::kResetAdjustment:
            return Operation(
                ResetAdjustment{.adjustment = message.reset_adjustment().adjustment()});
        // The settings are read before the policy, so when both are bad the caller sees the error
        // of the settings. An unspecified policy does not fail; it arrives as replace.
        case v1::Operation::kApplySettings: {
            const v1::ApplySettings& in = message.apply_settings();
            Result<Settings> settings = settings_from_message(in.settings());
            if (!settings) return std::move(settings).error();
            Result<LocalAdjustmentsPolicy> policy = local_policy_of(in.local_policy());
            if (!policy) return std::move(policy).error();
            return Operation(
                ApplySettings{.settings = *std::move(settings), .local_policy = *policy});
        }
        // The uint32 index widens to std::size_t without loss. The largest uint32, which
        // wire_index writes for anything bigger, thus stays 4294967295 and is still refused on
        // applying.
        case v1::Operation::kInsertLocalAdjustment: {
            const v1::InsertLocalAdjustment& in = message.insert_local_adjustment();
            Result<LocalAdjustment> adjustment =
                local_adjustment_from_message(in.local_adjustment());
            if (!adjustment) return std::move(adjustment).error();
            return Operation(InsertLocalAdjustment{.index = in.index(),
                                                   .local_adjustment = *std::move(adjustment)});
        }
        case v1::Operation::kUpdateLocalAdjustment: {
            Result<LocalAdjustment> adjustment =
                local_adjustment_from_message(message.update_local_adjustment().local_adjustment());
            if (!adjustment) return std::move(adjustment).error();
            return Operation(UpdateLocalAdjustment{.local_adjustment = *std::move(adjustment)});
        }
        case v1::Operation::kRemoveLocalAdjustment:
            return Operation(RemoveLocalAdjustment{.id = message.remove_local_adjustment().id()});
        case v1::Operation::kMoveLocalAdjustment:
            return Operation(MoveLocalAdjustment{.id = message.move_local_adjustment().id(),
                                                 .index = message.move_local_adjustment().index()});
        case v1::Operation::kInsertRetouchSpot: {
            const v1::InsertRetouchSpot& in = message.insert_retouch_spot();
            Result<RetouchSpot> spot = retouch_spot_from_message(in.spot());
            if (!spot) return std::move(spot).error();
            return Operation(InsertRetouchSpot{.index = in.index(), .spot = *std::move(spot)});
        }
        case v1::Operation::kUpdateRetouchSpot: {
            Result<RetouchSpot> spot =
                retouch_spot_from_message(message.update_retouch_spot().spot());
            if (!spot) return std::move(spot).error();
            return Operation(UpdateRetouchSpot{.spot = *std::move(spot)});
        }
        case v1::Operation::kRemoveRetouchSpot:
            return Operation(RemoveRetouchSpot{.id = message.remove_retouch_spot().id()});
        case v1::Operation::kMoveRetouchSpot:
            return Operation(MoveRetouchSpot{.id = message.move_retouch_spot().id(),
                                             .index = message.move_retouch_spot().index()});
        case v1::Operation::kTurnPhoto:
            // Ranges are tested when the operation is applied.
            return Operation(TurnPhoto{.quarter_turns = message.turn_photo().quarter_turns(),
                                       .mirror = message.turn_photo().mirror()});
        // Also reached when the sender set an operation that this build's schema does not know:
        // protobuf keeps such a field as unknown and leaves the case unset. Leaving the switch
        // leads to the error below, so the change is refused and not taken as an empty one.
        case v1::Operation::OPERATION_NOT_SET:
            break;
    }
    return invalid_argument("operation", "no change is set", "the operation says nothing");
}

// The adjustments go into a protobuf map, whose iteration and serialization order is not fixed.
// The bytes of two equal settings may differ, so they must not be compared or hashed in place of
// the settings.
v1::Settings settings_message(const Settings& settings) {
    v1::Settings message;
    auto& states = *message.mutable_adjustments();
    for (const auto& [id, state] : settings.adjustments) {
        states[id] = adjustment_state_message(state);
    }
    // An absent optional leaves the field unset, which settings_from_message tells apart by
    // has_local_adjustments.
    if (settings.local_adjustments) {
        // Present even when empty: an empty list clears the target's.
        auto& items = *message.mutable_local_adjustments()->mutable_items();
        items.Reserve(static_cast<int>(settings.local_adjustments->size()));
        for (const LocalAdjustment& adjustment : *settings.local_adjustments) {
            *items.Add() = local_adjustment_message(adjustment);
        }
    }
    // The same distinction holds for the spots: the mutable accessor marks the list as present
    // before any spot is added, so a present list of no spots is not lost on the wire.
    if (settings.retouch_spots) {
        auto& items = *message.mutable_retouch_spots()->mutable_items();
        items.Reserve(static_cast<int>(settings.retouch_spots->size()));
        for (const RetouchSpot& spot : *settings.retouch_spots) {
            *items.Add() = retouch_spot_message(spot);
        }
    }
    return message;
}

// Stops at the first error and drops whatever was read until then, so a caller never receives
// partial settings. With several bad adjustments, which one is reported may vary, because the
// protobuf map has no fixed order.
Result<Settings> settings_from_message(const v1::Settings& message) {
    Settings settings;
    for (const auto& [id, state] : message.adjustments()) {
        const adjustments::AdjustmentDescriptor* descriptor = adjustments::find_adjustment(id);
        // An unknown identifier fails the whole read instead of being skipped. The test must also
        // come before the state is read, since the descriptor is dereferenced there.
        if (descriptor == nullptr) {
            return document_mismatch("adjustment", id);
        }
        Result<AdjustmentState> read = adjustment_state_from_message(*descriptor, state);
        if (!read) return std::move(read).error();
        // Keys of a protobuf map are unique, so emplace does not meet an identifier twice and no
        // state is silently ignored.
        settings.adjustments.emplace(id, *std::move(read));
    }
    // Presence decides, not length: a list that was sent with no items still goes through the
    // reader, while one that was not sent leaves the optional empty.
    if (message.has_local_adjustments()) {
        Result<std::vector<LocalAdjustment>> read =
            local_adjustments_from_message(message.local_adjustments().items());
        if (!read) return std::move(read).error();
        settings.local_adjustments = *std::move(read);
    }
    if (message.has_retouch_spots()) {
        Result<std::vector<RetouchSpot>> read =
            retouch_spots_from_message(message.retouch_spots().items());
        if (!read) return std::move(read).error();
        settings.retouch_spots = *std::move(read);
    }
    return settings;
}

// Unspecified is answered before the table is consulted, as it has no row there and would
// otherwise end in the error for unknown policies. A sender that leaves the field out therefore
// gets replace, not append.
Result<LocalAdjustmentsPolicy> local_policy_of(v1::LocalAdjustmentsPolicy policy) {
    if (policy == v1::LOCAL_ADJUSTMENTS_POLICY_UNSPECIFIED) {
        return LocalAdjustmentsPolicy::replace;
    }
    if (const std::optional<LocalAdjustmentsPolicy> read = value_of(k_local_policies, policy)) {
        return *read;
    }
    // The cast lets fmt print the enumeration as a number. Protobuf can hold numbers that the
    // schema does not name, and the number is all there is to report about them.
    return invalid_argument("local_policy", fmt::format("value {}", static_cast<int>(policy)),
                            "the policy for local adjustments is unknown");
}

v1::Actor actor_message(Actor actor) { return message_of(k_actors, actor); }

v1::ChangeOrigin change_origin_message(ChangeOrigin origin) {
    return message_of(k_change_origins, origin);
}

// Unlike the policy, the actor has no fallback: unspecified and unknown values fail alike, so a
// change is not credited to an actor that nobody named.
Result<Actor> actor_of(v1::Actor actor) {
    if (const std::optional<Actor> read = value_of(k_actors, actor)) {
        return *read;
    }
    return invalid_argument("actor", "unspecified or unknown", "the change has no actor");
}

// Only the actor can fail here. The origin comes from the caller already in its inner form and is
// stored untested.
Result<Attribution> attribution_of(v1::Actor actor, ChangeOrigin origin) {
    Result<Actor> read = actor_of(actor);
    if (!read) return std::move(read).error();
    return Attribution{.actor = *read, .origin = origin};
}

}  // namespace palomir::document
