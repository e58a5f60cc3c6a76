// The local adjustments' rows (lightness, luminance weights, the blend, the
// exposure, the colour blend and the stack) work several pixels a register and give each pixel the
// bits the single-pixel formula gives it, at every row length, built for the baseline as the nodes'
// CPU twins are and for AVX2 as the kernels choose it, and the stack's for AVX-512 too.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "selection_widths_rows.hpp"
#include "widths.hpp"

namespace palomir::operators {
namespace {

namespace shared = kernels::shared;
namespace sel = kernels::selection;
using testing::row_of_pixels;
using testing::same_bits;
using testing::Width;

// Lengths on both sides of one and two registers of eight and of sixteen, so that full registers
// and leftover pixels both occur: 17 is two eights and one over, 130 is sixteen eights and two
// over. The input rows of the tests that use this list hold 130 pixels, so a longer entry here
// needs longer inputs there.
constexpr std::size_t k_lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 130};

// Guards the calls into the AVX2 rows. On a processor without AVX2 those would stop the test with
// an illegal instruction, so the tests leave that half out and still check the baseline.
bool avx2() { return __builtin_cpu_supports("avx2") != 0; }

// Lightness values of every kind a picture gives: a sweep over [-0.2, 2.4],
// the ends of the bands below, and the special values.
std::vector<float> lightness_values(std::size_t count) {
    // Each fifth value is a special one and the rest follow the sweep. With a count of 130, index
    // 4 gives 0, index 9 gives -0 and index 54 gives not-a-number, after which the list starts
    // again at index 59. Index 65 lies on the sweep at -0.2 + 2.6 * 65 / 130 = 1.1. The infinities
    // and the not-a-number first come at index 44, so of the lengths above only 130 reaches them.
    std::vector<float> values(count);
    const float special[] = {0.0f,
                             -0.0f,
                             0.2f,
                             0.7f,
                             0.55f,
                             1.0f,
                             FLT_MIN,
                             1e30f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = i % 5 == 4 ? special[(i / 5) % std::size(special)]
                               : -0.2f + 2.6f * static_cast<float>(i) / static_cast<float>(count);
    }
    return values;
}

// The expected value comes from the one-pixel formula with the same matrix, so a row that mixes up
// neighbouring pixels or rounds in another order fails at the first pixel that differs.
TEST(SelectionWidths, LightnessIsEachPixelsOwn) {
    shared::LightnessParameters p{};
    const detail::FloatMatrix m = detail::to_float_matrix(color::rec2020_to_xyz());
    std::copy(m.begin(), m.end(), p.to_xyz);
    const std::vector<float> in = row_of_pixels(130, 31);
    for (const std::size_t n : k_lengths) {
        // One float more than the row needs, filled with -7. If it still holds -7 afterwards, the
        // kernel has not stored a whole register over the end of a short row. At length 0 it is
        // the only element.
        std::vector<float> baseline(n + 1, -7.0f);
        sel::lightness_row(p, in.data(), baseline.data(), n);
        std::vector<float> wide(n + 1, -7.0f);
        if (avx2()) width_rows::lightness_avx2(p, in.data(), wide.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const float expected =
                sel::lightness(p.to_xyz, in[4 * i], in[4 * i + 1], in[4 * i + 2]);
            // Bits are compared, not values: == would take 0 and -0 for equal and would fail on a
            // not-a-number pixel even where both sides agree.
            ASSERT_TRUE(same_bits(baseline[i], expected)) << n << " pixel " << i;
            if (avx2()) {
                ASSERT_TRUE(same_bits(wide[i], expected)) << n << " pixel " << i;
            }
        }
        EXPECT_EQ(baseline[n], -7.0f);
        if (avx2()) {
            EXPECT_EQ(wide[n], -7.0f);
        }
    }
}

TEST(SelectionWidths, LuminanceWeightsAreEachLightnessOwn) {
    // low, high, falloff, invert, amount: open and closed ends, hard edges.
    const struct {
        // The ends 0.2, 0.55, 0.7 and 1.0 also stand among the special lightness values, so the
        // comparisons at a band's ends are tried with exact equality. The last case has both ends
        // at 0.55, a band of no width with only its falloff around it.
        float low, high, falloff;
        std::uint32_t invert;
        float amount;
    } cases[] = {
        {0.2f, 0.7f, 0.15f, 0, 1.0f}, {0.2f, 0.7f, 0.0f, 0, 1.0f}, {0.0f, 0.55f, 0.3f, 1, 0.6f},
        {0.4f, 1.0f, 0.5f, 0, 0.8f},  {0.0f, 1.0f, 0.2f, 1, 1.0f}, {0.55f, 0.55f, 1.0f, 0, 0.3f},
    };
    const std::vector<float> in = lightness_values(130);
    for (const auto& c : cases) {
        shared::LuminanceSelectionParameters p{};
        p.low = c.low;
        p.high = c.high;
        p.falloff = c.falloff;
        p.invert = c.invert;
        p.amount = c.amount;
        // An end counts as open when it sits exactly at 0 or 1. The band from 0.4 to 1.0 is open
        // above only, and the one from 0.0 to 1.0 is open on both sides. The comparison is exact
        // because the values are copied from the literals.
        p.open_below = c.low == 0.0f ? 1 : 0;
        p.open_above = c.high == 1.0f ? 1 : 0;
        for (const std::size_t n : k_lengths) {
            std::vector<float> baseline(n + 1, -7.0f);
            sel::luminance_row(p, in.data(), baseline.data(), n);
            std::vector<float> wide(n + 1, -7.0f);
            if (avx2()) width_rows::luminance_avx2(p, in.data(), wide.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                // The row does two steps in one, the weight of the lightness and then the
                // inversion and amount, so the expected value has to go through both as well.
                const float expected =
                    sel::finish(sel::luminance_weight(p, in[i]), p.invert, p.amount);
                ASSERT_TRUE(same_bits(baseline[i], expected))
                    << c.low << "-" << c.high << " length " << n << " lightness " << in[i];
                if (avx2()) {
                    ASSERT_TRUE(same_bits(wide[i], expected))
                        << c.low << "-" << c.high << " length " << n << " lightness " << in[i];
                }
            }
            EXPECT_EQ(baseline[n], -7.0f);
            if (avx2()) {
                EXPECT_EQ(wide[n], -7.0f);
            }
        }
    }
}

// The blend and the exposure, into another row and in place.
TEST(SelectionWidths, BlendsAndExposuresAreEachPixelsOwn) {
    const std::vector<float> unadjusted = row_of_pixels(130, 32);
    const std::vector<float> adjusted = row_of_pixels(130, 33);
    std::vector<float> weights = lightness_values(130);
    // Finite weights are brought into 0 to 1, so 1e30 becomes 1, while -0 stays -0 because it does
    // not compare below 0. The infinities are left alone on purpose: std::clamp would turn them
    // into 0 and 1, and the blend would no longer be tried with them.
    for (float& w : weights) w = std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : w;
    // The form of the sum matters, since the test compares bits. At weight 1, a + (b - a) is not
    // always b: with a = 1e8 and b = 1 the float difference rounds to -1e8 and the sum is 0. The
    // fourth channel is taken from the unadjusted pixel whatever the weight is.
    const auto blended = [&](std::size_t i, int c) {
        const float a = unadjusted[4 * i + c];
        return c == 3 ? a : a + weights[i] * (adjusted[4 * i + c] - a);
    };
    const float scale = 1.5f;
    const auto exposed = [&](std::size_t i, int c) {
        const float a = unadjusted[4 * i + c];
        return c == 3 ? a : a * scale;
    };
    for (const bool wide : {false, true}) {
        if (wide && !avx2()) continue;
        // Both widths are reached through a pointer of one type, so the same checks run for each.
        // This only compiles while the AVX2 wrapper keeps the kernel's exact signature.
        const auto blend = wide ? &width_rows::blend_avx2 : &sel::local_blend_row;
        const auto exposure = wide ? &width_rows::exposure_avx2 : &kernels::exposure_row;
        for (const std::size_t n : k_lengths) {
            std::vector<float> out(4 * n + 4, -7.0f);
            blend(unadjusted.data(), adjusted.data(), weights.data(), out.data(), n);
            // The output is the first input here. A kernel that stored a pixel before it had read
            // everything it needs from it would spoil its own input. The expected values still
            // come from `unadjusted`, which is left untouched.
            std::vector<float> in_place(unadjusted.begin(), unadjusted.begin() + 4 * n);
            blend(in_place.data(), adjusted.data(), weights.data(), in_place.data(), n);
            std::vector<float> lit(4 * n + 4, -7.0f);
            exposure(scale, unadjusted.data(), lit.data(), n);
            std::vector<float> lit_in_place(unadjusted.begin(), unadjusted.begin() + 4 * n);
            exposure(scale, lit_in_place.data(), lit_in_place.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                for (int c = 0; c < 4; ++c) {
                    ASSERT_TRUE(same_bits(out[4 * i + c], blended(i, c)))
                        << wide << " " << n << " " << i;
                    ASSERT_TRUE(same_bits(in_place[4 * i + c], blended(i, c))) << wide << " " << n;
                    ASSERT_TRUE(same_bits(lit[4 * i + c], exposed(i, c)))
                        << wide << " " << n << " " << i;
                    ASSERT_TRUE(same_bits(lit_in_place[4 * i + c], exposed(i, c)))
                        << wide << " " << n;
                }
            }
            // The guard is a whole pixel of four floats, so a fourth channel written too far shows
            // up too.
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(out[4 * n + c], -7.0f);
                EXPECT_EQ(lit[4 * n + c], -7.0f);
            }
        }
    }
}

