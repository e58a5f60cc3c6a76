/*
 * Checks colour balance from settings to rendered pixels. Settings and a working-space matrix go
 * through color_balance_data, which either names the first bad argument or yields a
 * ColorBalanceData with a shared gamut table; color_balance_parameters packs that into the block
 * read by color_balance_row, and ColorBalanceNode wraps the same data for a graph. The pixel tests
 * mostly run the row kernel directly and compare it with expected properties or with
 * reference_pixel, a scalar rewrite of the same arithmetic. The remaining tests cover the table
 * cache, the solution table behind max_saturation, and the node's rendering, description, hash and
 * contract.
 */
#include "palomir/operators/color_balance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/color/color_space.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using kernels::shared::ColorBalanceParameters;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;

using palomir::testing::k_nan;

const color::Matrix3& rec2020() { return color::rec2020_to_xyz(); }

// A working space narrower than sRGB with the same white: sRGB's primaries
// pulled towards white, each channel a * itself + (1 - a) / 3 * the sum.
color::Matrix3 narrow_space(double a) {
    // With a = 0.2, b is about 0.267 and the diagonal about 0.467. Each row of the mix sums to 1,
    // so equal channels stay equal and white is unmoved, while the primaries move towards it. At a
    // = 1 the mix is the identity; a must not be 0, where the rows coincide and the matrix is
    // singular.
    const double b = (1.0 - a) / 3.0;
    const color::Matrix3 mix{{a + b, b, b, b, a + b, b, b, b, a + b}};
    return color::srgb_to_xyz() * mix;
}

// For settings the test expects to be accepted: a refusal is reported with its error text, but
// value() is still called afterwards, so tests of refusals call color_balance_data themselves.
ColorBalanceData data_of(const ColorBalanceSettings& settings,
                         const color::Matrix3& rgb_to_xyz = rec2020()) {
    Result<ColorBalanceData> data = color_balance_data(settings, rgb_to_xyz);
    EXPECT_TRUE(data.ok()) << describe_error(data.error());
    return std::move(data).value();
}

// One pixel through the node's CPU arithmetic.
std::array<float, 4> apply(const ColorBalanceData& data, std::array<float, 4> pixel) {
    // The empty second argument leaves the geometry at its defaults, since the row function is
    // handed its pixels and count directly. A count of 1 also gives the result a pixel has without
    // neighbours, which the row test further down relies on.
    const ColorBalanceParameters p = color_balance_parameters(data, {});
    std::array<float, 4> out{};
    kernels::color_balance_row(p, data.gamut->data(), pixel.data(), out.data(), 1);
    return out;
}

NodeId add_balance(Graph& graph, NodeId input, const ColorBalanceSettings& settings) {
    const NodeId inputs[] = {input};
    // The result of add is dereferenced without a check, so the input must already be a node of
    // this graph. The node's data is built for Rec.2020, the default matrix of data_of.
    return *graph.add(std::make_shared<ColorBalanceNode>(data_of(settings)), inputs);
}

TEST(ColorBalanceData, RefusesTheFirstSettingOutOfItsRange) {
    // One refusal: spoil is a plain function pointer, which a lambda without captures converts to,
    // and it breaks otherwise default settings so that only the named argument can be blamed.
    struct Case {
        void (*spoil)(ColorBalanceSettings&);
        const char* argument;
        const char* reason;
    };
    const Case cases[] = {
        {[](ColorBalanceSettings& s) { s.vibrance = 1.5; }, "vibrance", "not in [-1, 1]"},
        {[](ColorBalanceSettings& s) { s.saturation = k_nan; }, "saturation", "not in [-1, 1]"},
        {[](ColorBalanceSettings& s) { s.brilliance = -1.01; }, "brilliance", "not in [-1, 1]"},
        {[](ColorBalanceSettings& s) { s.balance = 2.0; }, "balance", "not in [-1, 1]"},
        {[](ColorBalanceSettings& s) { s.blending = -0.1; }, "blending", "not in [0, 1]"},
        {[](ColorBalanceSettings& s) { s.global.hue = 360.5; }, "global.hue", "not in [0, 360]"},
        {[](ColorBalanceSettings& s) { s.shadows.hue = -0.5; }, "shadows.hue", "not in [0, 360]"},
        {[](ColorBalanceSettings& s) { s.midtones.hue = k_nan; }, "midtones.hue",
         "not in [0, 360]"},
        {[](ColorBalanceSettings& s) { s.highlights.saturation = 1.1; }, "highlights.saturation",
         "not in [0, 1]"},
        {[](ColorBalanceSettings& s) { s.global.luminance = -2.0; }, "global.luminance",
         "not in [-1, 1]"},
        // Vibrance is checked before balance, balance before blending.
        {[](ColorBalanceSettings& s) {
             s.balance = 3.0;
             s.vibrance = 3.0;
         },
         "vibrance", "not in [-1, 1]"},
        {[](ColorBalanceSettings& s) {
             s.blending = 3.0;
             s.balance = 3.0;
         },
         "balance", "not in [-1, 1]"},
        // The wheels in order, each whole before the next.
        {[](ColorBalanceSettings& s) {
             // Two wheels are bad at once. If all hues were checked before all luminances,
             // highlights.hue would be reported; the expected shadows.luminance proves that the
             // shadows wheel is finished before the highlights wheel is looked at.
             s.highlights.hue = 400.0;
             s.shadows.luminance = 2.0;
         },
         "shadows.luminance", "not in [-1, 1]"},
    };
    for (const Case& c : cases) {
        ColorBalanceSettings settings;
        c.spoil(settings);
        const Result<ColorBalanceData> data = color_balance_data(settings, rec2020());
        ASSERT_FALSE(data.ok()) << c.argument;
        EXPECT_EQ(data.error(),
                  invalid_argument(c.argument, c.reason, "a colour balance setting is not usable"));
    }
    // The ranges include their ends: a hue of 360 is accepted although 360.5 is refused above, and
    // -1 and 1 are usable values.
    ColorBalanceSettings edges;
    edges.global.hue = 360.0;
    edges.shadows.saturation = 1.0;
    edges.highlights.luminance = -1.0;
    edges.blending = 1.0;
    edges.vibrance = -1.0;
    EXPECT_TRUE(color_balance_data(edges, rec2020()).ok());
}

