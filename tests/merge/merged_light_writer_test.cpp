/*
 * Checks the writer that turns bands of linear Rec. 2020 light into a half-float DNG, and the
 * neutral it derives from the scene white. The tests feed write_merged_light from small callbacks
 * that fill each band, then read the file back with read_merged_dng or with LibRaw as an
 * independent reader. The failing cases check that a stop or a band error ends the writing early
 * and leaves the folder empty.
 */
#include "palomir/merge/merged_light_writer.hpp"

#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "merged_dng.hpp"
#include "temp_dir.hpp"

namespace palomir::merge::detail {
namespace {

using palomir::testing::TempDir;
using testing::read_merged_dng;

// The chromaticity whose linear Rec. 2020 colour is `rgb`.
color::Chromaticity white_of(const color::Vector3& rgb) {
    // `rgb` must have a chromaticity, as the result is dereferenced unchecked; black would not do.
    // Brightness is lost on the way: (2, 1, 1) and (1, 0.5, 0.5) give the same white.
    return *color::chromaticity_of(color::rec2020_to_xyz() * rgb);
}

// A complete set of facts under D65. Tests change the one field they are about.
MergedLight light_of(color::Chromaticity white = color::k_d65_white) {
    MergedLight light;
    light.facts.camera = {"Maker", "Model X", "", ""};
    light.facts.capture.exposure_time = 0.01;
    light.facts.capture.aperture = 4.0;
    light.facts.iso = 400;
    light.white = white;
    light.software = "Palomir 1.0";
    return light;
}

// Every pixel (red, green, blue) = `rgb`.
MergedBands flat(std::array<float, 3> rgb) {
    // `rgb` is captured by value because the callback outlives this call. Taking the index modulo
    // 3 works because a band starts on a whole pixel with its three values side by side.
    return [rgb](std::uint32_t, std::uint32_t, std::span<float> light) -> Status {
        for (std::size_t i = 0; i < light.size(); ++i) {
            light[i] = rgb[i % 3];
        }
        return {};
    };
}

bool folder_is_empty(const std::filesystem::path& folder) {
    return std::filesystem::is_empty(folder);
}

TEST(MergedLightWriter, AsShotNeutralIsTheSceneWhiteWithItsLargestComponentOne) {
    struct Case {
        color::Vector3 rec2020;
        std::array<double, 3> neutral;
    };
    // The second row shows the scaling: (2, 1, 1) is divided by its largest component, 2, and
    // becomes (1, 0.5, 0.5).
    const Case cases[] = {
        {{{0.9, 1.0, 0.8}}, {0.9, 1.0, 0.8}},
        {{{2.0, 1.0, 1.0}}, {1.0, 0.5, 0.5}},
        {{{1.0, 1.0, 1.0}}, {1.0, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        const std::array<double, 3> neutral = scene_neutral(white_of(c.rec2020));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(neutral[i], c.neutral[i], 1e-9) << c.rec2020[0] << " " << i;
        }
    }
}

TEST(MergedLightWriter, WritesHalfFloatsWithTheColourDescription) {
    TempDir dir;
    const std::filesystem::path target = dir / "merged.dng";
    // Records each request as first row and number of rows, to check how the writer splits the
    // picture.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
    const MergedBands bands = [&asked](std::uint32_t first, std::uint32_t rows,
                                       std::span<float> light) -> Status {
        asked.emplace_back(first, rows);
        // Per pixel: 1.0, the largest half, a value just rounding to infinity.
        for (std::size_t i = 0; i < light.size(); i += 3) {
            light[i] = 1.0f;
            light[i + 1] = 65504.0f;
            // 65520 lies halfway between 65504, the largest finite half, and 65536, and rounds up
            // to infinity. Odd pixels carry a negative value instead, to show that light below
            // zero is not clipped.
            light[i + 2] = (i / 3) % 2 == 0 ? 65520.0f : -0.25f;
        }
        return {};
    };
    const MergedLight light = light_of(white_of({{0.9, 1.0, 0.8}}));
    ASSERT_TRUE(write_merged_light(target, ExistingFile::keep, {5, 300}, bands, light, {}).ok());
    // 300 rows are asked for as 256 and the remaining 44, in order and without asking for a row
    // twice.
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 256}, {256, 44}}));

    const auto dng = read_merged_dng(target);
    ASSERT_TRUE(dng);
    EXPECT_EQ(dng->width, 5u);
    EXPECT_EQ(dng->height, 300u);
    EXPECT_EQ(dng->bits_per_sample, (std::vector<double>{16, 16, 16}));
    EXPECT_EQ(dng->sample_format, (std::vector<double>{3, 3, 3}));
    EXPECT_EQ(dng->orientation, 1);
    EXPECT_EQ(dng->illuminant, 21);
    EXPECT_EQ(dng->baseline_exposure, 0);
    EXPECT_FALSE(dng->has_lens_opcodes);
    EXPECT_EQ(dng->make, "Maker");
    EXPECT_EQ(dng->software, "Palomir 1.0");
    ASSERT_EQ(dng->color_matrix.size(), 9u);
    // The file treats linear Rec. 2020 as the camera's colour space, so its colour matrix is the
    // one from XYZ to Rec. 2020. The tolerance covers storing the elements as rationals.
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(dng->color_matrix[i], color::xyz_to_rec2020().elements[i], 1e-6);
    }
    ASSERT_EQ(dng->as_shot_neutral.size(), 3u);
    EXPECT_NEAR(dng->as_shot_neutral[0], 0.9, 1e-6);
    EXPECT_NEAR(dng->as_shot_neutral[1], 1.0, 1e-6);
    EXPECT_NEAR(dng->as_shot_neutral[2], 0.8, 1e-6);
    // The bit patterns of the first pixel: 1.0, 65504 and infinity. Index 5 is the blue of the
    // second pixel, -0.25.
    EXPECT_EQ(dng->halves[0], 0x3C00);
    EXPECT_EQ(dng->halves[1], 0x7BFF);
    EXPECT_EQ(dng->halves[2], 0x7C00);
    EXPECT_EQ(dng->halves[5], 0xB400);
    // Third from the end is the red of the last pixel, which shows that the second, shorter band
    // reached the file too.
    EXPECT_EQ(dng->halves[dng->halves.size() - 3], 0x3C00);
}