// One pixel through the steps and the blend, as the nodes apart do it.
void blended_alone(const shared::LocalColorBlendParameters& p, const float* a, float w, float* o) {
    // The adjusted pixel is built in a local copy, so `a` stays whole until the blend reads it.
    // That is why a caller may pass the same pixel as `a` and `o`, as the stack test does with its
    // running pixel. The matrix comes before the scale, and swapping them could change the
    // rounding. `w` is a parameter by value, so its address serves as a weight row of length 1.
    float adjusted[4];
    std::copy(a, a + 4, adjusted);
    if (p.has_matrix != 0) kernels::color_matrix_row(p.matrix, adjusted, adjusted, 1);
    if (p.has_scale != 0) kernels::exposure_row(p.scale, adjusted, adjusted, 1);
    sel::local_blend_row(a, adjusted, &w, o, 1);
}

shared::LocalColorBlendParameters color_steps(bool matrix, bool scale) {
    // The matrix and the scale are filled in even when their flag is 0. A kernel that ignored a
    // flag would then apply a real step and give other bits, where zeros or an identity might have
    // hidden it or confused the cause.
    shared::LocalColorBlendParameters p{};
    const float m[9] = {1.02f, -0.03f, 0.01f, 0.02f, 0.97f, 0.01f, -0.01f, 0.04f, 0.93f};
    p.has_matrix = matrix ? 1 : 0;
    std::copy(std::begin(m), std::end(m), p.matrix);
    p.has_scale = scale ? 1 : 0;
    p.scale = 1.7f;
    return p;
}

