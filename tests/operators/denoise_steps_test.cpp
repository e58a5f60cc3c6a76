// The per-pixel arithmetic of the denoise steps, shared by the kernels and
// the CPU twins, on hand-made values.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "palomir/kernels/denoise.hpp"
#include "palomir/operators/denoise.hpp"

namespace palomir::operators {
namespace {

using kernels::ChannelNoise;
using kernels::shared::DenoiseParameters;

// kappa is derived from alpha and beta with the same 3/8 the transform tests use, so a caller
// cannot pass a set of three that disagrees. Alpha 1 and beta 0 give 0.375; alpha 0 and beta 4
// give 4.
ChannelNoise noise_of(std::array<float, 3> alpha, std::array<float, 3> beta, bool found = true) {
    ChannelNoise n{};
    for (int c = 0; c < 3; ++c) {
        n.alpha[c] = alpha[c];
        n.beta[c] = beta[c];
        n.kappa[c] = 0.375f * alpha[c] * alpha[c] + beta[c];
    }
    n.found = found;
    return n;
}

// Builds the block through detail::denoise_parameters for a 64 x 64 picture at scale 4, so the
// tests run on derived weights and factors instead of hand-set ones. Tests that need another size
// overwrite the fields afterwards.
DenoiseParameters parameters_of(const DenoiseSettings& settings,
                                const color::Matrix3& camera_to_working) {
    DenoiseSetup setup;
    setup.settings = settings;
    setup.camera_to_working = camera_to_working;
    // The result is dereferenced without a check, so the matrix passed in must be invertible.
    setup.working_to_camera = *color::inverse(camera_to_working);
    setup.size = {64, 64};
    setup.full_size = {64, 64};
    setup.scale = 4;
    setup.camera_gains = std::make_shared<const CameraGains>();
    DenoiseParameters p = detail::denoise_parameters(setup);
    // The size of the blurred levels is filled in after the call: 64 pixels at 4 per level texel
    // make 16 each way.
    p.levels_width = 16;
    p.levels_height = 16;
    return p;
}

// Each row sums to 1, so equal camera channels stay equal in the working space. The determinant is
// about 3.06, so the inverse exists.
const color::Matrix3 k_steps_camera{{1.6, -0.4, -0.2, -0.2, 1.4, -0.2, 0.0, -0.5, 1.5}};

TEST(DenoiseSteps, ParameterBlockHoldsTheSetup) {
    const DenoiseParameters p = parameters_of({0.25, 0.75, 0.5, 0.0}, k_steps_camera);
    EXPECT_EQ(p.width, 64u);
    EXPECT_EQ(p.margin, 0u);
    // 64 pixels in blocks of 16 make four columns.
    EXPECT_EQ(p.full_block_columns, 4u);
    EXPECT_EQ(p.super_columns, 1u);
    // Entry 1 in the order the matrix lists them. A transposed copy would hold -0.2 here.
    EXPECT_EQ(p.camera_to_working[1], -0.4f);
    // Both factors fit 3 - 2 d, with d the second setting for luminance and the fourth for colour:
    // 0.75 gives 1.5 and 0 gives 3. At d = 1 the factor is 1, which the shrinkage test below
    // builds on.
    EXPECT_EQ(p.luminance_factor, 1.5f);
    EXPECT_EQ(p.color_factor, 3.0f);
    EXPECT_NEAR(p.luminance_weights[0] + p.luminance_weights[1] + p.luminance_weights[2], 1.0f,
                1e-6f);
    EXPECT_EQ(p.geometry.width, 0u);
}

// The three channels of one ChannelNoise cover the three cases: pure shot noise, no shot noise,
// and a small mixture for the clamp.
TEST(DenoiseSteps, AnscombeTransformAndItsInverse) {
    // alpha 1 and beta 0: the classic transform, 2 sqrt(n + 3/8) - 2 sqrt(3/8).
    const ChannelNoise classic = noise_of({1.0f, 0.0f, 2e-4f}, {0.0f, 4.0f, 1e-5f});
    // For n = 3 the expected value is 2 sqrt(3.375) - 2 sqrt(0.375), about 2.449. The tolerances
    // are absolute up to 1 and relative above it, since float spacing grows with the value.
    for (const float n : {0.0f, 0.5f, 3.0f, 100.0f}) {
        const float expected = 2.0f * std::sqrt(n + 0.375f) - 2.0f * std::sqrt(0.375f);
        EXPECT_NEAR(kernels::stabilise(classic, 0, n), expected, 1e-5f * std::max(1.0f, expected))
            << n;
        EXPECT_NEAR(kernels::unstabilise(classic, 0, kernels::stabilise(classic, 0, n)), n,
                    1e-4f * std::max(1.0f, n));
    }
    // Exact, because the constant subtracted equals the root's term at zero.
    EXPECT_EQ(kernels::stabilise(classic, 0, 0.0f), 0.0f);
    // alpha 0: only divided by sqrt(beta).
    EXPECT_EQ(kernels::stabilise(classic, 1, 3.0f), 1.5f);
    // sqrt(4) = 2, so 3 becomes 1.5 and comes back without rounding.
    EXPECT_EQ(kernels::unstabilise(classic, 1, 1.5f), 3.0f);
    // Below -kappa / alpha a value is transformed as if it were -kappa / alpha.
    const float floor_value = -classic.kappa[2] / classic.alpha[2];
    // Here kappa is 1.0015e-5 and the floor about -0.050, so the input is about -0.150. Unclamped,
    // alpha x + kappa would be negative and its root NaN, which compares unequal even to itself.
    EXPECT_EQ(kernels::stabilise(classic, 2, floor_value * 3.0f),
              kernels::stabilise(classic, 2, floor_value));
}

// One case of the exact-return test: an input pixel with its fourth channel, and the blurred level
// around it, which has three colours only.
struct Pixel {
    std::array<float, 4> picture;
    std::array<float, 3> level;
};

// Blurred levels of one value everywhere, read as the stabilising and apply
// rows read them: a run of texels from any (i, j) on.
auto uniform_levels(const float* level) {
    // The reader below ignores position and count, so the row must hold the longest run asked for:
    // a chunk's texels plus one more for interpolating. The fourth float of each texel stays 1.
    std::vector<float> row(4 * (kernels::k_denoise_chunk + 1), 1.0f);
    for (std::size_t i = 0; i < row.size(); i += 4)
        std::copy_n(level, 3, row.begin() + static_cast<std::ptrdiff_t>(i));
    // The closure owns the texels, so the caller's level array may go away, but the pointers it
    // hands out last only as long as the closure.
    return
        [row = std::move(row)](std::uint32_t, std::uint32_t, std::uint32_t) { return row.data(); };
}

TEST(DenoiseSteps, ApplyReturnsTheInputExactlyWhenNothingWasShrunk) {
    const DenoiseParameters p = parameters_of({1.0, 0.0, 1.0, 0.0}, k_steps_camera);
    const float ones[3] = {1.0f, 1.0f, 1.0f};
    // A grid of one point stands for gains that are uniform over the picture.
    const kernels::DenoiseGains gains{ones, 1, 1};
    const ChannelNoise noise = noise_of({2e-4f, 1e-4f, 3e-4f}, {1e-5f, 5e-6f, 2e-5f});
    const Pixel pixels[] = {
        {{0.2f, 0.2f, 0.2f, 1.0f}, {0.2f, 0.2f, 0.2f}},
        {{0.01f, 0.5f, 0.03f, 0.5f}, {0.05f, 0.4f, 0.1f}},
        {{-3.0f, 0.0f, -2.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},  // clamped at -kappa / alpha
    };
    for (const Pixel& px : pixels) {
        const auto levels = uniform_levels(px.level.data());
        float z[4];
        // One pixel at x = 3 of row 4. The picture pointer already points at that pixel, while x
        // and y serve to look up levels and gains.
        kernels::stabilized_row(p, gains, noise, 3, 1, 4, px.picture.data(), levels, z);
        float out[4];
        // The same z is given as the stabilised and as the shrunk pixel, so nothing was removed.
        // The result must be the input bit for bit, also for -3.0, which lies far below the floor
        // of about -0.05 and could not be recovered by inverting the transform.
        kernels::apply_row(p, gains, noise, 3, 1, 4, px.picture.data(), z, z, levels, out);
        // Channel 3 is compared too: the second pixel's 0.5 has to come through unchanged.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], px.picture[k]) << k;
    }
}

TEST(DenoiseSteps, WithoutNoiseStabilisedIsZeroAndApplyCopies) {
    const DenoiseParameters p = parameters_of({1.0, 0.0, 1.0, 0.0}, k_steps_camera);
    const float ones[3] = {1.0f, 1.0f, 1.0f};
    const kernels::DenoiseGains gains{ones, 1, 1};
    // The noise values are ordinary ones; only the found flag is off, so the flag alone must
    // switch the step off.
    const ChannelNoise noise = noise_of({2e-4f, 1e-4f, 3e-4f}, {1e-5f, 5e-6f, 2e-5f}, false);
    const float picture[4] = {0.3f, 0.2f, 0.1f, 0.7f};
    const float level[3] = {0.2f, 0.2f, 0.2f};
    const auto levels = uniform_levels(level);
    float z[4];
    kernels::stabilized_row(p, gains, noise, 0, 1, 0, picture, levels, z);
    EXPECT_EQ((std::array<float, 4>{z[0], z[1], z[2], z[3]}),
              (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    // Deliberately far from z, so that an apply step that still used the difference would change
    // the pixel.
    const float other[4] = {5.0f, -5.0f, 2.0f, 1.0f};
    float out[4];
    kernels::apply_row(p, gains, noise, 0, 1, 0, picture, z, other, levels, out);
    // The fourth value must be the picture's 0.7, not the 1 that z and the shrunk pixel carry.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], picture[k]);
}

TEST(DenoiseSteps, NeutralColoursHaveNoChroma) {
    // With an identity matrix and the same noise in all channels, a grey pixel has three equal
    // stabilised values, which leaves only the first axis with a signal.
    const DenoiseParameters p = parameters_of({1.0, 0.0, 1.0, 0.0}, color::Matrix3::identity());
    const float ones[3] = {1.0f, 1.0f, 1.0f};
    const ChannelNoise noise = noise_of({2e-4f, 2e-4f, 2e-4f}, {1e-5f, 1e-5f, 1e-5f});
    const float picture[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    const float level[3] = {0.25f, 0.25f, 0.25f};
    float z[4];
    kernels::stabilized_row(p, {ones, 1, 1}, noise, 0, 1, 0, picture, uniform_levels(level), z);
    EXPECT_GT(z[0], 1.0f);
    EXPECT_NEAR(z[1], 0.0f, 1e-5f);
    EXPECT_NEAR(z[2], 0.0f, 1e-5f);
    // The basis is orthonormal and e . gamma is the luminance weights' sum.
    const kernels::StabilisingBasis b = kernels::stabilising_basis(p, noise, level, ones);
    const auto dot = [](const float* a, const float* c) {
        return a[0] * c[0] + a[1] * c[1] + a[2] * c[2];
    };
    EXPECT_NEAR(dot(b.e, b.e), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(b.u, b.u), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(b.v, b.v), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(b.e, b.u), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(b.e, b.v), 0.0f, 1e-6f);
    // The luminance weights sum to 1, as the parameter test checks, hence the 1 here.
    EXPECT_NEAR(dot(b.e, b.gamma), 1.0f, 1e-5f);
}

// Six levels whose bands are given; Z = L5 + all bands.
struct Levels {
    // Index 0 is the finest level, Z itself, and index 5 the coarsest.
    std::array<std::array<float, 4>, 6> values;

    explicit Levels(std::array<std::array<float, 3>, 5> bands,
                    std::array<float, 3> coarse = {0.5f, 0.1f, -0.1f}) {
        values[5] = {coarse[0], coarse[1], coarse[2], 1.0f};
        // Runs from coarse to fine because each level is the next coarser one plus its band.
        // Luminance bands 1, -1, 1, 2, 1 on a coarse 0.5 give 1.5, 3.5, 4.5, 3.5 and at last 4.5.
        for (int j = 4; j >= 0; --j) {
            for (int c = 0; c < 3; ++c) values[j][c] = values[j + 1][c] + bands[j][c];
            values[j][3] = 1.0f;
        }
    }
    // The pointers refer into this object, so it has to outlive their use.
    std::array<const float*, 6> pointers() const {
        std::array<const float*, 6> p{};
        for (std::size_t k = 0; k < 6; ++k) p[k] = values[k].data();
        return p;
    }
};

// The arguments are variances, not deviations, and all five bands get the same ones.
kernels::BandNoise band_noise_of(float luminance, float chroma, bool usable = true) {
    kernels::BandNoise n{};
    for (int j = 0; j < 5; ++j) {
        n.luminance[j] = luminance;
        n.chroma[j] = chroma;
    }
    n.usable = usable;
    return n;
}

TEST(DenoiseSteps, ShrinkageKeepsStrongBandsAndDropsWeakOnes) {
    const DenoiseParameters p =
        parameters_of({1.0, 1.0, 1.0, 1.0}, k_steps_camera);  // thresholds = sigma^2
    // Strong coefficients: gain close to 1, the rebuild close to Z.
    const Levels strong({{{1.0f, 1.0f, 0.0f},
                          {-1.0f, 0.0f, 1.0f},
                          {1.0f, 1.0f, 1.0f},
                          {2.0f, -1.0f, 0.0f},
                          {1.0f, 0.0f, 0.0f}}});
    float out[4];
    // Every non-zero band here has an energy of at least 1, so its gain is at least 1 - 1e-8 and
    // only rounding separates the result from Z.
    kernels::shrunk_pixel(p, band_noise_of(1e-8f, 1e-8f), strong.pointers().data(), out);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], strong.values[0][c], 1e-5f) << c;
    // A coefficient exactly at its threshold vanishes: band 1 of luminance
    // d = 0.5, d^2 = 0.25 = sigma^2.
    const Levels at_threshold({{{0.5f, 0.0f, 0.0f},
                                {0.0f, 0.0f, 0.0f},
                                {0.0f, 0.0f, 0.0f},
                                {0.0f, 0.0f, 0.0f},
                                {0.0f, 0.0f, 0.0f}}});
    // The gain is 1 - 0.25 / 0.25 = 0, and 1.0 - 0.5 is exact in float, so the coarse value must
    // come back exactly.
    kernels::shrunk_pixel(p, band_noise_of(0.25f, 0.25f), at_threshold.pointers().data(), out);
    EXPECT_EQ(out[0], at_threshold.values[5][0]);
    // The chroma gain is shared: a strong first chroma channel keeps a weak
    // second one.
    const Levels chroma({{{0.0f, 4.0f, 0.01f},
                          {0.0f, 0.0f, 0.0f},
                          {0.0f, 0.0f, 0.0f},
                          {0.0f, 0.0f, 0.0f},
                          {0.0f, 0.0f, 0.0f}}});
    kernels::shrunk_pixel(p, band_noise_of(1.0f, 1.0f), chroma.pointers().data(), out);
    // The energy of both chroma channels together is 16.0001, so the gain is about 0.9375. Judged
    // alone, the second channel's 0.0001 would lie far below the threshold of 1 and vanish.
    const float gain = 1.0f - 1.0f / (16.0f + 0.0001f);
    EXPECT_NEAR(out[2] - chroma.values[5][2], 0.01f * gain, 1e-6f);
}

TEST(DenoiseSteps, StrengthZeroOrUnusableNoiseLeavesTheStabilisedValues) {
    const Levels levels({{{0.1f, 0.2f, 0.3f},
                          {0.01f, -0.2f, 0.0f},
                          {0.0f, 0.1f, 0.1f},
                          {0.3f, 0.0f, 0.2f},
                          {0.05f, 0.05f, 0.0f}}});
    float out[4];
    // The first setting is the luminance strength and the third the colour strength. Zero in one
    // must return that part exactly while the other still changes. Equality is exact because a sum
    // of rebuilt bands could differ in the last bit.
    kernels::shrunk_pixel(parameters_of({0.0, 0.0, 1.0, 0.0}, k_steps_camera),
                          band_noise_of(0.04f, 0.04f), levels.pointers().data(), out);
    EXPECT_EQ(out[0], levels.values[0][0]);
    EXPECT_NE(out[1], levels.values[0][1]);
    kernels::shrunk_pixel(parameters_of({1.0, 0.0, 0.0, 0.0}, k_steps_camera),
                          band_noise_of(0.04f, 0.04f), levels.pointers().data(), out);
    EXPECT_NE(out[0], levels.values[0][0]);
    EXPECT_EQ(out[1], levels.values[0][1]);
    EXPECT_EQ(out[2], levels.values[0][2]);
    // Both strengths are full here, so only the usable flag can keep the values.
    kernels::shrunk_pixel(parameters_of({1.0, 0.0, 1.0, 0.0}, k_steps_camera),
                          band_noise_of(0.04f, 0.04f, false), levels.pointers().data(), out);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], levels.values[0][c]);
    EXPECT_EQ(out[3], 1.0f);
}

TEST(DenoiseSteps, AConstantPictureHasBandsOfZero) {
    DenoiseParameters p = parameters_of({1.0, 0.0, 1.0, 0.0}, k_steps_camera);
    p.width = 40;
    p.height = 3;
    std::vector<float> row(4 * 40);
    // Values of few significant bits, so that every weighted term is exact.
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = (i % 4 == 0) ? 0.375f : (i % 4 == 1) ? -0.75f : 1.125f;
    // Taps lie 2^(level - 1) pixels apart, two to each side, so level 5 reaches 32 pixels. In a
    // picture of 40 x 3 that clamps taps at the edges for every pixel, and the weights must still
    // sum to 1.
    for (std::uint32_t level = 1; level <= 5; ++level) {
        p.level = level;
        std::vector<float> out(4 * 40);
        kernels::wavelet_level_row(
            p, 0, 40, 1, 0, [&](std::uint32_t) { return row.data(); }, out.data());
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The input holds 1.125 in channel 3 as well, so a 1 there shows that the row writes
            // it and does not filter it.
            EXPECT_EQ(out[i], i % 4 == 3 ? 1.0f : row[i]) << level << " " << i;
        }
    }
}

TEST(DenoiseSteps, NoiselessBlocksGiveTheLowestEstimate) {
    // Every block in coarse bin 0 and fine bin 0: the 10 % quantile lies a
    // tenth into the fine bin.
    const float bucket[4] = {0.0f, 0.0f, 100.0f, 100.0f * 0.3f};
    // 24 x 60 texels of four floats hold 5760 counts: 30 buckets, 3 channels and 64 fine bins.
    std::vector<float> parts(24 * 60 * 4, 0.0f);
    const auto b = static_cast<std::uint32_t>(kernels::level_bucket(0.3f));
    const std::uint32_t i = 64 * b;  // fine bin 0 of bucket b, channel 0
    // Each table row keeps 32 fine bins of a channel in 8 texels, so a bucket takes two rows. For
    // 0.3 the bucket is 22, i is 1408, and the count lands in row 44, texel 0, component 0.
    parts[((i / 32) * 24 + (i / 4) % 8) * 4 + i % 4] = 100.0f;
    float out[4];
    kernels::camera_noise_pixel(
        0,
        [&](std::uint32_t bb, std::uint32_t) {
            // Static because the reader returns a pointer that is used after the lambda has ended.
            static const float empty[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            return bb == b ? bucket : empty;
        },
        [&](std::uint32_t x, std::uint32_t y) { return parts.data() + (y * 24 + x) * 4; }, out);
    EXPECT_EQ(out[0], 0.0f);  // one usable bucket: the constant line is cheapest
    // A tenth of one of 64 fine bins is position 0.0015625. Positions run two to an octave from
    // 2^-44, so the exponent is 0.0015625 / 2 - 44.
    EXPECT_EQ(out[1], std::exp2(0.00078125f - 44.0f) / 0.888f);
    EXPECT_EQ(out[2], 1.0f);
}

// A block's band statistics are the variances of its band values over its
// pixels, also for blocks that the picture's edge cuts: fewer columns, more
// than eight rows, fewer than eight rows.
TEST(DenoiseSteps, BandStatisticsOfWholeAndCutBlocks) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t bx;
        std::uint32_t by;
    };
    // The blocks hold 16 x 16 = 256, 5 x 11 = 55 and 8 x 4 = 32 pixels. Each is the last block of
    // its picture in both directions.
    for (const Case& c : {Case{32, 32, 1, 1}, Case{21, 27, 1, 1}, Case{40, 20, 2, 1}}) {
        DenoiseParameters p = parameters_of({0.5, 0.5, 0.5, 0.5}, k_steps_camera);
        p.width = c.width;
        p.height = c.height;
        // The stabilised picture and levels 1 to 3, of made-up values.
        std::array<std::vector<float>, 4> images;
        for (std::size_t k = 0; k < 4; ++k) {
            images[k].resize(std::size_t{4} * c.width * c.height);
            for (std::size_t i = 0; i < images[k].size(); ++i) {
                // The phase depends on the image, so neighbouring images differ and no band is
                // zero throughout.
                const double t = 0.37 * static_cast<double>(i) + 1.9 * static_cast<double>(k);
                images[k][i] = static_cast<float>(std::sin(t));
            }
        }
        const std::uint32_t columns = kernels::denoise_blocks(c.width);
        const std::vector<float> flat(std::size_t{4} * columns * kernels::denoise_blocks(c.height),
                                      1.0f);
        float out[8];
        kernels::band_block_statistics(
            p, c.bx, c.by,
            [&](int k, std::uint32_t x, std::uint32_t y, std::uint32_t) {
                return images[static_cast<std::size_t>(k)].data() +
                       (std::size_t{y} * c.width + x) * 4;
            },
            [&](std::uint32_t x, std::uint32_t y) {
                return flat.data() + (std::size_t{y} * columns + x) * 4;
            },
            out);
        const std::uint32_t x0 = 16 * c.bx;
        const std::uint32_t y0 = 16 * c.by;
        const std::uint32_t x1 = std::min(x0 + 16, c.width);
        const std::uint32_t y1 = std::min(y0 + 16, c.height);
        const double n = static_cast<double>((x1 - x0) * (y1 - y0));
        double variance[3][3];
        // Four images give three bands, each the difference of an image and the next smoother one.
        // The reference sums in double, so the tolerances below cover the float rounding of the
        // kernel.
        for (std::size_t j = 0; j < 3; ++j) {
            for (std::size_t ch = 0; ch < 3; ++ch) {
                double sum = 0.0;
                double squares = 0.0;
                for (std::uint32_t y = y0; y < y1; ++y) {
                    for (std::uint32_t x = x0; x < x1; ++x) {
                        const std::size_t i = (std::size_t{y} * c.width + x) * 4 + ch;
                        const double d = static_cast<double>(images[j][i]) - images[j + 1][i];
                        sum += d;
                        squares += d * d;
                    }
                }
                // Mean of the squares minus the square of the mean, divided by the pixels really
                // present and not by 256.
                variance[j][ch] = squares / n - (sum / n) * (sum / n);
            }
        }
        for (std::size_t j = 0; j < 3; ++j) {
            EXPECT_NEAR(out[j], variance[j][0], 1e-5)
                << c.width << " x " << c.height << " band " << j + 1;
            // Entries 3 to 5 hold the two chroma variances added together, hence twice the
            // tolerance.
            EXPECT_NEAR(out[3 + j], variance[j][1] + variance[j][2], 2e-5)
                << c.width << " x " << c.height << " band " << j + 1;
        }
        // The count stays 5 although the block sits in the picture's corner.
        EXPECT_EQ(out[6], 5.0f);  // every block around it flat
        EXPECT_EQ(out[7], static_cast<float>(n));
    }
}