TEST(MergedLightWriter, CarriesTheLensCorrection) {
    TempDir dir;
    MergedLight light = light_of();
    io::LensCorrection lens;
    lens.vignetting = io::RadialProfile{{0.0, 0.5, 1.0}, {1.0, 0.9, 0.7}};
    light.lens_correction = lens;
    ASSERT_TRUE(write_merged_light(dir / "a.dng", ExistingFile::keep, {8, 6},
                                   flat({0.5f, 0.5f, 0.5f}), light, {})
                    .ok());
    const auto dng = read_merged_dng(dir / "a.dng");
    ASSERT_TRUE(dng);
    EXPECT_TRUE(dng->has_lens_opcodes);
}

TEST(MergedLightWriter, FailuresLeaveNoFile) {
    struct Case {
        const char* name;
        ErrorCode code;
        std::string message;
    };
    const Case cases[] = {
        {"stop after the first band", ErrorCode::cancelled, "the merge was cancelled"},
        {"band error", ErrorCode::file_read_failed, "the frame file cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::stop_source stop;
        int calls = 0;
        const MergedBands bands = [&](std::uint32_t, std::uint32_t, std::span<float>) -> Status {
            ++calls;
            // The callback itself succeeds here, so the writer has to notice the stop request on
            // its own before it asks for another band.
            if (c.code == ErrorCode::cancelled) {
                stop.request_stop();
                return {};
            }
            return Error(c.code, c.message);
        };
        // 600 rows take three bands of at most 256, so a single call shows that the writer went no
        // further.
        const Status written = write_merged_light(dir / "a.dng", ExistingFile::keep, {4, 600},
                                                  bands, light_of(), stop.get_token());
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code(), c.code);
        // The band's error comes back with its own code and message, not wrapped in one from the
        // writer.
        EXPECT_EQ(written.error().message(), c.message);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(folder_is_empty(dir.path()));
    }
}

