/*
 * Checks the JSON form of documents, operation lists and settings by writing them, reading them
 * back and reading texts altered by hand. Where a test needs an old version or another spelling,
 * it edits a protobuf message or the print options and prints the message directly. Refusals fall
 * into two groups: text that the parser rejects goes to expect_unparsable, which leaves the
 * parser's wording open, while text that parses but carries unacceptable content must give one
 * exact error.
 */
#include "palomir/document/json.hpp"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_adjustment_fixtures.hpp"
#include "palomir/adjustments/descriptor.hpp"
#include "palomir/document/message.hpp"
#include "palomir/operators/registry.hpp"
#include "palomir/v1/document.pb.h"
#include "palomir/wire/json_rpc.hpp"
#include "wire_fixtures.hpp"

namespace palomir::document {
namespace {

using testing::edited_document;
using testing::expect_error;
using testing::some_source;

// Prints the message itself, without going through document_json, so a test can store content that
// default_document would not produce. With schema_names set, a field appears as "schema_version"
// instead of "schemaVersion". A message that cannot be printed is a mistake in the test, hence the
// unchecked value().
std::string stored_text(const v1::EditDocument& message, bool schema_names = false) {
    google::protobuf::util::JsonPrintOptions options = wire::api_print_options();
    options.preserve_proto_field_names = schema_names;
    return wire::message_to_json(message, options).value();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// An INVALID_ARGUMENT of `message` about the "json" argument; the reason is the
// parser's own text, which only has to say something.
void expect_unparsable(const Error& error, const std::string& message) {
    EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
    EXPECT_EQ(error.message(), message);
    // The two lookups below would not notice a third detail, so the count is tested as well.
    EXPECT_EQ(error.details().size(), 2u);
    EXPECT_EQ(error.details().at("argument"), DetailValue(std::string("json")));
    const auto* reason = std::get_if<std::string>(&error.details().at("reason"));
    // get_if gives null when the detail holds another type. The assertion leaves this helper
    // before the pointer is read, but the calling test goes on.
    ASSERT_NE(reason, nullptr);
    EXPECT_FALSE(reason->empty());
}

// default_document_json must give byte for byte what building the default document and printing it
// gives, whichever source is asked for and in whatever order.
TEST(DocumentJson, TheDefaultDocumentPrintedOnceIsTheTextOfEachSource) {
    // The values reach the edges of a fixed-width hexadecimal text: all zeros, all digits in use,
    // a half of 1 that needs fifteen leading zeros, and a half with just its top bit set.
    const Hash128 hashes[] = {
        {0, 0},
        {0x0123456789abcdefULL, 0xfedcba9876543210ULL},
        {0xffffffffffffffffULL, 0x1ULL},
        {0x8000000000000000ULL, 0x00000000ffffffffULL},
    };
    for (const Hash128 hash : hashes) {
        const DocumentSource source{hash};
        const Result<std::string> expected = document_json(default_document(source));
        const Result<std::string> text = default_document_json(source);
        ASSERT_TRUE(expected.ok() && text.ok()) << hash_text(hash);
        EXPECT_EQ(*text, *expected) << hash_text(hash);
    }
}

TEST(DocumentJson, TheDefaultDocumentIsOneLineWithEveryMember) {
    const EditDocument document = default_document(some_source());
    const Result<std::string> text = document_json(document);
    ASSERT_TRUE(text.ok()) << describe_error(text.error());
    EXPECT_FALSE(contains(*text, "\n"));
    // No string in the default document contains a space, so a space found here could come only
    // from the layout.
    EXPECT_FALSE(contains(*text, " "));
    EXPECT_TRUE(contains(*text, "\"schemaVersion\":1"));
    EXPECT_TRUE(contains(
        *text, "\"source\":{\"contentHash\":\"xxh3-128:0123456789abcdeffedcba9876543210\"}"));
    // Protobuf leaves empty lists out of JSON unless told otherwise, so this line and the next
    // depend on the print options.
    EXPECT_TRUE(contains(*text, "\"localAdjustments\":[]"));
    EXPECT_TRUE(contains(*text, "\"retouchSpots\":[]"));
    // Driven by the catalogue, as the loop below is by the registry, so a new adjustment or
    // operator is covered without a change here.
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        EXPECT_TRUE(contains(*text, "\"" + std::string(descriptor->id) + "\":{\"version\":"))
            << descriptor->id;
    }
    for (const operators::OperatorRecord& record : operators::operator_registry()) {
        EXPECT_TRUE(
            contains(*text, "\"" + std::string(record.id) + "\":" + std::to_string(record.version)))
            << record.id;
    }
    // Every parameter is there, a false flag included.
    v1::EditDocument parsed;
    // Parsed by protobuf directly, because document_from_json can fill in a missing parameter of
    // an older document and would then hide that the text lacks it.
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(*text, &parsed).ok());
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        EXPECT_EQ(parsed.adjustments().at(std::string(descriptor->id)).parameters_size(),
                  static_cast<int>(descriptor->parameters.size()));
    }
    EXPECT_TRUE(contains(*text, "\"enabled\":false"));

