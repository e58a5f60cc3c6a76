/*
 * Tests how a photo gets its frame and caption, from plain arithmetic up to finished pixels. The
 * layout computed from the photo's size is the reference for the rest: the pixel tests recompute
 * it with the arguments of the framing call and use it to find the margins and the band in the
 * framed samples. Band planning is tested without drawing, in multiples of the layout's unit. The
 * last test sends a framed picture through the PNG writer and the reader. The tests share
 * constants and builder functions but no mutable state.
 */
#include "palomir/io/picture_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

#include "death_pattern.hpp"
#include "frame/frame_band.hpp"
#include "frame/frame_mark.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "picture_test_files.hpp"
#include "pinned_time_zone.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

constexpr PictureFrame k_band{FrameShape::band, FrameTone::white, FrameInfo::automatic};
constexpr PictureFrame k_border{FrameShape::border, FrameTone::black, FrameInfo::automatic};

// The unit is a hundredth of the square root of the photo's area: 6000 x 4000 gives 48.99. Without
// a given framed size, a margin is 3 units (146.97, rounded to 147) and the band 11 units (538.89,
// rounded to 539), so the bordered height is 147 + 4000 + 539 = 4686. There is no margin below the
// photo; the band follows its last row directly.
TEST(FrameLayout, FollowsTheUnitOrTheFramedSize) {
    const struct {
        std::uint32_t width, height;
        PictureFrame frame;
        std::optional<FramedSize> framed;
        // The fields are the framed width and height, side margin, top margin, first band row,
        // band height and unit. For a 100 x 50 photo framed to 107 x 80, the side is (107 - 100) /
        // 2 = 3, the band starts at 3 + 50 = 53 and takes the remaining 27 rows.
        FrameLayout expected;  // unit checked apart
    } cases[] = {
        {6000, 4000, k_band, std::nullopt, {6000, 4539, 0, 0, 4000, 539, 0.0}},
        {6000, 4000, k_border, std::nullopt, {6294, 4686, 147, 147, 4147, 539, 0.0}},
        // A tiny photo keeps a margin and a band row.
        {1, 1, k_border, std::nullopt, {3, 3, 1, 1, 2, 1, 0.0}},
        {1, 1, k_band, std::nullopt, {1, 2, 0, 0, 1, 1, 0.0}},
        // An odd difference leaves the extra pixel on the right.
        {100, 50, k_border, FramedSize{107, 80}, {107, 80, 3, 3, 53, 27, 0.0}},
        {100, 50, k_band, FramedSize{100, 70}, {100, 70, 0, 0, 50, 20, 0.0}},
        // Too low a framed height still leaves the band a row.
        {100, 50, k_border, FramedSize{110, 10}, {110, 56, 5, 5, 55, 1, 0.0}},
    };
    for (const auto& c : cases) {
        FrameLayout layout = frame_layout(c.width, c.height, c.frame, c.framed);
        EXPECT_NEAR(layout.unit, std::sqrt(double(c.width) * c.height) / 100.0, 1e-12);
        // The unit comes from a rounded square root, so it is compared with a tolerance and then
        // cleared to match the table's 0.0. The whole layout can then be compared exactly.
        layout.unit = 0.0;
        EXPECT_EQ(layout, c.expected) << c.width << " x " << c.height;
    }
    EXPECT_NEAR(frame_layout(6000, 4000, k_band, std::nullopt).unit, 48.9898, 1e-4);
}

TEST(FrameLayoutDeathTest, RefusesAnEmptyPhotoOrANarrowFrame) {
    EXPECT_DEATH(frame_layout(0, 10, k_band, std::nullopt),
                 palomir::testing::literally("a framed photo is at least a pixel across"));
    // The framed width is one pixel short of the photo's 100. A width equal to the photo's is
    // accepted, as the 100 x 70 layout above shows.
    EXPECT_DEATH(
        frame_layout(100, 10, k_band, FramedSize{99, 20}),
        palomir::testing::literally("the framed picture is at least as wide as the photo"));
}

