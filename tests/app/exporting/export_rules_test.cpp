/*
 * Checks the rules that keep an export's format, bit depth, colour space and frame consistent when
 * one of them is changed. The format, depth and frame tests apply choices to a protobuf settings
 * message and compare the result with a table row or with single fields. The last test starts from
 * the combinations that backendAccepts allows, applies one offered change to each, and requires
 * the result to be accepted as well. There the settings pass through asSent before the check,
 * because the HDR switch may stay on in the settings while the format cannot hold it.
 */
#include "palomir/exporting/export_rules.hpp"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/exporting/color_space_choice.hpp"

namespace palomir::exporting {
namespace {

namespace v1 = palomir::v1;
using google::protobuf::util::MessageDifferencer;

// Quality is fixed at 90 and the frame stays unset, so a comparison of whole messages also fails
// when a choice touches either of them.
v1::ExportSettings fileSettings(v1::ExportFormat format, std::uint32_t bitsPerChannel,
                                v1::ExportColorSpace space, bool hdr = false) {
    v1::ExportSettings settings;
    settings.set_format(format);
    settings.set_quality(90);
    settings.set_bits_per_channel(bitsPerChannel);
    settings.set_color_space(space);
    settings.set_hdr(hdr);
    return settings;
}

struct FileChoice {
    v1::ExportFormat format;
    std::uint32_t bits;
    v1::ExportColorSpace space;
};

struct FormatTransition {
    FileChoice from;
    FormatChoice chosen;
    FileChoice to;
};

TEST(ChooseFormat, LossyFormatsHoldEightBitsWithoutLinearLight) {
    // JPEG and HEIF force 8 bits, and since linear light needs 16, linear Rec. 2020 falls back to
    // sRGB with them. Adobe RGB is not linear and survives the same drop from 16 to 8. Moving from
    // JPEG to TIFF does not raise the depth again, and PNG leaves an unset depth of 0 and an
    // unspecified space as they are.
    const FormatTransition cases[] = {
        {{v1::EXPORT_FORMAT_TIFF, 16, v1::EXPORT_COLOR_SPACE_LINEAR_REC2020},
         FormatChoice::jpeg,
         {v1::EXPORT_FORMAT_JPEG, 8, v1::EXPORT_COLOR_SPACE_SRGB}},
        {{v1::EXPORT_FORMAT_TIFF, 16, v1::EXPORT_COLOR_SPACE_LINEAR_REC2020},
         FormatChoice::heif,
         {v1::EXPORT_FORMAT_HEIF, 8, v1::EXPORT_COLOR_SPACE_SRGB}},
        {{v1::EXPORT_FORMAT_TIFF, 16, v1::EXPORT_COLOR_SPACE_LINEAR_REC2020},
         FormatChoice::png,
         {v1::EXPORT_FORMAT_PNG, 16, v1::EXPORT_COLOR_SPACE_LINEAR_REC2020}},
        {{v1::EXPORT_FORMAT_PNG, 16, v1::EXPORT_COLOR_SPACE_ADOBE_RGB},
         FormatChoice::jpeg,
         {v1::EXPORT_FORMAT_JPEG, 8, v1::EXPORT_COLOR_SPACE_ADOBE_RGB}},
        {{v1::EXPORT_FORMAT_JPEG, 8, v1::EXPORT_COLOR_SPACE_DISPLAY_P3},
         FormatChoice::tiff,
         {v1::EXPORT_FORMAT_TIFF, 8, v1::EXPORT_COLOR_SPACE_DISPLAY_P3}},
        {{v1::EXPORT_FORMAT_UNSPECIFIED, 0, v1::EXPORT_COLOR_SPACE_UNSPECIFIED},
         FormatChoice::png,
         {v1::EXPORT_FORMAT_PNG, 0, v1::EXPORT_COLOR_SPACE_UNSPECIFIED}},
    };
    for (const FormatTransition& c : cases) {
        // HDR is on both before and after, so each row also requires chooseFormat to leave the
        // switch alone, even for PNG and TIFF.
        v1::ExportSettings settings = fileSettings(c.from.format, c.from.bits, c.from.space, true);
        chooseFormat(settings, c.chosen);
        const v1::ExportSettings expected = fileSettings(c.to.format, c.to.bits, c.to.space, true);
        EXPECT_TRUE(MessageDifferencer::Equals(settings, expected))
            << settings.ShortDebugString() << " against " << expected.ShortDebugString();
    }
}

struct DepthTransition {
    v1::ExportColorSpace from;
    DepthChoice chosen;
    std::uint32_t bits;
    v1::ExportColorSpace to;
};

TEST(ChooseDepth, EightBitsDropOnlyLinearSpaces) {
    // At 8 bits all three linear spaces become sRGB. Linear Display P3 does too: it does not turn
    // into the curved Display P3. Choosing 16 bits keeps the space, linear or not.
    const DepthTransition cases[] = {
        {v1::EXPORT_COLOR_SPACE_DISPLAY_P3, DepthChoice::eight, 8,
         v1::EXPORT_COLOR_SPACE_DISPLAY_P3},
        {v1::EXPORT_COLOR_SPACE_LINEAR_SRGB, DepthChoice::eight, 8, v1::EXPORT_COLOR_SPACE_SRGB},
        {v1::EXPORT_COLOR_SPACE_LINEAR_DISPLAY_P3, DepthChoice::eight, 8,
         v1::EXPORT_COLOR_SPACE_SRGB},
        {v1::EXPORT_COLOR_SPACE_LINEAR_REC2020, DepthChoice::eight, 8, v1::EXPORT_COLOR_SPACE_SRGB},
        {v1::EXPORT_COLOR_SPACE_LINEAR_REC2020, DepthChoice::sixteen, 16,
         v1::EXPORT_COLOR_SPACE_LINEAR_REC2020},
        {v1::EXPORT_COLOR_SPACE_REC2020, DepthChoice::sixteen, 16, v1::EXPORT_COLOR_SPACE_REC2020},
    };
    for (const DepthTransition& c : cases) {
        // TIFF takes both depths, so a depth choice has no reason to change the format.
        v1::ExportSettings settings = fileSettings(v1::EXPORT_FORMAT_TIFF, 16, c.from);
        chooseDepth(settings, c.chosen);
        EXPECT_EQ(settings.bits_per_channel(), c.bits);
        EXPECT_EQ(settings.color_space(), c.to) << c.from;
        EXPECT_EQ(settings.format(), v1::EXPORT_FORMAT_TIFF);
    }
}

TEST(ChooseFrame, CreatesAWhiteFrameAndKeepsAnExistingOnesLook) {
    v1::ExportSettings settings;
    // The message has no frame yet, so this choice has to create one and give it a tone. The
    // caption stays unspecified, which frameInfoChoice reads as automatic.
    chooseFrame(settings, FrameChoice::band);
    ASSERT_TRUE(settings.has_frame());
    EXPECT_EQ(settings.frame().shape(), v1::FRAME_SHAPE_BAND);
    EXPECT_EQ(settings.frame().tone(), v1::FRAME_TONE_WHITE);
    EXPECT_EQ(settings.frame().info(), v1::FRAME_INFO_UNSPECIFIED);
    EXPECT_EQ(frameInfoChoice(settings.frame().info()), FrameInfoChoice::automatic);

    // Tone and caption are set after the frame exists, because both calls do nothing without one.
    // The change of shape to a border must then keep black and the capture time.
    chooseTone(settings, ToneChoice::black);
    chooseFrameInfo(settings, FrameInfoChoice::captureTime);
    chooseFrame(settings, FrameChoice::border);
    EXPECT_EQ(settings.frame().shape(), v1::FRAME_SHAPE_BORDER);
    EXPECT_EQ(settings.frame().tone(), v1::FRAME_TONE_BLACK);
    EXPECT_EQ(settings.frame().info(), v1::FRAME_INFO_CAPTURE_TIME);

    // Choosing no frame removes the submessage itself, so its presence tells whether there is a
    // frame.
    chooseFrame(settings, FrameChoice::none);
    EXPECT_FALSE(settings.has_frame());
}

TEST(ChooseFrame, ToneAndCaptionNeedAFrame) {
    const v1::ExportSettings before =
        fileSettings(v1::EXPORT_FORMAT_JPEG, 8, v1::EXPORT_COLOR_SPACE_SRGB, true);
    // Writing through a protobuf mutable accessor creates the submessage, so a missing presence
    // check in either call would show up as an empty frame here.
    v1::ExportSettings settings = before;
    chooseTone(settings, ToneChoice::black);
    chooseFrameInfo(settings, FrameInfoChoice::none);
    EXPECT_FALSE(settings.has_frame());
    EXPECT_TRUE(MessageDifferencer::Equals(settings, before));
}

// The backend's check of an export plan, for the four file choices and HDR.
bool backendAccepts(const v1::ExportSettings& settings) {
    const v1::ExportFormat format = settings.format();
    const bool lossy = format == v1::EXPORT_FORMAT_JPEG || format == v1::EXPORT_FORMAT_HEIF;
    const std::uint32_t bits = settings.bits_per_channel();
    // The conditional binds more loosely than the logical operators: a lossy format needs exactly
    // 8 bits, any other needs 8 or 16. An unset depth of 0 is refused for both.
    if (lossy ? bits != 8 : bits != 8 && bits != 16) {
        return false;
    }
    if (lossy && (settings.quality() < 1 || settings.quality() > 100)) {
        return false;
    }
    // Lossy formats are already known to have 8 bits here, so asking for 16 also keeps linear
    // spaces out of JPEG and HEIF.
    const bool linear = ColorSpaceChoice::isLinear(settings.color_space());
    if (linear && (bits != 16 || settings.hdr())) {
        return false;
    }
    // Every space that is not linear has a transfer curve.
    return !settings.hdr() || (lossy && bits == 8 && !linear);
}

// What an export sends: the HDR rendition only for a format that holds it.
v1::ExportSettings asSent(v1::ExportSettings settings) {
    // The parameter is a copy, so the caller's switch stays as it was. A PNG with HDR on is sent
    // with HDR off and can pass backendAccepts, while a JPEG keeps it.
    const FormatChoice choice = formatChoice(settings.format());
    settings.set_hdr(settings.hdr() && hasQuality(choice));
    return settings;
}

// Every choice the settings screen offers for the settings: any format, a depth
// for the formats without a quality, and each listed colour space.
std::vector<std::pair<std::string, v1::ExportSettings>> offeredChanges(
    const v1::ExportSettings& settings) {
    std::vector<std::pair<std::string, v1::ExportSettings>> changes;
    for (const FormatChoice choice : kAllFormatChoices) {
        // Each change gets a fresh copy, so every entry is one step away from the given settings
        // and no change builds on another.
        v1::ExportSettings changed = settings;
        chooseFormat(changed, choice);
        changes.emplace_back("format " + title(choice).toStdString(), changed);
    }
    if (!hasQuality(formatChoice(settings.format()))) {
        for (const DepthChoice choice : kAllDepthChoices) {
            v1::ExportSettings changed = settings;
            chooseDepth(changed, choice);
            changes.emplace_back("depth " + std::to_string(bits(choice)), changed);
        }
    }
    for (const ColorSpaceChoice& choice : ColorSpaceChoice::choices(settings)) {
        v1::ExportSettings changed = settings;
        chooseColorSpace(changed, choice.space);
        changes.emplace_back("space " + std::to_string(choice.space), changed);
    }
    return changes;
}

TEST(ExportRules, NeverLeaveACombinationTheBackendRefuses) {
    // Counts the starting points, so the test cannot pass merely because backendAccepts refused
    // them all.
    int accepted = 0;
    for (const FormatChoice format : kAllFormatChoices) {
        for (const std::uint32_t bits : {8u, 16u}) {
            // Counting through the enum relies on the seven spaces having consecutive numbers,
            // from sRGB to linear Rec. 2020.
            for (int space = v1::EXPORT_COLOR_SPACE_SRGB;
                 space <= v1::EXPORT_COLOR_SPACE_LINEAR_REC2020; ++space) {
                for (const bool hdr : {false, true}) {
                    // The loop variable hides the function of the same name, hence the qualified
                    // call.
                    const v1::ExportSettings start =
                        fileSettings(exporting::format(format), bits,
                                     static_cast<v1::ExportColorSpace>(space), hdr);
                    // Combinations such as JPEG at 16 bits or a linear space at 8 bits are no
                    // valid starting point and are skipped.
                    if (!backendAccepts(asSent(start))) {
                        continue;
                    }
                    ++accepted;
                    // The starts cover the accepted combinations of format, depth, space and HDR,
                    // so one change from each also speaks for longer chains of changes.
                    for (const auto& [change, settings] : offeredChanges(start)) {
                        EXPECT_TRUE(backendAccepts(asSent(settings)))
                            << start.ShortDebugString() << " then " << change << " gives "
                            << settings.ShortDebugString();
                    }
                }
            }
        }
    }
    // JPEG and HEIF: 4 spaces with and without HDR; PNG and TIFF: 4 spaces at 8
    // bits and 7 at 16, the HDR switch not sent.
    EXPECT_EQ(accepted, 2 * 4 * 2 + 2 * (4 + 7) * 2);
}

}  // namespace
}  // namespace palomir::exporting
