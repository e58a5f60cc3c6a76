/*
 * Checks the conversions between the wire values of the export settings and the choices the app
 * offers, in both directions, and the titles of those choices. Reading accepts any input: a value
 * that is unspecified, absent or unnamed falls to a default choice. Writing goes from a choice to
 * a named value, except that a frame choice of none writes no shape at all. The colour spaces on
 * offer depend on the bit depth in the settings. The last test gathers the translated titles from
 * the lists of choices and looks each one up in three languages.
 */
#include "palomir/exporting/export_choices.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "palomir/client/strings.hpp"
#include "palomir/exporting/color_space_choice.hpp"
#include "palomir/exporting/file_naming.hpp"
#include "qt_printers.hpp"

namespace palomir::exporting {
namespace {

namespace v1 = palomir::v1;

// A number the enumerations leave unnamed, which the decoder keeps.
constexpr int outside = 9;

// JPEG is the fallback, both for the unspecified value and for a number without a name, so
// settings with an unknown format still read as a usable choice.
TEST(FormatChoice, ReadsEveryWireValue) {
    EXPECT_EQ(formatChoice(v1::EXPORT_FORMAT_UNSPECIFIED), FormatChoice::jpeg);
    EXPECT_EQ(formatChoice(v1::EXPORT_FORMAT_JPEG), FormatChoice::jpeg);
    EXPECT_EQ(formatChoice(v1::EXPORT_FORMAT_HEIF), FormatChoice::heif);
    EXPECT_EQ(formatChoice(v1::EXPORT_FORMAT_PNG), FormatChoice::png);
    EXPECT_EQ(formatChoice(v1::EXPORT_FORMAT_TIFF), FormatChoice::tiff);
    EXPECT_EQ(formatChoice(static_cast<v1::ExportFormat>(outside)), FormatChoice::jpeg);
}

// One row for each format, in the order of kAllFormatChoices, because the loop below pairs rows
// and choices by index.
struct FormatCase {
    FormatChoice choice;
    v1::ExportFormat format;
    const char* title;
    const char* extension;
    bool hasQuality;
};

TEST(FormatChoice, WritesItsFormatWithFixedTitles) {
    const FormatCase cases[] = {
        {FormatChoice::jpeg, v1::EXPORT_FORMAT_JPEG, "JPEG", "jpg", true},
        {FormatChoice::heif, v1::EXPORT_FORMAT_HEIF, "HEIF", "heic", true},
        {FormatChoice::png, v1::EXPORT_FORMAT_PNG, "PNG", "png", false},
        {FormatChoice::tiff, v1::EXPORT_FORMAT_TIFF, "TIFF", "tif", false},
    };
    // The sizes must agree before the loop indexes the list of choices by row. A format added to
    // the list without a row here also stops the test at this point.
    ASSERT_EQ(std::size(cases), kAllFormatChoices.size());
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const FormatCase& c = cases[index];
        EXPECT_EQ(kAllFormatChoices[index], c.choice);
        EXPECT_EQ(format(c.choice), c.format);
        // The round trip holds from the side of the choice only: an unspecified wire value reads
        // as JPEG and would be written back as EXPORT_FORMAT_JPEG, not as unspecified.
        EXPECT_EQ(formatChoice(format(c.choice)), c.choice);
        EXPECT_EQ(title(c.choice), c.title);
        // The extension can't be derived from the title: HEIF is saved as heic and TIFF as tif.
        EXPECT_EQ(fileExtension(c.choice), c.extension);
        EXPECT_EQ(hasQuality(c.choice), c.hasQuality);
    }
}

// The depth is matched exactly and not rounded to the nearest: 15, 17 and even 32 read as eight.
// Such a value does not survive a round trip, since 32 read and written again becomes 8.
TEST(DepthChoice, OnlySixteenReadsAsSixteen) {
    EXPECT_EQ(depthChoice(16), DepthChoice::sixteen);
    for (const std::uint32_t bitsPerChannel : {0u, 1u, 8u, 15u, 17u, 32u}) {
        EXPECT_EQ(depthChoice(bitsPerChannel), DepthChoice::eight) << bitsPerChannel;
    }
    EXPECT_EQ(bits(DepthChoice::eight), 8u);
    EXPECT_EQ(bits(DepthChoice::sixteen), 16u);
}

// None is written as OUTPUT_SHARPENING_NONE, so settings that arrived unspecified leave with an
// explicit value. With the wire value taken from the choice's position, reordering the choices
// would change what is exported, and the pairs spelled out here would catch it.
TEST(SharpeningChoice, ReadsEveryWireValueAndWritesItsPositionPlusOne) {
    EXPECT_EQ(sharpeningChoice(v1::OUTPUT_SHARPENING_UNSPECIFIED), SharpeningChoice::none);
    EXPECT_EQ(sharpeningChoice(v1::OUTPUT_SHARPENING_NONE), SharpeningChoice::none);
    EXPECT_EQ(sharpeningChoice(v1::OUTPUT_SHARPENING_LOW), SharpeningChoice::low);
    EXPECT_EQ(sharpeningChoice(v1::OUTPUT_SHARPENING_STANDARD), SharpeningChoice::standard);
    EXPECT_EQ(sharpeningChoice(v1::OUTPUT_SHARPENING_HIGH), SharpeningChoice::high);
    EXPECT_EQ(sharpeningChoice(static_cast<v1::OutputSharpening>(outside)), SharpeningChoice::none);
    EXPECT_EQ(sharpening(SharpeningChoice::none), v1::OUTPUT_SHARPENING_NONE);
    EXPECT_EQ(sharpening(SharpeningChoice::low), v1::OUTPUT_SHARPENING_LOW);
    EXPECT_EQ(sharpening(SharpeningChoice::standard), v1::OUTPUT_SHARPENING_STANDARD);
    EXPECT_EQ(sharpening(SharpeningChoice::high), v1::OUTPUT_SHARPENING_HIGH);
}

// No shape, the unspecified shape and an unnamed one all read as none, but none is written in one
// way only, as an empty optional. The caller therefore has to leave the field out instead of
// setting it to unspecified.
TEST(FrameChoice, ReadsTheOptionalShape) {
    EXPECT_EQ(frameChoice(std::nullopt), FrameChoice::none);
    EXPECT_EQ(frameChoice(v1::FRAME_SHAPE_UNSPECIFIED), FrameChoice::none);
    EXPECT_EQ(frameChoice(v1::FRAME_SHAPE_BAND), FrameChoice::band);
    EXPECT_EQ(frameChoice(v1::FRAME_SHAPE_BORDER), FrameChoice::border);
    EXPECT_EQ(frameChoice(static_cast<v1::FrameShape>(outside)), FrameChoice::none);
    EXPECT_EQ(shape(FrameChoice::none), std::nullopt);
    EXPECT_EQ(shape(FrameChoice::band), v1::FRAME_SHAPE_BAND);
    EXPECT_EQ(shape(FrameChoice::border), v1::FRAME_SHAPE_BORDER);
}

// Unlike the shape, the tone is not optional when written: a missing tone reads as white and goes
// out as FRAME_TONE_WHITE.
TEST(ToneChoice, ReadsTheOptionalTone) {
    EXPECT_EQ(toneChoice(std::nullopt), ToneChoice::white);
    EXPECT_EQ(toneChoice(v1::FRAME_TONE_UNSPECIFIED), ToneChoice::white);
    EXPECT_EQ(toneChoice(v1::FRAME_TONE_WHITE), ToneChoice::white);
    EXPECT_EQ(toneChoice(v1::FRAME_TONE_BLACK), ToneChoice::black);
    EXPECT_EQ(toneChoice(static_cast<v1::FrameTone>(outside)), ToneChoice::white);
    EXPECT_EQ(tone(ToneChoice::white), v1::FRAME_TONE_WHITE);
    EXPECT_EQ(tone(ToneChoice::black), v1::FRAME_TONE_BLACK);
}

// Here none is a value of its own on the wire and not the reading of an absent one. Absent,
// unspecified and unnamed all mean automatic, so mapping them to none would drop the info from a
// frame whose settings don't mention it.
TEST(FrameInfoChoice, ReadsTheOptionalInfoAndWritesItsPositionPlusOne) {
    EXPECT_EQ(frameInfoChoice(std::nullopt), FrameInfoChoice::automatic);
    EXPECT_EQ(frameInfoChoice(v1::FRAME_INFO_UNSPECIFIED), FrameInfoChoice::automatic);
    EXPECT_EQ(frameInfoChoice(v1::FRAME_INFO_AUTOMATIC), FrameInfoChoice::automatic);
    EXPECT_EQ(frameInfoChoice(v1::FRAME_INFO_CAPTURE_DATA), FrameInfoChoice::captureData);
    EXPECT_EQ(frameInfoChoice(v1::FRAME_INFO_CAPTURE_TIME), FrameInfoChoice::captureTime);
    EXPECT_EQ(frameInfoChoice(v1::FRAME_INFO_NONE), FrameInfoChoice::none);
    EXPECT_EQ(frameInfoChoice(static_cast<v1::FrameInfo>(outside)), FrameInfoChoice::automatic);
    EXPECT_EQ(info(FrameInfoChoice::automatic), v1::FRAME_INFO_AUTOMATIC);
    EXPECT_EQ(info(FrameInfoChoice::captureData), v1::FRAME_INFO_CAPTURE_DATA);
    EXPECT_EQ(info(FrameInfoChoice::captureTime), v1::FRAME_INFO_CAPTURE_TIME);
    EXPECT_EQ(info(FrameInfoChoice::none), v1::FRAME_INFO_NONE);
}

// One message is filled step by step, so each expectation sees what the earlier setters left, and
// their order matters.
TEST(WatermarkChoice, ReadsWhichContentIsSet) {
    v1::ExportSettings settings;
    EXPECT_EQ(watermarkChoice(settings), WatermarkChoice::none);
    // A watermark message that holds just an opacity has no content yet, so its presence alone
    // must not count as a watermark.
    settings.mutable_watermark()->set_opacity_percent(85);
    EXPECT_EQ(watermarkChoice(settings), WatermarkChoice::none);
    settings.mutable_watermark()->set_text("");
    EXPECT_EQ(watermarkChoice(settings), WatermarkChoice::text);
    // The text was set before the picture, yet the reading is now picture and no longer text.
    settings.mutable_watermark()->set_picture_path("/tmp/mark.png");
    EXPECT_EQ(watermarkChoice(settings), WatermarkChoice::picture);
}

// The linear spaces need exactly 16 bits. The depths 0, 8 and 32 are the ones that depthChoice
// reads as eight, so a depth and the spaces offered with it agree.
TEST(ColorSpaceChoice, OffersLinearSpacesOnlyAtSixteenBits) {
    const std::vector<v1::ExportColorSpace> gamma{
        v1::EXPORT_COLOR_SPACE_SRGB, v1::EXPORT_COLOR_SPACE_DISPLAY_P3,
        v1::EXPORT_COLOR_SPACE_ADOBE_RGB, v1::EXPORT_COLOR_SPACE_REC2020};
    std::vector<v1::ExportColorSpace> all = gamma;
    // The lists are compared as vectors, so order counts: the linear spaces come after the others,
    // which keep their places at either depth.
    all.insert(all.end(),
               {v1::EXPORT_COLOR_SPACE_LINEAR_SRGB, v1::EXPORT_COLOR_SPACE_LINEAR_DISPLAY_P3,
                v1::EXPORT_COLOR_SPACE_LINEAR_REC2020});
    const auto spaces = [](std::uint32_t bitsPerChannel) {
        v1::ExportSettings settings;
        settings.set_bits_per_channel(bitsPerChannel);
        std::vector<v1::ExportColorSpace> list;
        for (const ColorSpaceChoice& choice : ColorSpaceChoice::choices(settings)) {
            list.push_back(choice.space);
        }
        return list;
    };
    EXPECT_EQ(spaces(0), gamma);
    EXPECT_EQ(spaces(8), gamma);
    EXPECT_EQ(spaces(32), gamma);
    EXPECT_EQ(spaces(16), all);
}

// Goes over the raw numbers from 0 to the unnamed 9, so the neighbours of the linear range, 4 and
// 8, are covered as well as its ends, 5 and 7.
TEST(ColorSpaceChoice, OnlyTheThreeLinearSpacesAreLinear) {
    for (int number = 0; number <= outside; ++number) {
        const bool linear = number >= 5 && number <= 7;
        EXPECT_EQ(ColorSpaceChoice::isLinear(static_cast<v1::ExportColorSpace>(number)), linear)
            << number;
    }
}

// Every title is a key of the export table, with a text in each language.
TEST(ExportTitles, AreKeysOfTheExportTableInEveryLanguage) {
    // Format titles are left out because they are fixed words such as JPEG, the same in every
    // language, and not keys of the table.
    std::vector<client::LocalizedText> titles;
    for (const SharpeningChoice choice : kAllSharpeningChoices) titles.push_back(title(choice));
    for (const FrameChoice choice : kAllFrameChoices) titles.push_back(title(choice));
    for (const ToneChoice choice : kAllToneChoices) titles.push_back(title(choice));
    for (const FrameInfoChoice choice : kAllFrameInfoChoices) titles.push_back(title(choice));
    for (const WatermarkChoice choice : kAllWatermarkChoices) titles.push_back(title(choice));
    for (const FileNaming naming : kAllFileNamings) titles.push_back(title(naming));
    for (const FileNameField field : kAllFileNameFields) titles.push_back(title(field));
    // Sixteen bits bring in the linear spaces too. At another depth their three titles would be
    // missing from the comparison at the end.
    v1::ExportSettings sixteen;
    sixteen.set_bits_per_channel(16);
    for (const ColorSpaceChoice& choice : ColorSpaceChoice::choices(sixteen)) {
        titles.push_back(choice.title);
    }
    // The complete set of 34 keys, written out by hand so that a renamed, added or dropped title
    // shows up. The two tones sit directly under the frame, beside its shapes.
    const std::set<QString> expected{"export.sharpening.none",
                                     "export.sharpening.low",
                                     "export.sharpening.standard",
                                     "export.sharpening.high",
                                     "export.frame.none",
                                     "export.frame.band",
                                     "export.frame.border",
                                     "export.frame.white",
                                     "export.frame.black",
                                     "export.frame.info.automatic",
                                     "export.frame.info.captureData",
                                     "export.frame.info.captureTime",
                                     "export.frame.info.none",
                                     "export.watermark.none",
                                     "export.watermark.text",
                                     "export.watermark.picture",
                                     "export.colorSpace.srgb",
                                     "export.colorSpace.displayP3",
                                     "export.colorSpace.adobeRgb",
                                     "export.colorSpace.rec2020",
                                     "export.colorSpace.linearSrgb",
                                     "export.colorSpace.linearDisplayP3",
                                     "export.colorSpace.linearRec2020",
                                     "export.name.photoName",
                                     "export.name.fileName",
                                     "export.name.dateAndName",
                                     "export.name.nameAndNumber",
                                     "export.name.custom",
                                     "export.field.name",
                                     "export.field.fileName",
                                     "export.field.captureDate",
                                     "export.field.captureTime",
                                     "export.field.camera",
                                     "export.field.sequence"};
    std::set<QString> keys;
    for (const client::LocalizedText& text : titles) {
        // A key is looked up within its module, so the right key in another module would not find
        // the export text.
        EXPECT_EQ(text.module, "PalomirExportCore");
        keys.insert(text.key);
        for (const client::AppLanguage language :
             {client::AppLanguage::english, client::AppLanguage::chineseSimplified,
              client::AppLanguage::japanese}) {
            const QString shown = client::Strings::compiledIn(language).text(text);
            EXPECT_FALSE(shown.isEmpty());
            // A text equal to its own key counts as a missing translation, which the check for
            // emptiness alone would let through.
            EXPECT_NE(shown, text.key) << text.key.toStdString();
        }
    }
    // Compared as sets, so the order in which the titles were gathered is irrelevant, while a key
    // on one side only fails.
    EXPECT_EQ(keys, expected);
}

}  // namespace
}  // namespace palomir::exporting