TEST(FormatDecimal, TrimsTrailingZerosAndThePoint) {
    const struct {
        double value;
        int precision;
        const char* text;
    } cases[] = {
        {2.80, 1, "2.8"}, {8.0, 1, "8"},     {35.0, 0, "35"},   {10.0, 0, "10"},
        {4.5, 1, "4.5"},  {0.25, 2, "0.25"}, {100.0, 2, "100"}, {0.04, 1, "0"},
    };
    // Only zeros after the point are trimmed: 100.0 at precision 2 gives "100", and 10.0 at
    // precision 0 keeps its zero. A value that rounds to nothing, such as 0.04 at precision 1,
    // leaves "0" and not an empty text.
    for (const auto& c : cases) EXPECT_EQ(format_decimal(c.value, c.precision), c.text);
}

// A complete record in which the caption test below clears or changes single fields. The exposure
// of 0.004 s is 1/250 s, the form in which the caption shows it.
PictureMetadata shot() {
    PictureMetadata metadata;
    metadata.camera.make = "FUJIFILM";
    metadata.camera.model = "X-T4";
    metadata.capture.focal_length = 35.0;
    metadata.capture.aperture = 2.8;
    metadata.capture.exposure_time = 0.004;
    metadata.capture.lens = "XF35mmF1.4 R";
    metadata.capture.capture_time = 1714964880;  // 2024-05-06 03:08 UTC
    metadata.iso = 400;
    return metadata;
}

TEST(FrameCaption, ShowsTheCaptureDataOrTime) {
    // The expected 03:08 is the UTC reading of the capture time, so the zone must stay pinned
    // while the captions are made.
    const palomir::testing::PinnedTimeZone zone("UTC");
    // Each field is unusable in its own way: absent, not a number, zero seconds, zero ISO. All
    // four count as missing, so the automatic caption falls back to the time, while an explicit
    // request for capture data stays empty.
    PictureMetadata none = shot();
    none.capture.focal_length.reset();
    none.capture.aperture = std::numeric_limits<double>::quiet_NaN();
    none.capture.exposure_time = 0.0;
    none.iso = 0;
    PictureMetadata slow = shot();
    slow.capture.focal_length = 4.5;
    slow.capture.aperture = 8.0;
    slow.capture.exposure_time = 0.5;
    // Exposures of 0.5 s and 30 s are written as decimals, not as fractions. With the time
    // removed, an explicit request for it gives no details: it does not fall back to the capture
    // data.
    PictureMetadata long_exposure = shot();
    long_exposure.capture.exposure_time = 30.0;
    long_exposure.capture.capture_time.reset();
    const std::vector<std::string> data{"35mm", "f/2.8", "1/250s", "ISO 400"};
    const std::vector<std::string> time{"2024.05.06", "03:08"};
    const struct {
        PictureMetadata metadata;
        FrameInfo info;
        std::vector<std::string> details;
    } cases[] = {
        {shot(), FrameInfo::automatic, data},
        {shot(), FrameInfo::capture_data, data},
        {shot(), FrameInfo::capture_time, time},
        {none, FrameInfo::automatic, time},
        {none, FrameInfo::capture_data, {}},
        {slow, FrameInfo::capture_data, {"4.5mm", "f/8", "0.5s", "ISO 400"}},
        {long_exposure, FrameInfo::automatic, {"35mm", "f/2.8", "30s", "ISO 400"}},
        {long_exposure, FrameInfo::capture_time, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame_caption(c.metadata, c.info).details, c.details);
    }
    // With no information wanted the title is empty too, although the metadata names a camera and
    // a lens.
    EXPECT_EQ(frame_caption(shot(), FrameInfo::none), FrameCaption{});
}

