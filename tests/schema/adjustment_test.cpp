// The adjustment catalogue messages: how a parameter's schema is chosen and
// written, and how numbers from newer peers survive.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/v1/adjustment.pb.h"
#include "schema_support.hpp"
#include "wire_support.hpp"

namespace palomir {
namespace {

using testing::from_hex;
using testing::to_hex;

TEST(AdjustmentSchema, FileImportsOnlyTheDocumentAndDeclaresNoOptions) {
    const auto* file = testing::schema_file("adjustment");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(testing::import_names(*file), std::vector<std::string>{"palomir/v1/document.proto"});
    EXPECT_EQ(file->service_count(), 0);
    testing::expect_plain_file(*file);
}

TEST(AdjustmentSchema, ParameterSchemaIsOneOfFourKindsAndVisibilityStandsOutside) {
    const auto* parameter = testing::message("Parameter");
    ASSERT_NE(parameter, nullptr);
    ASSERT_EQ(parameter->oneof_decl_count(), 1);
    const auto& schema = *parameter->oneof_decl(0);
    EXPECT_EQ(schema.name(), "schema");
    EXPECT_EQ(testing::member_names(schema),
              (std::vector<std::string>{"number", "enumeration", "curve", "reference"}));

    const auto* visibility = parameter->FindFieldByName("visibility");
    ASSERT_NE(visibility, nullptr);
    EXPECT_EQ(visibility->containing_oneof(), nullptr);
    EXPECT_TRUE(visibility->has_presence());
    // Declared after the oneof, although its number (8) lies between the members'.
    EXPECT_EQ(testing::field_names(*parameter).back(), "visibility");
}

// Fields go out in number order, so visibility (8) sits between number and
// enumeration (6, 7) on one side and curve and reference (9, 10) on the other.
TEST(AdjustmentSchema, ParameterWritesVisibilityInFieldNumberOrder) {
    struct Case {
        const char* name;
        void (*build)(v1::Parameter&);
        const char* hex;
        v1::Parameter::SchemaCase schema;
    };
    const Case cases[] = {
        {"curve with visibility",
         [](v1::Parameter& p) {
             p.mutable_curve();
             p.mutable_visibility()->set_parameter("method");
         },
         "42 08 0a 06 6d 65 74 68 6f 64 4a 00", v1::Parameter::kCurve},
        {"number with visibility",
         [](v1::Parameter& p) {
             p.mutable_number();
             p.mutable_visibility();
         },
         "32 00 42 00", v1::Parameter::kNumber},
        {"reference with visibility",
         [](v1::Parameter& p) {
             p.mutable_visibility();
             p.mutable_reference()->set_kind("lut");
         },
         "42 00 52 05 0a 03 6c 75 74", v1::Parameter::kReference},
        {"no schema at all", [](v1::Parameter& p) { p.set_id("amount"); },
         "0a 06 61 6d 6f 75 6e 74", v1::Parameter::SCHEMA_NOT_SET},
    };
    for (const auto& c : cases) {
        v1::Parameter parameter;
        c.build(parameter);
        EXPECT_EQ(to_hex(parameter.SerializeAsString()), c.hex) << c.name;

        v1::Parameter decoded;
        ASSERT_TRUE(decoded.ParseFromString(from_hex(c.hex))) << c.name;
        EXPECT_EQ(decoded.schema_case(), c.schema) << c.name;
    }
}

// A newer peer may send enumeration numbers that this schema does not name;
// they decode, stay in the field and are written back as they came.
TEST(AdjustmentSchema, UndeclaredEnumerationNumbersAreKept) {
    const testing::EnumNumberCase cases[] = {
        {"Adjustment", "ui_group", "38 09", 9},
        {"Adjustment", "badge_category", "48 0c", 12},
        {"LocalParameter", "ui_group", "10 08", 8},
        {"NumberSchema", "unit", "38 06", 6},
        {"NumberSchema", "display_scale", "40 04", 4},
        {"Operator", "stage", "18 0b", 11},
    };
    testing::expect_enum_numbers_kept(cases);
}

TEST(AdjustmentSchema, ParameterPrintsWithLowerCamelNamesAndEnumerationNames) {
    v1::Parameter parameter;
    parameter.set_id("exposure_ev");
    parameter.set_label_key("adjustment.exposure.exposure_ev.label");
    auto& number = *parameter.mutable_number();
    number.set_hard_minimum(-18);
    number.set_hard_maximum(18);
    number.set_soft_minimum(-3);
    number.set_soft_maximum(4);
    number.set_step(0.01);
    number.set_unit(v1::UNIT_EV);
    number.set_display_scale(v1::DISPLAY_SCALE_LINEAR);
    // Unset members of the oneof and the unset visibility are left out; fields
    // without presence print even at zero.
    EXPECT_EQ(testing::to_api_json(parameter),
              R"({"id":"exposure_ev","labelKey":"adjustment.exposure.exposure_ev.label",)"
              R"("labelEn":"","descriptionKey":"","descriptionEn":"","number":{"hardMinimum":-18,)"
              R"("hardMaximum":18,"softMinimum":-3,"softMaximum":4,"defaultValue":0,"step":0.01,)"
              R"("unit":"UNIT_EV","displayScale":"DISPLAY_SCALE_LINEAR"}})");
}

}  // namespace
}  // namespace palomir