// The matrix alone, the scale alone, and both. Callers that build stacks pick from these by index
// modulo the size, so a further variant joins in without other changes.
std::vector<shared::LocalColorBlendParameters> color_variants() {
    return {color_steps(true, false), color_steps(false, true), color_steps(true, true)};
}

// A colour blend against its steps' rows and the blend's row one pixel at a
// time.
TEST(SelectionWidths, ColourBlendsAreTheirStepsBlendedPixelByPixel) {
    const std::vector<float> unadjusted = row_of_pixels(130, 34);
    std::vector<float> weights = lightness_values(130);
    for (float& w : weights) w = std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : w;
    for (const bool wide : {false, true}) {
        if (wide && !avx2()) continue;
        for (const std::size_t n : k_lengths) {
            for (const auto& p : color_variants()) {
                std::vector<float> out(4 * n + 4, -7.0f);
                if (wide) {
                    // No adjusted row is passed: the kernel works it out from the parameters as it
                    // goes. The expected side makes the same pixel in separate steps, so joining
                    // the steps must not change any rounding.
                    width_rows::color_blend_avx2(p, unadjusted.data(), weights.data(), out.data(),
                                                 n);
                } else {
                    sel::local_color_blend_row(p, unadjusted.data(), weights.data(), out.data(), n);
                }
                std::vector<float> in_place(unadjusted.begin(), unadjusted.begin() + 4 * n);
                sel::local_color_blend_row(p, in_place.data(), weights.data(), in_place.data(), n);
                for (std::size_t i = 0; i < n; ++i) {
                    float expected[4];
                    blended_alone(p, &unadjusted[4 * i], weights[i], expected);
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_TRUE(same_bits(out[4 * i + c], expected[c]))
                            << wide << " " << n << " " << i;
                        ASSERT_TRUE(same_bits(in_place[4 * i + c], expected[c])) << n << " " << i;
                    }
                }
                for (int c = 0; c < 4; ++c) EXPECT_EQ(out[4 * n + c], -7.0f);
            }
        }
    }
}

