/*
 * Checks how an edit document is turned into its protobuf message, encoded bytes and JSON text,
 * and what happens when it is read back. Valid documents must come back equal, broken messages
 * must fail with one exact error, and older or incomplete ones must be filled in or migrated. The
 * refusal and migration tests share one path: read_changed writes a valid document as a message, a
 * callback alters that message, and document_from_message reads it. The cases pick local
 * adjustments and retouch spots by position, so they depend on the order in which the shared
 * fixtures list them.
 */
#include "palomir/document/message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "local_adjustment_fixtures.hpp"
#include "palomir/adjustments/descriptor.hpp"
#include "palomir/document/json.hpp"
#include "palomir/operators/registry.hpp"
#include "palomir/v1/document.pb.h"
#include "wire_fixtures.hpp"

namespace palomir::document {
namespace {

using testing::edited_document;
using testing::every_local_kind;
using testing::every_spot_shape;
using testing::expect_error;
using testing::k_reference_id;
using testing::some_source;

// Expected error for a fault in the message as a whole, here the schema version or the content
// hash. Callers vary the reason alone. Faults inside an adjustment, selection or spot are expected
// through other error builders, which also carry the name of the item.
Error unreadable(std::string reason) {
    return invalid_argument("message", std::move(reason), "the document cannot be read");
}

// Expected error for a version the reader does not take. The item is "document" for the schema
// version and the adjustment's identifier for a state version. The state version 0 case expects
// this error too, so it covers both sides of the accepted range.
Error newer(std::string item, std::int64_t version) {
    return Error(ErrorCode::document_version_unsupported,
                 "the document is newer than this backend supports")
        .with_detail("item", std::move(item))
        .with_detail("version", version);
}

// Quotes the complete stored text, so a message without a source gives '' here. This reason
// belongs to a wrong length or prefix. Once both are right, a bad digit is reported by
// hexadecimal_value instead, which quotes just the 16-digit word it was given.
std::string hash_reason(const std::string& text) {
    return "'" + text + "' is not a content hash of the form xxh3-128:<32 hexadecimal digits>";
}

// The written form of some_source(): a 9-character prefix and 32 digits, 41 characters in all. The
// first 16 digits are the high word and the last 16 the low word. The two words differ, so
// swapping them would be noticed. Changing the hash in the fixture means changing it here.
const std::string k_hash = "xxh3-128:0123456789abcdeffedcba9876543210";

// The written form of the default document, changed by `change`, read back.
Result<EditDocument> read_changed(const std::function<void(v1::EditDocument&)>& change,
                                  const EditDocument& document = default_document(some_source())) {
    // Starting from a message the writer produced means that it is valid until the callback
    // touches it, so whatever the read reports comes from that one change.
    v1::EditDocument message = document_message(document);
    change(message);
    return document_from_message(message);
}

// The returned reference points into the message, so edits through it reach the message that is
// read back. The lookup uses at because an index with [] would quietly insert an empty state for a
// misspelt identifier.
v1::AdjustmentState& state_of(v1::EditDocument& message, const std::string& id) {
    return message.mutable_adjustments()->at(id);
}

// --- Round trips.

struct RoundTripCase {
    // Becomes the last part of the GoogleTest name, so it has to be unique within the suite and
    // made of ASCII letters, digits and underscores.
    std::string name;
    // A function rather than a finished document, so the document is built inside the test body
    // and not while the cases are being registered.
    std::function<EditDocument()> document;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the case type. Without it a failure would show the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class DocumentRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Message, encoded bytes and stored JSON text all read back into an equal
// document that renders alike.
TEST_P(DocumentRoundTrip, EveryFormReadsBackAnEqualDocument) {
    const EditDocument document = GetParam().document();
    const v1::EditDocument message = document_message(document);

    const Result<EditDocument> from_message = document_from_message(message);
    ASSERT_TRUE(from_message.ok()) << describe_error(from_message.error());
    EXPECT_EQ(*from_message, document);
    // Compared separately from equality because the render key is a derived value: two equal
    // documents that produced different keys would not count as rendering alike.
    EXPECT_EQ(render_key(*from_message), render_key(document));

    // The first read takes the message straight from memory. Encoding it and parsing into a fresh
    // message also covers what the wire format does to absent fields, zeros and map entries.
    v1::EditDocument decoded;
    ASSERT_TRUE(decoded.ParseFromString(message.SerializeAsString()));
    const Result<EditDocument> from_bytes = document_from_message(decoded);
    ASSERT_TRUE(from_bytes.ok()) << describe_error(from_bytes.error());
    EXPECT_EQ(*from_bytes, document);

    const Result<std::string> text = document_json(document);
    ASSERT_TRUE(text.ok()) << describe_error(text.error());
    const Result<EditDocument> from_text = document_from_json(*text);
    ASSERT_TRUE(from_text.ok()) << describe_error(from_text.error());
    EXPECT_EQ(*from_text, document);
    // Writing the document that was just read must give the same text character for character,
    // which pins key order and number formatting as well as content.
    EXPECT_EQ(document_json(*from_text).value(), *text);
}

// Puts a single kind of selection in the document, so a failing case name tells which kind does
// not survive the trip.
EditDocument with_one_local(LocalAdjustment adjustment) {
    return testing::document_with({std::move(adjustment)});
}

// The indices 0 to 6 follow the order of every_local_kind(), and the case names repeat that order
// by hand. Reordering the fixture would leave the tests passing under the wrong names. The last
// argument turns the name of a case into the test's suffix in place of a running number.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentRoundTrip,
    ::testing::Values(
        RoundTripCase{"default", [] { return default_document(some_source()); }},
        RoundTripCase{"every_adjustment_changed_and_both_lists_filled", edited_document},
        RoundTripCase{"only_spots", [] { return testing::document_with({}, every_spot_shape()); }},
        RoundTripCase{"linear_gradient", [] { return with_one_local(every_local_kind()[0]); }},
        RoundTripCase{"radial_gradient", [] { return with_one_local(every_local_kind()[1]); }},
        RoundTripCase{"brush", [] { return with_one_local(every_local_kind()[2]); }},
        RoundTripCase{"luminance_range", [] { return with_one_local(every_local_kind()[3]); }},
        RoundTripCase{"color_range", [] { return with_one_local(every_local_kind()[4]); }},
        RoundTripCase{"ai_selection", [] { return with_one_local(every_local_kind()[5]); }},
        RoundTripCase{"image_mask", [] { return with_one_local(every_local_kind()[6]); }},
        RoundTripCase{"source_hash_extremes",
                      [] {
                          // Tests both ends of a 64-bit word. The high word 0 has to be written as
                          // sixteen zeros, since a shorter text would fail the 41-character check
                          // on reading. The low word has all its bits set, so it does not fit a
                          // signed 64-bit integer.
                          return default_document(
                              DocumentSource{Hash128{.high = 0, .low = 0xffffffffffffffff}});
                      }}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(DocumentMessage, EveryChangedParameterAndEveryKindIsCovered) {
    // The fixture the round trips rely on really changes every parameter and
    // holds every kind of part and shape.
    const EditDocument base = default_document(some_source());
    const EditDocument edited = edited_document();
    for (const auto& [id, state] : edited.adjustments()) {
        const adjustments::AdjustmentDescriptor& descriptor = *adjustments::find_adjustment(id);
        // The values must be valid as well as changed, because reading validates them and an
        // invalid fixture would be refused instead of compared.
        EXPECT_TRUE(adjustments::validate(descriptor, state.values).ok()) << id;
        EXPECT_NE(state.enabled, base.adjustment(id).enabled) << id;
        // If a value equalled its default, a reader that dropped the parameter and filled in the
        // default would still pass the round trip. A difference in each one rules that out.
        for (const auto& [parameter, value] : state.values) {
            EXPECT_NE(value, base.adjustment(id).values.at(parameter)) << id << "." << parameter;
        }
    }
    // One flag for each alternative of the SelectionKind variant, set through the index of the
    // kind a part holds. Several parts of the same kind set the same flag again. Adding an
    // alternative without extending the fixture leaves a flag unset and fails the count below.
    std::vector<bool> kinds(std::variant_size_v<SelectionKind>);
    for (const LocalAdjustment& adjustment : edited.local_adjustments()) {
        for (const SelectionPart& part : adjustment.selection.parts)
            kinds[part.kind.index()] = true;
    }
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), true), std::variant_size_v<SelectionKind>);
}

TEST(DocumentMessage, WritesEveryOwnedSubMessageAndThePinnedVersions) {
    const EditDocument document = edited_document();
    const v1::EditDocument message = document_message(document);
    EXPECT_EQ(message.schema_version(), 1u);
    EXPECT_EQ(message.source().content_hash(), k_hash);
    EXPECT_EQ(message.adjustments_size(), static_cast<int>(document.adjustments().size()));
    // Equal sizes together with the lookup of each registry record below show that the pins are
    // exactly the registry, with no operator left out and none added.
    ASSERT_EQ(message.operator_versions_size(),
              static_cast<int>(operators::operator_registry().size()));
    for (const operators::OperatorRecord& record : operators::operator_registry()) {
        EXPECT_EQ(message.operator_versions().at(std::string(record.id)), record.version);
    }
    // Zero points are written too, so the message never leans on wire defaults.
    const v1::RetouchSpot& removal = message.retouch_spots(2);
    EXPECT_TRUE(removal.has_source_offset());
    EXPECT_EQ(removal.mode(), v1::RETOUCH_MODE_REMOVE);
    const v1::LocalAdjustment& linear = message.local_adjustments(0);
    EXPECT_TRUE(linear.has_selection());
    EXPECT_TRUE(linear.selection().parts(0).linear_gradient().has_start());
    EXPECT_TRUE(linear.selection().parts(0).linear_gradient().has_end());
    EXPECT_EQ(linear.selection().parts(0).mode(), v1::SELECTION_MODE_ADD);
    // Local adjustment 2 is the brush, and its second stroke is the one that erases.
    const v1::SelectionPart& brush = message.local_adjustments(2).selection().parts(0);
    EXPECT_EQ(brush.brush().strokes(1).mode(), v1::BRUSH_MODE_ERASE);
    EXPECT_TRUE(message.local_adjustments(6).selection().parts(0).image_mask().has_centre());
    const v1::ParameterValue& curve =
        message.adjustments().at("tone_curve").parameters().at("curve");
    EXPECT_EQ(curve.curve().interpolation(), v1::CURVE_INTERPOLATION_CUBIC_SPLINE);
    EXPECT_EQ(message.adjustments().at("lens_correction").parameters().at("profile").reference(),
              k_reference_id);
}

// --- Refusals.

struct RefusalCase {
    std::string name;
    // Applied to the message written from edited_document(), which holds the local adjustments and
    // spots that many of the cases index into.
    std::function<void(v1::EditDocument&)> change;
    // Compared with the whole error, so a changed code, message text or detail fails the case.
    // Some rows build it with the library's own helpers, and those rows pin which helper call is
    // made and with which arguments.
    Error expected;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DocumentRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DocumentRefusal, FailsWithExactlyThisError) {
    expect_error(read_changed(GetParam().change, edited_document()), GetParam().expected);
}

// The reference points into the message. The index has to match the kind the caller goes on to
// edit, counted as 0 linear, 1 radial, 2 brush, 3 luminance, 4 color, 5 AI and 6 image mask. The
// kind is a oneof, so asking for a mutable field of another kind would replace the part's
// selection instead of editing it.
v1::SelectionPart& part_of(v1::EditDocument& message, int local, int part = 0) {
    return *message.mutable_local_adjustments(local)->mutable_selection()->mutable_parts(part);
}

const adjustments::AdjustmentDescriptor& exposure() { return adjustments::exposure_descriptor(); }

// The rows move from the message as a whole to adjustment and operator maps, then parameters,
// local adjustments and spots. Several sit one step past a limit: demosaic 4 where the engine has
// 3, lens_correction state 3 where 2 is current, and amount 101 where 100 is the most. A cleared
// message reads as schema version 0, so it fails on the version before its missing contents
// matter. A missing "exposure" is refused, unlike "grain" and "hot_pixels", which a later test
// sees filled in.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentRefusal,
    ::testing::Values(
        RefusalCase{"schema_version_0", [](v1::EditDocument& m) { m.set_schema_version(0); },
                    unreadable("schema version 0 is not the current version 1")},
        RefusalCase{"empty_message", [](v1::EditDocument& m) { m.Clear(); },
                    unreadable("schema version 0 is not the current version 1")},
        // The newer schema is named before the (broken) hash is looked at.
        RefusalCase{"schema_version_2",
                    [](v1::EditDocument& m) {
                        m.set_schema_version(2);
                        m.mutable_source()->set_content_hash("nonsense");
                    },
                    newer("document", 2)},
        RefusalCase{"hash_of_40_characters",
                    [](v1::EditDocument& m) {
                        // Drops the last digit, leaving 40 of the 41 characters. The next row adds
                        // one digit, so the length is checked from both sides.
                        m.mutable_source()->set_content_hash(k_hash.substr(0, 40));
                    },
                    unreadable(hash_reason(k_hash.substr(0, 40)))},
        RefusalCase{"hash_of_42_characters",
                    [](v1::EditDocument& m) { m.mutable_source()->set_content_hash(k_hash + "0"); },
                    unreadable(hash_reason(k_hash + "0"))},
        RefusalCase{"hash_with_another_prefix",
                    [](v1::EditDocument& m) {
                        // Has the right length and valid digits, so the prefix is the one thing
                        // that can give it away.
                        m.mutable_source()->set_content_hash(
                            "xxh3-256:0123456789abcdeffedcba9876543210");
                    },
                    unreadable(hash_reason("xxh3-256:0123456789abcdeffedcba9876543210"))},
        RefusalCase{"no_source", [](v1::EditDocument& m) { m.clear_source(); },
                    unreadable(hash_reason(""))},
        RefusalCase{"high_word_not_hexadecimal",
                    [](v1::EditDocument& m) {
                        // The g replaces the 16th digit. Length and prefix still pass, and the
                        // error names the high word alone rather than the complete hash.
                        m.mutable_source()->set_content_hash(
                            "xxh3-128:0123456789abcdgffedcba9876543210");
                    },
                    unreadable("'0123456789abcdgf' is not a hexadecimal number")},
        RefusalCase{"low_word_with_a_sign",
                    [](v1::EditDocument& m) {
                        // The minus sign takes the place of the low word's first digit, so the
                        // length stays right. Number parsers such as strtoull accept a sign, which
                        // would turn this text into a different hash instead of an error.
                        m.mutable_source()->set_content_hash(
                            "xxh3-128:0123456789abcdef-edcba9876543210");
                    },
                    unreadable("'-edcba9876543210' is not a hexadecimal number")},
        RefusalCase{"required_adjustment_missing",
                    [](v1::EditDocument& m) { m.mutable_adjustments()->erase("exposure"); },
                    document_mismatch("adjustment", "exposure")},
        RefusalCase{"unknown_adjustment",
                    [](v1::EditDocument& m) {
                        (*m.mutable_adjustments())["vibrance"] = m.adjustments().at("grain");
                    },
                    document_mismatch("adjustment", "vibrance")},
        RefusalCase{"unknown_operator",
                    [](v1::EditDocument& m) { (*m.mutable_operator_versions())["blur"] = 1; },
                    document_mismatch("operator", "blur")},
        RefusalCase{"operator_newer_than_the_engine",
                    [](v1::EditDocument& m) { (*m.mutable_operator_versions())["demosaic"] = 4; },
                    Error(ErrorCode::document_version_unsupported,
                          "the document names an operator version newer than the engine "
                          "implements")
                        .with_detail("item", std::string("demosaic"))
                        .with_detail("version", std::int64_t{4})},
        RefusalCase{"state_version_3",
                    [](v1::EditDocument& m) { state_of(m, "lens_correction").set_version(3); },
                    newer("lens_correction", 3)},
        RefusalCase{"state_version_0",
                    [](v1::EditDocument& m) { state_of(m, "lens_correction").set_version(0); },
                    newer("lens_correction", 0)},
        RefusalCase{"parameter_without_value",
                    [](v1::EditDocument& m) {
                        (*state_of(m, "exposure").mutable_parameters())["exposure_ev"].Clear();
                    },
                    Error(ErrorCode::invalid_parameter, "the parameter has no value")
                        .with_detail("adjustment", std::string("exposure"))
                        .with_detail("parameter", std::string("exposure_ev"))
                        .with_detail("reason", std::string("the value is empty"))},
        RefusalCase{"curve_without_interpolation",
                    [](v1::EditDocument& m) {
                        (*state_of(m, "tone_curve").mutable_parameters())["curve"]
                            .mutable_curve()
                            ->set_interpolation(v1::CURVE_INTERPOLATION_UNSPECIFIED);
                    },
                    Error(ErrorCode::invalid_parameter, "the curve has no known interpolation")
                        .with_detail("adjustment", std::string("tone_curve"))
                        .with_detail("parameter", std::string("curve"))
                        .with_detail("reason", std::string("interpolation 0"))},
        RefusalCase{"value_of_the_wrong_kind",
                    [](v1::EditDocument& m) {
                        (*state_of(m, "exposure").mutable_parameters())["exposure_ev"]
                            .set_enumeration("bright");
                    },
                    adjustments::invalid_parameter(exposure(), "exposure_ev",
                                                   "the value is not a number")},
        RefusalCase{"parameter_the_adjustment_lacks",
                    [](v1::EditDocument& m) {
                        (*state_of(m, "exposure").mutable_parameters())["brilliance"].set_number(1);
                    },
                    adjustments::invalid_parameter(exposure(), "brilliance",
                                                   "the adjustment has no such parameter")},
        RefusalCase{"part_mode_unspecified",
                    [](v1::EditDocument& m) {
                        part_of(m, 0).set_mode(v1::SELECTION_MODE_UNSPECIFIED);
                    },
                    invalid_local_adjustment("linear", "selection",
                                             "a part neither adds nor subtracts")},
        RefusalCase{"part_mode_unknown",
                    [](v1::EditDocument& m) {
                        // The cast stores a number that is not one of the modes the reader knows.
                        // It has to end in the same error as an unspecified mode, not be taken for
                        // adding or subtracting.
                        part_of(m, 1).set_mode(static_cast<v1::SelectionMode>(3));
                    },
                    invalid_local_adjustment("radial", "selection",
                                             "a part neither adds nor subtracts")},
        RefusalCase{"stroke_mode_7",
                    [](v1::EditDocument& m) {
                        // Stroke 1 is 's2', counted from zero. Unlike a part's mode, an unknown
                        // stroke mode is reported with its number, hence the 7 in the reason.
                        part_of(m, 2).mutable_brush()->mutable_strokes(1)->set_mode(
                            static_cast<v1::BrushMode>(7));
                    },
                    invalid_local_adjustment("brush", "brush",
                                             "stroke 's2' has no known mode (7)")},
        RefusalCase{"ai_task_unspecified",
                    [](v1::EditDocument& m) {
                        part_of(m, 5).mutable_ai_selection()->set_task(
                            v1::AI_SELECTION_TASK_UNSPECIFIED);
                    },
                    invalid_local_adjustment("ai", "ai_selection",
                                             "the task is not set or not known")},
        RefusalCase{"part_without_kind", [](v1::EditDocument& m) { part_of(m, 3).clear_kind(); },
                    invalid_local_adjustment("luminance", "selection",
                                             "a part has no kind of selection set")},
        RefusalCase{"local_adjustment_breaking_a_rule",
                    [](v1::EditDocument& m) { m.mutable_local_adjustments(4)->set_amount(101); },
                    invalid_local_adjustment("color", "amount",
                                             "the amount is not from 0 to 100")},
        RefusalCase{"local_adjustments_sharing_an_id",
                    [](v1::EditDocument& m) { m.mutable_local_adjustments(1)->set_id("linear"); },
                    invalid_local_adjustment("linear", "id",
                                             "another local adjustment has the identifier")},
        RefusalCase{"retouch_mode_unspecified",
                    [](v1::EditDocument& m) {
                        m.mutable_retouch_spots(1)->set_mode(v1::RETOUCH_MODE_UNSPECIFIED);
                    },
                    invalid_retouch_spot("clone", "mode", "no known mode (0)")},
        RefusalCase{"spot_without_shape",
                    [](v1::EditDocument& m) { m.mutable_retouch_spots(0)->clear_shape(); },
                    invalid_retouch_spot("heal", "shape", "no shape is set")},
        RefusalCase{"spot_breaking_a_rule",
                    [](v1::EditDocument& m) {
                        // The spot is valid apart from this. Any offset other than zero breaks the
                        // rule for removals, so a small one is enough.
                        m.mutable_retouch_spots(2)->mutable_source_offset()->set_x(0.1);
                    },
                    invalid_retouch_spot("remove", "source_offset",
                                         "a removal has no source, so its offset is zero")},
        RefusalCase{"spots_sharing_an_id",
                    [](v1::EditDocument& m) { m.mutable_retouch_spots(2)->set_id("heal"); },
                    invalid_retouch_spot("heal", "id", "another retouch spot has the identifier")}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// --- What reading fills in and brings up to date.

TEST(DocumentFromMessage, ReadsUpperCaseHashDigitsAndWritesThemInLowerCase) {
    const Result<EditDocument> read = read_changed([](v1::EditDocument& m) {
        // Only the digits are in upper case, while the prefix keeps its lower-case form. Writing
        // always uses lower case, so one source has one written hash whichever case was read.
        m.mutable_source()->set_content_hash("xxh3-128:0123456789ABCDEFFEDCBA9876543210");
    });
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    EXPECT_EQ(read->source(), some_source());
    EXPECT_EQ(document_message(*read).source().content_hash(), k_hash);
}

TEST(DocumentFromMessage, FillsInMissingAdjustmentsEnabledOnlyWhenTheirDefaultsAreNeutral) {
    const Result<EditDocument> read = read_changed([](v1::EditDocument& m) {
        // These two adjustments stand for the two outcomes of filling in. Both get their default
        // values, but one comes back enabled and the other disabled.
        m.mutable_adjustments()->erase("grain");
        m.mutable_adjustments()->erase("hot_pixels");
    });
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    const AdjustmentState& grain = read->adjustment("grain");
    EXPECT_TRUE(grain.enabled);
    EXPECT_EQ(grain.version, adjustments::grain_descriptor().version);
    EXPECT_EQ(grain.values, adjustments::default_values(adjustments::grain_descriptor()));
    const AdjustmentState& hot_pixels = read->adjustment("hot_pixels");
    // An adjustment whose defaults change the picture must come back switched off. Otherwise a
    // document stored without it would render differently after being read.
    EXPECT_FALSE(hot_pixels.enabled);
    EXPECT_EQ(hot_pixels.values, adjustments::default_values(adjustments::hot_pixels_descriptor()));
}

TEST(DocumentFromMessage, PinsEveryOperatorAtTheEnginesVersion) {
    const Result<EditDocument> read = read_changed([](v1::EditDocument& m) {
        // Has to be a reference, since a copy of the map would leave the message unchanged and the
        // test would pass without testing anything.
        auto& pins = *m.mutable_operator_versions();
        pins["demosaic"] = 2;  // one below the engine's
        pins["raw_prepare"] = 0;
        pins.erase("grain");
    });
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    // An older pin, a zero and a missing one all lead to the same document as an untouched
    // message, so the stored numbers do not carry over. A pin above the engine's version is
    // refused instead, as the demosaic case among the refusals shows.
    EXPECT_EQ(*read, default_document(some_source()));
}

// A version 1 state of the given adjustment: the written state of `values`.
void set_version_1_state(v1::EditDocument& message, const std::string& id,
                         const adjustments::AdjustmentValues& values) {
    v1::AdjustmentState& state = state_of(message, id);
    // Replaces the complete state, so parameters of the current version do not linger beside the
    // old ones. The values are written as given, which lets a test store a set that the current
    // descriptor would refuse.
    state =
        adjustment_state_message(AdjustmentState{.version = 1, .enabled = true, .values = values});
}

TEST(DocumentFromMessage, MigratesLensCorrectionFromVersion1) {
    // The version 1 values are made from today's defaults by taking out "profile", the parameter
    // that came with version 2. The distortion of 150 shows that the migration carries the other
    // values over.
    adjustments::AdjustmentValues old_values =
        adjustments::default_values(adjustments::lens_correction_descriptor());
    old_values.erase("profile");
    old_values.insert_or_assign("distortion", 150.0);
    const Result<EditDocument> read = read_changed(
        [&](v1::EditDocument& m) { set_version_1_state(m, "lens_correction", old_values); });
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    const AdjustmentState& state = read->adjustment("lens_correction");
    EXPECT_EQ(state.version, 2u);
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.values.reference("profile"), adjustments::Reference());
    EXPECT_EQ(state.values.number("distortion"), 150.0);

    // A profile stored under version 1 is not the version 2 parameter: it goes.
    old_values.insert_or_assign("profile", adjustments::Reference(k_reference_id));
    // The callback captures old_values by reference, so this second read sees the profile added
    // just above.
    const Result<EditDocument> replaced = read_changed(
        [&](v1::EditDocument& m) { set_version_1_state(m, "lens_correction", old_values); });
    ASSERT_TRUE(replaced.ok()) << describe_error(replaced.error());
    EXPECT_EQ(replaced->adjustment("lens_correction").values.reference("profile"),
              adjustments::Reference());
}

TEST(DocumentFromMessage, MigratesTheSuperResolutionModels) {
    // Pairs of the stored model and the model expected after migration. The first two names are
    // replaced, and the third shows that a name that needs no replacement is left alone.
    const std::vector<std::pair<std::string, std::string>> models = {
        {"realplksr_x2", "realesrgan_x2"},
        {"seedvr2_3b", "swinir_real_x2"},
        {"classic", "classic"}};
    for (const auto& [stored, read_as] : models) {
        adjustments::AdjustmentValues values =
            adjustments::default_values(adjustments::super_resolution_descriptor());
        values.insert_or_assign("model", stored);
        const Result<EditDocument> read = read_changed(
            [&](v1::EditDocument& m) { set_version_1_state(m, "super_resolution", values); });
        ASSERT_TRUE(read.ok()) << describe_error(read.error());
        EXPECT_EQ(read->adjustment("super_resolution").version, 2u);
        EXPECT_EQ(read->adjustment("super_resolution").values.enumeration("model"), read_as);
    }
}

TEST(DocumentFromMessage, ValidatesAfterTheLastMigration) {
    adjustments::AdjustmentValues values =
        adjustments::default_values(adjustments::super_resolution_descriptor());
    // The migration does not replace this name and the current descriptor does not accept it, so
    // the failure has to come from validation after migrating. The expected error is taken from
    // validating the same values directly, which requires them to be invalid.
    values.insert_or_assign("model", std::string("realesrgan_x4"));
    expect_error(read_changed([&](v1::EditDocument& m) {
                     set_version_1_state(m, "super_resolution", values);
                 }),
                 adjustments::validate(adjustments::super_resolution_descriptor(), values).error());
}

TEST(DocumentFromMessage, ReadsPartsWithoutPointsAndImageMasksWithoutPlacement) {
    const Result<EditDocument> read = read_changed(
        [](v1::EditDocument& m) {
            part_of(m, 6).mutable_image_mask()->clear_centre();
            // A scale of 0 is what an unset number looks like in the message, so it is read as 1,
            // the scale that leaves the mask at its own size.
            part_of(m, 6).mutable_image_mask()->set_scale(0);
            part_of(m, 1).mutable_radial_gradient()->clear_centre();
            m.mutable_retouch_spots(0)->mutable_ellipse()->clear_centre();
            // A missing selection is accepted and becomes an empty one. That differs from a part
            // without a kind, which is refused.
            m.mutable_local_adjustments(3)->clear_selection();
        },
        edited_document());
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    const auto& mask = std::get<ImageMask>(read->local_adjustments()[6].selection.parts[0].kind);
    // A missing point does not mean the same everywhere: an image mask is placed at the middle,
    // (0.5, 0.5), while the radial gradient and the ellipse below get (0, 0).
    EXPECT_EQ(mask.centre, (SourcePoint{0.5, 0.5}));
    EXPECT_EQ(mask.scale, 1);
    const auto& radial =
        std::get<RadialGradient>(read->local_adjustments()[1].selection.parts[0].kind);
    EXPECT_EQ(radial.centre, (SourcePoint{0, 0}));
    EXPECT_EQ(std::get<RetouchEllipse>(read->retouch_spots()[0].shape).centre, (SourcePoint{0, 0}));
    EXPECT_EQ(read->local_adjustments()[3].selection, Selection{});
}

// --- Hash words.

TEST(HexadecimalValue, ReadsOneWordOfEitherCase) {
    // The limit is on the value and not on the number of digits, so 24 characters that amount to
    // 10 are accepted. Sixteen f digits give the largest 64-bit value, and upper and lower case
    // may be mixed in one word.
    const std::vector<std::pair<std::string, std::uint64_t>> good = {
        {"0", 0},
        {"ffffffffffffffff", 0xffffffffffffffff},
        {"FFFFffff00000001", 0xffffffff00000001},
        {"00000000000000000000000a", 10},  // leading zeros beyond 16 digits
    };
    for (const auto& [text, value] : good) {
        const Result<std::uint64_t> read = hexadecimal_value(text);
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_EQ(*read, value) << text;
    }
    // A 1 followed by sixteen zeros is 2 to the power of 64, one more than fits. The other texts
    // show that signs, a 0x prefix and spaces are refused, and that the complete text must be
    // digits: "12345678-" fails although it starts with a valid number.
    for (const std::string text :
         {"", "10000000000000000", "+1", "-1", "0x1", " 1", "1 ", "g", "12345678-"}) {
        expect_error(hexadecimal_value(text),
                     unreadable("'" + text + "' is not a hexadecimal number"));
    }
}

}  // namespace
}  // namespace palomir::document