TEST(DenoiseSteps, LevelBucketsAndVariancePositions) {
    EXPECT_EQ(kernels::level_bucket(0.0f), -1);
    EXPECT_EQ(kernels::level_bucket(-1.0f), -1);
    // Buckets are half an octave wide and start at 2^-13, so this value lies one bucket below the
    // first.
    EXPECT_EQ(kernels::level_bucket(std::exp2(-13.5f)), -1);
    EXPECT_EQ(kernels::level_bucket(std::exp2(-13.0f)), 0);
    // (1.9 + 13) * 2 = 29.8, which falls in bucket 29, the last one; 4.0 would be bucket 30 and is
    // rejected.
    EXPECT_EQ(kernels::level_bucket(std::exp2(1.9f)), 29);
    EXPECT_EQ(kernels::level_bucket(4.0f), -1);
    EXPECT_EQ(kernels::level_bucket(std::nanf("")), -1);
    EXPECT_EQ(kernels::variance_position(0.0f), 0.0f);
    EXPECT_EQ(kernels::variance_position(std::nanf("")), 0.0f);
    // log2(1) is 0, and 2 * (0 + 44) = 88.
    EXPECT_EQ(kernels::variance_position(1.0f), 88.0f);
    // Held just below 96, so that the whole part stays a valid coarse bin of 0 to 95.
    EXPECT_EQ(kernels::variance_position(1e10f), 95.999f);
    // The fraction 0.5 of a coarse bin times 64 fine bins.
    EXPECT_EQ(kernels::fine_bin(88.5f), 32u);
}

}  // namespace
}  // namespace palomir::operators
