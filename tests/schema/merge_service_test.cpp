// The merge service's schema: its methods, the shape of its file, and the encodings
// that the catalog's stored merge settings and the packed suggestions rely on.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "palomir/v1/merge_service.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

using testing::access_of;

// The names of a file's imports, top-level messages and enumerations, in order.
std::vector<std::string> import_names(const google::protobuf::FileDescriptor& file) {
    std::vector<std::string> names;
    for (int i = 0; i < file.dependency_count(); ++i) names.push_back(file.dependency(i)->name());
    return names;
}

std::vector<std::string> message_names(const google::protobuf::FileDescriptor& file) {
    std::vector<std::string> names;
    for (int i = 0; i < file.message_type_count(); ++i) {
        names.push_back(file.message_type(i)->name());
    }
    return names;
}

std::vector<std::string> enumeration_names(const google::protobuf::FileDescriptor& file) {
    std::vector<std::string> names;
    for (int i = 0; i < file.enum_type_count(); ++i) names.push_back(file.enum_type(i)->name());
    return names;
}

struct MethodRow {
    const char* name;
    v1::MethodAccess access;
};

const MethodRow k_methods[] = {
    {"FindMerges", v1::METHOD_ACCESS_READ},
    {"PreviewMerge", v1::METHOD_ACCESS_READ},
    {"StartMerge", v1::METHOD_ACCESS_WRITE},
    {"GetMerge", v1::METHOD_ACCESS_READ},
};

TEST(MergeService, DeclaresItsMethodsInOrderWithTheirAccess) {
    const auto* service = testing::service("MergeService");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->file()->name(), "palomir/v1/merge_service.proto");
    ASSERT_EQ(service->method_count(), static_cast<int>(std::size(k_methods)));
    for (int i = 0; i < service->method_count(); ++i) {
        const auto& method = *service->method(i);
        EXPECT_EQ(method.name(), k_methods[i].name) << i;
        EXPECT_EQ(access_of(method), k_methods[i].access) << method.full_name();
    }
}

TEST(MergeServiceFile, DeclaresItsImportsMessagesAndEnumerationsInOrder) {
    const auto* file = testing::pool().FindFileByName("palomir/v1/merge_service.proto");
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(import_names(*file), (std::vector<std::string>{"palomir/v1/catalog_service.proto",
                                                             "palomir/v1/method_options.proto",
                                                             "palomir/v1/render.proto"}));

    EXPECT_EQ(
        message_names(*file),
        (std::vector<std::string>{"MergeSettings", "FindMergesRequest", "FoundMerge",
                                  "FindMergesResponse", "PreviewMergeRequest", "LeftOutFrame",
                                  "PreviewMergeResponse", "StartMergeRequest", "StartMergeResponse",
                                  "GetMergeRequest", "MergeFrame", "GetMergeResponse"}));

    EXPECT_EQ(enumeration_names(*file),
              (std::vector<std::string>{"MergeKind", "PanoramaProjection", "MergeReason"}));
}

// The file is flat on purpose: no oneof, optional, map, nested type or deprecated
// field anywhere, and fields in number order.
TEST(MergeServiceFile, HasOnlyPlainFieldsInNumberOrder) {
    const auto* file = testing::pool().FindFileByName("palomir/v1/merge_service.proto");
    ASSERT_NE(file, nullptr);
    for (int m = 0; m < file->message_type_count(); ++m) {
        const auto& type = *file->message_type(m);
        EXPECT_EQ(type.oneof_decl_count(), 0) << type.name();
        EXPECT_EQ(type.nested_type_count(), 0) << type.name();
        EXPECT_EQ(type.enum_type_count(), 0) << type.name();
        for (int f = 0; f < type.field_count(); ++f) {
            const auto& field = *type.field(f);
            EXPECT_FALSE(field.has_optional_keyword()) << field.full_name();
            EXPECT_FALSE(field.is_map()) << field.full_name();
            EXPECT_FALSE(field.options().deprecated()) << field.full_name();
            EXPECT_EQ(field.number(), f + 1) << field.full_name();
        }
    }
}

// The alternatives of a suggestion travel packed: one length-delimited record.
TEST(FoundMerge, PacksItsAlternatives) {
    v1::FoundMerge merge;
    merge.add_alternatives(v1::MERGE_KIND_FOCUS);
    merge.add_alternatives(v1::MERGE_KIND_PANORAMA);
    EXPECT_TRUE(merge.GetDescriptor()->FindFieldByName("alternatives")->is_packed());
    EXPECT_EQ(merge.SerializeAsString(), std::string("\x1a\x02\x05\x06", 4));
}

// The catalog keeps each merge's settings as this JSON, so these forms bind stored
// data: every field printed, enumerations by name, and a projection number that the
// enumeration does not know kept as a number (the service reads it as unspecified).
TEST(MergeSettings, StoredJsonForms) {
    struct Case {
        const char* what;
        v1::MergeSettings settings;
        const char* json;
    };
    v1::MergeSettings panorama;
    panorama.set_kind(v1::MERGE_KIND_PANORAMA);
    panorama.set_keeps_edges(true);
    panorama.set_projection(v1::PANORAMA_PROJECTION_CYLINDRICAL);
    v1::MergeSettings unknown_projection;
    unknown_projection.set_kind(v1::MERGE_KIND_NOISE);
    unknown_projection.set_projection(static_cast<v1::PanoramaProjection>(9));

    const Case cases[] = {
        {"empty", v1::MergeSettings(),
         R"({"kind":"MERGE_KIND_UNSPECIFIED","tripod":false,"removesMovement":false,)"
         R"("keepsEdges":false,"projection":"PANORAMA_PROJECTION_UNSPECIFIED"})"},
        {"panorama", panorama,
         R"({"kind":"MERGE_KIND_PANORAMA","tripod":false,"removesMovement":false,)"
         R"("keepsEdges":true,"projection":"PANORAMA_PROJECTION_CYLINDRICAL"})"},
        {"unknown projection", unknown_projection,
         R"({"kind":"MERGE_KIND_NOISE","tripod":false,"removesMovement":false,)"
         R"("keepsEdges":false,"projection":9})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::to_api_json(c.settings), c.json) << c.what;
        v1::MergeSettings read;
        ASSERT_TRUE(testing::from_strict_json(c.json, &read)) << c.what;
        EXPECT_EQ(read.SerializeAsString(), c.settings.SerializeAsString()) << c.what;
    }
}

}  // namespace
}  // namespace palomir