// Grey pixels whose exact lightness lies on, just below and just above each
// end of every zone of `entries`, and a sweep over the whole range, then the
// random row: the places where an estimate could pick another weight.
std::vector<float> pixels_at_zone_ends(const std::vector<shared::LocalStackEntry>& entries,
                                       const float* m) {
    // Four ends an entry: the two ends of the range itself and the two where its falloff runs out.
    // With no falloff they coincide in pairs, which only repeats some pixels.
    std::vector<float> ends;
    for (const shared::LocalStackEntry& entry : entries) {
        const shared::LuminanceSelectionParameters& r = entry.range;
        for (const float end : {r.low, r.high, r.low - r.falloff, r.high + r.falloff})
            ends.push_back(end);
    }
    // The sum of the matrix's second row is the luminance of a pixel with 1 in all three channels.
    // A grey of y / grey therefore has luminance y, up to rounding.
    const float grey = m[3] + m[4] + m[5];
    std::vector<float> pixels;
    const auto add = [&](float y) {
        pixels.insert(pixels.end(), {y / grey, y / grey, y / grey, 1.0f});
    };
    // The luminance whose lightness is `j`, found by halving.
    for (const float j : ends) {
        // An end at or below 0 has no positive luminance to search for. A range with low 0 and
        // falloff 0.2 gives 0 and -0.2, and both are passed over.
        if (!(j > 0.0f)) continue;
        float low = 0.0f;
        float high = 64.0f;
        // `low` keeps a luminance whose lightness is below j and `high` one whose lightness
        // reaches it. Once the two are neighbouring floats, the midpoint rounds to one of them and
        // further steps change nothing, so the fixed count of 60 does no harm after the search has
        // settled.
        for (int step = 0; step < 60; ++step) {
            const float mid = 0.5f * (low + high);
            (sel::lightness_of(mid) < j ? low : high) = mid;
        }
        // Eighty-one luminances around the end, starting from the float just below `high`. A step
        // of 3e-7 is only a few floats wide, and k = 40 reaches 1.2e-5 away, so the pixels lie
        // densely on both sides of the edge.
        for (int k = -40; k <= 40; ++k)
            add(std::nextafter(high, 0.0f) * (1.0f + 3e-7f * static_cast<float>(k)));
    }
    // The exponent climbs by 20 / 4000 = 0.005 a pixel, from 2^-16 to just under 2^4, so dark and
    // bright luminances get equally many pixels for each doubling.
    for (int k = 0; k < 4000; ++k) add(std::exp2(-16.0f + 20.0f * static_cast<float>(k) / 4000.0f));
    const std::vector<float> random = row_of_pixels(1000, 35);
    pixels.insert(pixels.end(), random.begin(), random.end());
    return pixels;
}