TEST(MergedLightWriter, KeepsAnExistingFile) {
    TempDir dir;
    const std::filesystem::path target = dir / "a.dng";
    ASSERT_TRUE(
        write_merged_light(target, ExistingFile::keep, {4, 4}, flat({1, 1, 1}), light_of(), {})
            .ok());
    const Status again =
        write_merged_light(target, ExistingFile::keep, {4, 4}, flat({0, 0, 0}), light_of(), {});
    ASSERT_FALSE(again.ok());
    // The two writes differ in their light, 1 against 0, so the first value tells whose content
    // the file holds: still the first after `keep`, the new one after `replace`.
    EXPECT_EQ(read_merged_dng(target)->light[0], 1.0f);
    ASSERT_TRUE(
        write_merged_light(target, ExistingFile::replace, {4, 4}, flat({0, 0, 0}), light_of(), {})
            .ok());
    EXPECT_EQ(read_merged_dng(target)->light[0], 0.0f);
}

// LibRaw reads the file with the camera's white balance from the as-shot
// neutral: a grey merged under a warm scene white, whose light has the white's
// colour, comes out grey once balanced.
TEST(MergedLightWriter, LibRawBalancesAGreyUnderAWarmWhiteToGrey) {
    TempDir dir;
    // A tungsten-like white, far from D65.
    const color::Chromaticity warm{0.4476, 0.4074};
    const std::array<double, 3> neutral = scene_neutral(warm);
    // Under the warm white a grey object has the white's colour, so its light is the neutral
    // scaled by the level.
    const auto grey = [&](double level) {
        return std::array<float, 3>{static_cast<float>(level * neutral[0]),
                                    static_cast<float>(level * neutral[1]),
                                    static_cast<float>(level * neutral[2])};
    };
    // Left half a grey of 0.4, right half a grey of 0.1.
    const std::uint32_t width = 32;
    const MergedBands bands = [&](std::uint32_t, std::uint32_t, std::span<float> light) -> Status {
        // A band starts at the beginning of a row, so `p % width` is the column and the band's
        // first row is not needed.
        for (std::size_t p = 0; p < light.size() / 3; ++p) {
            const auto rgb = grey(p % width < width / 2 ? 0.4 : 0.1);
            std::copy(rgb.begin(), rgb.end(), light.begin() + 3 * p);
        }
        return {};
    };
    ASSERT_TRUE(write_merged_light(dir / "warm.dng", ExistingFile::keep, {width, 24}, bands,
                                   light_of(warm), {})
                    .ok());

    // Kept on the heap because a LibRaw object is large.
    auto raw = std::make_unique<LibRaw>();
    ASSERT_EQ(raw->open_file((dir / "warm.dng").c_str()), LIBRAW_SUCCESS);
    const auto& colour = raw->imgdata.color;
    // LibRaw keeps the neutral's reciprocals as the camera multipliers.
    for (int c = 0; c < 3; ++c) {
        // Compared relative to green, since the overall scale of the multipliers carries no
        // colour: (1 / neutral[c]) / (1 / neutral[1]) is neutral[1] / neutral[c].
        EXPECT_NEAR(colour.cam_mul[c] / colour.cam_mul[1], neutral[1] / neutral[c], 1e-3) << c;
    }
    ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS);
    // This LibRaw (built without the DNG SDK) hands over the half floats' bit
    // patterns as they are: they are decoded here, and the camera's white
    // balance applied as LibRaw would, with its multipliers.
    const auto* pixels = raw->imgdata.rawdata.color4_image;
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(raw->imgdata.sizes.raw_width, width);
    const auto balanced = [&](std::uint32_t x, std::uint32_t y, int c) {
        // Steps through the rows by `width`, which relies on the raw width checked above. Each
        // pixel has four slots, of which the first three are used.
        return testing::float_of_half(pixels[std::size_t{y} * width + x][c]) * colour.cam_mul[c] /
               colour.cam_mul[1];
    };
    // Columns 4 and 28 lie well inside the two halves, which meet at column 16. Green serves as
    // the level the other channels are compared with.
    const double bright = balanced(4, 12, 1);
    const double dark = balanced(width - 4, 12, 1);
    for (int c = 0; c < 3; ++c) {
        // A half keeps 11 significant bits, so each value can be off by about 0.05 percent; the
        // tolerance leaves room for that in both parts of the ratio.
        EXPECT_NEAR(balanced(4, 12, c) / bright, 1.0, 2e-3) << c;
        EXPECT_NEAR(balanced(width - 4, 12, c) / dark, 1.0, 2e-3) << c;
    }
    // 0.4 / 0.1 = 4: the levels stay linear, as well as neutral.
    EXPECT_NEAR(bright / dark, 4.0, 0.01);
}

