#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "death_pattern.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/operators/model_colors.hpp"
#include "palomir/operators/removal.hpp"

namespace palomir::operators {
namespace {

// A window whose analysis image has `analysis` pixels a side and whose model
// works at `model`, with the box of cells given.
RemovalWindow window_of(std::uint32_t analysis, std::uint32_t model, std::uint32_t left = 0,
                        std::uint32_t top = 0, std::uint32_t right = 4, std::uint32_t bottom = 4) {
    return {0, 0, analysis, analysis, model, left, top, right, bottom};
}

// An analysis image of side a: colour(x, y) in channels 0 to 2, coverage(x,
// y) in channel 3.
template <typename Colour, typename Coverage>
std::vector<float> analysis_image(std::uint32_t a, Colour&& colour, Coverage&& coverage) {
    std::vector<float> values(std::size_t{a} * a * 4);
    for (std::uint32_t y = 0; y < a; ++y) {
        for (std::uint32_t x = 0; x < a; ++x) {
            float* p = &values[(std::size_t{y} * a + x) * 4];
            const std::array<float, 3> c = colour(x, y);
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = coverage(x, y);
        }
    }
    return values;
}

TEST(RemovalEncoding, LeavesTheSpotOutOfTheExposure) {
    // Middle grey around a bright spot: the spot sets neither the median
    // nor the white.
    const std::vector<float> analysis = analysis_image(
        512,
        [](std::uint32_t x, auto) {
            return x < 100 ? std::array{8.0f, 8.0f, 8.0f} : std::array{0.18f, 0.18f, 0.18f};
        },
        [](std::uint32_t x, auto) { return x < 100 ? 1.0f : 0.0f; });
    const ModelEncoding encoding = removal_encoding(analysis, window_of(512, 512));
    EXPECT_NEAR(encoding.scale, 1.0f, 1e-5f);
    EXPECT_EQ(encoding.white, 1.0f);
}

TEST(RemovalModelInput, EncodesColoursAndMarksTheSpot) {
    const ModelEncoding encoding{2.0f, 3.0f};
    const auto colour = [](std::uint32_t x, std::uint32_t y) {
        return std::array{0.001f * x, 0.002f * y, 0.3f};
    };
    const auto coverage = [](std::uint32_t x, std::uint32_t y) {
        return x >= 200 && y < 50 ? 0.25f : 0.0f;
    };
    {
        // Analysis and model of one side: pixel for pixel.
        const std::vector<float> analysis = analysis_image(512, colour, coverage);
        std::vector<float> input(4 * 512 * 512);
        removal_model_input(analysis, window_of(512, 512), encoding, 512, input);
        const std::size_t plane = 512 * 512;
        for (const auto& [x, y] :
             {std::pair{0u, 0u}, std::pair{511u, 3u}, std::pair{200u, 49u}, std::pair{199u, 50u}}) {
            const std::size_t i = std::size_t{y} * 512 + x;
            const std::array<float, 3> c = colour(x, y);
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(input[k * plane + i], encode_model_value(c[k], 2.0f, 3.0f))
                    << x << ", " << y;
            }
            EXPECT_EQ(input[3 * plane + i], coverage(x, y) > 0.0f ? 1.0f : 0.0f) << x << ", " << y;
        }
    }
    {
        // 1024 analysis pixels to 512 cells: each cell the mean of 2 x 2
        // pixels, marked when any of them is.
        const std::vector<float> analysis = analysis_image(1024, colour, coverage);
        std::vector<float> input(4 * 512 * 512);
        removal_model_input(analysis, window_of(1024, 1024), encoding, 512, input);
        const std::size_t plane = 512 * 512;
        const std::size_t i = std::size_t{10} * 512 + 7;  // pixels 14, 15 across, 20, 21 down
        EXPECT_FLOAT_EQ(input[i], encode_model_value(0.001f * 14.5f, 2.0f, 3.0f));
        EXPECT_FLOAT_EQ(input[plane + i], encode_model_value(0.002f * 20.5f, 2.0f, 3.0f));
        EXPECT_EQ(input[3 * plane + 24 * 512 + 100], 1.0f);  // rows 48, 49 of columns 200, 201
        EXPECT_EQ(input[3 * plane + 25 * 512 + 100], 0.0f);
        EXPECT_EQ(input[3 * plane + 24 * 512 + 99], 0.0f);
    }
    {
        // 600 analysis pixels to 1024 cells: encoded first, then enlarged
        // bilinearly; the mask from the nearest pixel.
        const std::vector<float> analysis = analysis_image(
            600,
            [](std::uint32_t x, auto) {
                return x < 300 ? std::array{0.1f, 0.1f, 0.1f} : std::array{0.4f, 0.4f, 0.4f};
            },
            coverage);
        std::vector<float> input(4 * 1024 * 1024);
        removal_model_input(analysis, window_of(600, 1024), encoding, 1024, input);
        const float low = encode_model_value(0.1f, 2.0f, 3.0f);
        const float high = encode_model_value(0.4f, 2.0f, 3.0f);
        const std::size_t row = std::size_t{700} * 1024;
        EXPECT_EQ(input[row], low);
        EXPECT_EQ(input[row + 500], low);
        EXPECT_EQ(input[row + 1023], high);
        EXPECT_GT(input[row + 512], low);
        EXPECT_LT(input[row + 512], high);
        // Column 341 takes pixel floor(600 / 1024 x 341.5) = 200, column 340 pixel 199.
        const std::size_t mask = 3 * std::size_t{1024} * 1024;
        EXPECT_EQ(input[mask + 341], 1.0f);
        EXPECT_EQ(input[mask + 340], 0.0f);
        EXPECT_EQ(input[mask + 84 * 1024 + 341], 1.0f);  // row 84 takes pixel 49
        EXPECT_EQ(input[mask + 85 * 1024 + 341], 0.0f);  // row 85 pixel 50
    }
}

// Fill value k of plane c as a float.
float fill_value(const std::vector<std::uint16_t>& fill, std::size_t cells, int c, std::size_t k) {
    return kernels::half_to_float(fill[c * cells + k]);
}

TEST(RemovalFill, KeepsThePicturesOwnColoursOutsideTheSpot) {
    // Analysis colours are in sRGB primaries; where the spot does not reach,
    // the fill is the colour itself in Rec.2020 after one encoding and
    // decoding; where it does, the decoded painting.
    const color::Vector3 rec2020{{0.2, 0.3, 0.25}};
    const color::Vector3 model = detail::rec2020_to_srgb_primaries() * rec2020;
    const std::array<float, 3> analysis_colour{
        static_cast<float>(model[0]), static_cast<float>(model[1]), static_cast<float>(model[2])};
    const std::vector<float> analysis = analysis_image(
        512, [&](auto, auto) { return analysis_colour; },
        [](std::uint32_t x, std::uint32_t y) { return x == 101 && y == 51 ? 1.0f : 0.0f; });
    const RemovalWindow window = window_of(512, 512, 100, 50, 103, 52);
    const ModelEncoding encoding = removal_encoding(analysis, window);
    std::vector<float> forms(3 * 512 * 512, 0.6f);
    std::vector<std::uint16_t> fill(3 * 6);
    removal_fill(analysis, window, encoding, forms, {}, fill);
    const color::Vector3 painted =
        detail::srgb_primaries_to_rec2020() *
        color::Vector3{{decode_model_value(0.6f, encoding), decode_model_value(0.6f, encoding),
                        decode_model_value(0.6f, encoding)}};
    for (std::size_t k = 0; k < 6; ++k) {
        const bool spot = k == 4;  // cell (101, 51)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(fill_value(fill, 6, c, k), spot ? painted[c] : rec2020[c], 2e-3)
                << k << " " << c;
        }
    }
}

