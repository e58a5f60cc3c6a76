// The edit document, operation and history messages: the retired numbers of a
// selection, oneofs, presence, maps, open enumerations and the JSON that the
// catalog stores.

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "palomir/v1/document.pb.h"
#include "schema_support.hpp"
#include "wire_support.hpp"

namespace palomir {
namespace {

using testing::from_hex;
using testing::to_hex;

// Pins the edit document's schema from three sides: descriptors, encoded bytes and JSON text.
// Descriptor checks look messages up by name, so a renumbered, renamed or added member shows up as
// a mismatch with the tables here. Byte checks write hex next to the message that should produce
// it and mostly parse it back, since stored data depends on both directions. The later tests cover
// operations and history entries, two of them starting from one shared sample entry. The tests
// keep no state between them and can run in any order.
TEST(DocumentSchema, FileImportsOnlyTimestampAndDeclaresNoOptions) {
    const auto* file = testing::schema_file("document");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(testing::import_names(*file),
              std::vector<std::string>{"google/protobuf/timestamp.proto"});
    EXPECT_EQ(file->service_count(), 0);
    testing::expect_plain_file(*file);
}

// Field numbers 2 to 7 are reserved one by one, not as a single range, so six ranges are expected.
// The count is asserted first because the loop then reads ranges by index. Declaration order
// matters too: index 0 must cover 2 up to 3, and index 5 must cover 7 up to 8.
TEST(DocumentSchema, SelectionReservesSixSingleNumbersAndTheOldShapeNames) {
    const auto* selection = testing::message("Selection");
    ASSERT_NE(selection, nullptr);
    ASSERT_EQ(selection->reserved_range_count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(selection->reserved_range(i)->start, 2 + i);
        EXPECT_EQ(selection->reserved_range(i)->end, 3 + i);  // exclusive
    }
    // Collected into a set so that the order in which the schema lists the names does not matter,
    // unlike the order of the numbers above.
    std::set<std::string> names;
    for (int i = 0; i < selection->reserved_name_count(); ++i) {
        names.insert(selection->reserved_name(i));
    }
    EXPECT_EQ(names, (std::set<std::string>{"linear_gradient", "radial_gradient", "brush",
                                            "luminance_range", "color_range", "ai_selection"}));
}

// Old data may still carry fields 2 to 7 in a selection: they must never turn
// into parts, and must survive a rewrite. The runtime writes them back
// unchanged, after the declared fields.
TEST(DocumentSchema, SelectionKeepsRetiredFieldsAsideAndWritesThemBack) {
    // Six fields in a row: 2 holding two bytes, 3 empty, 4 holding three bytes, 5 as the varint 5,
    // then 6 and 7 empty. The mix of wire types shows that an old field is kept whatever its
    // shape.
    const std::string retired = "12 02 08 01 1a 00 22 03 0a 01 61 28 05 32 00 3a 00";
    v1::Selection selection;
    // The retired bytes sit between invert (08 01) and one empty part (42 00, field 8). That
    // position makes the reordering visible: after the rewrite, 42 00 comes before them.
    ASSERT_TRUE(selection.ParseFromString(from_hex("08 01 " + retired + " 42 00")));
    EXPECT_TRUE(selection.invert());
    EXPECT_EQ(selection.parts_size(), 1);
    // Six unknown fields together with a single part prove that nothing was dropped and nothing
    // was taken for a part.
    EXPECT_EQ(selection.GetReflection()->GetUnknownFields(selection).field_count(), 6);
    EXPECT_EQ(to_hex(selection.SerializeAsString()), "08 01 42 00 " + retired);
}

TEST(DocumentSchema, OneofsHoldExactlyTheirMembers) {
    struct Case {
        const char* message;
        const char* oneof;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {"RetouchSpot", "shape", {"ellipse", "brush"}},
        {"SelectionPart",
         "kind",
         {"linear_gradient", "radial_gradient", "brush", "luminance_range", "color_range",
          "ai_selection", "image_mask"}},
        {"ParameterValue", "value", {"number", "enumeration", "curve", "reference"}},
        {"Operation",
         "operation",
         {"set_parameter", "set_enabled", "reset_adjustment", "apply_settings",
          "insert_local_adjustment", "update_local_adjustment", "remove_local_adjustment",
          "move_local_adjustment", "insert_retouch_spot", "update_retouch_spot",
          "remove_retouch_spot", "move_retouch_spot", "turn_photo"}},
    };
    // Counting the messages that have a oneof guards the table itself: a fifth such message would
    // otherwise go unnoticed. The descriptor count also includes the hidden oneof behind a proto3
    // optional field, so adding one of those to another message changes the total as well. Only
    // top-level messages are visited.
    int messages_with_oneofs = 0;
    const auto* file = testing::schema_file("document");
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < file->message_type_count(); ++i) {
        if (file->message_type(i)->oneof_decl_count() > 0) ++messages_with_oneofs;
    }
    EXPECT_EQ(messages_with_oneofs, 4);
    for (const auto& c : cases) {
        const auto* type = testing::message(c.message);
        ASSERT_NE(type, nullptr) << c.message;
        // Asserted, not just expected, because the next lines read oneof 0 and that index must
        // exist.
        ASSERT_EQ(type->oneof_decl_count(), 1) << c.message;
        EXPECT_EQ(type->oneof_decl(0)->name(), c.oneof) << c.message;
        EXPECT_EQ(testing::member_names(*type->oneof_decl(0)), c.members) << c.message;
    }
}

TEST(DocumentSchema, OneofKeepsOnlyTheMemberThatCameLast) {
    // The member column is a field number. In "3a 00 1a 00" the tag 3a is field 7 and 1a is field
    // 3, both with length 0, so the later field 3 is the one expected to remain.
    struct Case {
        const char* message;
        const char* hex;
        int member;
    };
    const Case cases[] = {
        {"SelectionPart", "3a 00 1a 00", 3},  // color_range, then linear_gradient
        {"SelectionPart", "1a 00 3a 00", 7},
        {"RetouchSpot", "2a 00 22 00", 4},                             // brush, then ellipse
        {"ParameterValue", "09 00 00 00 00 00 00 f0 3f 12 01 61", 2},  // number, enumeration
        {"ParameterValue", "12 01 61 09 00 00 00 00 00 00 f0 3f", 1},
    };
    for (const auto& c : cases) {
        // Messages are created by name so that one loop can serve three different types.
        const auto message = testing::new_message(c.message);
        ASSERT_NE(message, nullptr);
        ASSERT_TRUE(message->ParseFromString(from_hex(c.hex))) << c.hex;
        EXPECT_EQ(testing::oneof_case(*message), c.member) << c.message << ": " << c.hex;
    }

    // The same rule through the setters: touching image_mask discards the brush, including the
    // stroke just added to it. Code that wants to keep the old member must copy it before it
    // selects another one.
    v1::SelectionPart part;
    part.mutable_brush()->add_strokes();
    part.mutable_image_mask();
    EXPECT_FALSE(part.has_brush());
    EXPECT_EQ(part.kind_case(), v1::SelectionPart::kImageMask);

    v1::RetouchSpot spot;
    spot.mutable_ellipse();
    spot.mutable_brush();
    EXPECT_FALSE(spot.has_ellipse());
    EXPECT_EQ(spot.shape_case(), v1::RetouchSpot::kBrush);

    // Assigning an empty string still switches the oneof. The case follows the last member set,
    // not whether its value differs from the default.
    v1::ParameterValue value;
    value.set_number(1.0);
    value.set_reference("");
    EXPECT_EQ(value.value_case(), v1::ParameterValue::kReference);
}

// A set oneof member is written even at its zero value, so "no item chosen"
// (an empty reference) stays apart from "no value at all".
TEST(DocumentSchema, SetParameterValueIsWrittenEvenAtZero) {
    // The builders capture nothing, which is what lets the lambdas convert to plain function
    // pointers.
    struct Case {
        const char* name;
        void (*build)(v1::ParameterValue&);
        const char* hex;
        v1::ParameterValue::ValueCase member;
    };
    const Case cases[] = {
        {"number 0", [](v1::ParameterValue& v) { v.set_number(0.0); }, "09 00 00 00 00 00 00 00 00",
         v1::ParameterValue::kNumber},
        {"empty enumeration", [](v1::ParameterValue& v) { v.set_enumeration(""); }, "12 00",
         v1::ParameterValue::kEnumeration},
        {"empty curve", [](v1::ParameterValue& v) { v.mutable_curve(); }, "1a 00",
         v1::ParameterValue::kCurve},
        {"empty reference", [](v1::ParameterValue& v) { v.set_reference(""); }, "22 00",
         v1::ParameterValue::kReference},
        {"nothing", [](v1::ParameterValue&) {}, "", v1::ParameterValue::VALUE_NOT_SET},
    };
    for (const auto& c : cases) {
        v1::ParameterValue value;
        c.build(value);
        EXPECT_EQ(to_hex(value.SerializeAsString()), c.hex) << c.name;
        // Decoding starts from the table's hex, not from the bytes just written, so reading is
        // checked against the fixed encoding on its own. The empty input of the last row must give
        // back a value with no member set.
        v1::ParameterValue decoded;
        ASSERT_TRUE(decoded.ParseFromString(from_hex(c.hex))) << c.name;
        EXPECT_EQ(decoded.value_case(), c.member) << c.name;
    }
}

// A double without presence is skipped when it equals the default, and the runtime judges that by
// bit pattern. Positive zero has no bits set and vanishes; negative zero has its sign bit set and
// must be written.
TEST(DocumentSchema, PlainDoubleIsLeftOutAtZeroButNotAtNegativeZero) {
    v1::SourcePoint point;
    point.set_x(0.0);
    EXPECT_EQ(point.SerializeAsString(), "");

    // Doubles are stored with the lowest byte first, so the sign bit ends up in the last byte, 80,
    // after the tag 09 for field 1.
    point.set_x(-0.0);
    const std::string bytes = point.SerializeAsString();
    EXPECT_EQ(to_hex(bytes), "09 00 00 00 00 00 00 00 80");
    v1::SourcePoint decoded;
    ASSERT_TRUE(decoded.ParseFromString(bytes));
    // Negative zero compares equal to 0.0, so this line alone could not tell whether the sign
    // survived; the signbit check below does that.
    EXPECT_EQ(decoded.x(), 0.0);
    EXPECT_TRUE(std::signbit(decoded.x()));
}

TEST(DocumentSchema, MapEntriesCarryKeyAndValueEvenWhenEmpty) {
    v1::EditDocument document;
    (*document.mutable_operator_versions())[""] = 0;
    // Tag 22 is field 4 and the entry is 4 bytes long: key field 1 with length 0, then value field
    // 2 as varint 0. Unlike ordinary fields without presence, the two halves of a map entry are
    // written at their defaults.
    EXPECT_EQ(to_hex(document.SerializeAsString()), "22 04 0a 00 10 00");

    v1::LocalAdjustment local;
    (*local.mutable_settings())[""] = 0.0;
    // The length 0b is 11: two bytes for the empty key, plus the tag 11 and eight bytes for the
    // double.
    EXPECT_EQ(to_hex(local.SerializeAsString()), "32 0b 0a 00 11 00 00 00 00 00 00 00 00");

    // Indexing the map is enough to insert "x" with an empty ParameterValue. The value's message
    // is still written, as 12 00, although no member of it is set.
    v1::AdjustmentState state;
    (*state.mutable_parameters())["x"];
    EXPECT_EQ(to_hex(state.SerializeAsString()), "1a 05 0a 01 78 12 00");
}

TEST(DocumentSchema, MapEntriesReadLastKeyWinsAndMissingPartsAsDefaults) {
    v1::EditDocument document;
    // "a" -> 1, "a" -> 2, then an entry with neither key nor value.
    ASSERT_TRUE(
        document.ParseFromString(from_hex("22 05 0a 01 61 10 01 22 05 0a 01 61 10 02 22 00")));
    // Three entries on the wire leave two in the map. The second "a" replaces the first, and the
    // entry of length 0 becomes key "" with value 0.
    ASSERT_EQ(document.operator_versions_size(), 2);
    EXPECT_EQ(document.operator_versions().at("a"), 2u);
    EXPECT_EQ(document.operator_versions().at(""), 0u);

    // An entry without its value still creates the key. A reader therefore has to handle a
    // parameter that exists but holds no member.
    v1::AdjustmentState state;
    ASSERT_TRUE(state.ParseFromString(from_hex("1a 03 0a 01 78")));  // no value
    ASSERT_EQ(state.parameters_size(), 1);
    EXPECT_EQ(state.parameters().at("x").value_case(), v1::ParameterValue::VALUE_NOT_SET);
}

// Enumerations are open: a number without a name decodes and stays; the
// document reader is the one that refuses it.
TEST(DocumentSchema, UnlistedEnumerationNumbersDecodeAndStay) {
    // The hex is a varint field and the last column the number it must keep. For example "50 07"
    // has tag 0x50, which is 10 times 8 plus wire type 0, so origin is field 10 with value 7.
    const testing::EnumNumberCase cases[] = {
        {"RetouchSpot", "mode", "18 09", 9},         {"SelectionPart", "mode", "08 07", 7},
        {"BrushStroke", "mode", "10 05", 5},         {"AiSelection", "task", "08 0a", 10},
        {"CurveValue", "interpolation", "10 04", 4}, {"ApplySettings", "local_policy", "10 03", 3},
        {"HistoryEntry", "actor", "10 04", 4},       {"HistoryEntry", "kind", "38 07", 7},
        {"HistoryEntry", "origin", "50 07", 7},
    };
    testing::expect_enum_numbers_kept(cases);
}

TEST(DocumentSchema, StringsAndMapKeysMustBeValidUtf8) {
    // The literal is split after \xbc on purpose: a hex escape takes as many hex digits as follow,
    // and the "be" of "ber" would be swallowed into it. The text mixes two-byte and three-byte
    // characters.
    const std::string text =
        "Himmel \xc3\xbc"
        "ber \xc3\x8ele-de-R\xc3\xa9 \xe2\x98\x80 \xe7\xa9\xba";
    v1::LocalAdjustment local;
    local.set_name(text);
    (*local.mutable_settings())[text] = 1.5;
    v1::LocalAdjustment decoded;
    ASSERT_TRUE(decoded.ParseFromString(local.SerializeAsString()));
    EXPECT_EQ(decoded.name(), text);
    EXPECT_EQ(decoded.settings().at(text), 1.5);

    // The byte c3 opens a two-byte character, but 28 is not a continuation byte, so the whole
    // parse fails. The lengths are correct, which leaves the encoding as the reason.
    v1::RetouchSpot spot;
    EXPECT_FALSE(spot.ParseFromString(from_hex("0a 02 c3 28")));  // id
    v1::EditDocument document;
    EXPECT_FALSE(document.ParseFromString(from_hex("22 06 0a 02 c3 28 10 01")));  // map key
}

// Message fields have explicit presence: an empty but present message is two
// bytes on the wire and stays apart from an absent one.
TEST(OperationSchema, PresenceOfMessagesSurvivesTheWire) {
    // The message is held by reference, so the objects built below must outlive the table. The
    // check receives the bytes that were actually written and parses them into a fresh message.
    struct Case {
        const char* name;
        const google::protobuf::Message& message;
        const char* hex;
        bool (*check)(const std::string& bytes);
    };
    v1::Operation no_kind;
    // Calling the mutable accessor alone marks turn_photo as present. It is written as 6a 00,
    // field 13 with length 0, which keeps it apart from an operation with no kind.
    v1::Operation no_turn;
    no_turn.mutable_turn_photo();
    v1::Settings with_empty_list;
    with_empty_list.mutable_local_adjustments();
    v1::Settings without_list;
    v1::HistoryEntry without_document;
    without_document.set_revision(1);
    v1::HistoryEntry with_empty_document;
    with_empty_document.mutable_document();

    const Case cases[] = {
        {"operation without kind", no_kind, "",
         [](const std::string& b) {
             v1::Operation o;
             return o.ParseFromString(b) && o.operation_case() == v1::Operation::OPERATION_NOT_SET;
         }},
        {"turn that changes nothing", no_turn, "6a 00",
         [](const std::string& b) {
             v1::Operation o;
             return o.ParseFromString(b) && o.operation_case() == v1::Operation::kTurnPhoto;
         }},
        {"settings with an empty list", with_empty_list, "12 00",
         [](const std::string& b) {
             v1::Settings s;
             return s.ParseFromString(b) && s.has_local_adjustments() && !s.has_retouch_spots();
         }},
        {"settings without lists", without_list, "",
         [](const std::string& b) {
             v1::Settings s;
             return s.ParseFromString(b) && !s.has_local_adjustments() && !s.has_retouch_spots();
         }},
        {"history entry without document", without_document, "08 01",
         [](const std::string& b) {
             v1::HistoryEntry e;
             return e.ParseFromString(b) && !e.has_document();
         }},
        {"history entry with an empty document", with_empty_document, "22 00",
         [](const std::string& b) {
             v1::HistoryEntry e;
             return e.ParseFromString(b) && e.has_document();
         }},
    };
    for (const auto& c : cases) {
        const std::string bytes = c.message.SerializeAsString();
        EXPECT_EQ(to_hex(bytes), c.hex) << c.name;
        EXPECT_TRUE(c.check(bytes)) << c.name;
    }
}

// Fills an entry but leaves out document, from_version_id and from_revision: the field order test
// adds them, while the JSON test relies on their absence. Changing a value or the number of
// operations here changes what both tests expect.
v1::HistoryEntry full_history_entry() {
    v1::HistoryEntry entry;
    entry.set_revision(3);
    entry.set_kind(v1::HISTORY_KIND_CHANGE);
    entry.set_actor(v1::ACTOR_USER);
    entry.set_origin(v1::CHANGE_ORIGIN_DIRECT);
    entry.mutable_time()->set_seconds(1714979289);  // 2024-05-06T07:08:09Z
    // Binding a reference matters, since a copy would leave the operation inside the entry empty.
    auto& enable = *entry.add_operations()->mutable_set_enabled();
    enable.set_adjustment("exposure");
    enable.set_enabled(true);
    entry.add_operations()->mutable_reset_adjustment()->set_adjustment("vignette");
    entry.set_action_key("history.edit");
    return entry;
}

// Declared as revision, kind, actor, origin, time ..., but written by number.
TEST(OperationSchema, HistoryEntryIsWrittenInFieldNumberOrder) {
    // Fields without presence need a nonzero value here, because a default would not be written
    // and its number would be missing from the list.
    v1::HistoryEntry entry = full_history_entry();
    entry.mutable_document()->set_schema_version(1);
    entry.set_from_version_id("12");
    entry.set_from_revision(2);

    // Parsing the bytes without a schema keeps the fields in wire order, which the typed message
    // could not show. The two operations are separate records, so 3 appears twice and ten fields
    // give eleven numbers.
    google::protobuf::UnknownFieldSet fields;
    ASSERT_TRUE(fields.ParseFromString(entry.SerializeAsString()));
    std::vector<int> numbers;
    for (int i = 0; i < fields.field_count(); ++i) numbers.push_back(fields.field(i).number());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// The stored and socket form: one line, fields without presence always
// printed, enumerations by name, the timestamp as RFC 3339 text.
TEST(OperationSchema, PrintsTheApiJson) {
    struct Case {
        const char* name;
        const google::protobuf::Message& message;
        const char* json;
    };
    v1::HistoryEntry entry = full_history_entry();
    entry.clear_time();  // printed on its own below

    v1::OperationTransaction transaction;
    auto& set = *transaction.add_operations()->mutable_set_parameter();
    set.set_adjustment("exposure");
    set.set_parameter("exposure_ev");
    set.mutable_value()->set_number(0.0);
    // Only the local adjustment list is made present. It prints as an object with empty items,
    // while the untouched retouch spot list does not appear in the expected settings at all.
    transaction.add_operations()
        ->mutable_apply_settings()
        ->mutable_settings()
        ->mutable_local_adjustments();

    v1::ParameterValue unset;
    v1::ParameterValue empty_reference;
    empty_reference.set_reference("");
    v1::SourcePoint negative_zero;
    negative_zero.set_x(-0.0);
    v1::EditDocument document;
    document.set_schema_version(1);
    (*document.mutable_operator_versions())["demosaic"] = 2;

    // The rows separate two kinds of absence. Without presence, a field prints its default, such
    // as "fromVersionId":"" and "fromRevision":0; an unset message or oneof member prints nothing,
    // so the entry has no document key. In the document itself the lists are plain repeated fields
    // and print as [].
    const Case cases[] = {
        {"history entry", entry,
         R"({"revision":3,"kind":"HISTORY_KIND_CHANGE","actor":"ACTOR_USER",)"
         R"("origin":"CHANGE_ORIGIN_DIRECT","operations":[)"
         R"({"setEnabled":{"adjustment":"exposure","enabled":true}},)"
         R"({"resetAdjustment":{"adjustment":"vignette"}}],"actionKey":"history.edit",)"
         R"("fromVersionId":"","fromRevision":0})"},
        {"operation transaction", transaction,
         R"({"operations":[{"setParameter":{"adjustment":"exposure","parameter":"exposure_ev",)"
         R"("value":{"number":0}}},{"applySettings":{"settings":{"adjustments":{},)"
         R"("localAdjustments":{"items":[]}},)"
         R"("localPolicy":"LOCAL_ADJUSTMENTS_POLICY_UNSPECIFIED"}}]})"},
        {"parameter value without member", unset, "{}"},
        {"empty reference", empty_reference, R"({"reference":""})"},
        {"negative zero", negative_zero, R"({"x":-0,"y":0})"},
        {"document", document,
         R"({"schemaVersion":1,"adjustments":{},"operatorVersions":{"demosaic":2},)"
         R"("localAdjustments":[],"retouchSpots":[]})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::to_api_json(c.message), c.json) << c.name;
    }

    // The runtime places a timestamp member among the others as it likes; its
    // text is what counts.
    EXPECT_NE(testing::to_api_json(full_history_entry()).find(R"("time":"2024-05-06T07:08:09Z")"),
              std::string::npos);
}

TEST(OperationSchema, ReadsEnumerationsByNameOrNumber) {
    v1::HistoryEntry entry;
    // Kind arrives as the number 2 and actor as a name, and both must reach the same enumeration
    // type. The time text must give the same seconds that the sample entry sets.
    ASSERT_TRUE(testing::from_strict_json(
        R"({"kind":2,"actor":"ACTOR_CLI","time":"2024-05-06T07:08:09Z"})", &entry));
    EXPECT_EQ(entry.kind(), v1::HISTORY_KIND_CHANGE);
    EXPECT_EQ(entry.actor(), v1::ACTOR_CLI);
    EXPECT_EQ(entry.time().seconds(), 1714979289);

    // The revision is valid, so the member "author", which the schema does not have, is what makes
    // the parse fail.
    v1::HistoryEntry unknown_member;
    EXPECT_FALSE(testing::from_strict_json(R"({"revision":1,"author":"me"})", &unknown_member));
}

}  // namespace
}  // namespace palomir