// Normalized names replace the raw ones where they are set, so OLYMPUS E-M1 becomes OM System
// OM-1. A make that already begins the model is not repeated, even in other letter case: Nikon
// with NIKON Z 6 gives NIKON Z 6. A model that is only the start of the make, such as So for Sony,
// keeps both. Spaces in a lens name are trimmed and collapsed, a lens text of zeros is dropped,
// and the UTF-8 middle dot appears only when both camera and lens are present.
TEST(FrameCaption, TitlesTheCameraAndLens) {
    const struct {
        const char* make;
        const char* model;
        const char* normalized_make;
        const char* normalized_model;
        const char* lens;
        const char* title;
    } cases[] = {
        {"FUJIFILM", "X-T4", "", "", "XF35mmF1.4 R", "FUJIFILM X-T4 \xC2\xB7 XF35mmF1.4 R"},
        {"Canon", "Canon EOS R5", "", "", "", "Canon EOS R5"},
        {"NIKON CORPORATION", "NIKON Z 6", "Nikon", "", "", "NIKON Z 6"},
        {"OLYMPUS", "E-M1", "OM System", "OM-1", "", "OM System OM-1"},
        {"Sony", "So", "", "", "", "Sony So"},
        {"Leica", "", "", "", "", "Leica"},
        {"", "", "", "", "  Summicron  50 ", "Summicron 50"},
        {"Ricoh", "GR III", "", "", "0.0 mm f/0.0", "Ricoh GR III"},
        {"", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        PictureMetadata metadata;
        metadata.camera = {c.make, c.model, c.normalized_make, c.normalized_model};
        metadata.capture.lens = c.lens;
        EXPECT_EQ(frame_caption(metadata, FrameInfo::capture_data).title, c.title) << c.model;
    }
}

// Inside palomir::io the bare name `testing` finds palomir::io::testing, which is why helpers from
// palomir::testing are qualified in full. Samples are packed bytes, so 16 bits double their
// number.
OutputPicture photo_of(std::uint32_t width, std::uint32_t height, std::uint8_t bits) {
    const std::vector<std::uint8_t> samples = testing::pattern_samples(width, height, bits);
    return {width, height, bits, BulkBytes(samples.begin(), samples.end()), std::nullopt};
}

FrameCaption long_caption() {
    return {{"1200mm", "f/22", "1/8000s", "ISO 102400"},
            "Some Camera With A Long Name \xC2\xB7 Lens"};
}

// A 20 x 10 photo of 8 bits has 600 samples; removing one leaves 599, and the rendition gets 599
// floats to be one short as well. The order of the checks shows in the reasons: the empty photo
// and the 12-bit one (which would need 900 bytes) also mismatch their sample count, yet the more
// basic cause is reported.
TEST(FramePicture, RefusesAnUnusablePhotoBeforeDrawing) {
    OutputPicture short_one = photo_of(20, 10, 8);
    short_one.samples.pop_back();
    OutputPicture empty = photo_of(20, 10, 8);
    empty.height = 0;
    OutputPicture deep = photo_of(20, 10, 8);
    deep.bits = 12;
    OutputPicture hdr = photo_of(20, 10, 8);
    hdr.hdr = HdrRendition{1.0, std::vector<float>(599, 1.0f), {0.2627, 0.678, 0.0593}};
    const struct {
        OutputPicture photo;
        const char* reason;
    } cases[] = {
        {empty, "the picture has no pixels"},
        {deep, "the picture has 8 or 16 bits a channel"},
        {short_one, "the picture's samples do not match its size"},
        {hdr, "the HDR rendition's samples do not match the picture's size"},
    };
    for (const auto& c : cases) {
        const Result<OutputPicture> framed =
            frame_picture(c.photo, k_band, {}, PictureColor::srgb, std::nullopt);
        ASSERT_FALSE(framed.ok());
        EXPECT_EQ(framed.error(),
                  invalid_argument("picture", c.reason, "the picture cannot be framed"));
    }
}

// The photo's samples appear unchanged at (side, top); every margin sample
// is `fill`.
template <typename Sample>
void expect_placed(std::span<const Sample> framed, const FrameLayout& layout,
                   std::span<const Sample> photo, std::uint32_t width, Sample fill) {
    for (std::uint32_t y = 0; y < layout.band_top; ++y) {
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            // No lower bound is needed for the photo: the loop stops at the band, which begins
            // right after the photo's last row.
            const bool inside = y >= layout.top && x >= layout.side && x < layout.side + width;
            for (int c = 0; c < 3; ++c) {
                const Sample value = framed[(std::size_t{y} * layout.width + x) * 3 + c];
                if (inside) {
                    // The unsigned differences cannot wrap, because this branch is reached only at
                    // or beyond the photo's corner. A failed ASSERT leaves this helper only; the
                    // calling test goes on.
                    ASSERT_EQ(
                        value,
                        photo[((y - layout.top) * std::size_t{width} + x - layout.side) * 3 + c]);
                } else {
                    ASSERT_EQ(value, fill) << x << "," << y;
                }
            }
        }
    }
}

