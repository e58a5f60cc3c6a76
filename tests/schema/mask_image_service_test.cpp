// The mask image library's schema: its method table, what the file declares and
// the JSON forms of its answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/v1/mask_image_service.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

TEST(MaskImageService, DeclaresItsMethodsInOrderWithTheirAccess) {
    const testing::MethodRow table[] = {
        {"ListMaskImages", v1::METHOD_ACCESS_READ},
        {"ImportMaskImage", v1::METHOD_ACCESS_WRITE},
        {"DeleteMaskImage", v1::METHOD_ACCESS_WRITE},
    };
    const auto* service = testing::service("MaskImageService");
    ASSERT_NE(service, nullptr);
    testing::expect_methods(*service, table);
}

// The library file stands alone: it leans on nothing but the access option and
// declares no enumeration.
TEST(MaskImageService, DeclaresItsMessagesInOrderAndImportsOnlyTheAccessOption) {
    const auto* file = testing::schema_file("mask_image_service");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->dependency_count(), 1);
    EXPECT_EQ(file->dependency(0)->name(), "palomir/v1/method_options.proto");
    EXPECT_EQ(file->enum_type_count(), 0);

    for (int i = 0; i < file->message_type_count(); ++i) {
        const auto& type = *file->message_type(i);
        for (int f = 0; f < type.field_count(); ++f) {
            EXPECT_EQ(type.field(f)->number(), f + 1) << type.field(f)->full_name();
        }
    }
    EXPECT_EQ(
        testing::message_names(*file),
        (std::vector<std::string>{"MaskImage", "ListMaskImagesRequest", "ListMaskImagesResponse",
                                  "ImportMaskImageRequest", "ImportMaskImageResponse",
                                  "DeleteMaskImageRequest", "DeleteMaskImageResponse"}));
}

TEST(MaskImageService, PrintsInTheApiJsonForm) {
    v1::ImportMaskImageResponse existing;
    auto& image = *existing.mutable_image();
    image.set_image_id("0123456789abcdef0123456789abcdef");
    image.set_name("photo-mask");
    image.set_file_name("photo-mask.png");
    image.set_width(8192);
    image.set_height(100);
    image.set_imported_at("2024-05-01T12:00:00Z");
    existing.set_added(false);
    // "added" false is printed: a client tells an existing image from a new one by it.
    EXPECT_EQ(testing::to_api_json(existing),
              R"({"image":{"imageId":"0123456789abcdef0123456789abcdef","name":"photo-mask",)"
              R"("fileName":"photo-mask.png","width":8192,"height":100,"fromTransparency":false,)"
              R"("importedAt":"2024-05-01T12:00:00Z"},"added":false})");

    // An empty library is an empty list, not a missing member.
    EXPECT_EQ(testing::to_api_json(v1::ListMaskImagesResponse()), R"({"images":[]})");
    EXPECT_EQ(testing::to_api_json(v1::DeleteMaskImageResponse()), "{}");
}

}  // namespace
}  // namespace palomir