TEST(ColorBalanceData, RefusesAMatrixThatIsNotFiniteAndInvertible) {
    color::Matrix3 singular = rec2020();
    // The matrix is stored row by row, so this copies the second row over the third. Two equal
    // rows make the determinant zero while every element stays finite, which separates this case
    // from the infinite and NaN ones.
    for (std::size_t c = 0; c < 3; ++c) singular.elements[6 + c] = singular.elements[3 + c];
    color::Matrix3 infinite = rec2020();
    infinite.elements[4] = std::numeric_limits<double>::infinity();
    color::Matrix3 not_a_number = rec2020();
    not_a_number.elements[0] = k_nan;
    for (const color::Matrix3& matrix : {singular, infinite, not_a_number}) {
        ColorBalanceSettings settings;
        settings.global.hue = 500.0;  // the matrix is checked before the wheels
        const Result<ColorBalanceData> data = color_balance_data(settings, matrix);
        ASSERT_FALSE(data.ok());
        EXPECT_EQ(data.error(),
                  invalid_argument("rgb_to_xyz", "the working space's matrix is not invertible",
                                   "a colour balance setting is not usable"));
    }
}

TEST(ColorBalanceData, RefusesAWheelWhoseTintLeavesTheWorkingSpace) {
    const color::Matrix3 narrow = narrow_space(0.2);
    ColorBalanceSettings settings;
    // The wheel's three numbers are hue, saturation and luminance. Only the saturation changes
    // between the accepted and the refused call, from 0.3 to 1, so the refusal comes from how far
    // the tint reaches and not from its hue.
    settings.midtones = {0.0, 0.3, 0.0};
    EXPECT_TRUE(color_balance_data(settings, narrow).ok());
    settings.midtones.saturation = 1.0;
    const Result<ColorBalanceData> data = color_balance_data(settings, narrow);
    // A saturation of 1 lies within the wheel's own range, so this refusal depends on the matrix
    // as well as on the settings, and its argument names the whole wheel rather than one field.
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error(), invalid_argument("midtones", "its tint lies outside the working space",
                                             "a colour balance setting is not usable"));
    // Rec.2020 holds every tint of the wheels.
    EXPECT_TRUE(color_balance_data(settings, rec2020()).ok());
}

TEST(ColorBalanceParameters, FillTheBlockFromTheSettings) {
    ColorBalanceSettings settings;
    settings.vibrance = 0.25;
    settings.blending = 0.4;
    settings.balance = 0.25;
    settings.global = {120.0, 0.0, 0.5};
    settings.shadows = {200.0, 0.0, 0.0};  // a hue alone is no change
    const ColorBalanceParameters p =
        color_balance_parameters(data_of(settings), {7, 8, 9, 10, 3, 4});
    EXPECT_EQ(p.geometry.x, 7u);
    EXPECT_EQ(p.geometry.input_y, 4u);
    EXPECT_EQ(p.white_lightness, 0.98805058f);
    // The adjust flag is set here by vibrance alone and the wheels flag by the global luminance of
    // 0.5. They gate two separate stages, as reference_pixel shows.
    EXPECT_EQ(p.adjust, 1u);
    EXPECT_EQ(p.wheels, 1u);
    EXPECT_EQ(p.vibrance, 0.25f);
    EXPECT_EQ(p.saturation, 0.0f);
    // Balance moves the masks by twice its value in stops. Here x = e + 0.5 in reference_pixel, so
    // with an offset of 1.5 the highlights weight reaches one half at e = 1 and the shadows weight
    // at e = -2, instead of at 1.5 and -1.5.
    EXPECT_EQ(p.minus_twice_balance, -0.5f);
    EXPECT_EQ(p.mask_offset, 1.5f);
    // Blending widens the masks: 0 gives a width of 0.75, 1 gives 1.5, and 0.4 gives 1.05. The
    // expected value is worked out in double and rounded once, so the exact comparison also fixes
    // where the rounding to float happens.
    EXPECT_EQ(p.mask_width, static_cast<float>(0.75 + 0.75 * 0.4));
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(p.rgb_to_xyz[i], static_cast<float>(rec2020().elements[i]));
        EXPECT_EQ(p.xyz_to_rgb[i], static_cast<float>(color::xyz_to_rec2020().elements[i])) << i;
    }
    // Without saturation a wheel's colour is white: no tint, only luminance.
    for (const kernels::shared::WheelTint& tint : {p.global, p.shadows}) {
        // The tints are natural logarithms of channel factors, so 0 means a factor of 1. The
        // tolerance allows for rounding on the way from hue and saturation to RGB.
        EXPECT_NEAR(tint.log_red, 0.0f, 1e-6f);
        EXPECT_NEAR(tint.log_green, 0.0f, 1e-6f);
        EXPECT_NEAR(tint.log_blue, 0.0f, 1e-6f);
    }
    EXPECT_EQ(p.global.luminance, 0.5f);

    // A saturated red wheel: more red than luminance, less green and blue.
    settings.highlights = {0.0, 1.0, 0.0};
    const ColorBalanceParameters red = color_balance_parameters(data_of(settings), {});
    EXPECT_GT(red.highlights.log_red, 0.1f);
    EXPECT_LT(red.highlights.log_green, 0.0f);
    EXPECT_LT(red.highlights.log_blue, 0.0f);

    // With both flags at 0 the pixel passes through unchanged. The bit-exact node test below
    // depends on this, because a round trip through the perceptual functions would not return the
    // same bits.
    const ColorBalanceParameters neutral = color_balance_parameters(data_of({}), {});
    EXPECT_EQ(neutral.adjust, 0u);
    EXPECT_EQ(neutral.wheels, 0u);
    ColorBalanceSettings hues;
    hues.global.hue = 10.0;
    hues.shadows.hue = 300.0;
    hues.midtones.hue = 30.0;
    hues.highlights.hue = 360.0;
    // Four hues with no saturation or luminance have no effect, so they must not switch the wheels
    // stage on.
    EXPECT_EQ(color_balance_parameters(data_of(hues), {}).wheels, 0u);
}

