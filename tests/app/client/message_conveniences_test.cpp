/*
 * Builds small protobuf messages in memory and checks the text and fractions that formatLabel,
 * histogramChannels, shadowClipping and highlightClipping derive from them, with no backend or
 * event loop involved. The builders fill only the fields a test is about and leave the rest at
 * their protobuf defaults. Expected fractions are mostly compared exactly, because they come from
 * a single division. The tests share no data, but the format test changes the process-wide default
 * locale and has to put it back.
 */
#include "palomir/client/message_conveniences.hpp"

#include <gtest/gtest.h>

#include <QLocale>
#include <initializer_list>
#include <limits>

#include "qt_printers.hpp"

namespace palomir::client {
namespace {

palomir::v1::VersionSummary version(const char* format, bool companion,
                                    const char* companionFormat) {
    palomir::v1::VersionSummary summary;
    summary.set_format(format);
    summary.set_has_companion(companion);
    summary.set_companion_format(companionFormat);
    return summary;
}

// The flag alone decides whether a companion is shown: "jpeg" without the flag is ignored, while
// the flag with an empty companion format still leaves the plus sign, as in "DNG+".
TEST(FormatLabel, UpperCasedWithTheCompanionOnlyWhenFlagged) {
    EXPECT_EQ(formatLabel(version("raf", true, "jpeg")), "RAF+JPEG");
    EXPECT_EQ(formatLabel(version("raf", false, "jpeg")), "RAF");
    EXPECT_EQ(formatLabel(version("dng", true, "")), "DNG+");
    EXPECT_EQ(formatLabel(version("", false, "")), "");
    // Full Unicode upper-casing, the same in every locale.
    EXPECT_EQ(formatLabel(version("straße", false, "")), "STRASSE");
    const QLocale previous;
    // Turkish casing rules turn a small i into a dotted capital, so a label upper-cased by locale
    // would fail to equal "TIFF+HEIF" here.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_EQ(formatLabel(version("tiff", true, "heif")), "TIFF+HEIF");
    // The default locale belongs to the whole process, so leaving Turkish in place would reach
    // later tests.
    QLocale::setDefault(previous);
}

void setBins(google::protobuf::RepeatedField<std::uint64_t>* field,
             std::initializer_list<std::uint64_t> bins) {
    field->Clear();
    for (const std::uint64_t bin : bins) {
        field->Add(bin);
    }
}

palomir::v1::FrameHistogram histogram(std::initializer_list<std::uint64_t> red,
                                      std::initializer_list<std::uint64_t> green,
                                      std::initializer_list<std::uint64_t> blue,
                                      std::initializer_list<std::uint64_t> luminance) {
    palomir::v1::FrameHistogram message;
    setBins(message.mutable_red(), red);
    setBins(message.mutable_green(), green);
    setBins(message.mutable_blue(), blue);
    setBins(message.mutable_luminance(), luminance);
    return message;
}

using Fractions = std::vector<double>;

// The scale comes from interior bins, those between the first and the last. No colour list here
// has one, so the scale is 1 and larger counts are capped: green 3 becomes 1. Luminance does have
// an interior bin, but it plays no part in the scale.
TEST(HistogramChannels, ShortColourListsUseTheScaleOne) {
    const HistogramChannels channels = histogramChannels(histogram({0, 1}, {3}, {1, 0}, {2, 0, 1}));
    EXPECT_EQ(channels.red, (Fractions{0, 1}));
    EXPECT_EQ(channels.green, (Fractions{1}));
    EXPECT_EQ(channels.blue, (Fractions{1, 0}));
    EXPECT_EQ(channels.luminance, (Fractions{1, 0, 1}));
}

// Interior colour bins exist but are all 0. A scale of 1 avoids dividing by zero, and the end bins
// 5 and 7 are capped at 1.
TEST(HistogramChannels, EmptyInteriorBinsUseTheScaleOne) {
    const HistogramChannels channels =
        histogramChannels(histogram({5, 0, 0, 1}, {0, 0, 0}, {1, 0, 7}, {0, 0, 0, 0}));
    EXPECT_EQ(channels.red, (Fractions{1, 0, 0, 1}));
    EXPECT_EQ(channels.green, (Fractions{0, 0, 0}));
    EXPECT_EQ(channels.blue, (Fractions{1, 0, 1}));
    EXPECT_EQ(channels.luminance, (Fractions{0, 0, 0, 0}));
}

TEST(HistogramChannels, InteriorMaximumScalesEveryListAndCapsAtOne) {
    // The largest interior colour bin is red's 1000, and it divides all four lists: 500 gives 0.5,
    // green's 250 gives 0.25, and the last red bin 9 gives 0.009. The 5000 in red's first bin is
    // no interior bin, so it is capped instead of setting the scale.
    const HistogramChannels channels = histogramChannels(
        histogram({5000, 500, 1000, 9}, {0, 250, 0}, {0, 100, 0, 0}, {0, 4000, 200, 0}));
    EXPECT_EQ(channels.red, (Fractions{1, 0.5, 1, 0.009}));
    EXPECT_EQ(channels.green, (Fractions{0, 0.25, 0}));
    EXPECT_EQ(channels.blue, (Fractions{0, 0.1, 0, 0}));
    // Luminance never sets the scale; its bins above it show as 1.
    EXPECT_EQ(channels.luminance, (Fractions{0, 1, 0.2, 0}));
}

TEST(HistogramChannels, EmptyListsStayEmpty) {
    const HistogramChannels channels = histogramChannels(histogram({}, {}, {}, {}));
    EXPECT_TRUE(channels.red.empty());
    EXPECT_TRUE(channels.green.empty());
    EXPECT_TRUE(channels.blue.empty());
    EXPECT_TRUE(channels.luminance.empty());
}

TEST(HistogramChannels, LargeCountsStayFractions) {
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    const HistogramChannels channels =
        histogramChannels(histogram({0, huge, 0}, {0, huge / 2, 0}, {}, {}));
    EXPECT_EQ(channels.red, (Fractions{0, 1, 0}));
    // The division has to be done in floating point; between integers, half of the maximum over
    // the maximum would be 0.
    EXPECT_DOUBLE_EQ(channels.green[1], 0.5);
}

palomir::v1::FrameHistogram clipping(std::uint64_t pixels, std::initializer_list<std::uint64_t> low,
                                     std::initializer_list<std::uint64_t> high) {
    palomir::v1::FrameHistogram message;
    message.set_pixels(pixels);
    setBins(message.mutable_low(), low);
    setBins(message.mutable_high(), high);
    return message;
}

TEST(Clipping, LargestChannelOverThePixels) {
    // With a pixel count of 0 the largest count comes back undivided, so 7 stays 7 and nothing is
    // divided by zero.
    EXPECT_EQ(shadowClipping(clipping(0, {3, 7}, {})), 7);
    EXPECT_DOUBLE_EQ(shadowClipping(clipping(100, {3, 7}, {})), 0.07);
    EXPECT_EQ(shadowClipping(clipping(100, {}, {50})), 0);
    // Only the high counts matter here: the largest, 50, over 200 pixels is 0.25.
    EXPECT_DOUBLE_EQ(highlightClipping(clipping(200, {9}, {10, 50, 20})), 0.25);
    EXPECT_EQ(highlightClipping(clipping(100, {9}, {})), 0);
    // Not capped.
    EXPECT_EQ(highlightClipping(clipping(2, {}, {5})), 2.5);
    // Compared as unsigned counts, not as doubles that round alike.
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(shadowClipping(clipping(0, {top - 1, top}, {})), static_cast<double>(top));
}

}  // namespace
}  // namespace palomir::client