// A stack against its ranges' weights of the exact lightness and its colour
// blends one pixel at a time, entry after entry.
// Outside a range's zones any lightness within a relative 1e-5 of another
// gets the same weight, and over the whole range of luminances the lightness
// a stack reads (exact, or the stand-in of a gap between its luminance zones)
// gets every range's weight of the exact lightness, for each range alone and
// for all of them in one stack. Hard edges (no falloff) are where a zone too
// narrow would show.
TEST(SelectionWidths, OutsideItsZonesARangesWeightHoldsWithinTheEstimatesError) {
    constexpr float error = 1e-5f;
    shared::LocalStackParameters p{};
    const detail::FloatMatrix m = detail::to_float_matrix(color::rec2020_to_xyz());
    std::copy(m.begin(), m.end(), p.to_xyz);
    const float grey = m[3] + m[4] + m[5];
    std::vector<float> red;
    std::vector<float> exact;
    // 64001 luminances from 2^-125 to 2^127, nearly the whole span of normal floats. The values
    // after them are ones the logarithmic sweep cannot give: the zeros, a negative, the smallest
    // subnormal, infinity and not-a-number.
    for (int k = 0; k <= 64000; ++k) {
        const float y = std::exp2(-125.0f + 252.0f * static_cast<float>(k) / 64000.0f);
        red.push_back(y / grey);
    }
    for (const float v : {0.0f, -0.0f, -1.0f, 1e-45f, INFINITY, NAN}) red.push_back(v);
    while (red.size() % 8 != 0) red.push_back(0.5f);
    exact.reserve(red.size());
    // The same value goes in as red, green and blue, so one array serves for all three channels
    // here and in the stack's reading below.
    for (const float v : red) exact.push_back(sel::lightness(p.to_xyz, v, v, v));
    struct Range {
        float low, high, falloff;
        bool open_below, open_above;
    };
    const Range ranges[] = {{0.5f, 0.7f, 0.0f, false, false},
                            {0.1f, 0.8f, 0.2f, false, false},
                            {0.0f, 0.3f, 0.0f, true, false},
                            {0.6f, 1.0f, 0.0f, false, true},
                            {0.02f, 0.9f, 0.05f, false, false}};
    std::vector<shared::LuminanceSelectionParameters> all;
    for (const Range& r : ranges) {
        shared::LuminanceSelectionParameters range{};
        range.low = r.low;
        range.high = r.high;
        range.falloff = r.falloff;
        range.open_below = r.open_below ? 1 : 0;
        range.open_above = r.open_above ? 1 : 0;
        // With the amount at 1 and no inversion, the raw weights can be compared without the
        // finishing step.
        range.amount = 1.0f;
        all.push_back(range);
        // Room for two zones of two floats each. Only the first 2 * count floats are read: zone z
        // runs from zones[2 * z] to zones[2 * z + 1], both ends included.
        float zones[4];
        const std::uint32_t count = sel::luminance_zones(range, zones);
        std::vector<float> probes;
        // The probes reach 400 * 1e-6 = 4e-4 to either side of an end, forty times the error
        // tried, so they cover the inside of a zone of about that error's width, its borders and
        // the stretch beyond.
        for (const float end : {r.low, r.high, r.low - r.falloff, r.high + r.falloff}) {
            for (int k = -400; k <= 400; ++k)
                probes.push_back(end * (1.0f + 1e-6f * static_cast<float>(k)));
        }
        for (int k = 0; k <= 2000; ++k) probes.push_back(2.2f * static_cast<float>(k) / 2000.0f);
        for (const float j : probes) {
            bool inside = false;
            for (std::uint32_t z = 0; z < count; ++z)
                inside |= j >= zones[2 * z] && j <= zones[2 * z + 1];
            // Inside a zone the weight is allowed to change. Take the hard edge at 0.5: the probe
            // 0.4999975 times 1 + 1e-5 is about 0.5000025, across the edge, so a zone has to
            // contain that probe. If none does, the assertion below is where it shows.
            if (inside || !(j > 0.0f)) continue;
            const float weight = sel::luminance_weight(range, j);
            for (const float near : {j * (1.0f - error), j * (1.0f + error)}) {
                ASSERT_EQ(sel::luminance_weight(range, near), weight)
                    << r.low << " " << r.high << " " << r.falloff << " at " << j;
            }
        }
    }
    // Six stacks: each of the five ranges alone, then all five together, where the zones of one
    // range can overlap those of another.
    std::vector<std::vector<shared::LuminanceSelectionParameters>> stacks;
    stacks.reserve(all.size() + 1);
    for (const shared::LuminanceSelectionParameters& range : all) stacks.push_back({range});
    stacks.push_back(all);
    for (const auto& stack : stacks) {
        // Each range may fill up to four floats, and the zones are packed without gaps: the next
        // range writes at 2 * count, where `count` is the number of zones so far. The buffer is
        // sized for two zones a range.
        std::vector<float> zones(4 * stack.size());
        std::uint32_t count = 0;
        for (const shared::LuminanceSelectionParameters& range : stack)
            count += sel::luminance_zones(range, zones.data() + 2 * count);
        std::vector<float> ends(2 * count);
        std::vector<float> stand_ins(count + 1);
        const sel::StackLuminances luminances =
            sel::stack_luminances(zones.data(), count, ends.data(), stand_ins.data());
        std::vector<float> read(red.size());
        // The row was padded to 64008 values, so this makes a thousand slices of 64 and a last one
        // of 8.
        for (std::size_t i = 0; i < red.size(); i += 64) {
            const std::size_t n = std::min<std::size_t>(64, red.size() - i);
            sel::stack_lightness(p, luminances, red.data() + i, red.data() + i, red.data() + i,
                                 read.data() + i, n);
        }
        // The lightness read may differ from the exact one. What has to match is the weight every
        // range of the stack draws from it, as only the weight reaches the picture.
        for (std::size_t i = 0; i < red.size(); ++i) {
            for (const shared::LuminanceSelectionParameters& range : stack) {
                const float expected = sel::luminance_weight(range, exact[i]);
                const float got = sel::luminance_weight(range, read[i]);
                ASSERT_TRUE(same_bits(got, expected))
                    << stack.size() << " ranges, luminance " << red[i] * grey << " read " << read[i]
                    << " exact " << exact[i];
            }
        }
    }
}

// The widths of the stack's rows this processor runs.
std::vector<Width> stack_widths() {
    // The baseline is always in the list, so the stack tests check something on every processor.
    std::vector<Width> widths{Width::baseline};
    if (avx2()) widths.push_back(Width::avx2);
    if (testing::has_avx512()) widths.push_back(Width::avx512);
    return widths;
}

using StackRow = void (*)(const shared::LocalStackParameters&, const shared::LocalStackEntry*,
                          const sel::StackLuminances&, const float*, const float*, float*,
                          std::size_t);
using StackLightnessRow = void (*)(const shared::LocalStackParameters&,
                                   const shared::LocalStackEntry*, const float*, const float*,
                                   float*, std::size_t);

// Does not ask what the processor supports, so the width should come from stack_widths(). The
// kernel is a template, and its lane type has to be named before its address can be taken.
StackRow stack_row(Width width) {
    switch (width) {
        case Width::avx512:
            return &width_rows::stack_wide;
        case Width::avx2:
            return &width_rows::stack_avx2;
        default:
            return &sel::local_stack_row<kernels::fastmath::Lanes>;
    }
}

// The counterpart for a given lightness. It has a pointer type of its own because its row takes no
// StackLuminances, and its second input holds one float a pixel instead of four.
StackLightnessRow stack_lightness_row(Width width) {
    switch (width) {
        case Width::avx512:
            return &width_rows::stack_lightness_wide;
        case Width::avx2:
            return &width_rows::stack_lightness_avx2;
        default:
            return &sel::local_stack_lightness_row<kernels::fastmath::Lanes>;
    }
}

