/*
 * Checks a colour adjustment that shifts hue and scales saturation and brightness by amounts set
 * at eight reference hues. Settings pass through hsl_data, which validates them and builds spline
 * tables; an HslNode turns those into kernel parameters, and apply runs a single pixel through the
 * row kernel. perceptual_of and pixel_of convert between pixels and perceptual coordinates, so
 * tests can state their expectations as angles and ratios. reference_pixel repeats the arithmetic
 * in scalar form as a yardstick for the kernel. The node accepts only data that data_valid
 * confirms, so tables edited by hand must be refused.
 */
#include "palomir/operators/hsl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/color/color_space.hpp"

namespace palomir::operators {
namespace {

namespace pc = kernels::perceptual;
using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;

constexpr double k_turn = 2.0 * std::numbers::pi;

const color::Matrix3& rec2020() { return color::rec2020_to_xyz(); }

// Factors of 1 change nothing. The hue array keeps its default, which
// NeutralSettingsGiveConstantSplines pins down as a shift of 0.
HslSettings neutral() {
    HslSettings settings;
    settings.saturation.fill(1.0);
    settings.brightness.fill(1.0);
    return settings;
}

// Uses EXPECT because GoogleTest's ASSERT macros return void and cannot stand in a function that
// returns a value. Callers must therefore pass settings that hsl_data accepts.
HslData data_of(const HslSettings& settings) {
    Result<HslData> data = hsl_data(settings, rec2020());
    EXPECT_TRUE(data.ok()) << describe_error(data.error());
    return std::move(data).value();
}

// Takes the parameters from a real node, so the matrices are those the node itself would hand to
// the kernel. The constructor also checks the data, so apply cannot be used with edited tables.
std::array<float, 4> apply(const HslData& data, std::array<float, 4> pixel) {
    const HslNode node(data);
    const kernels::shared::HslParameters p = node.parameters({});
    std::array<float, 4> out{};
    kernels::hsl_row(p, data.tables.data(), pixel.data(), out.data(), 1);
    return out;
}

struct Perceptual {
    float hue;
    float saturation;
    float brightness;
};

// Follows the forward path: linear RGB to XYZ, chromaticity to hue and colourfulness, then
// lightness, chroma, brightness and saturation. The chromaticity divides by x + y + z, so the
// pixel's XYZ sum must not be zero.
Perceptual perceptual_of(const std::array<float, 4>& pixel) {
    const color::Matrix3& m = rec2020();
    const auto row = [&](std::size_t r) {
        return static_cast<float>(m.at(r, 0) * pixel[0] + m.at(r, 1) * pixel[1] +
                                  m.at(r, 2) * pixel[2]);
    };
    const float x = row(0);
    const float y = row(1);
    const float z = row(2);
    const pc::HueColorfulness hm = pc::hue_colorfulness(x / (x + y + z), y / (x + y + z));
    const float l = pc::lightness(y);
    const float c = pc::chroma(l, hm.colorfulness_sq, pc::k_white_lightness);
    const float b = pc::brightness(l / pc::k_white_lightness, c);
    return {hm.hue, pc::saturation(c, b), b};
}

// The working-space pixel of brightness b, saturation s and hue h.
std::array<float, 4> pixel_of(float b, float s, float h) {
    // The inverse of perceptual_of, using the same white lightness; with a different one the two
    // would not round-trip.
    const pc::Xyz xyz = pc::xyz_of(b, s, h, pc::k_white_lightness);
    const color::Vector3 rgb = color::xyz_to_rec2020() * color::Vector3{{xyz.x, xyz.y, xyz.z}};
    return {static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]),
            1.0f};
}

// The remainder lies within half a turn of zero, so angles on either side of the wrap compare as
// close: 0.1 and 6.2 give -6.1 + 6.283 = 0.183, not -6.1.
float angle_between(float a, float b) {
    return static_cast<float>(std::remainder(static_cast<double>(a) - b, k_turn));
}

NodeId add_hsl(Graph& graph, NodeId input, const HslSettings& settings) {
    const NodeId inputs[] = {input};
    return *graph.add(std::make_shared<HslNode>(data_of(settings)), inputs);
}