TEST(FramePicture, PlacesThePhotoAndFillsTheMargins) {
    const OutputPicture photo = photo_of(300, 200, 8);
    const FrameCaption caption{{"35mm", "f/2.8"}, "Camera"};
    const Result<OutputPicture> banded =
        frame_picture(photo, k_band, caption, PictureColor::srgb, std::nullopt);
    ASSERT_TRUE(banded.ok()) << describe_error(banded.error());
    const FrameLayout band_layout = frame_layout(300, 200, k_band, std::nullopt);
    EXPECT_EQ(banded->width, band_layout.width);
    EXPECT_EQ(banded->height, band_layout.height);
    EXPECT_EQ(banded->bits, 8);
    EXPECT_FALSE(banded->hdr);
    // The sample type is spelled out because template deduction does not consider the conversion
    // from a container to a span.
    expect_placed<std::uint8_t>(banded->samples, band_layout, photo.samples, 300, 255);
    // The band's ground is white at its corners; its text is dark.
    const std::size_t last = banded->samples.size() - 3;
    EXPECT_EQ(banded->samples[last], 255);
    EXPECT_EQ(banded->samples[std::size_t{band_layout.band_top} * band_layout.width * 3], 255);
    std::uint8_t darkest = 255;
    // 300 x 200 has a unit of 2.45 and a band of 27 rows, so the band begins at sample 200 * 300 *
    // 3 = 180000 and runs to the end of the picture.
    for (std::size_t i = std::size_t{band_layout.band_top} * band_layout.width * 3;
         i < banded->samples.size(); ++i) {
        darkest = std::min(darkest, banded->samples[i]);
    }
    EXPECT_LT(darkest, 64);

    const OutputPicture deep = photo_of(300, 200, 16);
    const Result<OutputPicture> bordered =
        frame_picture(deep, k_border, caption, PictureColor::display_p3, std::nullopt);
    ASSERT_TRUE(bordered.ok());
    const FrameLayout border_layout = frame_layout(300, 200, k_border, std::nullopt);
    // Joins little-endian byte pairs: 0x34, 0x12 become 0x1234. The shift binds tighter than the
    // or, so no parentheses are needed.
    const auto words = [](std::span<const std::uint8_t> bytes) {
        std::vector<std::uint16_t> out(bytes.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = std::uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return out;
    };
    expect_placed<std::uint16_t>(words(bordered->samples), border_layout, words(deep.samples), 300,
                                 0);
    // Light text on the black band.
    const std::vector<std::uint16_t> values = words(bordered->samples);
    std::uint16_t brightest = 0;
    for (std::size_t i = std::size_t{border_layout.band_top} * border_layout.width * 3;
         i < values.size(); ++i) {
        brightest = std::max(brightest, values[i]);
    }
    EXPECT_GT(brightest, 60000);
}

TEST(FramePicture, FramesTheHdrRenditionInLinearLight) {
    OutputPicture photo = photo_of(1200, 800, 8);
    // 3.5 lies above the 1.0 of the white margin, so clamping to the ordinary range or mixing up
    // photo and fill would show.
    photo.hdr =
        HdrRendition{2.0, std::vector<float>(1200 * 800 * 3, 3.5f), {0.2627, 0.678, 0.0593}};
    const PictureFrame frame{FrameShape::border, FrameTone::white, FrameInfo::automatic};
    const Result<OutputPicture> framed =
        frame_picture(photo, frame, {{"ISO 100"}, "X"}, PictureColor::srgb, std::nullopt);
    ASSERT_TRUE(framed.ok());
    ASSERT_TRUE(framed->hdr);
    EXPECT_EQ(framed->hdr->headroom, 2.0);
    EXPECT_EQ(framed->hdr->luminance, photo.hdr->luminance);
    const FrameLayout layout = frame_layout(1200, 800, frame, std::nullopt);
    ASSERT_EQ(framed->hdr->values.size(), std::size_t{layout.width} * layout.height * 3);
    expect_placed<float>(framed->hdr->values, layout, photo.hdr->values, 1200, 1.0f);
    // The band is the same drawing in linear light: its ground is linear
    // white, and where the text covers a pixel fully, its encoded 0x11 is
    // the linear value of 0x11.
    EXPECT_NEAR(framed->hdr->values.back(), 1.0f, 1e-5f);
    // The search starts at the bottom right pixel, which is ground, and steps by whole pixels, so
    // `darkest` is the index of a red sample. At 8 bits a byte index is also a sample index, which
    // lets it address the float values too; at 16 bits it would not.
    std::size_t darkest = framed->samples.size() - 3;
    for (std::size_t i = std::size_t{layout.band_top} * layout.width * 3;
         i < framed->samples.size(); i += 3) {
        if (framed->samples[i] < framed->samples[darkest]) darkest = i;
    }
    EXPECT_EQ(framed->samples[darkest], 0x11);
    // 0x11 is 17, and 17 / 255 = 0.067 lies above 0.04045, where the straight part of the sRGB
    // curve ends. The power branch therefore applies and gives about 0.0056.
    EXPECT_NEAR(framed->hdr->values[darkest], std::pow((0x11 / 255.0 + 0.055) / 1.055, 2.4), 2e-4);
}

TEST(FrameBand, ScalesALongCaptionToFitBesideTheName) {
    const FrameLayout wide = frame_layout(6000, 4000, k_band, std::nullopt);
    const Result<detail::BandPlan> roomy = detail::plan_frame_band(wide, long_caption());
    ASSERT_TRUE(roomy.ok());
    EXPECT_EQ(roomy->scale, 1.0);

    // The unit follows the area, so a tall, narrow photo gets large text and little width for it.
    // Here the unit is 20, the band 220 rows high, and the right margin of 4 units puts the row
    // ends at 1000 - 80 = 920.
    const FrameLayout narrow = frame_layout(1000, 4000, k_band, std::nullopt);
    const Result<detail::BandPlan> plan = detail::plan_frame_band(narrow, long_caption());
    ASSERT_TRUE(plan.ok());
    // A scale of 0 would mean that the caption was dropped, so this must hold before the details
    // and the title are dereferenced below.
    ASSERT_GT(plan->scale, 0.0);
    ASSERT_LT(plan->scale, 1.0);
    const double u = narrow.unit;
    const double right = narrow.width - 4.0 * u;
    const double name_end = plan->name.x + plan->name.line.width;
    // The wider of the two rows fills the space from 3 u after the name to the
    // right margin; both end at the margin.
    const detail::PlacedLine& last = plan->details.back();
    EXPECT_NEAR(last.x + last.line.width, right, 1e-6 * right);
    EXPECT_NEAR(plan->title->x + plan->title->line.width, right, 1e-6 * right);
    // Both rows end at the same place, so the one that starts further left is the wider.
    const double first_x = std::min(plan->details.front().x, plan->title->x);
    EXPECT_NEAR(first_x, name_end + 3.0 * u, 0.01 * u);
    // At full scale the details are 2.4 units in size and the title 1.55, here 48 and 31 pixels.
    // Both shrink by the same factor, which keeps their proportion.
    EXPECT_NEAR(plan->details.front().line.size, 2.4 * u * plan->scale, 1e-9);
    EXPECT_NEAR(plan->title->line.size, 1.55 * u * plan->scale, 1e-9);
    // The title sits below the details, the block centred on the band.
    const double h = narrow.band_height;
    const double c_d = plan->details.front().line.cap_height;
    const double c_t = plan->title->line.cap_height;
    // Baselines are measured downwards from the top of the band, and a row reaches from the top of
    // its capitals to its baseline. The gap between the rows is one unit times the scale. If the
    // block's top and bottom add up to h, its middle is at h / 2.
    const double top = plan->details.front().baseline - c_d;
    EXPECT_NEAR(plan->title->baseline - top, c_d + u * plan->scale + c_t, 1e-9 * h);
    EXPECT_NEAR(top + plan->title->baseline, h, 1e-9 * h);
}

TEST(FrameBand, CentresALoneTitleAndDropsACaptionWithoutRoom) {
    const FrameLayout layout = frame_layout(3000, 2000, k_band, std::nullopt);
    const Result<detail::BandPlan> titled = detail::plan_frame_band(layout, {{}, "Camera"});
    ASSERT_TRUE(titled.ok());
    EXPECT_TRUE(titled->details.empty());
    ASSERT_TRUE(titled->title);
    // The capitals are what is centred: the baseline lies half their height below the middle of
    // the band.
    EXPECT_NEAR(titled->title->baseline,
                layout.band_height / 2.0 + titled->title->line.cap_height / 2.0, 1e-9);
    EXPECT_NEAR(titled->name.baseline,
                layout.band_height / 2.0 + titled->name.line.cap_height / 2.0, 1e-9);

    // So narrow that the name reaches within 7 u of the right edge.
    const FrameLayout cramped = frame_layout(100, 6000, k_band, std::nullopt);
    // The 7 units are the 3 kept clear after the name plus the right margin of 4. With a unit of
    // 7.75 they take 54 of the 100 pixels.
    const Result<detail::BandPlan> plan = detail::plan_frame_band(cramped, long_caption());
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->scale, 0.0);
    EXPECT_TRUE(plan->details.empty());
    EXPECT_FALSE(plan->title);
    // Lack of room for the caption is not an error; the picture is still framed.
    const Result<OutputPicture> framed = frame_picture(
        photo_of(100, 6000, 8), k_band, long_caption(), PictureColor::srgb, std::nullopt);
    EXPECT_TRUE(framed.ok());
}

