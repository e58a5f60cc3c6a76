// The preset schema: the service's method table, the preset file's printed layout
// (which other catalogs read back) and the request fields a service must see as
// sent to refuse them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/v1/preset_service.pb.h"
#include "schema_support.hpp"
#include "temp_dir.hpp"
#include "wire_support.hpp"

namespace palomir {
namespace {

// A preset that references one look-up table and one lens profile and holds one
// local adjustment. Identifiers are not checked at this layer, so they are
// placeholders of the right form. Every map holds one entry: the printer writes
// map entries in no fixed order.
v1::PresetFile sample_preset_file() {
    v1::PresetFile file;
    file.set_preset_schema_version(1);
    file.set_group("User/Looks");
    file.set_name("Teal");
    file.set_created_with("0.0.0");

    auto& adjustments = *file.mutable_settings()->mutable_adjustments();
    auto& lut = adjustments["lut"];
    lut.set_version(1);
    lut.set_enabled(true);
    (*lut.mutable_parameters())["lut"].set_reference("0123456789abcdef0123456789abcdef");

    auto* local = file.mutable_settings()->mutable_local_adjustments()->add_items();
    local->set_id("mask-sky");
    local->set_name("Sky");
    local->set_enabled(true);
    local->set_amount(100);
    auto* part = local->mutable_selection()->add_parts();
    part->set_mode(v1::SELECTION_MODE_ADD);
    part->mutable_linear_gradient()->mutable_start()->set_x(0.5);
    part->mutable_linear_gradient()->mutable_start()->set_y(0.25);
    part->mutable_linear_gradient()->mutable_end()->set_x(0.5);
    part->mutable_linear_gradient()->mutable_end()->set_y(0.55);
    (*local->mutable_settings())["exposure"] = -0.5;

    auto* table = file.add_luts();
    table->set_lut_id("0123456789abcdef0123456789abcdef");
    table->set_name("Teal Orange");
    table->set_dimension(1);
    table->set_size(2);
    for (float value : {-0.25f, 0.0f, 0.0f}) table->add_domain_min(value);
    for (float value : {1.0f, 1.5f, 1.0f}) table->add_domain_max(value);
    table->set_input_encoding("srgb");
    table->set_output_encoding("srgb");
    // Two entries of three little-endian floats: (0, 0, 0) and (1, 1, 1).
    table->set_values(testing::float_bytes({0, 0, 0, 1, 1, 1}));

    auto* profile = file.add_lens_profiles();
    profile->set_lens_profile_id("fedcba9876543210fedcba9876543210");
    profile->set_file_name("Lens.lcp");
    profile->set_file("<?xml version=\"1.0\"?>\n");
    return file;
}

TEST(PresetService, DeclaresItsMethodsInOrderWithTheirAccess) {
    const testing::MethodRow expected[] = {
        {"ListPresets", v1::METHOD_ACCESS_READ},   {"GetPreset", v1::METHOD_ACCESS_READ},
        {"SavePreset", v1::METHOD_ACCESS_WRITE},   {"UpdatePreset", v1::METHOD_ACCESS_WRITE},
        {"RenamePreset", v1::METHOD_ACCESS_WRITE}, {"DeletePreset", v1::METHOD_ACCESS_WRITE},
        {"ApplyPreset", v1::METHOD_ACCESS_WRITE},  {"ExportPreset", v1::METHOD_ACCESS_READ},
        {"ImportPreset", v1::METHOD_ACCESS_WRITE},
    };
    const auto* service = testing::service("PresetService");
    ASSERT_NE(service, nullptr);
    testing::expect_methods(*service, expected);
}

// Preset files and stored settings rely on plain fields only: no enumeration of
// the file's own, no oneof, no map, no explicit scalar presence, and fields
// declared in number order.
TEST(PresetService, FileDeclaresOnlyPlainFieldsInNumberOrder) {
    const auto* file = testing::schema_file("preset_service");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->enum_type_count(), 0);
    testing::expect_flat_messages(*file);
}

TEST(PresetService, PresetFilePrintsTheGoldenText) {
    const auto golden = testing::read_text_file(testing::golden_path("preset.json"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(testing::to_api_json(sample_preset_file(), true), golden);

    v1::PresetFile read;
    ASSERT_TRUE(testing::from_strict_json(golden, &read));
    EXPECT_EQ(read.SerializeAsString(), sample_preset_file().SerializeAsString());
}

// A preset without tables, profiles or group still shows all seven members, so
// readers never have to tell a missing list from an empty one. Settings are a
// message: they show only when set, so a writer always sets them.
TEST(PresetService, PresetFileWithoutReferencesShowsEveryMember) {
    v1::PresetFile file;
    file.set_preset_schema_version(1);
    file.set_name("Warm");
    file.set_created_with("0.0.0");
    file.mutable_settings();
    EXPECT_EQ(testing::to_api_json(file),
              R"({"presetSchemaVersion":1,"group":"","name":"Warm","settings":{"adjustments":{}},)"
              R"("createdWith":"0.0.0","luts":[],"lensProfiles":[]})");

    file.clear_settings();
    EXPECT_EQ(testing::to_api_json(file).find("settings"), std::string::npos);
}

TEST(PresetService, PresetFileReadingIsStrict) {
    struct Case {
        const char* json;
        bool reads;
        unsigned version;
    };
    const Case cases[] = {
        {R"({"presetSchemaVersion": 1, "name": "Warm"})", true, 1},
        // Declared field names are accepted beside the JSON names.
        {R"({"preset_schema_version": 1, "lens_profiles": []})", true, 1},
        // A missing version reads as 0, which the service refuses by value.
        {R"({"name": "Warm"})", true, 0},
        {R"({"presetSchemaVersion": 2})", true, 2},
        {R"({"presetSchemaVersion": 1, "comment": "extra"})", false, 0},
        {R"({"presetSchemaVersion": 1, "luts": [{"lutId": "x", "colour": 1}]})", false, 0},
        {R"({"presetSchemaVersion": 1)", false, 0},
    };
    for (const auto& c : cases) {
        v1::PresetFile file;
        EXPECT_EQ(testing::from_strict_json(c.json, &file), c.reads) << c.json;
        if (c.reads) {
            EXPECT_EQ(file.preset_schema_version(), c.version) << c.json;
        }
    }
}

// ApplyPreset reports an unknown policy with its number, so the number must
// survive decoding; so must an unknown actor.
TEST(PresetService, ApplyRequestKeepsUnknownEnumerationNumbers) {
    v1::ApplyPresetRequest sent;
    sent.set_preset_id("7");
    sent.set_local_policy(static_cast<v1::LocalAdjustmentsPolicy>(7));
    sent.set_actor(static_cast<v1::Actor>(9));

    v1::ApplyPresetRequest received;
    ASSERT_TRUE(received.ParseFromString(sent.SerializeAsString()));
    EXPECT_EQ(static_cast<int>(received.local_policy()), 7);
    EXPECT_EQ(static_cast<int>(received.actor()), 9);
    EXPECT_FALSE(received.has_selector());
}

}  // namespace
}  // namespace palomir