    const Result<EditDocument> read = document_from_json(*text);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    EXPECT_EQ(*read, document);
}

TEST(DocumentJson, EnumerationsArePrintedByName) {
    const std::string text = document_json(edited_document()).value();
    // The quotes are part of the search, so a longer name that merely contains one of these does
    // not count.
    for (const std::string name :
         {"SELECTION_MODE_SUBTRACT", "BRUSH_MODE_ERASE", "AI_SELECTION_TASK_SKY",
          "RETOUCH_MODE_REMOVE", "CURVE_INTERPOLATION_CUBIC_SPLINE"}) {
        EXPECT_TRUE(contains(text, "\"" + name + "\"")) << name;
    }
}

TEST(DocumentJson, TextsThatAreNotTheMessagesJsonCannotBeRead) {
    const std::string text = document_json(edited_document()).value();
    // If the edited document had no healing spot, find would return npos and replace would throw,
    // so the case cannot quietly turn into a valid text.
    const std::string lower_case_enum = [&] {
        std::string changed = text;
        const std::string name = "\"RETOUCH_MODE_HEAL\"";
        changed.replace(changed.find(name), name.size(), "\"retouch_mode_heal\"");
        return changed;
    }();
    // An unknown member is tried in a tiny text and at the end of a complete one: substr(1, size -
    // 2) strips the outer braces, so "extra" becomes a top-level member of an otherwise good
    // document. The next to last text lacks just its closing brace.
    const std::vector<std::string> bad = {
        "{\"schemaVersion\":1,\"colour\":\"red\"}",
        "{" + text.substr(1, text.size() - 2) + ",\"extra\":{}}",
        lower_case_enum,
        "not JSON at all",
        "",
        text.substr(0, text.size() - 1),
        "[" + text + "]",
    };
    for (const std::string& candidate : bad) {
        const Result<EditDocument> read = document_from_json(candidate);
        ASSERT_FALSE(read.ok()) << candidate;
        expect_unparsable(read.error(), "the document cannot be read");
    }
}

TEST(DocumentJson, ReadsTheSchemaNamesOfTheFieldsAndEnumerationNumbers) {
    const EditDocument document = edited_document();
    const std::string schema_names = stored_text(document_message(document), true);
    // Confirms that the option took effect. Otherwise the test would read the ordinary spelling
    // and prove nothing about schema names.
    ASSERT_TRUE(contains(schema_names, "\"schema_version\":1"));
    const Result<EditDocument> read = document_from_json(schema_names);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    EXPECT_EQ(*read, document);

    google::protobuf::util::JsonPrintOptions numbers = wire::api_print_options();
    // Enumerations become plain numbers here while field names keep their usual spelling, so each
    // leniency is tested alone.
    numbers.always_print_enums_as_ints = true;
    const Result<EditDocument> from_numbers =
        document_from_json(wire::message_to_json(document_message(document), numbers).value());
    ASSERT_TRUE(from_numbers.ok()) << describe_error(from_numbers.error());
    EXPECT_EQ(*from_numbers, document);
}

TEST(DocumentJson, AReadTextIsTestedLikeAMessage) {
    v1::EditDocument message = document_message(default_document(some_source()));
    // The text stays well formed, so the parser accepts it and the failure must come from the
    // version test after parsing, with its own code in place of INVALID_ARGUMENT.
    message.set_schema_version(2);
    expect_error(document_from_json(stored_text(message)),
                 Error(ErrorCode::document_version_unsupported,
                       "the document is newer than this backend supports")
                     .with_detail("item", std::string("document"))
                     .with_detail("version", std::int64_t{2}));
}