TEST(FrameTextLine, LeavesOutTheTrackingAfterTheLastLetter) {
    const Result<detail::FrameTextLine> plain = detail::frame_text_line("PALOMIR", 40.0, 0.0, 0.0);
    const Result<detail::FrameTextLine> spaced =
        detail::frame_text_line("PALOMIR", 40.0, 0.0, 0.236);
    ASSERT_TRUE(plain.ok() && spaced.ok());
    // Seven letters have six gaps, each widened by 0.236 of the size: 6 * 40 * 0.236 = 56.64.
    EXPECT_NEAR(spaced->width - plain->width, 6 * 40.0 * 0.236, 1e-9);
    EXPECT_GT(plain->cap_height, 0.6 * 40.0);
    EXPECT_LT(plain->cap_height, 0.8 * 40.0);
    // Semibold is drawn with the family's bold face: wider letters.
    const Result<detail::FrameTextLine> semibold =
        detail::frame_text_line("PALOMIR", 40.0, 0.3, 0.0);
    ASSERT_TRUE(semibold.ok());
    EXPECT_GT(semibold->width, plain->width);
}

TEST(FrameMark, IsMeasuredFromTheCompiledInPicture) {
    const detail::FrameMark& mark = detail::mark();
    EXPECT_EQ(&mark, &detail::mark());
    ASSERT_GT(mark.width, 0u);
    EXPECT_NEAR(double(mark.width) / mark.height, 4.0, 0.5);
    EXPECT_EQ(mark.paint.size(), std::size_t{mark.width} * mark.height);
    // The paint's first lit column is `left`; nothing before it is lit.
    const auto column = static_cast<std::uint32_t>(std::lround(mark.left * mark.width));
    bool lit = false;
    for (std::uint32_t y = 0; y < mark.height; ++y) {
        for (std::uint32_t x = 0; x < column; ++x) ASSERT_EQ(mark.paint[y * mark.width + x], 0);
        // One lit pixel in any row is enough to make this the first lit column.
        lit = lit || mark.paint[y * mark.width + column] != 0;
    }
    EXPECT_TRUE(lit);
    EXPECT_GT(mark.light, 0.0);
    EXPECT_LT(mark.light, 1.0);
}