// Five entries, and thirty-three that the stack takes in several spans: each
// pixel is the entries' blends one after the other, at every width.
TEST(SelectionWidths, StacksAreTheirEntriesBlendedPixelByPixel) {
    for (const std::size_t length : {std::size_t{5}, std::size_t{33}}) {
        SCOPED_TRACE(length);
        const std::vector<shared::LocalColorBlendParameters> variants = color_variants();
        std::vector<shared::LocalStackEntry> entries;
        for (std::size_t k = 0; k < length; ++k) {
            // The ranges repeat every five entries and the colour variants every three, so the
            // pairings repeat only after fifteen. Kind 1 is inverted, kind 2 has hard edges from
            // 0.5 to 0.7, kind 3 is open above, and kind 4 runs from 0 to 0.6 and is open below.
            const std::size_t e = k % 5;
            shared::LocalStackEntry entry{};
            entry.range.low = e == 4 ? 0.0f : 0.1f + 0.2f * static_cast<float>(e);
            entry.range.high = e == 3 ? 1.0f : 0.8f - 0.05f * static_cast<float>(e);
            entry.range.falloff = e == 2 ? 0.0f : 0.2f;
            entry.range.open_below = entry.range.low == 0.0f ? 1 : 0;
            entry.range.open_above = entry.range.high == 1.0f ? 1 : 0;
            entry.range.invert = e == 1 ? 1 : 0;
            entry.range.amount = e % 2 == 0 ? 1.0f : 0.9f;
            entry.color = variants[k % variants.size()];
            entries.push_back(entry);
        }
        shared::LocalStackParameters p{};
        const detail::FloatMatrix m = detail::to_float_matrix(color::rec2020_to_xyz());
        std::copy(m.begin(), m.end(), p.to_xyz);
        p.count = static_cast<std::uint32_t>(entries.size());
        std::vector<float> zones(4 * entries.size());
        for (const shared::LocalStackEntry& entry : entries) {
            p.zone_count += sel::luminance_zones(entry.range, zones.data() + 2 * p.zone_count);
        }
        std::vector<float> ends(2 * p.zone_count);
        std::vector<float> stand_ins(p.zone_count + 1);
        const sel::StackLuminances luminances =
            sel::stack_luminances(zones.data(), p.zone_count, ends.data(), stand_ins.data());
        // Two separate images: `picture` is only measured for its lightness, and `unadjusted` is
        // what gets blended. A row that measured the wrong one would get other weights.
        const std::vector<float> picture = pixels_at_zone_ends(entries, p.to_xyz);
        const std::size_t pixels = picture.size() / 4;
        const std::vector<float> unadjusted = row_of_pixels(pixels, 36);
        std::vector<float> expected(4 * pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            // The lightness is measured once a pixel, from the picture, and serves for every
            // entry. It is not measured again from the running pixel, which changes with each
            // blend. The order of the entries counts, because each blend starts from the result of
            // the one before.
            const float j =
                sel::lightness(p.to_xyz, picture[4 * i], picture[4 * i + 1], picture[4 * i + 2]);
            float* running = &expected[4 * i];
            std::copy(&unadjusted[4 * i], &unadjusted[4 * i] + 4, running);
            for (const shared::LocalStackEntry& entry : entries) {
                const float w = sel::finish(sel::luminance_weight(entry.range, j),
                                            entry.range.invert, entry.range.amount);
                blended_alone(entry.color, running, w, running);
            }
        }
        // The same stack given the picture's exact lightness instead.
        std::vector<float> lightness(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            lightness[i] =
                sel::lightness(p.to_xyz, picture[4 * i], picture[4 * i + 1], picture[4 * i + 2]);
        }
        // First the rows that find the lightness from the picture with the help of the luminance
        // zones, then the ones handed the exact lightness. Both are held to the same expected
        // pixels.
        for (const bool measured : {false, true}) {
            for (const Width width : stack_widths()) {
                // 17, 65 and 129 are each one pixel over a multiple of sixteen, and 7 is less than
                // one register of eight. A short row is compared with the start of the full
                // result, so a pixel's value must not depend on the row's length.
                for (const std::size_t n : {std::size_t{0}, std::size_t{7}, std::size_t{17},
                                            std::size_t{65}, std::size_t{129}, pixels}) {
                    std::vector<float> stacked(4 * n + 4, -7.0f);
                    if (measured) {
                        stack_lightness_row(width)(p, entries.data(), unadjusted.data(),
                                                   lightness.data(), stacked.data(), n);
                    } else {
                        stack_row(width)(p, entries.data(), luminances, unadjusted.data(),
                                         picture.data(), stacked.data(), n);
                    }
                    for (std::size_t i = 0; i < 4 * n; ++i) {
                        // `i` counts samples, not pixels, and i / 4 * 4 is the first sample of its
                        // pixel: sample 10 belongs to pixel 2, which starts at sample 8.
                        ASSERT_TRUE(same_bits(stacked[i], expected[i]))
                            << measured << static_cast<int>(width) << " length " << n << " pixel "
                            << i / 4 << " luminance "
                            << sel::luminance(p.to_xyz, picture[i / 4 * 4], picture[i / 4 * 4 + 1],
                                              picture[i / 4 * 4 + 2]);
                    }
                    for (int c = 0; c < 4; ++c) EXPECT_EQ(stacked[4 * n + c], -7.0f);
                }
            }
        }
    }
}

