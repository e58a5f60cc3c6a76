// The look-up table service's schema: its methods, the shape of its file, the
// encodings of a whole table's data, and the fixed list of colour encodings.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "palomir/v1/lut_service.pb.h"
#include "schema_support.hpp"
#include "wire_support.hpp"

namespace palomir {
namespace {

using testing::float_bytes;
using testing::MethodRow;

const MethodRow k_lut_methods[] = {
    {"ListLuts", v1::METHOD_ACCESS_READ},
    {"ImportLut", v1::METHOD_ACCESS_WRITE},
    {"DeleteLut", v1::METHOD_ACCESS_WRITE},
    {"ListLutEncodings", v1::METHOD_ACCESS_READ},
};

TEST(LutService, DeclaresItsMethodsInOrderWithTheirAccess) {
    const auto* service = testing::service("LutService");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->file()->name(), "palomir/v1/lut_service.proto");
    testing::expect_methods(*service, k_lut_methods);
}

TEST(LutServiceFile, DeclaresItsImportAndMessagesInOrderAndNothingElse) {
    const auto* file = testing::schema_file("lut_service");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->dependency_count(), 1);
    EXPECT_EQ(file->dependency(0)->name(), "palomir/v1/method_options.proto");

    EXPECT_EQ(testing::message_names(*file),
              (std::vector<std::string>{"Lut", "LutEncoding", "LutData", "ListLutsRequest",
                                        "ListLutsResponse", "ImportLutRequest", "ImportLutResponse",
                                        "DeleteLutRequest", "DeleteLutResponse",
                                        "ListLutEncodingsRequest", "ListLutEncodingsResponse"}));
    EXPECT_EQ(file->enum_type_count(), 0);

    // No oneof, nested type, optional, map or deprecated field anywhere, and fields in
    // number order.
    testing::expect_flat_messages(*file);
}

// The domain travels packed: one record of three little-endian floats per list.
TEST(LutData, PacksItsDomainAsLittleEndianFloats) {
    v1::LutData data;
    for (const float value : {0.0f, -0.5f, 0.0f}) data.add_domain_min(value);
    EXPECT_EQ(data.SerializeAsString(),
              std::string("\x32\x0c", 2) + float_bytes({0.0f, -0.5f, 0.0f}));
}

// Preset files carry whole tables in JSON: the values are base64 text of the very
// bytes the catalog stores, and the floats of the domain print as numbers.
TEST(LutData, CarriesValuesAsBase64OfTheStoredBytes) {
    v1::LutData data;
    data.set_lut_id("00000000000000000000000000000001");
    data.set_name("Teal");
    data.set_dimension(1);
    data.set_size(2);
    for (int i = 0; i < 3; ++i) {
        data.add_domain_min(0.0f);
        data.add_domain_max(1.0f);
    }
    data.set_input_encoding("acescct");
    data.set_output_encoding("rec709");
    // Two entries: black, then white.
    data.set_values(float_bytes({0, 0, 0, 1, 1, 1}));

    const std::string json = testing::to_api_json(data);
    EXPECT_EQ(json, R"({"lutId":"00000000000000000000000000000001","name":"Teal","title":"",)"
                    R"("dimension":1,"size":2,"domainMin":[0,0,0],"domainMax":[1,1,1],)"
                    R"("inputEncoding":"acescct","outputEncoding":"rec709",)"
                    R"("values":"AAAAAAAAAAAAAAAAAACAPwAAgD8AAIA/"})");

    v1::LutData read;
    ASSERT_TRUE(testing::from_strict_json(json, &read));
    EXPECT_EQ(read.values(), data.values());
}

class LutEncodings : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(testing::read_data_file("lut_encodings.json", &list_)); }

    v1::ListLutEncodingsResponse list_;
};

TEST_F(LutEncodings, ListsElevenFromSrgbToDavinciIntermediate) {
    ASSERT_EQ(list_.encodings_size(), 11);
    EXPECT_EQ(list_.encodings(0).id(), "srgb");
    EXPECT_EQ(list_.encodings(0).label_en(), "sRGB");
    EXPECT_EQ(list_.encodings(3).id(), "acescct");
    EXPECT_EQ(list_.encodings(10).id(), "davinci_intermediate");
    EXPECT_EQ(list_.encodings(10).label_en(), "DaVinci Intermediate, DaVinci Wide Gamut");
}

TEST_F(LutEncodings, EachHasAUniqueIdAndTheLabelKeyOfItsId) {
    std::set<std::string> ids;
    for (const auto& encoding : list_.encodings()) {
        EXPECT_TRUE(ids.insert(encoding.id()).second) << encoding.id();
        EXPECT_EQ(encoding.label_key(), "lut_encoding." + encoding.id() + ".label");
        EXPECT_FALSE(encoding.label_en().empty()) << encoding.id();
    }
}

// Only the three display encodings are display-referred; the rest are scene-referred
// camera and grading encodings, which a table may render from but never lead into
// from a display encoding.
TEST_F(LutEncodings, OnlySrgbRec709AndDisplayP3AreDisplayReferred) {
    std::vector<std::string> display;
    for (const auto& encoding : list_.encodings()) {
        if (encoding.display()) display.push_back(encoding.id());
    }
    EXPECT_EQ(display, (std::vector<std::string>{"srgb", "rec709", "display_p3"}));
}

}  // namespace
}  // namespace palomir