TEST(HslNodeHues, GoOnceAroundTheCircleFromRedToMagenta) {
    const std::array<double, 8>& hues = compute_node_hues();
    const double expected[] = {0.343, 1.143, 1.751, 2.414, 3.417, 4.878, 5.252, 5.561};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(hues[i], expected[i], 0.001) << i;
        if (i > 0) {
            EXPECT_GT(hues[i], hues[i - 1]);
        }
    }
    // The segment from the last hue back to the first must have positive length: it runs from
    // 5.561 to 0.343 + 6.283 = 6.626.
    EXPECT_LT(hues.back(), hues.front() + k_turn);
    // Equal addresses show that repeated calls return the same stored array.
    EXPECT_EQ(&compute_node_hues(), &hues);
}

TEST(HslData, RefusesNodeByNodeThenTheMatrix) {
    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(HslSettings&);
        const char* argument;
        const char* reason;
    };
    const Case cases[] = {
        {[](HslSettings& s) { s.hue[3] = 180.5; }, "hue",
         "node 3: 180.5 is not in [-180, 180] degrees"},
        {[](HslSettings& s) { s.hue[0] = -181.0; }, "hue",
         "node 0: -181 is not in [-180, 180] degrees"},
        {[](HslSettings& s) { s.saturation[6] = 2.5; }, "saturation",
         "node 6: 2.5 is not in [0, 2]"},
        {[](HslSettings& s) { s.brightness[7] = -0.25; }, "brightness",
         "node 7: -0.25 is not in [0, 2]"},
        {[](HslSettings& s) { s.brightness[1] = std::numeric_limits<double>::quiet_NaN(); },
         "brightness", "node 1: nan is not in [0, 2]"},
        // Node by node: node 2's brightness before node 5's hue.
        {[](HslSettings& s) {
             // Two nodes are out of range here. A check that went through all hues first would
             // report node 5, so this case fixes the order.
             s.hue[5] = 200.0;
             s.brightness[2] = 3.0;
         },
         "brightness", "node 2: 3 is not in [0, 2]"},
        // Within a node: hue, then saturation.
        {[](HslSettings& s) {
             s.saturation[4] = 3.0;
             s.hue[4] = 200.0;
         },
         "hue", "node 4: 200 is not in [-180, 180] degrees"},
    };
    // Each case starts from fresh neutral settings, so the spoiled value is the only possible
    // cause of the error.
    for (const Case& c : cases) {
        HslSettings settings = neutral();
        c.spoil(settings);
        const Result<HslData> data = hsl_data(settings, rec2020());
        ASSERT_FALSE(data.ok()) << c.reason;
        // Compares the whole error, so the argument, the reason with its printed number and the
        // stated consequence are all fixed.
        EXPECT_EQ(data.error(),
                  invalid_argument(c.argument, c.reason,
                                   "the hue, saturation, and brightness cannot be changed"));
    }
    // With a single nonzero element the determinant is 0. The settings are neutral, so nothing but
    // the matrix can be refused.
    color::Matrix3 singular{};
    singular.elements[0] = 1.0;
    const Result<HslData> data = hsl_data(neutral(), singular);
    ASSERT_FALSE(data.ok());
    EXPECT_EQ(data.error(),
              invalid_argument("rgb_to_xyz", "the working space's matrix is not invertible",
                               "the hue, saturation, and brightness cannot be changed"));
    // The ranges are closed: the end values -180, 180, 0 and 2 are accepted.
    HslSettings edges = neutral();
    edges.hue[2] = -180.0;
    edges.hue[3] = 180.0;
    edges.saturation[0] = 0.0;
    edges.brightness[7] = 2.0;
    EXPECT_TRUE(hsl_data(edges, rec2020()).ok());
}

