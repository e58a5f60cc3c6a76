// The picture settings from the wire: the watermark and frame checks with
// their argument names and reasons, the refusal of a watermark file that is no
// picture, and the format and colour conversions.

#include "palomir/service/picture_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "palomir/io/picture_encoder.hpp"
#include "palomir/v1/document.pb.h"
#include "temp_dir.hpp"

namespace palomir::service::detail {
namespace {

// A watermark every check passes: a text in the user-interface font.
v1::Watermark good_watermark() {
    // Each case below changes one field of this message, so a refusal can be traced to that field.
    // The text colour and the font stay unset, which leaves their defaults in force.
    v1::Watermark watermark;
    watermark.set_text("Palomir");
    watermark.set_anchor(v1::WATERMARK_ANCHOR_BOTTOM_RIGHT);
    watermark.set_size_percent(10.0);
    watermark.set_inset_percent(2.0);
    watermark.set_opacity_percent(80.0);
    return watermark;
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper: the
// calling test runs on, and its accepted picture case then fails as well.
void write_small_png(const std::filesystem::path& path) {
    io::OutputPicture picture;
    picture.width = 2;
    picture.height = 2;
    // Three samples for each of the four pixels, 12 in all.
    picture.samples.assign(2 * 2 * 3, 200);
    ASSERT_TRUE(io::write_picture(path, picture, io::PictureFormat::png, io::PictureColor::srgb, {},
                                  true, 0.9F)
                    .ok());
}

class PictureSettingsTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so tests do not share this folder
    // member.
    palomir::testing::TempDir dir_;
};

TEST_F(PictureSettingsTest, WatermarkChecksNameTheFieldAndReason) {
    // The name ends in .png but the content is text, so a check that trusted the extension would
    // accept it. The temporary stream closes at the end of its statement, which puts the text on
    // disk before the file is read.
    const std::filesystem::path text_file = dir_ / "notes.png";
    std::ofstream(text_file) << "not a picture at all";
    const std::filesystem::path picture_file = dir_ / "mark.png";
    write_small_png(picture_file);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        const char* name;
        // Runs on a fresh good watermark. Some of the lambdas capture the paths, nan or the
        // fixture by reference, so the list must not outlive the test body.
        std::function<void(v1::Watermark&)> change;
        const char* argument;  // empty: accepted
        const char* reason;
    };
    // The limits are tried from both sides: a size of 50 passes and 50.5 fails, an inset of 0
    // passes while a size or opacity of 0 fails. NaN compares false with everything, so a check
    // that only asked for "at most 0 or above 50" would let it through. Text and picture path
    // share one content field, so setting a path replaces the text, and clearing the content
    // leaves neither.
    const std::vector<Case> cases = {
        {"size 50 %", [](v1::Watermark& w) { w.set_size_percent(50.0); }, "", ""},
        {"inset 0", [](v1::Watermark& w) { w.set_inset_percent(0.0); }, "", ""},
        {"opacity 100 %", [](v1::Watermark& w) { w.set_opacity_percent(100.0); }, "", ""},
        {"picture file", [&](v1::Watermark& w) { w.set_picture_path(picture_file.string()); }, "",
         ""},
        {"no anchor", [](v1::Watermark& w) { w.set_anchor(v1::WATERMARK_ANCHOR_UNSPECIFIED); },
         "watermark.anchor", "no place for the watermark is chosen"},
        {"anchor 10", [](v1::Watermark& w) { w.set_anchor(static_cast<v1::WatermarkAnchor>(10)); },
         "watermark.anchor", "no place for the watermark is chosen"},
        {"size 50.5 %", [](v1::Watermark& w) { w.set_size_percent(50.5); },
         "watermark.size_percent", "the size is above 0 and at most 50 % of the shorter side"},
        {"size NaN", [&](v1::Watermark& w) { w.set_size_percent(nan); }, "watermark.size_percent",
         "the size is above 0 and at most 50 % of the shorter side"},
        {"size 0", [](v1::Watermark& w) { w.set_size_percent(0.0); }, "watermark.size_percent",
         "the size is above 0 and at most 50 % of the shorter side"},
        {"inset 25.5 %", [](v1::Watermark& w) { w.set_inset_percent(25.5); },
         "watermark.inset_percent", "the inset is from 0 to 25 % of the shorter side"},
        {"opacity 0", [](v1::Watermark& w) { w.set_opacity_percent(0.0); },
         "watermark.opacity_percent", "the opacity is above 0 and at most 100 %"},
        {"opacity infinite",
         [](v1::Watermark& w) { w.set_opacity_percent(std::numeric_limits<double>::infinity()); },
         "watermark.opacity_percent", "the opacity is above 0 and at most 100 %"},
        {"missing font", [](v1::Watermark& w) { w.set_font("NoSuchFont"); }, "watermark.font",
         "no installed font has the name"},
        {"colour out of range", [](v1::Watermark& w) { w.mutable_text_color()->set_red(1.5); },
         "watermark.text_color", "each channel of the colour is from 0 to 1"},
        {"empty text", [](v1::Watermark& w) { w.set_text(""); }, "watermark.text",
         "there is no text to draw"},
        {"relative picture path", [](v1::Watermark& w) { w.set_picture_path("marks/logo.png"); },
         "watermark.picture_path", "the picture's path is absolute"},
        {"empty picture path", [](v1::Watermark& w) { w.set_picture_path(""); },
         "watermark.picture_path", "the picture's path is absolute"},
        {"text file as picture", [&](v1::Watermark& w) { w.set_picture_path(text_file.string()); },
         "watermark.picture_path", "the file is not a picture"},
        {"folder as picture", [&](v1::Watermark& w) { w.set_picture_path(dir_.path().string()); },
         "watermark.picture_path", "the file is not a picture"},
        {"missing picture",
         [&](v1::Watermark& w) { w.set_picture_path((dir_ / "absent.png").string()); },
         "watermark.picture_path", "the file is not a picture"},
        {"neither text nor picture", [](v1::Watermark& w) { w.clear_content(); }, "watermark",
         "a watermark is a text or a picture file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v1::Watermark message = good_watermark();
        c.change(message);
        const Result<engine::Watermark> watermark = watermark_from(message);
        // The error is streamed only when the expectation fails, so error() is not called on an
        // accepted watermark.
        if (std::string(c.argument).empty()) {
            EXPECT_TRUE(watermark.ok()) << describe_error(watermark.error());
            continue;
        }
        ASSERT_FALSE(watermark.ok());
        // Whole errors are compared, so the argument's name, the reason and the general message
        // must all match, not just the code.
        EXPECT_EQ(watermark.error(),
                  invalid_argument(c.argument, c.reason, "an argument is not valid"));
    }
}

TEST_F(PictureSettingsTest, WatermarkCarriesItsPlacementStyleAndContent) {
    v1::Watermark message = good_watermark();
    message.set_anchor(v1::WATERMARK_ANCHOR_TOP_LEFT);
    const Result<engine::Watermark> white = watermark_from(message);
    ASSERT_TRUE(white.ok());
    EXPECT_EQ(std::get<std::string>(white.value().content), "Palomir");
    // No colour was set on the message, and the text comes out white.
    EXPECT_EQ(white.value().style.srgb, (std::array<double, 3>{1.0, 1.0, 1.0}));
    EXPECT_EQ(white.value().placement.anchor, operators::WatermarkAnchor::top_left);
    // Percentages on the wire become fractions: 10 % is 0.1, 2 % is 0.02 and 80 % is 0.8.
    EXPECT_DOUBLE_EQ(white.value().placement.size, 0.1);
    EXPECT_DOUBLE_EQ(white.value().placement.inset, 0.02);
    EXPECT_DOUBLE_EQ(white.value().placement.opacity, 0.8);

    // Setting one channel makes the colour present, and the channels left unset then count as 0.
    // The result is a dark red, {0.25, 0, 0}, and not white with less red.
    message.mutable_text_color()->set_red(0.25);
    // An unknown font name is refused, so this test needs DejaVu Sans installed on the machine
    // that runs it.
    message.set_font("DejaVu Sans");
    const Result<engine::Watermark> coloured = watermark_from(message);
    ASSERT_TRUE(coloured.ok());
    EXPECT_EQ(coloured.value().style.srgb, (std::array<double, 3>{0.25, 0.0, 0.0}));
    EXPECT_EQ(coloured.value().style.font, "DejaVu Sans");
}

TEST(PictureSettings, FrameChecksNameTheFieldUnderTheGivenName) {
    // Plain integers, so that a case can hold numbers outside the enumerations. Protobuf keeps
    // such numbers in the message, and frame_from has to refuse them itself.
    struct Case {
        int shape;
        int tone;
        int info;
        const char* argument;  // empty: accepted
        const char* reason;
    };
    // Shapes 0 and 3 lie just outside the accepted 1 and 2. Information differs from shape and
    // tone in that 0 is accepted; its first refused number is 5.
    const std::vector<Case> cases = {
        {1, 1, 0, "", ""},
        {2, 2, 4, "", ""},
        {0, 1, 1, "plan.shape", "no shape of the frame is chosen"},
        {3, 1, 1, "plan.shape", "no shape of the frame is chosen"},
        {1, 0, 1, "plan.tone", "no colour of the frame is chosen"},
        {1, 1, 5, "plan.info", "the band says no such thing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shape) + std::to_string(c.tone) + std::to_string(c.info));
        v1::PictureFrame message;
        message.set_shape(static_cast<v1::FrameShape>(c.shape));
        message.set_tone(static_cast<v1::FrameTone>(c.tone));
        message.set_info(static_cast<v1::FrameInfo>(c.info));
        // The second argument is the name of the frame's field in the caller's request. It becomes
        // the prefix of the refused argument, as in "plan.shape".
        const Result<io::PictureFrame> frame = frame_from(message, "plan");
        if (std::string(c.argument).empty()) {
            ASSERT_TRUE(frame.ok());
            // The wire enumerations keep 0 for unspecified, so their numbers are one above those
            // of the io enumerations: shape 2 becomes 1. Information 0 and 1 both become 0, and 4
            // becomes 3.
            EXPECT_EQ(static_cast<int>(frame.value().shape), c.shape - 1);
            EXPECT_EQ(static_cast<int>(frame.value().tone), c.tone - 1);
            // Unspecified information means automatic.
            EXPECT_EQ(static_cast<int>(frame.value().info), c.info == 0 ? 0 : c.info - 1);
            continue;
        }
        ASSERT_FALSE(frame.ok());
        EXPECT_EQ(frame.error(),
                  invalid_argument(c.argument, c.reason, "an argument is not valid"));
    }
}

TEST(PictureSettings, FormatsAndColoursOutsideTheirEnumerationsConvertToNothing) {
    // Unspecified and out-of-range numbers both give an empty optional and no default format,
    // which leaves the refusal to the caller.
    EXPECT_EQ(picture_format_from(v1::EXPORT_FORMAT_UNSPECIFIED), std::nullopt);
    EXPECT_EQ(picture_format_from(v1::EXPORT_FORMAT_HEIF), io::PictureFormat::heif);
    EXPECT_EQ(picture_format_from(static_cast<v1::ExportFormat>(5)), std::nullopt);
    EXPECT_EQ(picture_color_from(v1::EXPORT_COLOR_SPACE_UNSPECIFIED), std::nullopt);
    EXPECT_EQ(picture_color_from(v1::EXPORT_COLOR_SPACE_REC2020), io::PictureColor::rec2020);
    EXPECT_EQ(picture_color_from(v1::EXPORT_COLOR_SPACE_LINEAR_REC2020),
              io::PictureColor::linear_rec2020);
    // The number 8 is cast in to stand for a colour space the enumeration does not have.
    EXPECT_EQ(picture_color_from(static_cast<v1::ExportColorSpace>(8)), std::nullopt);
}

TEST(PictureSettings, TextDetailReadsOnlyTextDetails) {
    const Error error = Error(ErrorCode::internal, "x")
                            .with_detail("reason", std::string("why"))
                            .with_detail("count", std::int64_t{3});
    // A detail that holds a number is not turned into text: "count" reads as nothing, just like
    // the absent "argument". A caller cannot tell the two apart from this answer.
    EXPECT_EQ(text_detail(error, "reason"), "why");
    EXPECT_EQ(text_detail(error, "count"), std::nullopt);
    EXPECT_EQ(text_detail(error, "argument"), std::nullopt);
}

}  // namespace
}  // namespace palomir::service::detail