TEST(GamutTable, APrimaryOrSecondaryHasTheGamutsLargestSaturation) {
    const ColorBalanceParameters p = color_balance_parameters(data_of({}), {});
    const ColorBalanceData data = data_of({});
    // Takes a colour through XYZ and chromaticity to its hue, brightness and saturation, then
    // divides by the largest saturation the table gives for that hue and brightness. A result of 1
    // means the colour lies on the gamut boundary. Black must not be passed, since x + y + z would
    // be 0.
    const auto saturation_ratio = [&](float r, float g, float b) {
        const float* m = p.rgb_to_xyz;
        const float x = m[0] * r + m[1] * g + m[2] * b;
        const float y = m[3] * r + m[4] * g + m[5] * b;
        const float z = m[6] * r + m[7] * g + m[8] * b;
        namespace pc = kernels::perceptual;
        const pc::HueColorfulness hm = pc::hue_colorfulness(x / (x + y + z), y / (x + y + z));
        const float l = pc::lightness(y);
        const float c = pc::chroma(l, hm.colorfulness_sq, pc::k_white_lightness);
        const float bright = pc::brightness(l / pc::k_white_lightness, c);
        return pc::saturation(c, bright) /
               kernels::color_balance::max_saturation(data.gamut->data(), hm.hue, bright,
                                                      pc::k_white_lightness);
    };
    // Each of these has at least one channel at 0 and none below it, which puts it on the gamut
    // boundary. The levels differ, from 0.2 to 2, because the largest saturation depends on
    // brightness as well as hue.
    const std::array<float, 3> boundary[] = {{1, 0, 0},    {0, 0.5f, 0}, {0, 0, 2},
                                             {1, 1, 0},    {0, 1, 1},    {0.3f, 0, 0.3f},
                                             {1, 0.3f, 0}, {0, 0.2f, 1}};
    // The table interpolates between 512 hues, which cuts the corners of the
    // gamut a little.
    for (const auto& [r, g, b] : boundary) {
        EXPECT_NEAR(saturation_ratio(r, g, b), 1.0f, 0.02f) << r << " " << g << " " << b;
    }
    // With all three channels above 0 a colour lies inside the gamut, so its ratio has to fall
    // clearly below 1; a table that was too small everywhere would fail here.
    EXPECT_LT(saturation_ratio(1.0f, 0.5f, 0.5f), 0.8f);
    EXPECT_LT(saturation_ratio(0.2f, 0.25f, 0.3f), 0.3f);
}

TEST(GamutTable, TheCacheSharesTheLastWorkingSpacesTable) {
    const std::shared_ptr<const GamutTable> first = detail::cached_gamut_table(rec2020());
    // Comparing shared pointers compares addresses, so this proves that the same table is handed
    // out and not merely an equal one. The contents are compared separately through the
    // dereferenced pointers below.
    EXPECT_EQ(detail::cached_gamut_table(rec2020()), first);
    // Building the data goes through the same cache, so nodes of one working space share one
    // table.
    EXPECT_EQ(data_of({}).gamut, first);
    const color::Matrix3 narrow = narrow_space(0.5);
    // The cache keeps a single entry, so asking for another matrix displaces the Rec.2020 table.
    // Only the pointer held in first keeps that table alive from here on.
    const std::shared_ptr<const GamutTable> other = detail::cached_gamut_table(narrow);
    EXPECT_NE(other, first);
    EXPECT_EQ(*other, detail::gamut_table(narrow));
    // The replaced table lives on with its holders; asking again computes it anew.
    EXPECT_EQ(*first, detail::gamut_table(rec2020()));
    const std::shared_ptr<const GamutTable> again = detail::cached_gamut_table(rec2020());
    // Because first still holds the old table, its address cannot have been reused, and a
    // different pointer really does mean a new computation.
    EXPECT_NE(again, first);
    EXPECT_EQ(*again, *first);
    // A narrower gamut has less colourfulness at every hue.
    for (std::size_t i = 0; i < first->size(); ++i) {
        ASSERT_GT((*first)[i], 0.0f);
        ASSERT_LT((*other)[i], (*first)[i]) << i;
    }
}

