// The export service: its methods, the shape of its file (two oneofs, one
// deprecated field, nothing else unusual), the difference between a choice left
// unset and one set to empty text, and the stored form of preset settings.

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/v1/export_service.pb.h"
#include "schema_support.hpp"
#include "wire_support.hpp"

namespace palomir {
namespace {

using testing::same_json;
using testing::to_api_json;

// Checks the export schema by reflection and the JSON forms of its requests, watermarks and
// settings. The descriptor tests fix the order of methods, declarations and field numbers, and
// collect the oneofs and deprecated fields so that the full lists can be compared. The message
// tests then go between generated messages and JSON text, mostly through the strict parser, which
// is expected to refuse what it does not know. Only the last test uses a lenient parser, the way
// stored settings are read. Adding a plain field to the settings changes the stored text expected
// below, since unset plain fields print too.
TEST(ExportService, MethodsAndTheirAccessInOrder) {
    const testing::MethodRow expected[] = {
        {"StartExport", v1::METHOD_ACCESS_WRITE},
        {"ListExportPresets", v1::METHOD_ACCESS_READ},
        {"SaveExportPreset", v1::METHOD_ACCESS_WRITE},
        {"UpdateExportPreset", v1::METHOD_ACCESS_WRITE},
        {"RenameExportPreset", v1::METHOD_ACCESS_WRITE},
        {"DeleteExportPreset", v1::METHOD_ACCESS_WRITE},
    };
    const auto* service = testing::service("ExportService");
    ASSERT_NE(service, nullptr);
    testing::expect_methods(*service, expected);
}

TEST(ExportServiceFile, ImportsAndDeclaresInOrder) {
    const auto* file = testing::schema_file("export_service");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(
        testing::message_names(*file),
        (std::vector<std::string>{"ExportSize", "ExportSettings", "Watermark", "PictureFrame",
                                  "ExportPreset", "StartExportRequest", "StartExportResponse",
                                  "ListExportPresetsRequest", "ListExportPresetsResponse",
                                  "SaveExportPresetRequest", "SaveExportPresetResponse",
                                  "UpdateExportPresetRequest", "UpdateExportPresetResponse",
                                  "RenameExportPresetRequest", "RenameExportPresetResponse",
                                  "DeleteExportPresetRequest", "DeleteExportPresetResponse"}));
    // Enumerations are listed apart from messages, each list in the order of declaration; a new
    // one has to be added here at its place in the file.
    EXPECT_EQ(testing::enumeration_names(*file),
              (std::vector<std::string>{"ExportFormat", "ExportColorSpace", "ResizeMode",
                                        "CollisionPolicy", "FrameInfo", "FrameShape", "FrameTone",
                                        "WatermarkAnchor", "OutputSharpening"}));
    EXPECT_EQ(
        testing::import_names(*file),
        (std::vector<std::string>{"palomir/v1/catalog_service.proto", "palomir/v1/document.proto",
                                  "palomir/v1/method_options.proto"}));
}

// Fields in number order, two oneofs, one deprecated field; no proto3 optional,
// no map, no nested type.
TEST(ExportServiceFile, HasTwoOneofsAndOneDeprecatedFieldAndNothingElseUnusual) {
    const auto* file = testing::schema_file("export_service");
    ASSERT_NE(file, nullptr);
    std::vector<std::string> oneofs;
    std::vector<std::string> deprecated;
    for (int m = 0; m < file->message_type_count(); ++m) {
        const auto& type = *file->message_type(m);
        // A map field would also fail here, because protobuf represents its entries as a generated
        // nested type.
        EXPECT_EQ(type.nested_type_count(), 0) << type.name();
        EXPECT_EQ(type.enum_type_count(), 0) << type.name();
        // A proto3 optional field brings a synthetic oneof that only the first count includes, so
        // equal counts mean that the message has no optional field.
        EXPECT_EQ(type.oneof_decl_count(), type.real_oneof_decl_count()) << type.name();
        for (int o = 0; o < type.real_oneof_decl_count(); ++o) {
            const auto& oneof = *type.oneof_decl(o);
            std::string members;
            // Each name gets a space before it, which yields text such as
            // "palomir.v1.Watermark.content: text picture_path".
            for (int f = 0; f < oneof.field_count(); ++f) members += " " + oneof.field(f)->name();
            oneofs.push_back(oneof.full_name() + ":" + members);
        }
        for (int f = 0; f < type.field_count(); ++f) {
            const auto& field = *type.field(f);
            // Fields are visited in order of declaration, members of a oneof included. The first
            // must be number 1, the second 2, so a gap left by a removed field or a field declared
            // out of order fails.
            EXPECT_EQ(field.number(), f + 1) << field.full_name();
            EXPECT_FALSE(field.is_map()) << field.full_name();
            // Collected rather than refused on the spot, so the comparison after the loop demands
            // exactly the one expected field and also fails if its mark is removed.
            if (field.options().deprecated()) deprecated.push_back(field.full_name());
        }
    }
    // The entries follow the order of messages in the file, which puts Watermark before
    // StartExportRequest.
    EXPECT_EQ(oneofs, (std::vector<std::string>{
                          "palomir.v1.Watermark.content: text picture_path",
                          "palomir.v1.StartExportRequest.how: settings export_preset_id"}));
    EXPECT_EQ(deprecated, std::vector<std::string>{"palomir.v1.ExportSettings.hdr_headroom_stops"});
}

// An unset choice and a choice set to empty text are refused for different
// reasons, so the difference has to survive JSON in both directions.
TEST(ExportChoices, EmptyTextIsAChoiceMadeAndAnAbsentOneIsNot) {
    struct Case {
        const char* json;
        v1::StartExportRequest::HowCase how;
    };
    // Empty text and an empty settings object both count as choices, because a oneof records which
    // member was set and not whether its value differs from the default. Only {} leaves the choice
    // open.
    const Case requests[] = {
        {R"({})", v1::StartExportRequest::HOW_NOT_SET},
        {R"({"exportPresetId":""})", v1::StartExportRequest::kExportPresetId},
        {R"({"exportPresetId":"007"})", v1::StartExportRequest::kExportPresetId},
        {R"({"settings":{}})", v1::StartExportRequest::kSettings},
    };
    for (const auto& c : requests) {
        v1::StartExportRequest request;
        ASSERT_TRUE(testing::from_strict_json(c.json, &request)) << c.json;
        EXPECT_EQ(request.how_case(), c.how) << c.json;
        v1::StartExportRequest back;
        // The second trip starts from printed text, so it fails if printing drops a chosen member
        // for being empty, or writes out a member that was not chosen.
        ASSERT_TRUE(testing::from_strict_json(to_api_json(request), &back)) << c.json;
        EXPECT_EQ(back.how_case(), c.how) << c.json;
    }

    // Setting a field outside the oneof does not make a choice: the opacity is 50 and the content
    // is still unset.
    v1::Watermark unset;
    ASSERT_TRUE(testing::from_strict_json(R"({"opacityPercent":50})", &unset));
    EXPECT_EQ(unset.content_case(), v1::Watermark::CONTENT_NOT_SET);
    v1::Watermark empty_text;
    // The call matters even though the value equals the default, since it is the setter that marks
    // text as the chosen member.
    empty_text.set_text("");
    EXPECT_EQ(empty_text.content_case(), v1::Watermark::kText);
    // The expected text has no picturePath: an unchosen oneof member is left out, while the plain
    // fields print their zero values.
    EXPECT_TRUE(same_json(to_api_json(empty_text),
                          R"({"text":"","font":"","anchor":"WATERMARK_ANCHOR_UNSPECIFIED",)"
                          R"("sizePercent":0,"insetPercent":0,"opacityPercent":0})"));
}

// A preset's settings are stored as their JSON; absent parts (frame, colour of
// the mark) stay absent.
TEST(ExportSettings, StoredFormOfAPresetsSettings) {
    v1::ExportSettings settings;
    settings.set_format(v1::EXPORT_FORMAT_JPEG);
    settings.set_quality(90);
    settings.set_bits_per_channel(8);
    settings.set_color_space(v1::EXPORT_COLOR_SPACE_DISPLAY_P3);
    // The long edge mode is given only its pixels. Width, height, megapixels and percentage stay 0
    // and still appear in the stored form.
    settings.mutable_size()->set_mode(v1::RESIZE_MODE_LONG_EDGE);
    settings.mutable_size()->set_pixels(2048);
    settings.set_include_metadata(true);
    settings.set_destination("/exports/web");
    settings.set_file_name_template("{capture_date}_{name}");
    settings.set_collision_policy(v1::COLLISION_POLICY_UNIQUE_NAME);
    settings.set_output_sharpening(v1::OUTPUT_SHARPENING_STANDARD);
    // The mark gets no colour and the settings get no frame, so neither name may appear in the
    // stored text.
    auto& mark = *settings.mutable_watermark();
    mark.set_text("Ana Ruiz");
    mark.set_anchor(v1::WATERMARK_ANCHOR_BOTTOM_RIGHT);
    mark.set_size_percent(4);
    mark.set_inset_percent(2.5);
    mark.set_opacity_percent(60);
    settings.set_hdr(true);

    // The deprecated headroom prints as 0 although nothing set it, as do the two false switches;
    // being deprecated does not remove a field from the JSON.
    const char* const stored =
        R"({"format":"EXPORT_FORMAT_JPEG","quality":90,"bitsPerChannel":8,)"
        R"("colorSpace":"EXPORT_COLOR_SPACE_DISPLAY_P3","size":{"mode":"RESIZE_MODE_LONG_EDGE",)"
        R"("pixels":2048,"width":0,"height":0,"megapixels":0,"percentage":0},)"
        R"("includeMetadata":true,"destination":"/exports/web",)"
        R"("fileNameTemplate":"{capture_date}_{name}",)"
        R"("collisionPolicy":"COLLISION_POLICY_UNIQUE_NAME","hdrHeadroomStops":0,)"
        R"("outputSharpening":"OUTPUT_SHARPENING_STANDARD","watermark":{"text":"Ana Ruiz",)"
        R"("font":"","anchor":"WATERMARK_ANCHOR_BOTTOM_RIGHT","sizePercent":4,)"
        R"("insetPercent":2.5,"opacityPercent":60},"addToLibrary":false,)"
        R"("includeLocation":false,"hdr":true})";
    EXPECT_TRUE(same_json(to_api_json(settings), stored));

    v1::ExportSettings back;
    ASSERT_TRUE(testing::from_strict_json(stored, &back));
    // Equal bytes mean that the stored text alone rebuilds the settings, including which
    // submessages are absent.
    EXPECT_EQ(back.SerializeAsString(), settings.SerializeAsString());
}

// Stored settings are read back with unknown members ignored, so settings that a
// newer backend wrote still load; an enumeration name this backend does not
// know reads as the unspecified value, which the settings check then judges.
TEST(ExportSettings, StoredSettingsReadBackIgnoringWhatThisBackendDoesNotKnow) {
    google::protobuf::util::JsonParseOptions lenient;
    // Off by default in protobuf. It covers unknown member names and also unknown enumeration
    // names, which leave their field at its default.
    lenient.ignore_unknown_fields = true;

    // Holds one member the schema lacks, dither, and one unknown enumeration name; the other
    // members must survive beside them.
    const std::string newer =
        R"({"format":"EXPORT_FORMAT_PNG","bitsPerChannel":16,"dither":true,)"
        R"("hdrHeadroomStops":2,"outputSharpening":"OUTPUT_SHARPENING_EXTREME"})";
    v1::ExportSettings settings;
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(newer, &settings, lenient).ok());
    EXPECT_EQ(settings.format(), v1::EXPORT_FORMAT_PNG);
    EXPECT_EQ(settings.bits_per_channel(), 16u);
    // After a lenient read, an unknown name can no longer be told from a value that was never
    // given.
    EXPECT_EQ(settings.output_sharpening(), v1::OUTPUT_SHARPENING_UNSPECIFIED);
    // The deprecated headroom is still read; through reflection, as its generated
    // accessors are marked deprecated.
    const auto* headroom = settings.GetDescriptor()->FindFieldByName("hdr_headroom_stops");
    // GetDouble demands a singular double field and ends the program on another type, so changing
    // or removing this field breaks the test run here rather than failing one check.
    EXPECT_EQ(settings.GetReflection()->GetDouble(settings, headroom), 2.0);

    // The same text must be refused by the strict parser, which shows that the leniency comes from
    // the option set above.
    v1::ExportSettings strict;
    EXPECT_FALSE(testing::from_strict_json(newer, &strict));
}

}  // namespace
}  // namespace palomir