// A random stack of `count` entries: ranges anywhere in [0, 1.1], some open
// below or above, some with hard edges, a few with their ends the wrong way
// round, some inverted, some at amounts below 1, each with a matrix, an
// exposure or both.
std::vector<shared::LocalStackEntry> random_stack(std::mt19937& random, std::size_t count) {
    // The generator is shared with the caller and moves on with every draw, so adding, removing or
    // reordering a draw here changes all the later stacks and pixels of the test.
    const std::vector<shared::LocalColorBlendParameters> variants = color_variants();
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<shared::LocalStackEntry> entries(count);
    for (shared::LocalStackEntry& entry : entries) {
        float low = 1.1f * unit(random);
        float high = 1.1f * unit(random);
        // The second draw happens only when the ends came out reversed. About half the pairs do,
        // and a tenth of those stay reversed, so roughly one entry in twenty has low above high.
        if (low > high && unit(random) < 0.9f) std::swap(low, high);
        entry.range.low = low;
        entry.range.high = high;
        entry.range.falloff = unit(random) < 0.25f ? 0.0f : 0.3f * unit(random);
        // The open flags are drawn apart from the ends, so a range can be open below with a low
        // well above 0, which the fixed stacks do not try.
        entry.range.open_below = unit(random) < 0.2f ? 1 : 0;
        entry.range.open_above = unit(random) < 0.2f ? 1 : 0;
        entry.range.invert = unit(random) < 0.3f ? 1 : 0;
        entry.range.amount = unit(random) < 0.5f ? 1.0f : unit(random);
        entry.color = variants[random() % variants.size()];
        // Replaces the variant's fixed scale with one between 2^-2 = 0.25 and 2^2 = 4. In entries
        // that have only a matrix the flag stays 0.
        entry.color.scale = std::exp2(4.0f * unit(random) - 2.0f);
    }
    return entries;
}

// `count` pixels in runs of one colour, 1 to 40 pixels long, so that groups
// of eight and of sixteen lie wholly inside a range, wholly beyond it or
// across an edge: greys on and around the ends of the ranges, greys of no
// lightness (zero, minus zero, negative, subnormal) or of too much (huge,
// infinite), not-a-number pixels, and runs of random colours that hold every
// special value.
std::vector<float> pixels_in_runs(std::mt19937& random,
                                  const std::vector<shared::LocalStackEntry>& entries,
                                  const float* to_xyz, std::size_t count) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float grey = to_xyz[3] + to_xyz[4] + to_xyz[5];
    const float special[] = {0.0f,
                             -0.0f,
                             -0.3f,
                             FLT_MIN / 4.0f,
                             1e30f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    // Seeded from the same generator, so each call gets its own colours while the whole test stays
    // repeatable.
    const std::vector<float> colours = row_of_pixels(count, random());
    std::vector<float> pixels;
    while (pixels.size() < 4 * count) {
        const std::size_t length = 1 + random() % 40;
        const float kind = unit(random);
        // About three runs in ten copy random colours, from the same position in the colour row as
        // the one they fill. The end is capped at the row's size, so a run that starts near the
        // end is cut short.
        if (kind < 0.3f) {
            const std::size_t from = pixels.size();
            const std::size_t to = std::min(from + 4 * length, colours.size());
            pixels.insert(pixels.end(), colours.begin() + static_cast<std::ptrdiff_t>(from),
                          colours.begin() + static_cast<std::ptrdiff_t>(to));
            continue;
        }
        // About one run in ten keeps this special luminance. For the six in ten below 0.9 it is
        // replaced by one near the end or the middle of a randomly chosen range.
        float y = special[random() % std::size(special)];
        if (kind < 0.9f) {
            const shared::LuminanceSelectionParameters& r =
                entries[random() % entries.size()].range;
            const float ends[] = {r.low, r.high, r.low - r.falloff, r.high + r.falloff,
                                  0.5f * (r.low + r.high)};
            // Moves the lightness by up to one part in a thousand either way, so runs land just
            // inside and just outside an edge. The luminance is then found by the inverse formula.
            const float j =
                ends[random() % std::size(ends)] * (1.0f + 2e-3f * (unit(random) - 0.5f));
            y = static_cast<float>(sel::luminance_of_lightness(j));
        }
        for (std::size_t k = 0; k < length; ++k)
            pixels.insert(pixels.end(), {y / grey, y / grey, y / grey, 0.25f});
    }
    // The last run may go past the end: one of 40 pixels that starts at pixel 990 of 997 would end
    // at 1030. The surplus is cut off here.
    pixels.resize(4 * count);
    return pixels;
}