TEST(ColorBalance, GlobalLuminanceDoublesEveryPixel) {
    ColorBalanceSettings settings;
    // Wheel luminance counts in stops: 1.0 gives a factor of 2 to the power 1. The hue set next
    // has no saturation and so must add no tint.
    settings.global.luminance = 1.0;
    settings.global.hue = 75.0;
    const ColorBalanceData data = data_of(settings);
    for (const std::array<float, 4> pixel : {std::array<float, 4>{0.2f, 0.3f, 0.1f, 0.5f},
                                             {4.0f, 0.01f, 0.0f, 1.0f},
                                             {-0.1f, 0.02f, 0.05f, 0.0f},
                                             {-1.0f, -1.0f, -1.0f, 0.25f}}) {
        const std::array<float, 4> out = apply(data, pixel);
        for (std::size_t c = 0; c < 3; ++c) {
            // The tolerance is absolute up to a channel value of 1 and relative above it: 1e-5 for
            // 0.2 and 4e-5 for 4.0.
            EXPECT_NEAR(out[c], 2.0f * pixel[c], 1e-5f * std::max(1.0f, std::fabs(pixel[c])));
        }
        EXPECT_EQ(out[3], pixel[3]);
    }
}

TEST(ColorBalance, SaturationMinusOneMakesEveryLitPixelNeutral) {
    ColorBalanceSettings settings;
    // The saturation factor is 1 + saturation, so -1 makes it exactly 0 and leaves only
    // brightness. Equal channels are the expected result because the space's white is its neutral
    // colour.
    settings.saturation = -1.0;
    const ColorBalanceData data = data_of(settings);
    for (const std::array<float, 4> pixel : {std::array<float, 4>{0.8f, 0.1f, 0.05f, 1.0f},
                                             {0.01f, 0.5f, 0.9f, 1.0f},
                                             {0.3f, 0.3f, 0.3f, 1.0f},
                                             {3.0f, 0.0f, 0.0f, 1.0f}}) {
        const std::array<float, 4> out = apply(data, pixel);
        EXPECT_NEAR(out[0] / out[1], 1.0f, 1e-4f);
        EXPECT_NEAR(out[2] / out[1], 1.0f, 1e-4f);
        // The ratios above divide by green, and two equally negative channels would also give 1,
        // so the sign needs its own check.
        EXPECT_GT(out[1], 0.0f);
    }
}

TEST(ColorBalance, TheAdjustSeesOnlyThePositivePartOfEachChannel) {
    ColorBalanceSettings settings;
    settings.vibrance = 0.7;
    settings.brilliance = 0.4;
    const ColorBalanceData data = data_of(settings);
    // Nothing positive: no luminance, nothing changes.
    const std::array<float, 4> dark{-0.3f, 0.0f, -0.1f, 0.6f};
    // Exact equality is possible because the adjusted positive part replaces the original by r -
    // rp + r2, and without luminance r2 is rp, which is 0 here.
    EXPECT_EQ(apply(data, dark), dark);
    // The negative part of red passes; the rest is what the positive part becomes.
    const std::array<float, 4> positive = apply(data, {0.0f, 0.3f, 0.4f, 1.0f});
    const std::array<float, 4> mixed = apply(data, {-0.2f, 0.3f, 0.4f, 1.0f});
    // Both calls share the positive part {0, 0.3, 0.4}, so both compute the same r2; the first
    // returns it as it is and the second adds -0.2. That makes an exact comparison valid.
    EXPECT_EQ(mixed[0], -0.2f + positive[0]);
    EXPECT_EQ(mixed[1], positive[1]);
    EXPECT_EQ(mixed[2], positive[2]);
}

TEST(ColorBalance, ANotANumberPixelGivesNoHueAndStaysNotANumber) {
    ColorBalanceSettings settings;
    settings.vibrance = 0.5;
    settings.brilliance = 0.5;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN luminance fails the test y > 0, as in reference_pixel, so no hue is derived from it
    // and no table position is taken from a NaN. The NaN itself must survive in its channel, and
    // alpha must be untouched.
    const std::array<float, 4> out = apply(data_of(settings), {nan, 0.2f, 0.1f, 1.0f});
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[3], 1.0f);
}