TEST(HslData, NeutralSettingsGiveConstantSplines) {
    const HslData data = data_of(neutral());
    const std::array<double, 8>& hues = compute_node_hues();
    // The tables open with the eight node hues in radians, rounded to float.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(data.tables[i], static_cast<float>(hues[i]));
    for (std::size_t table = 0; table < 3; ++table) {
        for (std::size_t row = 0; row < 8; ++row) {
            // After the hues come three blocks of eight rows with four coefficients each: hue
            // shift, saturation factor, brightness factor. Row 2 of the saturation block, for
            // example, starts at 8 + 32 + 8 = 48.
            const float* r = data.tables.data() + 8 + table * 32 + row * 4;
            // Coefficient 0 is the value at the segment's start: no shift for hue, a factor of 1
            // for the other two. With the remaining coefficients at zero the spline is constant.
            EXPECT_EQ(r[0], table == 0 ? 0.0f : 1.0f);
            EXPECT_EQ(r[1], 0.0f);
            EXPECT_EQ(r[2], 0.0f);
            EXPECT_EQ(r[3], 0.0f);
        }
    }
    EXPECT_EQ(data.xyz_to_rgb, *color::inverse(rec2020()));
}

TEST(HslData, TheSplinesHitTheNodesAndStayMonotoneBetween) {
    HslSettings settings = neutral();
    // Includes both ends of the range side by side (2.0 then 0.0), where an overshooting spline
    // would leave [0, 2], and a pair of equal neighbours.
    settings.saturation = {1.5, 0.2, 1.0, 2.0, 0.0, 1.3, 1.3, 0.7};
    settings.hue = {30.0, -10.0, 0.0, 45.0, 180.0, -180.0, 5.0, 5.0};
    const HslData data = data_of(settings);
    const float* hues = data.tables.data();
    for (std::size_t k = 0; k < 8; ++k) {
        const float start = hues[k];
        // Segment 7 closes the circle, so its end is the first hue plus a full turn rather than
        // the smaller first hue itself.
        const float end = k + 1 < 8 ? hues[k + 1] : hues[0] + static_cast<float>(k_turn);
        EXPECT_FLOAT_EQ(kernels::hsl::spline_at(hues, 1, k, start),
                        static_cast<float>(settings.saturation[k]));
        // The end of a segment must meet the next node's setting, with node 0 following node 7.
        // This value comes out of the polynomial, hence a tolerance instead of float equality.
        EXPECT_NEAR(kernels::hsl::spline_at(hues, 1, k, end), settings.saturation[(k + 1) % 8],
                    1e-5);
        // Hue settings are in degrees while the table holds radians, so 45 degrees must read back
        // as 0.785.
        EXPECT_NEAR(kernels::hsl::spline_at(hues, 0, k, end),
                    settings.hue[(k + 1) % 8] * std::numbers::pi / 180.0, 1e-5);
        // Between two nodes the curve may not leave the interval their settings span.
        const double low = std::min(settings.saturation[k], settings.saturation[(k + 1) % 8]);
        const double high = std::max(settings.saturation[k], settings.saturation[(k + 1) % 8]);
        float previous = kernels::hsl::spline_at(hues, 1, k, start);
        for (int step = 1; step <= 16; ++step) {
            // Sixteen equal steps, the last of which lands on the segment's end.
            const float a = start + (end - start) * static_cast<float>(step) / 16.0f;
            const float value = kernels::hsl::spline_at(hues, 1, k, a);
            EXPECT_GE(value, low - 1e-5) << k << " " << step;
            EXPECT_LE(value, high + 1e-5) << k << " " << step;
            // The direction comes from the two settings, and each sample is compared with the one
            // before it. The small slack absorbs float rounding.
            if (settings.saturation[(k + 1) % 8] >= settings.saturation[k]) {
                EXPECT_GE(value, previous - 1e-6f);
            } else {
                EXPECT_LE(value, previous + 1e-6f);
            }
            previous = value;
        }
    }
    // Equal neighbours give a flat segment: purple to magenta in the hue shift.
    EXPECT_EQ(data.tables[8 + 6 * 4 + 1], 0.0f);
    // Row 6 of the hue block starts at 8 + 24 = 32, so the two checks read its coefficients 1 and
    // 3. Nodes 6 and 7 are both set to 5 degrees.
    EXPECT_EQ(data.tables[8 + 6 * 4 + 3], 0.0f);
}

