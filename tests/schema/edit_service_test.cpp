// The edit service: its method table and the encodings of its requests and
// responses that clients rely on.

#include <google/protobuf/generated_message_bases.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "palomir/v1/edit_service.pb.h"
#include "schema_support.hpp"
#include "wire_support.hpp"

namespace palomir {
namespace {

using testing::from_hex;
using testing::to_hex;

// Fixes what clients of the edit service see: method order, read or write access, the shape of the
// messages, and the exact bytes and JSON of selected requests and responses. The descriptor tests
// come first and compare the service with a table and the file with fixed counts. The others
// encode or decode single messages, with emphasis on the difference between an absent and an empty
// message. The tests are independent of each other.
TEST(EditService, MethodsInOrderWithTheirAccess) {
    constexpr auto read = v1::METHOD_ACCESS_READ;
    constexpr auto write = v1::METHOD_ACCESS_WRITE;
    const testing::MethodRow table[] = {
        {"GetDocument", read},     {"ApplyOperations", write},  {"Undo", write},
        {"Redo", write},           {"RevertToRevision", write}, {"GetHistory", read},
        {"CreateSnapshot", write}, {"ListSnapshots", read},     {"RenameSnapshot", write},
        {"DeleteSnapshot", write}, {"RestoreSnapshot", write},  {"CopySettings", read},
        {"PasteSettings", write},  {"SyncSettings", write},     {"ResetSettings", write},
        {"UndoBatch", write},
    };
    const auto* service = testing::service("EditService");
    ASSERT_NE(service, nullptr);
    // A fatal failure inside the helper only returns from the helper. The macro ends this test as
    // well, before the loop below indexes the table by the service's own method count.
    ASSERT_NO_FATAL_FAILURE(testing::expect_methods(*service, table));
    for (int i = 0; i < service->method_count(); ++i) {
        // The tag is 50000 times 8, or 400000, which as a varint is 80 b5 18; the last byte is 1
        // for read and 2 for write. Comparing the whole encoding means that any further option on
        // a method fails here.
        const auto& method = *service->method(i);
        // The access option is the method options' only content: field 50000, varint.
        EXPECT_EQ(to_hex(method.options().SerializeAsString()),
                  table[i].access == read ? "80 b5 18 01" : "80 b5 18 02")
            << method.name();
    }
}

TEST(EditService, FileDeclaresPlainMessagesAndOneService) {
    const auto* file = testing::schema_file("edit_service");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(testing::import_names(*file),
              (std::vector<std::string>{
                  "palomir/v1/catalog_service.proto", "palomir/v1/document.proto",
                  "palomir/v1/method_options.proto", "palomir/v1/preset_service.proto"}));
    EXPECT_EQ(file->message_type_count(), 33);
    EXPECT_EQ(file->enum_type_count(), 0);
    EXPECT_EQ(file->service_count(), 1);
    testing::expect_plain_file(*file);
    // Collects names in declaration order, so the comparison below fixes both which messages are
    // empty and their order.
    std::vector<std::string> without_fields;
    for (int i = 0; i < file->message_type_count(); ++i) {
        const auto& type = *file->message_type(i);
        EXPECT_EQ(type.nested_type_count(), 0) << type.name();
        // A proto3 optional field would also count here, since its descriptor adds a hidden oneof.
        EXPECT_EQ(type.oneof_decl_count(), 0) << type.name();
        EXPECT_EQ(type.reserved_range_count() + type.reserved_name_count(), 0) << type.name();
        for (int f = 0; f < type.field_count(); ++f) EXPECT_FALSE(type.field(f)->is_map());
        if (type.field_count() == 0) without_fields.push_back(type.name());
    }
    EXPECT_EQ(without_fields,
              (std::vector<std::string>{"RenameSnapshotResponse", "DeleteSnapshotResponse"}));
    // Checked while compiling: the generated class of a message without fields derives from
    // ZeroFieldsBase. Adding a field to either response stops the build.
    static_assert(
        std::is_base_of_v<google::protobuf::internal::ZeroFieldsBase, v1::RenameSnapshotResponse>);
    static_assert(
        std::is_base_of_v<google::protobuf::internal::ZeroFieldsBase, v1::DeleteSnapshotResponse>);
}

TEST(EditService, Encodings) {
    struct Case {
        const char* name;
        const google::protobuf::Message& message;
        const char* hex;
    };
    v1::CopySettingsResponse empty_settings;
    empty_settings.mutable_settings();
    v1::CopySettingsResponse settings_and_list;
    settings_and_list.mutable_settings();
    settings_and_list.add_photo_specific_local_adjustments("a");
    // The three fields have no presence, so setting them to their defaults leaves no trace in the
    // bytes.
    v1::ApplyOperationsRequest zero_values;
    zero_values.set_version_id("");
    zero_values.set_actor(v1::ACTOR_UNSPECIFIED);
    zero_values.set_expected_revision(0);
    // The selector is a message and is written as 12 00 even when empty; the actor follows as
    // field 4 with value 3.
    v1::PasteSettingsRequest empty_selector;
    empty_selector.mutable_selector();
    empty_selector.set_actor(v1::ACTOR_MCP);

    // The two response temporaries stay alive as long as the table because brace initialisation
    // binds them directly to the reference members. Giving Case a constructor would end that.
    const Case cases[] = {
        {"settings always set, even empty", empty_settings, "0a 00"},
        {"settings then identifiers", settings_and_list, "0a 00 12 01 61"},
        {"zero values only", zero_values, ""},
        {"rename response", v1::RenameSnapshotResponse(), ""},
        {"delete response", v1::DeleteSnapshotResponse(), ""},
        {"empty selector is still written", empty_selector, "12 00 20 03"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_hex(c.message.SerializeAsString()), c.hex) << c.name;
    }
}

TEST(EditService, ZeroBytesDecodeToAnEmptyRequest) {
    // Parsing clears the message first, so the "7" set here must be gone afterwards even though
    // the input has no bytes.
    v1::GetDocumentRequest request;
    request.set_version_id("7");
    ASSERT_TRUE(request.ParseFromString(""));
    EXPECT_EQ(request.version_id(), "");

    v1::ResetSettingsRequest reset;
    ASSERT_TRUE(reset.ParseFromString(""));
    // An unset selection (revert the whole document) stays apart from an empty one.
    EXPECT_FALSE(reset.has_selection());
    ASSERT_TRUE(reset.ParseFromString(from_hex("12 00")));
    EXPECT_TRUE(reset.has_selection());
}

// Unknown fields and unnamed enumeration numbers reach the service untouched.
TEST(EditService, CarriesWhatItDoesNotKnow) {
    // version_id "1", actor 9 (no name), expected_revision 2, then field 15 = 5.
    const std::string hex = "0a 01 31 10 09 18 02 78 05";
    v1::UndoRequest request;
    ASSERT_TRUE(request.ParseFromString(from_hex(hex)));
    EXPECT_EQ(request.actor(), 9);
    EXPECT_FALSE(v1::Actor_IsValid(request.actor()));
    // The unknown field is written after the declared ones. It already came last in the input, so
    // the result can match byte for byte.
    EXPECT_EQ(to_hex(request.SerializeAsString()), hex);
}

TEST(EditService, StringFieldsMustBeValidUtf8) {
    // The length covers "1" and ff, a byte that never occurs in UTF-8.
    v1::UndoBatchRequest request;
    EXPECT_FALSE(request.ParseFromString(from_hex("0a 02 31 ff")));
}

TEST(EditService, PrintsLowerCamelNames) {
    v1::CopySettingsResponse response;
    response.mutable_settings();
    response.add_photo_specific_local_adjustments("la-2");
    EXPECT_EQ(testing::to_api_json(response),
              R"({"settings":{"adjustments":{}},"photoSpecificLocalAdjustments":["la-2"]})");

    // The names are also accepted on input, where versionId must fill version_id and
    // includeDocuments must fill include_documents.
    v1::GetHistoryRequest request;
    ASSERT_TRUE(
        testing::from_strict_json(R"({"versionId":"12","includeDocuments":true})", &request));
    EXPECT_EQ(request.version_id(), "12");
    EXPECT_TRUE(request.include_documents());
}

}  // namespace
}  // namespace palomir