TEST(ColorBalance, VibranceLiftsDullColoursMoreThanVividOnes) {
    ColorBalanceSettings settings;
    settings.vibrance = 1.0;
    const ColorBalanceData data = data_of(settings);
    // The ratio of largest to smallest channel, a simple measure of colourfulness that brightness
    // does not change. It needs three positive channels, so the vivid pixel below is checked
    // another way.
    const auto spread = [](const std::array<float, 4>& p) {
        return std::max({p[0], p[1], p[2]}) / std::min({p[0], p[1], p[2]});
    };
    const std::array<float, 4> dull{0.2f, 0.18f, 0.17f, 1.0f};
    const std::array<float, 4> out = apply(data, dull);
    EXPECT_GT(spread(out), spread(dull));
    // A colour on the gamut's edge stays inside it.
    const std::array<float, 4> vivid = apply(data, {0.5f, 0.0f, 0.0f, 1.0f});
    EXPECT_GT(vivid[1], -0.01f);
    EXPECT_GT(vivid[2], -0.01f);
}

TEST(ColorBalance, ShadowsAndHighlightsWheelsActWhereTheirMasksAre) {
    ColorBalanceSettings settings;
    settings.shadows.luminance = 1.0;
    const ColorBalanceData data = data_of(settings);
    // Far below middle grey the shadows weight is close to 1, far above close to 0.
    const std::array<float, 4> dark = apply(data, {1e-4f, 1e-4f, 1e-4f, 1.0f});
    const std::array<float, 4> bright = apply(data, {20.0f, 20.0f, 20.0f, 1.0f});
    // Relative to 0.1845 these pixels lie about 10.8 stops below and 6.8 stops above, far outside
    // the mask offset of 1.5, so the one-stop lift applies almost fully to the first and hardly at
    // all to the second.
    EXPECT_NEAR(dark[1] / 1e-4f, 2.0f, 0.01f);
    EXPECT_NEAR(bright[1] / 20.0f, 1.0f, 0.01f);
    // Moving the balance towards the highlights shrinks the shadows' share.
    settings.balance = 1.0;
    // A level of 0.05 is about 1.9 stops below 0.1845, inside the mask's slope. A balance of 1
    // adds 2 stops, which moves it to x = 0.12, well past the point at -1.5 where the shadows
    // weight is one half.
    const std::array<float, 4> balanced = apply(data_of(settings), {0.05f, 0.05f, 0.05f, 1.0f});
    const std::array<float, 4> centred = apply(data, {0.05f, 0.05f, 0.05f, 1.0f});
    EXPECT_LT(balanced[1], centred[1]);
}