TEST(HslData, ValidDataAreExactlyWhatHslDataMakes) {
    HslSettings settings = neutral();
    settings.brightness[2] = 1.4;
    HslData data = data_of(settings);
    EXPECT_TRUE(data_valid(data));
    // Entry 20 is the start value of row 3 in the hue block. Moving it to the very next float must
    // already fail, so validity means exact equality, not closeness.
    data.tables[20] = std::nextafter(data.tables[20], 10.0f);
    EXPECT_FALSE(data_valid(data));
    HslData other = data_of(settings);
    // The reverse mismatch: the tables stay intact while the settings they should follow from have
    // changed.
    other.settings.brightness[2] = 1.5;
    EXPECT_FALSE(data_valid(other));
    HslData out_of_range = data_of(settings);
    // Settings that hsl_data itself refuses must make data_valid return false instead of failing
    // some other way.
    out_of_range.settings.hue[0] = 400.0;
    EXPECT_FALSE(data_valid(out_of_range));
}

TEST(Hsl, NeutralSettingsKeepColoursUpToRounding) {
    const HslData data = data_of(neutral());
    for (const std::array<float, 4> pixel : {std::array<float, 4>{0.5f, 0.2f, 0.1f, 0.3f},
                                             {0.05f, 0.3f, 0.6f, 1.0f},
                                             {0.18f, 0.18f, 0.18f, 1.0f},
                                             {2.0f, 1.5f, 0.2f, 0.0f}}) {
        const std::array<float, 4> out = apply(data, pixel);
        for (std::size_t c = 0; c < 3; ++c) {
            // Relative tolerance with a floor: a channel of 2.0 may differ by 4e-4, while those
            // below 0.1 may all differ by 2e-5. Without the floor, small channels beside large
            // ones would be held to too tight a bound.
            EXPECT_NEAR(out[c], pixel[c], 2e-4f * std::max(pixel[c], 0.1f)) << c;
        }
        EXPECT_EQ(out[3], pixel[3]);
    }
}

TEST(Hsl, PixelsOutsideThePositiveXyzPassUnchanged) {
    HslSettings settings = neutral();
    // Strong settings, so that a pixel which was processed after all would visibly move.
    settings.saturation.fill(0.3);
    settings.hue.fill(40.0);
    const HslData data = data_of(settings);
    for (const std::array<float, 4> pixel : {std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f},
                                             {-0.1f, -0.2f, 0.0f, 1.0f},
                                             // Negative X: strong negative red.
                                             {-1.0f, 0.3f, 0.1f, 1.0f},
                                             // Negative Z: strong negative blue.
                                             {0.3f, 0.4f, -1.0f, 1.0f}}) {
        // Exact comparison: these pixels must be returned as they came, not sent through XYZ and
        // back. Black belongs here because its chromaticity would be 0 / 0.
        EXPECT_EQ(apply(data, pixel), pixel);
    }
}

TEST(Hsl, ANotANumberChannelMakesEveryColourChannelNotANumber) {
    HslSettings settings = neutral();
    settings.saturation.fill(1.4);
    settings.brightness.fill(0.6);
    const HslData data = data_of(settings);
    // Comparisons with NaN are false, so a range check does not catch it, and a minimum or clamp
    // could turn it into an ordinary number. The test demands that it stays visible.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::array<float, 4> pixel : {std::array<float, 4>{nan, 0.2f, 0.1f, 1.0f},
                                             {0.3f, nan, 0.1f, 1.0f},
                                             {0.3f, 0.2f, -nan, 1.0f}}) {
        const std::array<float, 4> out = apply(data, pixel);
        // The matrix mixes the channels, so a single NaN on input reaches all three colour
        // outputs; alpha takes no part.
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_TRUE(std::isnan(out[c])) << c;
        }
        EXPECT_EQ(out[3], 1.0f);
    }
}