TEST(FramePicture, AFramedPictureIsWrittenAndReadBack) {
    palomir::testing::TempDir dir;
    const OutputPicture photo = photo_of(240, 160, 16);
    const Result<OutputPicture> framed =
        frame_picture(photo, k_border, {{"50mm", "f/4"}, "Camera \xC2\xB7 Lens"},
                      PictureColor::srgb, std::nullopt);
    ASSERT_TRUE(framed.ok());
    const std::filesystem::path path = dir / "framed.png";
    ASSERT_TRUE(
        write_picture(path, *framed, PictureFormat::png, PictureColor::srgb, {}, false, 1.0f).ok());
    const std::string bytes = palomir::testing::read_text_file(path);
    const Result<RgbSamples> read =
        read_rgb_samples(std::as_bytes(std::span(bytes.data(), bytes.size())));
    ASSERT_TRUE(read.ok()) << describe_error(read.error());
    // The sizes are asserted first because the loop indexes the framed samples by the reader's
    // count.
    ASSERT_EQ(read->width, framed->width);
    ASSERT_EQ(read->height, framed->height);
    for (std::size_t i = 0; i < read->values.size(); ++i) {
        // A 16-bit step is 1 / 65535, about 1.5e-5, so the tolerance of 1e-6 rejects a sample that
        // is off by a single step. That demands a lossless format, which PNG is.
        const double written = (framed->samples[2 * i] | framed->samples[2 * i + 1] << 8) / 65535.0;
        ASSERT_NEAR(read->values[i], written, 1e-6) << i;
    }
}

}  // namespace
}  // namespace palomir::io