// The node's arithmetic one pixel at a time through the scalar perceptual
// functions and max_saturation's Newton steps, with the standard library's
// powers and exponentials.
std::array<float, 4> reference_pixel(const ColorBalanceData& data, std::array<float, 4> pixel) {
    namespace pc = kernels::perceptual;
    const ColorBalanceParameters p = color_balance_parameters(data, {});
    const float* gamut = data.gamut->data();
    const float* m = p.rgb_to_xyz;
    const float* inv = p.xyz_to_rgb;
    // The names refer to the by-value pixel, so assigning to r, g and b changes the copy returned
    // at the end, and alpha comes back as it went in.
    auto& [r, g, b, a] = pixel;
    const float lw = p.white_lightness;
    if (p.adjust != 0) {
        const float rp = std::max(r, 0.0f);
        const float gp = std::max(g, 0.0f);
        const float bp = std::max(b, 0.0f);
        float r2 = rp;
        float g2 = gp;
        float b2 = bp;
        const float y = m[3] * rp + m[4] * gp + m[5] * bp;
        // Positive y, with X and Z clamped to at least 0, makes their sum positive, so the
        // chromaticities can be divided out. Otherwise r2, g2 and b2 keep the positive parts and
        // the stage changes nothing.
        if (y > 0.0f) {
            const float x_tri = std::max(m[0] * rp + m[1] * gp + m[2] * bp, 0.0f);
            const float z_tri = std::max(m[6] * rp + m[7] * gp + m[8] * bp, 0.0f);
            const float sum = x_tri + y + z_tri;
            const pc::HueColorfulness hm = pc::hue_colorfulness(x_tri / sum, y / sum);
            const float l = pc::lightness(y);
            const float c = pc::chroma(l, hm.colorfulness_sq, lw);
            const float bright = pc::brightness(l / lw, c);
            const float s = pc::saturation(c, bright);
            const float s_max = kernels::color_balance::max_saturation(gamut, hm.hue, bright, lw);
            // A largest saturation of 0 counts as already full, which avoids dividing by zero and
            // switches vibrance off for that pixel.
            const float ratio = s_max <= 0.0f ? 1.0f : std::clamp(s / s_max, 0.0f, 1.0f);
            // With vibrance 0.6, saturation 0.3 and ratio 0.5 the factor is (0.6 * 0.25 + 1) * 1.3
            // = 1.495. The result may exceed the gamut; the knee below brings it back.
            float s_new = (p.vibrance * (1.0f - ratio) * (1.0f - ratio) + 1.0f) * s *
                          std::max(1.0f + p.saturation, 0.0f);
            // A smooth step from 0 at s = 0 to 1 at s = 0.03, passing 0.5 at s = 0.015. It fades
            // brilliance out towards grey, so neutral pixels keep their brightness.
            const float k = std::clamp(s / 0.03f, 0.0f, 1.0f);
            const float b_new =
                bright * std::max(k * k * (3.0f - 2.0f * k) * p.brilliance + 1.0f, 0.0f);
            // The limit is looked up again because the largest saturation depends on brightness,
            // which brilliance has just changed.
            const float n = kernels::color_balance::max_saturation(gamut, hm.hue, b_new, lw);
            // Neither the knee nor the limit lies below the pixel's own saturation, so the
            // compression only restrains an increase and does not dull a colour that was already
            // beyond 0.8 n.
            const float knee = std::max(0.8f * n, s);
            const float limit = std::max(n, s);
            if (s_new > knee) {
                s_new = limit > knee
                            ? limit - (limit - knee) * std::exp((knee - s_new) / (limit - knee))
                            : knee;
            }
            const pc::Xyz xyz = pc::xyz_of(b_new, s_new, hm.hue, lw);
            r2 = inv[0] * xyz.x + inv[1] * xyz.y + inv[2] * xyz.z;
            g2 = inv[3] * xyz.x + inv[4] * xyz.y + inv[5] * xyz.z;
            b2 = inv[6] * xyz.x + inv[7] * xyz.y + inv[8] * xyz.z;
        }
        // Only the positive part is exchanged for its adjusted value; what was below 0 is carried
        // over as r - rp.
        r = r - rp + r2;
        g = g - gp + g2;
        b = b - bp + b2;
    }
    if (p.wheels != 0) {
        const float y = m[3] * r + m[4] * g + m[5] * b;
        // The exposure in stops relative to 0.1845: y = 0.369 gives 1. Zero, negative and NaN
        // luminance take the darkest value, -16, instead of reaching the logarithm.
        const float e = std::clamp(y > 0.0f ? std::log2(y / 0.1845f) : -16.0f, -16.0f, 16.0f);
        const float x = e - p.minus_twice_balance;
        const float wh = 1.0f / (1.0f + std::exp(-(x - p.mask_offset) / p.mask_width));
        const float ws = 1.0f / (1.0f + std::exp((x + p.mask_offset) / p.mask_width));
        // The three weights sum to 1, and with a positive offset the midtones weight is not
        // negative. At x = 0, offset 1.5 and width 0.75, shadows and highlights each get about
        // 0.12 and midtones 0.76.
        const float wm = 1.0f - ws - wh;
        // The global wheel counts in full and the other three by their weights. Summing logarithms
        // before one exponential multiplies the wheels' factors together.
        const auto total = [&](float gl, float sh, float mi, float hi) {
            return gl + ws * sh + wm * mi + wh * hi;
        };
        const float r2 = r * std::exp(total(p.global.log_red, p.shadows.log_red, p.midtones.log_red,
                                            p.highlights.log_red));
        const float g2 = g * std::exp(total(p.global.log_green, p.shadows.log_green,
                                            p.midtones.log_green, p.highlights.log_green));
        const float b2 = b * std::exp(total(p.global.log_blue, p.shadows.log_blue,
                                            p.midtones.log_blue, p.highlights.log_blue));
        const float lift = std::exp2(total(p.global.luminance, p.shadows.luminance,
                                           p.midtones.luminance, p.highlights.luminance));
        const float y2 = m[3] * r2 + m[4] * g2 + m[5] * b2;
        // Tinting changes the luminance from y to y2, and this factor restores it before the lift:
        // y = 0.2, y2 = 0.25 and a lift of 2 give f = 1.6, so the final luminance is 0.4, twice
        // the input. If either luminance is not positive, only the lift is applied.
        const float f = y > 0.0f && y2 > 0.0f ? y * lift / y2 : lift;
        r = r2 * f;
        g = g2 * f;
        b = b2 * f;
    }
    return pixel;
}

TEST(ColorBalance, StaysWithinItsBoundOfTheScalarArithmetic) {
    ColorBalanceSettings settings;
    settings.vibrance = 0.6;
    settings.saturation = 0.3;
    settings.brilliance = 0.2;
    settings.shadows = {220.0, 0.3, -0.1};
    settings.highlights = {40.0, 0.2, 0.1};
    settings.blending = 0.5;
    settings.balance = 0.1;
    const ColorBalanceData data = data_of(settings);
    // Channels spread over 16 stops, some below 0; both sides are within
    // about 2e-5 of double precision, the kernel's logarithms and solution
    // table adding nothing to speak of.
    std::uint32_t state = 777;
    const auto channel = [&] {
        // Unsigned arithmetic wraps by definition, so the fixed start value gives the same
        // sequence on each run. The top 24 bits fit a float exactly and give u in [0, 1).
        state = state * 1664525u + 1013904223u;
        const float u = static_cast<float>(state >> 8) / 16777216.0f;
        // Values of u below 0.05 become small negatives down to about -0.0005; the others are
        // spaced evenly in stops, with u = 0.5 giving 0.0625.
        return u < 0.05f ? -0.01f * u : std::exp2(-12.0f + 16.0f * u);
    };
    // One row, so that every lane of the vector arithmetic meets every case.
    constexpr std::size_t count = 20000;
    std::vector<float> row;
    // The elements of a braced list are evaluated from left to right, so the three draws land in
    // red, green and blue in a fixed order.
    for (std::size_t i = 0; i < count; ++i)
        row.insert(row.end(), {channel(), channel(), channel(), 0.5f});
    std::vector<float> out(row.size());
    const ColorBalanceParameters p = color_balance_parameters(data, {});
    kernels::color_balance_row(p, data.gamut->data(), row.data(), out.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::array<float, 4> pixel{row[4 * i], row[4 * i + 1], row[4 * i + 2],
                                         row[4 * i + 3]};
        const std::array<float, 4> fast{out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]};
        const std::array<float, 4> reference = reference_pixel(data, pixel);
        // The error is judged against the pixel's largest channel, since a small channel beside a
        // large one inherits the large one's rounding. The floor of 1e-3 keeps the tolerance above
        // 0 for nearly black pixels.
        const float scale = std::max(
            {std::fabs(reference[0]), std::fabs(reference[1]), std::fabs(reference[2]), 1e-3f});
        for (std::size_t c = 0; c < 3; ++c) {
            ASSERT_NEAR(fast[c], reference[c], 1e-4f * scale) << i << " " << c;
        }
        EXPECT_EQ(fast[3], 0.5f);
    }
}