TEST(Hsl, ZeroSaturationEverywhereMakesEveryPixelNeutral) {
    HslSettings settings = neutral();
    settings.saturation.fill(0.0);
    const HslData data = data_of(settings);
    for (const std::array<float, 4> pixel : {std::array<float, 4>{0.8f, 0.1f, 0.05f, 1.0f},
                                             {0.01f, 0.5f, 0.9f, 1.0f},
                                             {0.2f, 0.6f, 0.1f, 1.0f}}) {
        const std::array<float, 4> out = apply(data, pixel);
        // Dividing by green tests for equal channels without predicting the grey level that
        // results.
        EXPECT_NEAR(out[0] / out[1], 1.0f, 1e-4f);
        EXPECT_NEAR(out[2] / out[1], 1.0f, 1e-4f);
    }
}

TEST(Hsl, BrightnessFactorsLeaveExactGreys) {
    HslSettings settings = neutral();
    settings.brightness.fill(2.0);
    const HslData data = data_of(settings);
    // The comparison is with the neutral result rather than the input pixel, so both sides carry
    // the same round-trip rounding and can be compared exactly.
    const HslData unchanged = data_of(neutral());
    // A working-space grey has the white's chromaticity: S is 0 up to rounding,
    // so the brightness change is weighted to nothing.
    for (const float v : {0.01f, 0.1845f, 0.7f, 3.0f}) {
        const std::array<float, 4> grey{v, v, v, 1.0f};
        EXPECT_EQ(apply(data, grey), apply(unchanged, grey)) << v;
    }
    // A colourful pixel does brighten.
    const std::array<float, 4> red{0.5f, 0.05f, 0.05f, 1.0f};
    // The factor is 2 at full weight; asking for more than 1.5 shows the change without fixing the
    // exact amount.
    EXPECT_GT(perceptual_of(apply(data, red)).brightness, 1.5f * perceptual_of(red).brightness);
}

TEST(Hsl, AReferenceHueReceivesExactlyItsNodesSettings) {
    const std::array<double, 8>& hues = compute_node_hues();
    // Only one node is changed at a time, so its neighbours' neutral settings would show up if the
    // pixel fell short of the node.
    for (const std::size_t node : {std::size_t{0}, std::size_t{3}, std::size_t{6}}) {
        HslSettings settings = neutral();
        settings.hue[node] = 20.0;
        settings.saturation[node] = 1.5;
        const HslData data = data_of(settings);
        const auto h = static_cast<float>(hues[node]);
        // The hue lies on the node, where the spline equals the setting. A saturation of 0.05
        // leaves room for the factor: it should become 0.075.
        const std::array<float, 4> pixel = pixel_of(0.5f, 0.05f, h);
        const Perceptual before = perceptual_of(pixel);
        const Perceptual after = perceptual_of(apply(data, pixel));
        EXPECT_NEAR(angle_between(after.hue, before.hue), 20.0 * std::numbers::pi / 180.0, 2e-3)
            << node;
        EXPECT_NEAR(after.saturation / before.saturation, 1.5f, 2e-3f) << node;
        EXPECT_NEAR(after.brightness / before.brightness, 1.0f, 1e-3f) << node;
    }
}

TEST(Hsl, HuesJustBelowRedFallIntoMagentasSegment) {
    const std::array<double, 8>& hues = compute_node_hues();
    HslSettings settings = neutral();
    settings.hue[7] = 30.0;  // only magenta turns
    const HslData data = data_of(settings);
    // About 0.323, just below the first node at 0.343 and so smaller than every hue in the table.
    // Adding a turn gives 6.606, inside the last segment from 5.561 to 6.626.
    const float below_red = static_cast<float>(hues[0]) - 0.02f;
    const std::array<float, 4> pixel = pixel_of(0.4f, 0.04f, below_red);
    const float shift =
        angle_between(perceptual_of(apply(data, pixel)).hue, perceptual_of(pixel).hue);
    // Between magenta (30 degrees) and red (0), close to red.
    EXPECT_GT(shift, 0.0f);
    // Half of magenta's 30 degrees, about 0.262 radians. Close to red the shift must be well below
    // that.
    EXPECT_LT(shift, 0.5f * 30.0f * static_cast<float>(std::numbers::pi) / 180.0f);
    // The same spline, evaluated in segment 7 at the wrapped angle.
    const float wrapped = below_red + static_cast<float>(k_turn);
    EXPECT_NEAR(shift, kernels::hsl::spline_at(data.tables.data(), 0, 7, wrapped), 2e-3f);
}