TEST(RemovalFill, TakesFormsFromTheCoarsePaintingAndDetailFromTheFine) {
    // An 800-pixel window: the model at 1024. The forms are flat, the details
    // a checkerboard around another level: the fill keeps the forms' level
    // with the details' checkerboard.
    const std::vector<float> analysis = analysis_image(
        800,
        [](auto, auto) {
            return std::array{0.18f, 0.18f, 0.18f};
        },
        [](auto, auto) { return 1.0f; });
    const RemovalWindow window = window_of(800, 1024, 500, 500, 504, 502);
    const ModelEncoding encoding{1.0f, 1.0f};
    const std::vector<float> forms(3 * 512 * 512, 0.5f);
    std::vector<float> details(3 * 1024 * 1024);
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t y = 0; y < 1024; ++y) {
            for (std::size_t x = 0; x < 1024; ++x) {
                details[(c * 1024 + y) * 1024 + x] = 0.3f + ((x + y) % 2 == 0 ? 0.05f : -0.05f);
            }
        }
    }
    std::vector<std::uint16_t> fill(3 * 8);
    removal_fill(analysis, window, encoding, forms, details, fill);
    const color::Matrix3& to_rec2020 = detail::srgb_primaries_to_rec2020();
    for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t x = 500 + k % 4;
        const std::size_t y = 500 + k / 4;
        const float code = 0.5f + ((x + y) % 2 == 0 ? 0.05f : -0.05f);
        const double v = decode_model_value(code, encoding);
        const color::Vector3 expected = to_rec2020 * color::Vector3{{v, v, v}};
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(fill_value(fill, 8, c, k), expected[c], 2e-3) << k;
    }
}

using RemovalFillDeathTest = ::testing::Test;

TEST_F(RemovalFillDeathTest, TheSpansHoldTheirValues) {
    const RemovalWindow window = window_of(512, 1024, 0, 0, 2, 2);
    const std::vector<float> analysis(4 * 512 * 512, 0.0f);
    const std::vector<float> forms(3 * 512 * 512, 0.5f);
    std::vector<std::uint16_t> fill(3 * 4);
    EXPECT_DEATH(
        removal_fill(analysis, window, {}, forms, forms, fill),
        palomir::testing::contract_report(
            "analysis.size() >= 4 * square(window.analysis) && forms.size() >= 3 * form_plane && "
            "(n == k_removal_form_size || details.size() >= 3 * plane) && fill.size() >= 3 * cells",
            "the paintings and the fill hold their values"));
    std::vector<float> input(4 * 512 * 512 - 1);
    EXPECT_DEATH(removal_model_input(analysis, window, {}, 512, input),
                 "the analysis image and the model's input hold every pixel");
    EXPECT_DEATH((void)removal_encoding(std::span(analysis).first(100), window),
                 "the analysis image holds every pixel");
}

}  // namespace
}  // namespace palomir::operators