TEST(ColorBalance, APixelsResultDoesNotDependOnItsNeighboursInTheRow) {
    ColorBalanceSettings settings;
    settings.vibrance = 0.5;
    settings.saturation = 0.8;
    settings.brilliance = 0.3;
    const ColorBalanceData data = data_of(settings);
    const ColorBalanceParameters p = color_balance_parameters(data, {});
    // Black pixels, whose saturation cannot grow, beside vivid ones that
    // reach the gamut boundary, in every arrangement of a row's first lanes.
    const std::array<float, 4> black{0.0f, 0.0f, 0.0f, 1.0f};
    const std::array<float, 4> vivid{0.9f, 0.05f, 0.02f, 1.0f};
    // Moving the boundary from 0 to 11 black pixels covers rows that start vivid and splits at
    // each position within the first vectors.
    for (std::size_t first_vivid = 0; first_vivid < 12; ++first_vivid) {
        std::vector<float> row;
        for (std::size_t i = 0; i < 16; ++i) {
            const std::array<float, 4>& pixel = i < first_vivid ? black : vivid;
            row.insert(row.end(), pixel.begin(), pixel.end());
        }
        std::vector<float> out(row.size());
        kernels::color_balance_row(p, data.gamut->data(), row.data(), out.data(), 16);
        for (std::size_t i = 0; i < 16; ++i) {
            const std::array<float, 4> alone = apply(data, i < first_vivid ? black : vivid);
            // The comparison is exact: a shortcut chosen for a whole vector because of one lane
            // must not alter the results of the others.
            EXPECT_TRUE(std::equal(alone.begin(), alone.end(), out.begin() + 4 * i))
                << first_vivid << " " << i;
        }
    }
}

TEST(ColorBalance, TheSolutionTableFollowsTheNewtonSteps) {
    // max_saturation's four single-precision steps against the table's
    // interpolation, over hues and brightnesses from the darkest to beyond
    // the brightest a pixel reaches.
    const ColorBalanceData data = data_of({});
    const float* gamut = data.gamut->data();
    const float lw = kernels::perceptual::k_white_lightness;
    const float log2_white = std::log2(lw);
    const kernels::color_balance::SolutionTable& table = kernels::color_balance::solution_table();
    // The boundary factor depends on the hue but not on the brightness, so it is computed once per
    // hue and reused along the inner loop. All lanes hold the same value, and reading lane 0 is
    // enough.
    for (float hue = -3.14f; hue < 3.14f; hue += 0.0625f) {
        const float log2_k = kernels::color_balance::log2_boundary_factor(
            gamut, kernels::fastmath::splat(hue), log2_white)[0];
        // Growing by a factor of 1.5 gives 57 brightnesses over ten decades, evenly spaced on the
        // logarithmic scale that the table works in.
        for (float b = 1e-6f; b < 1e4f; b *= 1.5f) {
            const float exact = kernels::color_balance::max_saturation(gamut, hue, b, lw);
            const float fast = kernels::color_balance::max_saturation(
                table, kernels::fastmath::splat(log2_k), kernels::fastmath::splat(b))[0];
            ASSERT_NEAR(fast, exact, 1e-4f * exact) << hue << " " << b;
        }
    }
    // A brightness of 0 has no finite logarithm, yet a black pixel must get exactly 0 here and not
    // a NaN or a tiny remainder.
    EXPECT_EQ(kernels::color_balance::max_saturation(table, kernels::fastmath::splat(1.0f),
                                                     kernels::fastmath::splat(0.0f))[0],
              0.0f);
}

TEST(ColorBalance, TheSolutionTableHoldsTheDoublePrecisionSolution) {
    // log2 C of the four Newton steps in double precision, from far below the
    // table's first segment to its last, across every segment's ends, in
    // every lane position of both register widths' lookups. The float sum
    // log2 K + offset rounds by up to half a unit in the last place of log2 K
    // on top of the polynomials' 1.5e-6.
    namespace cb = kernels::color_balance;
    const cb::SolutionTable& table = cb::solution_table();
    // Eight lanes spaced 1/512 fill a step of 1/64 without a gap, and the bound keeps them below
    // 32. These fractions are exact in float over the whole range, so the loop gathers no rounding
    // error.
    for (float x = -40.0f; x + 8.0f / 512.0f <= 32.0f; x += 1.0f / 64.0f) {
        kernels::fastmath::Lanes lanes;
        for (int lane = 0; lane < kernels::fastmath::k_lanes; ++lane) {
            lanes[lane] = x + static_cast<float>(lane) / 512.0f;
        }
        const kernels::fastmath::Lanes fast = cb::log2_solution(table, lanes);
        for (int lane = 0; lane < kernels::fastmath::k_lanes; ++lane) {
            const double exact = lanes[lane] + cb::detail::solution_offset(lanes[lane]);
            // Floats between 32 and 64 are 2 to the power -18 apart, the coarsest spacing in the
            // tested range. Half of that is about 1.9e-6, which makes the total tolerance about
            // 3.4e-6.
            ASSERT_NEAR(fast[lane], exact, 1.5e-6 + 0.5 * std::ldexp(1.0, -18)) << lanes[lane];
        }
    }
}