// A merge of frames whose camera is not known still opens in LibRaw, which
// refuses a file without a camera make.
TEST(MergedLightWriter, AFileOfFramesWithoutACameraMakeOpensInLibRaw) {
    TempDir dir;
    struct Case {
        io::CameraNames camera;
        std::string make;
        std::string model;
    };
    const Case cases[] = {
        {{"", "", "", ""}, "Unknown", ""},
        {{"", "Scanner 4", "", ""}, "Unknown", "Scanner 4"},
        {{"Maker", "Model X", "", ""}, "Maker", "Model X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera.model);
        MergedLight light = light_of();
        light.facts.camera = c.camera;
        // The model in the name gives each case its own file in the shared folder, which `keep`
        // requires.
        const std::filesystem::path target = dir / ("merged-" + c.camera.model + ".dng");
        ASSERT_TRUE(write_merged_light(target, ExistingFile::keep, {32, 24},
                                       flat({0.2f, 0.3f, 0.4f}), light, {})
                        .ok());
        EXPECT_EQ(read_merged_dng(target)->make, c.make);
        auto raw = std::make_unique<LibRaw>();
        ASSERT_EQ(raw->open_file(target.c_str()), LIBRAW_SUCCESS);
        EXPECT_EQ(std::string(raw->imgdata.idata.make), c.make);
        EXPECT_EQ(std::string(raw->imgdata.idata.model), c.model);
        EXPECT_EQ(raw->imgdata.idata.colors, 3);
        // Opening covers just the description of the file; unpacking shows that the pixels can be
        // read as well.
        EXPECT_EQ(raw->unpack(), LIBRAW_SUCCESS);
    }
}

// A white that cannot be balanced by (no luminance, not a colour, or not
// positive in Rec. 2020) leaves the light as seen under D65 instead of a
// neutral of infinities.
TEST(MergedLightWriter, AWhiteWithoutAUsableColourGivesTheNeutralOfD65) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In order: y of zero, which would be divided by; negative y; NaN; x + y above 1, which leaves
    // a negative z; and a green so saturated that its red in Rec. 2020 is negative.
    const color::Chromaticity whites[] = {
        {0.3, 0.0}, {0.3, -0.1}, {nan, 0.3}, {0.7, 0.5}, {0.05, 0.9}};
    for (const color::Chromaticity& white : whites) {
        SCOPED_TRACE(::testing::Message() << white.x << ", " << white.y);
        const std::array<double, 3> neutral = scene_neutral(white);
        // Compared exactly, as the fallback is three plain ones; a NaN in any component would fail
        // as well.
        EXPECT_EQ(neutral, (std::array<double, 3>{1.0, 1.0, 1.0}));
    }
}

}  // namespace
}  // namespace palomir::merge::detail
