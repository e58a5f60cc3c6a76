#include "raw/sensor_saturation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "mosaic_dng.hpp"
#include "palomir/io/raw_decoder.hpp"
#include "temp_dir.hpp"

namespace palomir::io {
namespace {

constexpr std::uint32_t k_mosaic_width = 256;
constexpr std::uint32_t k_mosaic_height = 192;
constexpr float k_black = 512.0f;
constexpr float k_white = 16383.0f;

// The raw value of a share of the range above black.
double level_of(double share) { return k_black + share * (k_white - k_black); }

// Linear camera values of each colour at a photosite; the mosaic takes the
// site's colour, adds Gaussian noise of `noise` DN and clips at `saturation`
// (a share of the range) with the sensor's own noise on the clipped level.
struct Scene {
    const char* name;
    std::function<std::array<double, 3>(std::uint32_t x, std::uint32_t y)> colours;
    double saturation = 1.0;
    double noise = 2.0;
    std::optional<double> expected;  // the share the level lies at, within a 200th
};

// A ramp from black to `top` across the picture, in every colour.
std::array<double, 3> ramp(std::uint32_t x, double top) {
    const double v = top * x / (k_mosaic_width - 1);
    return {v, v, v};
}

// A ramp with a blown-out light (four times the white) in its right quarter.
std::array<double, 3> lit(std::uint32_t x, std::uint32_t y) {
    if (x > k_mosaic_width * 3 / 4 && y > k_mosaic_height / 4 && y < k_mosaic_height * 3 / 4)
        return {4.0, 4.0, 4.0};
    return ramp(x, 0.7);
}

std::vector<std::uint16_t> mosaic_of(const Scene& scene) {
    const CfaPattern cfa = palomir::testing::bayer_rggb();
    std::mt19937_64 random(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<std::uint16_t> samples(std::size_t{k_mosaic_width} * k_mosaic_height);
    for (std::uint32_t y = 0; y < k_mosaic_height; ++y) {
        for (std::uint32_t x = 0; x < k_mosaic_width; ++x) {
            const std::array<double, 3> rgb = scene.colours(x, y);
            const double share = rgb[static_cast<std::size_t>(cfa.at(x, y))];
            const double clipped = std::min(share, scene.saturation);
            const double value = level_of(clipped) + scene.noise * gauss(random);
            samples[std::size_t{y} * k_mosaic_width + x] =
                static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0, 65535.0)));
        }
    }
    return samples;
}

TEST(SensorSaturation, FindsWhereTheSensorClipsBelowTheWhiteLevel) {
    const Scene scenes[] = {
        {"a light clipped at 94 %", lit, 0.94, 6.0, 0.94},
        {"a light clipped at 80 %", lit, 0.80, 2.0, 0.80},
        // Only green clips: the others stay below it.
        {"green clipped at 90 %",
         [](std::uint32_t x, std::uint32_t y) {
             std::array<double, 3> rgb = lit(x, y);
             if (rgb[0] > 1.0) rgb = {0.6, 4.0, 0.5};
             return rgb;
         },
         0.90, 2.0, 0.90},
        {"an unclipped ramp to 97 %", [](std::uint32_t x, std::uint32_t) { return ramp(x, 0.97); },
         1.0, 2.0, std::nullopt},
        {"a light clipped at the white level", lit, 1.0, 0.0, std::nullopt},
        {"a light clipped within the last hundredth", lit, 0.995, 2.0, std::nullopt},
        {"a light clipped below three quarters", lit, 0.6, 2.0, std::nullopt},
        // A bright wall: many photosites around 90 %, but spread by the scene's
        // texture and with as many above the fullest bin as below it.
        {"a bright unclipped wall",
         [](std::uint32_t x, std::uint32_t) {
             if (x > k_mosaic_width / 2) return std::array<double, 3>{0.9, 0.9, 0.9};
             return ramp(x, 0.7);
         },
         1.0, 160.0, std::nullopt},
        {"a handful of clipped photosites",
         [](std::uint32_t x, std::uint32_t y) {
             if (x == 200 && y < 20) return std::array<double, 3>{4.0, 4.0, 4.0};
             return ramp(x, 0.7);
         },
         0.9, 2.0, std::nullopt},
    };
    const BlackLevels black(1, 1, 1, {k_black});
    for (const Scene& scene : scenes) {
        const std::vector<std::uint16_t> samples = mosaic_of(scene);
        const std::optional<float> level =
            detail::saturation_below_white(samples, k_mosaic_width, k_mosaic_height,
                                           palomir::testing::bayer_rggb(), black, k_white);
        if (!scene.expected) {
            EXPECT_FALSE(level.has_value()) << scene.name << ": " << level.value_or(0.0f);
            continue;
        }
        ASSERT_TRUE(level.has_value()) << scene.name;
        // The band's lower edge: at most a few times the noise below the
        // clipped level, never above it.
        EXPECT_LE(*level, level_of(*scene.expected)) << scene.name;
        EXPECT_GE(*level, level_of(*scene.expected - 0.005)) << scene.name;
    }
}

TEST(SensorSaturation, AboveTheWhiteLevelTheWhiteLevelStands) {
    // The camera's linear limit lies below where its sensor clips: the values
    // pile up above the white level given.
    const Scene scene{"clipped above", lit, 0.98, 2.0, std::nullopt};
    const std::vector<std::uint16_t> samples = mosaic_of(scene);
    const std::optional<float> level = detail::saturation_below_white(
        samples, k_mosaic_width, k_mosaic_height, palomir::testing::bayer_rggb(),
        BlackLevels(1, 1, 1, {k_black}), level_of(0.9));
    EXPECT_FALSE(level.has_value());
}

TEST(SensorSaturation, ADecodedMosaicTakesTheLevelItsSensorClipsAt) {
    palomir::testing::TempDir folder;
    palomir::testing::MosaicDng layout;
    layout.width = k_mosaic_width;
    layout.height = k_mosaic_height;
    layout.read_noise = 3.0;
    struct Case {
        double saturation;
        float white;  // the decoded white level, or 0 for "near the saturation"
    };
    for (const Case c : {Case{0.94, 0.0f}, Case{1.0, k_white}}) {
        const std::filesystem::path path = folder / "clipped.dng";
        const palomir::testing::LinearPicture picture = [&](std::uint32_t x, std::uint32_t y) {
            const std::array<double, 3> rgb = lit(x, y);
            return std::array<float, 3>{static_cast<float>(std::min(rgb[0], c.saturation)),
                                        static_cast<float>(std::min(rgb[1], c.saturation)),
                                        static_cast<float>(std::min(rgb[2], c.saturation))};
        };
        ASSERT_TRUE(palomir::testing::write_mosaic_dng(path, layout, picture).ok());
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
        const Result<RawImage> image = decode_raw(std::as_bytes(std::span(chars)), "dng");
        ASSERT_TRUE(image.ok()) << describe_error(image.error());
        if (c.white > 0.0f) {
            EXPECT_EQ(image->white_level, c.white);
        } else {
            EXPECT_LE(image->white_level, level_of(c.saturation));
            EXPECT_GE(image->white_level, level_of(c.saturation) - 4 * 3.0 - 8);
        }
    }
}

}  // namespace
}  // namespace palomir::io