// A document stored by an older engine: lens correction and super resolution
// at version 1 and an operator pinned below the registry's version.
TEST(DocumentJson, AnOlderStoredDocumentIsBroughtUpToDate) {
    v1::EditDocument message = document_message(default_document(some_source()));
    v1::AdjustmentState& lens = message.mutable_adjustments()->at("lens_correction");
    lens.set_version(1);
    // Leaves the stored state without a "profile" entry. Reading must supply one, which is the
    // empty reference expected below.
    lens.mutable_parameters()->erase("profile");
    v1::AdjustmentState& enlarge = message.mutable_adjustments()->at("super_resolution");
    enlarge.set_version(1);
    (*enlarge.mutable_parameters())["model"].set_enumeration("realplksr_x2");
    (*message.mutable_operator_versions())["warp"] = 1;
    const std::string stored = stored_text(message);

    const Result<EditDocument> read = document_from_json(stored);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    EXPECT_EQ(read->adjustment("lens_correction").version, 2u);
    EXPECT_EQ(read->adjustment("lens_correction").values.reference("profile"),
              adjustments::Reference());
    EXPECT_EQ(read->adjustment("super_resolution").values.enumeration("model"), "realesrgan_x2");
    // Compared with the registry instead of a number, so raising the operator's version does not
    // break the test.
    EXPECT_EQ(read->operator_versions().at("warp"), operators::find_operator("warp")->version);

    // Writing it again stores the upgraded versions: the text of the engine's
    // own default document.
    EXPECT_EQ(document_json(*read).value(), document_json(default_document(some_source())).value());
}

// --- Operations.

TEST(OperationsJson, AnEmptyListIsReadAsAnEmptyList) {
    const std::vector<Operation> none;
    const std::string text = operations_json(none).value();
    EXPECT_EQ(text, "{\"operations\":[]}");
    const Result<std::vector<Operation>> read = operations_from_json(text);
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    EXPECT_TRUE(read->empty());
    // A missing list and an empty one read the same here, unlike the lists in the settings below.
    EXPECT_TRUE(operations_from_json("{}").value().empty());
}

// The first operation is complete and the second is an empty object. The error must replace the
// whole result; the good operation is not returned on its own.
TEST(OperationsJson, TheFirstOperationThatCannotBeReadFailsTheList) {
    expect_error(operations_from_json(
                     "{\"operations\":[{\"setEnabled\":{\"adjustment\":\"grain\",\"enabled\":false}"
                     "},{}]}"),
                 invalid_argument("operation", "no change is set", "the operation says nothing"));
    // A word where a number belongs is already refused by the parser, so this error has the
    // open-ended reason and not the fixed one above.
    const Result<std::vector<Operation>> unparsable =
        operations_from_json("{\"operations\":[{\"turnPhoto\":{\"quarterTurns\":\"many\"}}]}");
    ASSERT_FALSE(unparsable.ok());
    expect_unparsable(unparsable.error(), "the operations cannot be read");
}

// --- Settings.

TEST(SettingsJson, ALocalAdjustmentListIsPresentExactlyWhenItsMemberIs) {
    const Result<Settings> without = settings_from_json("{\"adjustments\":{}}");
    ASSERT_TRUE(without.ok()) << describe_error(without.error());
    EXPECT_FALSE(without->local_adjustments.has_value());
    EXPECT_FALSE(without->retouch_spots.has_value());

    // The list sits in an object with "items" because a protobuf list cannot tell empty from
    // absent, whereas a message can. So "items":[] gives a list that is present and empty.
    const Result<Settings> empty = settings_from_json("{\"localAdjustments\":{\"items\":[]}}");
    ASSERT_TRUE(empty.ok()) << describe_error(empty.error());
    ASSERT_TRUE(empty->local_adjustments.has_value());
    EXPECT_TRUE(empty->local_adjustments->empty());
    EXPECT_FALSE(empty->retouch_spots.has_value());

    const Settings settings{.adjustments = {},
                            .local_adjustments = std::vector<LocalAdjustment>{},
                            .retouch_spots = std::nullopt};
    // The absent list of spots is left out of the text, while the empty adjustments are still
    // written.
    EXPECT_EQ(settings_json(settings).value(),
              "{\"adjustments\":{},\"localAdjustments\":{\"items\":[]}}");

    // The adjustments are a map, which JSON writes as an object, so an array cannot be parsed.
    const Result<Settings> unparsable = settings_from_json("{\"adjustments\":[]}");
    ASSERT_FALSE(unparsable.ok());
    expect_unparsable(unparsable.error(), "the settings cannot be read");
}

}  // namespace
}  // namespace palomir::document
