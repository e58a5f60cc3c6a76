/*
 * Tests the transfer curves that turn linear light into LUT code values and back. Shared sample
 * lists drive round trips in both directions over the listed curves, skipping the windows where a
 * published curve is not invertible. Other tests probe the places where a curve changes formula,
 * known codes for middle grey, and negative input. The last ones hold the span forms to the scalar
 * results and check that broken preconditions abort.
 */
#include "palomir/color/lut_transfer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace palomir::color {
namespace {

// The round-trip and span tests loop over this list, so a curve left out of it goes untested
// there.
constexpr LutTransfer k_transfers[] = {
    LutTransfer::srgb,           LutTransfer::gamma_2_4,  LutTransfer::acescct,
    LutTransfer::arri_logc3,     LutTransfer::sony_slog3, LutTransfer::fujifilm_flog,
    LutTransfer::fujifilm_flog2, LutTransfer::nikon_nlog, LutTransfer::davinci_intermediate,
};

// Gives failure messages a plain integer to print for a curve.
int number(LutTransfer transfer) { return static_cast<int>(transfer); }

// Linear values from deep shadows to far above white, both sides of every
// break point.
std::vector<float> linear_values() {
    std::vector<float> values = {0.0f,       1e-5f,      0.0005f, 0.00089f,  0.002f,
                                 0.0031308f, 0.0078125f, 0.01f,   0.010591f, 0.01125f,
                                 0.18f,      0.328f,     0.5f,    1.0f};
    // Multiplying by 1.37 moves up a little under half a stop at a time, so deep shadows are
    // sampled as densely as highlights. A fixed step would put nearly all samples in the bright
    // end.
    for (float x = 1e-4f; x < 100.0f; x *= 1.37f) {
        values.push_back(x);
    }
    return values;
}

// The published F-Log and N-Log curves switch formula at code values a little
// away from where their encoding switches: their linear segment (F-Log) or
// logarithmic segment (N-Log) ends in a code value that decodes by the other
// formula. Inside these narrow windows decoding is not the inverse.
bool in_published_gap(LutTransfer transfer, float linear) {
    // Both windows include their lower end and exclude their upper one. Of the fixed samples,
    // 0.328 is therefore skipped for N-Log, while 0.00089 is still checked for F-Log.
    return (transfer == LutTransfer::fujifilm_flog && linear >= 0.000878f && linear < 0.00089f) ||
           (transfer == LutTransfer::nikon_nlog && linear >= 0.328f && linear < 0.32848f);
}

TEST(LutTransfer, DecodeUndoesEncodeOverTheLinearRange) {
    for (const LutTransfer transfer : k_transfers) {
        for (const float x : linear_values()) {
            if (in_published_gap(transfer, x)) {
                continue;
            }
            const float back = decode_lut_transfer(transfer, encode_lut_transfer(transfer, x));
            // The relative part follows the float's own precision and the constant part keeps a
            // usable margin near zero. At 0.18 the allowance is 3.6e-6 + 2e-7 = 3.8e-6; at 0 it is
            // just 2e-7.
            EXPECT_NEAR(back, x, 2e-5f * x + 2e-7f) << "curve " << number(transfer) << " at " << x;
        }
    }
}

TEST(LutTransfer, EncodeUndoesDecodeOverTheCodeRange) {
    for (const LutTransfer transfer : k_transfers) {
        for (int i = 0; i <= 1000; ++i) {
            // Dividing an integer gives each code its own single rounding, where adding 0.001
            // repeatedly would let the error build up.
            const float code = static_cast<float>(i) / 1000.0f;
            const float linear = decode_lut_transfer(transfer, code);
            // N-Log's darkest codes decode to a whisker above its offset of
            // -0.0075, a difference single precision cannot hold to 1e-6.
            if (in_published_gap(transfer, linear) ||
                (transfer == LutTransfer::nikon_nlog && code < 0.05f)) {
                continue;
            }
            EXPECT_NEAR(encode_lut_transfer(transfer, linear), code, 2e-6f)
                << "curve " << number(transfer) << " at " << code;
        }
    }
}

// Each curve's two formulas meet at its break point, at the code value where
// decoding switches formula; F-Log and N-Log as published leave small gaps.
TEST(LutTransfer, FormulasMeetAtTheBreakPoints) {
    struct Case {
        LutTransfer transfer;
        float linear_break;
        float code_break;
        // Allowed distance from code_break when encoding next to the break.
        float code_gap;
        // Allowed distance from linear_break when decoding next to the break.
        float linear_gap;
    };
    // The F-Log and N-Log rows carry much wider tolerances than the others, which covers the gaps
    // in their published constants. gamma_2_4 has no row.
    const Case cases[] = {
        {LutTransfer::srgb, 0.0031308f, 0.04045f, 2e-6f, 1e-7f},
        {LutTransfer::acescct, 0.0078125f, 0.15525115f, 2e-6f, 1e-7f},
        {LutTransfer::arri_logc3, 0.010591f, 0.14965783f, 2e-6f, 1e-7f},
        {LutTransfer::sony_slog3, 0.01125f, 0.16736099f, 2e-6f, 1e-7f},
        {LutTransfer::fujifilm_flog, 0.00089f, 0.10053778f, 1.1e-4f, 1.2e-5f},
        {LutTransfer::fujifilm_flog2, 0.000889f, 0.100686684f, 2e-6f, 1e-7f},
        {LutTransfer::nikon_nlog, 0.328f, 0.44183773f, 3.4e-4f, 7.7e-4f},
        {LutTransfer::davinci_intermediate, 0.00262409f, 0.02740668f, 2e-6f, 1e-7f},
    };
    for (const Case& c : cases) {
        // The neighbouring floats on either side force both formulas to be used, whichever of them
        // owns the break value itself.
        const float below = std::nextafter(c.linear_break, 0.0f);
        const float above = std::nextafter(c.linear_break, 1.0f);
        EXPECT_NEAR(encode_lut_transfer(c.transfer, below), c.code_break, c.code_gap)
            << number(c.transfer);
        EXPECT_NEAR(encode_lut_transfer(c.transfer, above), c.code_break, c.code_gap)
            << number(c.transfer);
        // The same probe in the other direction, around the code where decoding changes formula.
        const float code_below = std::nextafter(c.code_break, 0.0f);
        const float code_above = std::nextafter(c.code_break, 1.0f);
        EXPECT_NEAR(decode_lut_transfer(c.transfer, code_below), c.linear_break, c.linear_gap)
            << number(c.transfer);
        EXPECT_NEAR(decode_lut_transfer(c.transfer, code_above), c.linear_break, c.linear_gap)
            << number(c.transfer);
    }
}

TEST(LutTransfer, MiddleGreyLandsOnEachCurvesPublishedCode) {
    struct Case {
        LutTransfer transfer;
        float code;
    };
    // The sony_slog3 figure is a 10-bit code, 420 out of 1023, or about 0.41056.
    const Case cases[] = {
        {LutTransfer::srgb, 0.4613561f},
        {LutTransfer::acescct, 0.4135884f},
        {LutTransfer::arri_logc3, 0.3910068f},
        {LutTransfer::sony_slog3, 420.0f / 1023.0f},
        {LutTransfer::davinci_intermediate, 0.3360426f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(encode_lut_transfer(c.transfer, 0.18f), c.code, 2e-6f) << number(c.transfer);
    }
}

// A negative base raised to a fractional power is NaN, so the clamp has to come before the power
// is taken.
TEST(LutTransfer, DisplayCurvesClampNegativeValuesToBlack) {
    EXPECT_EQ(encode_lut_transfer(LutTransfer::srgb, -0.5f), 0.0f);
    EXPECT_EQ(encode_lut_transfer(LutTransfer::gamma_2_4, -0.5f), 0.0f);
    EXPECT_EQ(decode_lut_transfer(LutTransfer::gamma_2_4, -0.5f), 0.0f);
}

// The last input lies just 0.0005 above the offset and must already give a positive code, so the
// cut-off cannot sit any higher than that.
TEST(LutTransfer, NlogOfAValueAtOrBelowItsOffsetIsZero) {
    EXPECT_EQ(encode_lut_transfer(LutTransfer::nikon_nlog, -0.0075f), 0.0f);
    EXPECT_EQ(encode_lut_transfer(LutTransfer::nikon_nlog, -1.0f), 0.0f);
    EXPECT_GT(encode_lut_transfer(LutTransfer::nikon_nlog, -0.007f), 0.0f);
}

TEST(LutTransfer, SpanFormsMatchTheScalarFormsAndWorkInPlace) {
    const std::vector<float> linear = linear_values();
    for (const LutTransfer transfer : k_transfers) {
        std::vector<float> values = linear;
        // Input and output are the same storage, so each element must be read before it is
        // overwritten and no result may depend on an element already converted.
        encode_lut_transfer(transfer, values, values);
        for (std::size_t i = 0; i < linear.size(); ++i) {
            // Compared without a tolerance: the span form must compute exactly what the scalar
            // form does.
            ASSERT_EQ(values[i], encode_lut_transfer(transfer, linear[i]));
        }
        // Sized beforehand, since a span cannot grow the vector it views and its length must equal
        // the input's.
        std::vector<float> decoded(values.size());
        decode_lut_transfer(transfer, values, decoded);
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(decoded[i], decode_lut_transfer(transfer, values[i]));
        }
    }
}

TEST(LutTransfer, UnknownCurveIsAContractFailure) {
    // The nine curves have the values 0 to 8, so 9 is the first one that fails the range check.
    EXPECT_DEATH((void)encode_lut_transfer(static_cast<LutTransfer>(9), 0.5f),
                 "assertion failed: transfer <= LutTransfer::davinci_intermediate: every "
                 "LutTransfer value has a curve");
}

TEST(LutTransfer, SpansOfDifferentLengthsAreAContractFailure) {
    // Four inputs against three outputs: the call has to stop, because the fourth result would
    // have nowhere to go.
    std::vector<float> in(4), out(3);
    EXPECT_DEATH(decode_lut_transfer(LutTransfer::srgb, in, out),
                 "assertion failed: inputs == outputs: a curve writes one output per input");
}

}  // namespace
}  // namespace palomir::color