TEST(ColorBalanceNode, NeutralSettingsLeaveEveryBit) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor descriptor = palomir::testing::image_descriptor(29, 23);
    const std::vector<float> values = palomir::testing::pattern_values(descriptor, 5);
    ColorBalanceSettings settings;
    // These settings differ from the defaults but have no effect by themselves: a hue without
    // saturation, and mask settings with no wheel to weight. A render that ran either stage anyway
    // would show up as changed bits.
    settings.midtones.hue = 200.0;
    settings.blending = 0.7;
    settings.balance = -0.3;
    const NodeId node = add_balance(graph, rig.add_values(graph, descriptor, values), settings);
    Result<pipeline::CpuImage> image = rig.render(graph, node, {0, 0, 29, 23}, 16);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    EXPECT_EQ(image->values, values);
}

TEST(ColorBalanceNode, MatchesItsTwinOverTheRegionTable) {
    ColorBalanceSettings everything;
    everything.vibrance = 0.4;
    everything.saturation = 0.2;
    everything.brilliance = -0.3;
    everything.global = {30.0, 0.2, 0.1};
    everything.shadows = {220.0, 0.5, -0.2};
    everything.midtones = {90.0, 0.3, 0.0};
    everything.highlights = {45.0, 0.6, 0.3};
    everything.blending = 0.5;
    everything.balance = 0.2;
    ColorBalanceSettings wheels_only = everything;
    // The three variants run both stages, the wheels alone and the adjust alone, so each
    // combination of the two flags that does any work is compared.
    wheels_only.vibrance = wheels_only.saturation = wheels_only.brilliance = 0.0;
    ColorBalanceSettings adjust_only;
    adjust_only.saturation = 0.8;
    adjust_only.vibrance = -0.5;
    palomir::testing::OperatorRig rig;
    for (const ColorBalanceSettings* settings : {&everything, &wheels_only, &adjust_only}) {
        Graph graph;
        const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 13);
        EXPECT_TRUE(
            palomir::testing::matches_reference(rig, graph, add_balance(graph, source, *settings)));
    }
}

TEST(ColorBalanceNode, DescribesItselfAndHashesSettingsAndMatrix) {
    ColorBalanceSettings settings;
    settings.vibrance = 0.1;
    settings.highlights = {10.0, 0.2, 0.3};
    const ColorBalanceNode node(data_of(settings));
    EXPECT_EQ(node.name(), "color_balance");
    EXPECT_EQ(node.version(), 3u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    const ImageDescriptor input = palomir::testing::image_descriptor(5, 5);
    EXPECT_EQ(node.output_descriptor({&input, 1})->size, input.size);
    // The size and encoding alone are not enough for an input: one channel is refused, with the
    // reason kept in the error's details.
    const ImageDescriptor refused = palomir::testing::image_descriptor(
        5, 5, pipeline::PixelLayout::single_channel, pipeline::PixelEncoding::scene_linear);
    const Result<ImageDescriptor> output = node.output_descriptor({&refused, 1});
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().details().at("reason"),
              DetailValue(std::string("expected four-channel linear Rec.2020")));

    Hasher expected;
    // The order is part of the hash: vibrance first, then the four other scalar settings at 0, the
    // global, shadows and midtones wheels, the highlights wheel and the nine matrix elements.
    // Including the matrix separates equal settings in different working spaces; the gamut table
    // follows from it and is not added.
    expected.add_double(0.1).add_double(0.0).add_double(0.0).add_double(0.0).add_double(0.0);
    for (int wheel = 0; wheel < 3; ++wheel) {
        expected.add_double(0.0).add_double(0.0).add_double(0.0);
    }
    expected.add_double(10.0).add_double(0.2).add_double(0.3);
    for (const double element : rec2020().elements) expected.add_double(element);
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());
}

using ColorBalanceDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others. EXPECT_DEATH evaluates
// its statement in a child process, so the failed contract ends that process and not the test run.
TEST_F(ColorBalanceDeathTest, TheNodeHoldsAGamutTable) {
    ColorBalanceData data = data_of({});
    // color_balance_data supplies a table, so the field is cleared by hand to reach the
    // constructor's check. The kernel calls read through this pointer, which is why a node may not
    // be built without it.
    data.gamut = nullptr;
    EXPECT_DEATH(
        ColorBalanceNode{data},
        palomir::testing::contract_report(
            "data_.gamut != nullptr", "color_balance has the gamut table of its working space"));
}

}  // namespace
}  // namespace palomir::operators