// The node's arithmetic one pixel at a time through the scalar perceptual
// functions, with the standard library's powers and angles.
std::array<float, 4> reference_pixel(const HslData& data, std::array<float, 4> pixel) {
    const HslNode node(data);
    const kernels::shared::HslParameters p = node.parameters({});
    const float* tables = data.tables.data();
    const float* m = p.rgb_to_xyz;
    auto& [r, g, b, a] = pixel;
    const float x = m[0] * r + m[1] * g + m[2] * b;
    const float y = m[3] * r + m[4] * g + m[5] * b;
    const float z = m[6] * r + m[7] * g + m[8] * b;
    // Such pixels have no usable perceptual coordinates and are returned untouched. Y must be
    // strictly positive, which also keeps the sum below from being zero. NaN fails all three
    // comparisons and continues.
    if (x < 0.0f || y <= 0.0f || z < 0.0f) return pixel;
    const float sum = x + y + z;
    const pc::HueColorfulness hm = pc::hue_colorfulness(x / sum, y / sum);
    const float l = pc::lightness(y);
    const float c = pc::chroma(l, hm.colorfulness_sq, pc::k_white_lightness);
    const float bright = pc::brightness(l / pc::k_white_lightness, c);
    const float s = pc::saturation(c, bright);
    float angle = hm.hue;
    while (angle < tables[0]) angle += 6.28318531f;
    while (angle >= tables[0] + 6.28318531f) angle -= 6.28318531f;
    // Finds the last node at or below the angle: 2.0 passes 1.143 and 1.751 but not 2.414, giving
    // k = 2. The loops above have brought the angle into the turn that starts at the first node,
    // so k = 0 is a valid start.
    std::size_t k = 0;
    while (k + 1 < 8 && tables[k + 1] <= angle) ++k;
    const float shift = kernels::hsl::spline_at(tables, 0, k, angle);
    // Rounding can push a spline that runs down to 0 slightly below it, and a negative factor
    // would make no sense.
    const float fs = std::max(kernels::hsl::spline_at(tables, 1, k, angle), 0.0f);
    const float fb = std::max(kernels::hsl::spline_at(tables, 2, k, angle), 0.0f);
    // The brightness change fades in with saturation along a smoothstep: s = 0 gives weight 0, s =
    // 0.015 gives 0.25 * 2 = 0.5, and from 0.03 on the weight is 1.
    float w = std::clamp(s / 0.03f, 0.0f, 1.0f);
    w = w * w * (3.0f - 2.0f * w);
    // The weight blends the brightness factor towards 1: a factor of 2 at weight 0.5 becomes 1.5.
    // Saturation needs no weight, since a grey's is already close to 0.
    const pc::Xyz xyz = pc::xyz_of(bright * (w * (fb - 1.0f) + 1.0f), s * fs, hm.hue + shift,
                                   pc::k_white_lightness);
    const float* inv = p.xyz_to_rgb;
    return {inv[0] * xyz.x + inv[1] * xyz.y + inv[2] * xyz.z,
            inv[3] * xyz.x + inv[4] * xyz.y + inv[5] * xyz.z,
            inv[6] * xyz.x + inv[7] * xyz.y + inv[8] * xyz.z, a};
}