// Random stacks over random rows at every width this processor runs: each
// width gives the baseline's bits, measuring the running image's own
// picture, another picture, or given a lightness (with values no picture
// gives it too), on rows whose lengths leave runs of every size, and writes
// nothing past the row.
TEST(SelectionWidths, StacksGiveTheBaselinesBitsAtEveryWidth) {
    std::mt19937 random(37);
    shared::LocalStackParameters p{};
    const detail::FloatMatrix m = detail::to_float_matrix(color::rec2020_to_xyz());
    std::copy(m.begin(), m.end(), p.to_xyz);
    // 997 leaves five pixels over in groups of eight and in groups of sixteen alike, so the full
    // row ends in a partial register at both widths.
    constexpr std::size_t pixels = 997;
    for (int round = 0; round < 40; ++round) {
        const std::vector<shared::LocalStackEntry> entries =
            random_stack(random, 1 + static_cast<std::size_t>(round) % 12);
        p.count = static_cast<std::uint32_t>(entries.size());
        std::vector<float> zones(4 * entries.size());
        // `p` is kept from round to round, so the count must go back to 0 before it adds up again.
        // Otherwise the first range would write its zones at the old offset, possibly beyond the
        // new buffer.
        p.zone_count = 0;
        for (const shared::LocalStackEntry& entry : entries) {
            p.zone_count += sel::luminance_zones(entry.range, zones.data() + 2 * p.zone_count);
        }
        std::vector<float> ends(2 * p.zone_count);
        std::vector<float> stand_ins(p.zone_count + 1);
        const sel::StackLuminances luminances =
            sel::stack_luminances(zones.data(), p.zone_count, ends.data(), stand_ins.data());
        const std::vector<float> unadjusted = pixels_in_runs(random, entries, p.to_xyz, pixels);
        const std::vector<float> picture = pixels_in_runs(random, entries, p.to_xyz, pixels);
        std::vector<float> lightness(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            // Not-a-number at pixels 5, 102 and so on, and minus infinity at 3, 92 and so on. They
            // stand alone among ordinary values, so a register holds them together with lanes that
            // must come out unaffected.
            lightness[i] = i % 97 == 5   ? std::numeric_limits<float>::quiet_NaN()
                           : i % 89 == 3 ? -std::numeric_limits<float>::infinity()
                                         : sel::lightness(p.to_xyz, picture[4 * i],
                                                          picture[4 * i + 1], picture[4 * i + 2]);
        }
        // 0: the running image's own picture, 1: another, 2: a lightness.
        for (const int measure : {0, 1, 2}) {
            // The output always has room for all 997 pixels, even when only n are asked for.
            // Everything after the first 4 * n samples then acts as a guard, not just one pixel.
            const auto stacked = [&](Width width, std::size_t n) {
                std::vector<float> out(4 * pixels, -7.0f);
                if (measure == 2) {
                    stack_lightness_row(width)(p, entries.data(), unadjusted.data(),
                                               lightness.data(), out.data(), n);
                } else {
                    stack_row(width)(p, entries.data(), luminances, unadjusted.data(),
                                     measure == 0 ? unadjusted.data() : picture.data(), out.data(),
                                     n);
                }
                return out;
            };
            // The reference is the baseline row over the full length. The baseline is also among
            // the widths tried, so its shorter rows are checked against its own long one. Whether
            // the values themselves are right is settled by the test before, which uses the
            // one-pixel formulas.
            const std::vector<float> expected = stacked(Width::baseline, pixels);
            for (const Width width : stack_widths()) {
                for (const std::size_t n : {std::size_t{15}, std::size_t{16}, std::size_t{129},
                                            std::size_t{256}, pixels}) {
                    const std::vector<float> out = stacked(width, n);
                    // For n = 256 the samples 0 to 1023 must equal the reference, and 1024 to 3987
                    // must still be -7.
                    for (std::size_t i = 0; i < out.size(); ++i) {
                        ASSERT_TRUE(same_bits(out[i], i < 4 * n ? expected[i] : -7.0f))
                            << "round " << round << " measure " << measure << " width "
                            << static_cast<int>(width) << " length " << n << " sample " << i;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace palomir::operators
