// The lens profile service's schema: its methods, the shape of its file, and the
// forms in which actors and whole profile files travel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/v1/lens_profile_service.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

using testing::MethodRow;

const MethodRow k_lens_profile_methods[] = {
    {"ListLensProfiles", v1::METHOD_ACCESS_READ},   {"ImportLensProfile", v1::METHOD_ACCESS_WRITE},
    {"DeleteLensProfile", v1::METHOD_ACCESS_WRITE}, {"ListLenses", v1::METHOD_ACCESS_READ},
    {"PreviewLensProfile", v1::METHOD_ACCESS_READ}, {"AssignLensProfile", v1::METHOD_ACCESS_WRITE},
};

TEST(LensProfileService, DeclaresItsMethodsInOrderWithTheirAccess) {
    const auto* service = testing::service("LensProfileService");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->file()->name(), "palomir/v1/lens_profile_service.proto");
    testing::expect_methods(*service, k_lens_profile_methods);
}

TEST(LensProfileServiceFile, DeclaresItsImportsAndMessagesInOrderAndNoEnumeration) {
    const auto* file = testing::schema_file("lens_profile_service");
    ASSERT_NE(file, nullptr);

    EXPECT_EQ(
        testing::import_names(*file),
        (std::vector<std::string>{"palomir/v1/document.proto", "palomir/v1/method_options.proto"}));

    EXPECT_EQ(
        testing::message_names(*file),
        (std::vector<std::string>{
            "LensProfile", "LensProfileData", "ListLensProfilesRequest", "ListLensProfilesResponse",
            "ImportLensProfileRequest", "ImportLensProfileResponse", "DeleteLensProfileRequest",
            "DeleteLensProfileResponse", "Lens", "ListLensesRequest", "ListLensesResponse",
            "PreviewLensProfileRequest", "PreviewLensProfileResponse", "AssignLensProfileRequest",
            "AssignLensProfileResponse"}));
    EXPECT_EQ(file->enum_type_count(), 0);
}

// The actor is an open enumeration: a number it does not define decodes and stays,
// so the service itself must refuse it along with ACTOR_UNSPECIFIED.
TEST(AssignLensProfileRequest, KeepsAnActorNumberTheEnumerationDoesNotDefine) {
    v1::AssignLensProfileRequest request;
    // Field 4 (actor), varint 7.
    ASSERT_TRUE(request.ParseFromString(std::string("\x0a\x01z\x20\x07", 5)));
    EXPECT_EQ(request.lens(), "z");
    EXPECT_EQ(static_cast<int>(request.actor()), 7);
    EXPECT_EQ(testing::to_api_json(request),
              R"({"lens":"z","lensProfileId":"","replaceOtherProfiles":false,"actor":7})");
}

// Preset files carry whole profiles in JSON: the file's bytes as base64 text.
TEST(LensProfileData, CarriesTheFileAsBase64InJson) {
    v1::LensProfileData data;
    data.set_lens_profile_id("0123456789abcdef0123456789abcdef");
    data.set_file_name("Zoom.lcp");
    data.set_file("<x:xmpmeta/>");
    const std::string json = testing::to_api_json(data);
    EXPECT_EQ(json, R"({"lensProfileId":"0123456789abcdef0123456789abcdef","fileName":"Zoom.lcp",)"
                    R"("file":"PHg6eG1wbWV0YS8+"})");

    v1::LensProfileData read;
    ASSERT_TRUE(testing::from_strict_json(json, &read));
    EXPECT_EQ(read.file(), "<x:xmpmeta/>");
}

}  // namespace
}  // namespace palomir
