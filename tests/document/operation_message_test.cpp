/*
 * Round-trips operations and settings through protobuf messages and JSON text, and pins the errors
 * the readers give for empty, unknown or invalid content. Fixture-built values go through a writer
 * and back through the matching reader, and the result must equal what went in. The refusals
 * mostly start from messages put together by hand, because native values cannot express an unset
 * field or an unnamed enum number. The readers return a Result, so a test checks it for success
 * before using its value. The enum mappings for policy, actor and origin are tested apart from the
 * operations that carry them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "local_adjustment_fixtures.hpp"
#include "palomir/adjustments/descriptor.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/v1/document.pb.h"
#include "wire_fixtures.hpp"

namespace palomir::document {
namespace {

using testing::changed_states;
using testing::every_local_kind;
using testing::every_spot_shape;
using testing::expect_error;

// Both optional lists are present and filled here. Cases with an absent or an empty list need
// their own Settings, because those two mean different things.
Settings full_settings() {
    return Settings{.adjustments = changed_states(),
                    .local_adjustments = every_local_kind(),
                    .retouch_spots = every_spot_shape()};
}

// One operation of each of the 13 kinds, in the order of the variant, with
// values that differ from the defaults of the wire.
std::vector<Operation> one_of_each_kind() {
    // 4294967295 is the largest index a uint32 holds and must come back unchanged, while the turn
    // of -1 shows that the sign survives the trip.
    return {
        SetParameter{
            .adjustment = "tone_curve",
            .parameter = "curve",
            .value = adjustments::CurveValue{.points = {{0, 0}, {0.5, 0.6}, {1, 1}},
                                             .interpolation =
                                                 adjustments::CurveInterpolation::hermite_spline}},
        SetEnabled{.adjustment = "grain", .enabled = false},
        ResetAdjustment{.adjustment = "tone"},
        ApplySettings{.settings = full_settings(), .local_policy = LocalAdjustmentsPolicy::append},
        InsertLocalAdjustment{.index = 3, .local_adjustment = every_local_kind()[2]},
        UpdateLocalAdjustment{.local_adjustment = every_local_kind()[6]},
        RemoveLocalAdjustment{.id = "mask-1"},
        MoveLocalAdjustment{.id = "mask-2", .index = 4294967295u},
        InsertRetouchSpot{.index = 0, .spot = every_spot_shape()[1]},
        UpdateRetouchSpot{.spot = every_spot_shape()[2]},
        RemoveRetouchSpot{.id = "spot-1"},
        MoveRetouchSpot{.id = "spot-2", .index = 7},
        TurnPhoto{.quarter_turns = -1, .mirror = true},
    };
}

// Takes each operation through its own message first, then the whole list through one JSON text,
// so a failure in the first part points at a single kind.
TEST(OperationMessage, EveryKindReadsBackEqualFromItsMessageAndFromText) {
    const std::vector<Operation> operations = one_of_each_kind();
    for (const Operation& operation : operations) {
        // The offset of one leaves 0 free for the case protobuf reports when nothing is set.
        // SetParameter at index 0 therefore has number 1, and TurnPhoto at index 12 has number 13.
        const v1::Operation message = operation_message(operation);
        // Field number = alternative index + 1.
        EXPECT_EQ(static_cast<std::size_t>(message.operation_case()), operation.index() + 1);
        const Result<Operation> read = operation_from_message(message);
        ASSERT_TRUE(read.ok()) << describe_error(read.error());
        EXPECT_EQ(*read, operation) << "kind " << operation.index();
    }
    // One text holds the full list, so the final comparison also covers the number and the order
    // of the operations.
    const Result<std::string> text = operations_json(operations);
    ASSERT_TRUE(text.ok()) << describe_error(text.error());
    const Result<std::vector<Operation>> read = operations_from_json(*text);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    EXPECT_EQ(*read, operations);
}

// Needs a std::size_t wider than 32 bits, as a shift by 32 is undefined for a narrower one.
TEST(OperationMessage, AnIndexBeyondTheWiresRangeStaysOutOfRange) {
    // Wrapping would turn it into a valid position; the largest uint32 is
    // refused when applied, as the index itself would be.
    const std::size_t far = std::size_t{1} << 32;
    // The index is 4294967297, which a plain conversion to uint32 would turn into 1, the second
    // position of a list. The writer limits it to the maximum instead.
    EXPECT_EQ(operation_message(MoveLocalAdjustment{.id = "a", .index = far + 1})
                  .move_local_adjustment()
                  .index(),
              4294967295u);
    // Here the index is exactly 4294967296, which would wrap to 0 and insert at the front.
    EXPECT_EQ(operation_message(InsertRetouchSpot{.index = far, .spot = every_spot_shape()[0]})
                  .insert_retouch_spot()
                  .index(),
              4294967295u);
}

// A default message has no member of its oneof set. The reader reports that as an error of its own
// and does not fall back to a kind.
TEST(OperationMessage, AnOperationWithNothingSetSaysNothing) {
    expect_error(operation_from_message(v1::Operation()),
                 invalid_argument("operation", "no change is set", "the operation says nothing"));
}

// Naming the adjustment and the parameter is not enough: a missing value is refused and not read
// as zero. The details repeat both names, so the caller can tell which parameter lacked its value.
TEST(OperationMessage, ASetParameterWithoutValueHasNoValue) {
    v1::Operation message;
    // The first mutable call selects the kind, and the second returns the same submessage, so both
    // names end up in one operation.
    message.mutable_set_parameter()->set_adjustment("exposure");
    message.mutable_set_parameter()->set_parameter("exposure_ev");
    expect_error(operation_from_message(message),
                 Error(ErrorCode::invalid_parameter, "the parameter has no value")
                     .with_detail("adjustment", std::string("exposure"))
                     .with_detail("parameter", std::string("exposure_ev"))
                     .with_detail("reason", std::string("the value is empty")));
}

// Reading checks the form of a message, not its sense for a document. The value 1e300 and the 5
// quarter turns come back as they were, neither limited nor reduced modulo four. Unknown
// adjustments inside ApplySettings are different: those already fail on reading.
TEST(OperationMessage, WhetherTheOperationFitsADocumentIsLeftToApplyingIt) {
    const std::vector<Operation> unfitting = {
        SetParameter{.adjustment = "vibrance", .parameter = "amount", .value = 1e300},
        SetEnabled{.adjustment = "", .enabled = true},
        RemoveRetouchSpot{.id = "not an identifier"},
        TurnPhoto{.quarter_turns = 5, .mirror = false},
    };
    for (const Operation& operation : unfitting) {
        const Result<Operation> read = operation_from_message(operation_message(operation));
        ASSERT_TRUE(read.ok()) << describe_error(read.error());
        EXPECT_EQ(*read, operation);
    }
}

// The message has two faults, and the expected error names the adjustment. That fixes the order:
// the settings are read before the policy.
TEST(OperationMessage, ApplySettingsNamingAnUnknownAdjustmentFailsBeforeItsPolicyIsRead) {
    v1::Operation message;
    v1::ApplySettings& apply = *message.mutable_apply_settings();
    (*apply.mutable_settings()->mutable_adjustments())["vibrance"] =
        adjustment_state_message(AdjustmentState{});
    // The policy reader refuses 3 when asked directly, so reading the policy first would give a
    // different error here.
    apply.set_local_policy(static_cast<v1::LocalAdjustmentsPolicy>(3));
    expect_error(operation_from_message(message), document_mismatch("adjustment", "vibrance"));
}

// The kind is selected but its settings stay unset, which reads as empty settings with the default
// policy. Reading succeeds; it is applying such an operation that is refused.
TEST(OperationMessage, ApplySettingsWithoutSettingsAppliesNothing) {
    v1::Operation message;
    message.mutable_apply_settings();
    const Result<Operation> read = operation_from_message(message);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    EXPECT_EQ(*read, Operation(ApplySettings{}));
}

// An unset submessage reads like an empty one, so its empty identifier or unknown mode is what
// gets refused, not its absence.
TEST(OperationMessage, InsertingNoLocalAdjustmentOrSpotBreaksTheIdentifierRule) {
    v1::Operation local;
    local.mutable_insert_local_adjustment()->set_index(0);
    const Result<Operation> read_local = operation_from_message(local);
    ASSERT_FALSE(read_local.ok());
    EXPECT_EQ(read_local.error().details().at("field"), DetailValue(std::string("id")));
    EXPECT_EQ(read_local.error().message(), "invalid local adjustment");

    // An update stands in for the insert here. Its spot is unset, so the expected error carries an
    // empty identifier and mode number 0.
    v1::Operation spot;
    spot.mutable_update_retouch_spot();
    // An empty spot has no known mode, which is looked at first.
    expect_error(operation_from_message(spot),
                 invalid_retouch_spot("", "mode", "no known mode (0)"));
}

// A sender that leaves the policy out gets replace, while a number without a name is an error and
// does not fall back to it.
TEST(LocalPolicy, UnspecifiedReadsAsReplaceAndUnknownNumbersFail) {
    EXPECT_EQ(local_policy_of(v1::LOCAL_ADJUSTMENTS_POLICY_UNSPECIFIED).value(),
              LocalAdjustmentsPolicy::replace);
    EXPECT_EQ(local_policy_of(v1::LOCAL_ADJUSTMENTS_POLICY_REPLACE).value(),
              LocalAdjustmentsPolicy::replace);
    EXPECT_EQ(local_policy_of(v1::LOCAL_ADJUSTMENTS_POLICY_APPEND).value(),
              LocalAdjustmentsPolicy::append);
    // The enum can hold numbers it has no name for, so the reader has to refuse them. The error
    // quotes the number, as in "value 3" or "value -1".
    for (const int number : {3, -1}) {
        expect_error(local_policy_of(static_cast<v1::LocalAdjustmentsPolicy>(number)),
                     invalid_argument("local_policy", "value " + std::to_string(number),
                                      "the policy for local adjustments is unknown"));
    }
}

// Zero on the wire is kept for "unspecified", hence the shift by one. Origins are checked in the
// writing direction alone.
TEST(Attribution, ActorsAndOriginsAreWrittenOneHigherAndActorsReadBack) {
    const std::vector<std::pair<Actor, v1::Actor>> actors = {
        {Actor::user, v1::ACTOR_USER}, {Actor::cli, v1::ACTOR_CLI}, {Actor::mcp, v1::ACTOR_MCP}};
    for (const auto& [actor, wire] : actors) {
        EXPECT_EQ(actor_message(actor), wire);
        EXPECT_EQ(actor_of(wire).value(), actor);
    }
    const std::vector<std::pair<ChangeOrigin, v1::ChangeOrigin>> origins = {
        {ChangeOrigin::direct, v1::CHANGE_ORIGIN_DIRECT},
        {ChangeOrigin::preset, v1::CHANGE_ORIGIN_PRESET},
        {ChangeOrigin::paste, v1::CHANGE_ORIGIN_PASTE},
        {ChangeOrigin::batch, v1::CHANGE_ORIGIN_BATCH},
        {ChangeOrigin::import, v1::CHANGE_ORIGIN_IMPORT},
        {ChangeOrigin::sidecar, v1::CHANGE_ORIGIN_SIDECAR}};
    for (const auto& [origin, wire] : origins) {
        EXPECT_EQ(change_origin_message(origin), wire);
    }
    // The origin is passed in as a native value and just the actor comes from the wire, so the
    // actor is the part that needs converting.
    EXPECT_EQ(attribution_of(v1::ACTOR_MCP, ChangeOrigin::paste).value(),
              (Attribution{.actor = Actor::mcp, .origin = ChangeOrigin::paste}));
}

// Unlike the local policy, an unspecified actor has no fallback. Unspecified and unknown numbers
// share one error, and attribution_of passes it on unchanged.
TEST(Attribution, ThereIsNoDefaultActor) {
    const Error no_actor =
        invalid_argument("actor", "unspecified or unknown", "the change has no actor");
    expect_error(actor_of(v1::ACTOR_UNSPECIFIED), no_actor);
    expect_error(actor_of(static_cast<v1::Actor>(4)), no_actor);
    expect_error(attribution_of(v1::ACTOR_UNSPECIFIED, ChangeOrigin::direct), no_actor);
}

// A native value outside the enumeration is a programming error, so it ends the process and gives
// no Result. GoogleTest runs suites named DeathTest before the others. The expected text is a
// regular expression, which is why the parentheses are escaped.
TEST(AttributionDeathTest, AValueWithoutAMessageIsAContractFailure) {
    EXPECT_DEATH((void)actor_message(static_cast<Actor>(3)),
                 "assertion failed: found != pairs.end\\(\\): every value of the enumeration has "
                 "a message");
}

// --- Settings.

TEST(SettingsMessage, ListsArePresentExactlyWhenTheyWere) {
    // An absent list and an empty one must stay apart: applied to a document, an absent list
    // leaves the spots alone, while an empty one removes them. The cases cover both absent, both
    // filled, and each list empty while the other is absent.
    const std::vector<Settings> cases = {
        Settings{},
        full_settings(),
        Settings{.adjustments = {},
                 .local_adjustments = std::vector<LocalAdjustment>{},
                 .retouch_spots = std::nullopt},
        Settings{.adjustments = {},
                 .local_adjustments = std::nullopt,
                 .retouch_spots = std::vector<RetouchSpot>{}},
    };
    for (const Settings& settings : cases) {
        const v1::Settings message = settings_message(settings);
        // A repeated field cannot tell empty from absent. The lists therefore sit in messages of
        // their own, whose presence carries the difference.
        EXPECT_EQ(message.has_local_adjustments(), settings.local_adjustments.has_value());
        EXPECT_EQ(message.has_retouch_spots(), settings.retouch_spots.has_value());
        const Result<Settings> read = settings_from_message(message);
        ASSERT_TRUE(read.ok()) << describe_error(read.error());
        EXPECT_EQ(*read, settings);
        // The JSON text has to keep the same difference, so the cases go through it as well.
        const Result<Settings> from_text = settings_from_json(settings_json(settings).value());
        ASSERT_TRUE(from_text.ok()) << describe_error(from_text.error());
        EXPECT_EQ(*from_text, settings);
    }
}

// A state of version 1 without "profile" comes back as version 2 with the default profile filled
// in. The enabled flag is set to false beforehand to show that the migration keeps it.
TEST(SettingsMessage, MigratesOlderStatesAsDocumentsDo) {
    adjustments::AdjustmentValues old_values =
        adjustments::default_values(adjustments::lens_correction_descriptor());
    old_values.erase("profile");
    v1::Settings message;
    (*message.mutable_adjustments())["lens_correction"] = adjustment_state_message(
        AdjustmentState{.version = 1, .enabled = false, .values = old_values});
    const Result<Settings> read = settings_from_message(message);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    const AdjustmentState& state = read->adjustments.at("lens_correction");
    EXPECT_EQ(state.version, 2u);
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.values, adjustments::default_values(adjustments::lens_correction_descriptor()));
}

TEST(SettingsMessage, RefusesWhatDocumentsRefuse) {
    // Indexing the map creates the entry with an empty state, so the name alone is enough for the
    // refusal.
    v1::Settings unknown;
    (*unknown.mutable_adjustments())["vibrance"];
    expect_error(settings_from_message(unknown), document_mismatch("adjustment", "vibrance"));

    // Version 2 is too new for grain although lens_correction reads back with that version, so the
    // limit belongs to each adjustment and not to the document as a whole.
    v1::Settings newer;
    (*newer.mutable_adjustments())["grain"].set_version(2);
    expect_error(settings_from_message(newer),
                 Error(ErrorCode::document_version_unsupported,
                       "the document is newer than this backend supports")
                     .with_detail("item", std::string("grain"))
                     .with_detail("version", std::int64_t{2}));

    // Starts from valid spots and renames the second to "heal", an identifier another spot in the
    // fixture already has, so the duplicate is the fault that gets reported.
    v1::Settings duplicated = settings_message(Settings{
        .adjustments = {}, .local_adjustments = std::nullopt, .retouch_spots = every_spot_shape()});
    duplicated.mutable_retouch_spots()->mutable_items(1)->set_id("heal");
    expect_error(settings_from_message(duplicated),
                 invalid_retouch_spot("heal", "id", "another retouch spot has the identifier"));
}

}  // namespace
}  // namespace palomir::document
