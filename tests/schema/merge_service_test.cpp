// The merge service's schema: its methods, the shape of its file, and the encodings
// that the catalog's stored merge settings and the packed suggestions rely on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/v1/merge_service.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

using testing::MethodRow;

const MethodRow k_merge_methods[] = {
    {"FindMerges", v1::METHOD_ACCESS_READ},
    {"PreviewMerge", v1::METHOD_ACCESS_READ},
    {"StartMerge", v1::METHOD_ACCESS_WRITE},
    {"GetMerge", v1::METHOD_ACCESS_READ},
};

TEST(MergeService, DeclaresItsMethodsInOrderWithTheirAccess) {
    const auto* service = testing::service("MergeService");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->file()->name(), "palomir/v1/merge_service.proto");
    testing::expect_methods(*service, k_merge_methods);
}

TEST(MergeServiceFile, DeclaresItsImportsMessagesAndEnumerationsInOrder) {
    const auto* file = testing::schema_file("merge_service");
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(
        testing::import_names(*file),
        (std::vector<std::string>{"palomir/v1/catalog_service.proto",
                                  "palomir/v1/method_options.proto", "palomir/v1/render.proto"}));

    EXPECT_EQ(
        testing::message_names(*file),
        (std::vector<std::string>{"MergeSettings", "FindMergesRequest", "FoundMerge",
                                  "FindMergesResponse", "PreviewMergeRequest", "LeftOutFrame",
                                  "PreviewMergeResponse", "StartMergeRequest", "StartMergeResponse",
                                  "GetMergeRequest", "MergeFrame", "GetMergeResponse"}));

    EXPECT_EQ(testing::enumeration_names(*file),
              (std::vector<std::string>{"MergeKind", "PanoramaProjection", "MergeReason"}));
}

// The file is flat on purpose: no oneof, optional, map, nested type or deprecated
// field anywhere, and fields in number order.
TEST(MergeServiceFile, HasOnlyPlainFieldsInNumberOrder) {
    const auto* file = testing::schema_file("merge_service");
    ASSERT_NE(file, nullptr);
    testing::expect_flat_messages(*file);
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