TEST(Hsl, StaysWithinItsBoundOfTheScalarArithmetic) {
    HslSettings settings;
    settings.hue = {10.0, -5.0, 0.0, 20.0, 0.0, -10.0, 0.0, 5.0};
    settings.saturation = {1.2, 1.0, 0.9, 1.1, 1.0, 1.3, 1.0, 0.0};
    settings.brightness = {1.0, 1.1, 1.0, 0.9, 1.0, 1.0, 1.2, 1.0};
    const HslData data = data_of(settings);
    // Channels spread over 16 stops; both sides are within about 4e-5 of
    // double precision, the kernel's logarithms adding nothing to speak of.
    std::uint32_t state = 12345;
    const auto channel = [&] {
        // A linear congruential generator that relies on unsigned wraparound. The fixed seed makes
        // a failing index reproducible.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly and give a fraction below 1, so the exponent lies
        // in [-12, 4). A fraction of 0.5 gives 2^-4.
        return std::exp2(-12.0f + 16.0f * static_cast<float>(state >> 8) / 16777216.0f);
    };
    for (int i = 0; i < 20000; ++i) {
        const std::array<float, 4> pixel{channel(), channel(), channel(), 1.0f};
        const std::array<float, 4> fast = apply(data, pixel);
        const std::array<float, 4> reference = reference_pixel(data, pixel);
        // The error is measured against the pixel's largest channel, because the matrix mixes
        // channels and a tiny one inherits the rounding of a large one. With a maximum of 2.0 the
        // bound is 2e-4; the floor keeps it from falling below 1e-7.
        const float scale = std::max(
            {std::fabs(reference[0]), std::fabs(reference[1]), std::fabs(reference[2]), 1e-3f});
        for (std::size_t c = 0; c < 3; ++c) {
            // ASSERT stops at the first mismatch, where EXPECT could print tens of thousands of
            // lines.
            ASSERT_NEAR(fast[c], reference[c], 1e-4f * scale) << i << " " << c;
        }
    }
}

TEST(HslNode, MatchesItsTwinOverTheRegionTable) {
    HslSettings settings = neutral();
    // Settings vary from node to node and include both extremes at node 4 (saturation 0,
    // brightness 2), so a mixed-up row or table would change the result.
    settings.hue = {10.0, -20.0, 30.0, 0.0, 90.0, -45.0, 0.0, 15.0};
    settings.saturation = {1.2, 0.5, 1.0, 1.8, 0.0, 1.1, 1.0, 0.9};
    settings.brightness = {0.8, 1.0, 1.3, 1.0, 2.0, 0.6, 1.0, 1.1};
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId source = rig.add_source(graph, palomir::testing::image_descriptor(67, 45), 17);
    EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, add_hsl(graph, source, settings)));
}

TEST(HslNode, DescribesItselfAndHashesItsTables) {
    const HslData data = data_of(neutral());
    const HslNode node(data);
    EXPECT_EQ(node.name(), "hsl");
    EXPECT_EQ(node.version(), 2u);
    EXPECT_EQ(node.input_count(), 1u);
    EXPECT_EQ(node.cache_policy(), pipeline::CachePolicy::none);
    // The layout is right and only the encoding is wrong, so the refusal must come from the
    // encoding check.
    const ImageDescriptor refused = palomir::testing::image_descriptor(
        5, 5, pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::camera_rgb);
    const Result<ImageDescriptor> output = node.output_descriptor({&refused, 1});
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().details().at("reason"),
              DetailValue(std::string("expected four-channel linear Rec.2020")));

    // Fixes what the hash covers and in which order: the matrix elements as doubles, then the
    // tables as floats.
    Hasher expected;
    for (const double element : rec2020().elements) expected.add_double(element);
    for (const float value : data.tables) expected.add_float(value);
    Hasher actual;
    node.hash(actual);
    EXPECT_EQ(actual.finish(), expected.finish());

    // Six different numbers, so a width taken from the wrong field would not be 3.
    const kernels::shared::HslParameters p = node.parameters({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(p.geometry.width, 3u);
    EXPECT_EQ(p.white_lightness, 0.98805058f);
    // The kernel's matrices are row-major floats: index 4 is row 1, column 1.
    EXPECT_EQ(p.rgb_to_xyz[4], static_cast<float>(rec2020().at(1, 1)));
    EXPECT_EQ(p.xyz_to_rgb[0], static_cast<float>(data.xyz_to_rgb.at(0, 0)));
}

using HslDeathTest = ::testing::Test;

TEST_F(HslDeathTest, TheNodeTakesOnlyDataOfHslData) {
    HslData data = data_of(neutral());
    // Moves the first node hue while the settings stay neutral, so the tables no longer match what
    // hsl_data would build, and construction must abort.
    data.tables[0] += 0.1f;
    EXPECT_DEATH(HslNode{data}, palomir::testing::contract_report(
                                    "data_valid(data_)", "the hsl data was made by hsl_data"));
}

}  // namespace
}  // namespace palomir::operators
