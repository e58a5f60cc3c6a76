// The denoise kernels' row functions give the same bits whatever register
// width they are built for: the kernels choose AVX-512, AVX or baseline rows
// at run time, and the nodes' CPU twins run the baseline ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "palomir/kernels/denoise.hpp"
#include "palomir/kernels/denoise_lanes.hpp"
#include "palomir/operators/denoise.hpp"
#include "special_numbers.hpp"
#include "widths.hpp"

namespace palomir::operators {
namespace {

using testing::has_avx512;
using testing::same_bits;

using kernels::BandBlockTerms;
using kernels::BandNoise;
using kernels::ChannelNoise;
using kernels::DenoiseGains;
using kernels::shared::DenoiseParameters;

// An image of four floats per pixel, with its size.
struct Image {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<float> values;

    const float* at(std::uint32_t x, std::uint32_t y) const {
        return values.data() + 4 * (std::size_t{y} * width + x);
    }
};

// Values around `centre` of spread `spread`, with now and then one that takes
// the arithmetic's special cases (zeros of both signs, subnormals, huge
// values, infinities, NaN); channel 3 is 1 or the special value.
Image random_image(std::uint32_t width, std::uint32_t height, float centre, float spread,
                   std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> value(centre, spread);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto& special = palomir::testing::k_awkward_floats;
    Image image{width, height, std::vector<float>(std::size_t{4} * width * height)};
    for (std::size_t i = 0; i < image.values.size(); ++i) {
        if (unit(random) < 0.01f) {
            image.values[i] = special[random() % std::size(special)];
        } else {
            image.values[i] = i % 4 == 3 ? 1.0f : value(random);
        }
    }
    return image;
}

DenoiseParameters parameters(std::uint32_t width, std::uint32_t height, std::uint32_t level) {
    DenoiseSetup setup;
    setup.settings = {0.6, 0.4, 0.7, 0.4};
    setup.camera_to_working = color::Matrix3{{1.6, -0.4, -0.2, -0.2, 1.4, -0.2, 0.0, -0.5, 1.5}};
    setup.working_to_camera = *color::inverse(setup.camera_to_working);
    setup.size = {width, height};
    setup.full_size = setup.size;
    setup.scale = 8;
    setup.level = level;
    setup.camera_gains = std::make_shared<const CameraGains>();
    DenoiseParameters p = detail::denoise_parameters(setup);
    p.levels_width = (width + 7) / 8;
    p.levels_height = (height + 7) / 8;
    return p;
}

ChannelNoise channel_noise(float alpha_scale) {
    ChannelNoise n{};
    const float alpha[3] = {2e-4f, 0.0f, 3e-4f};  // channel 1 without shot noise
    const float beta[3] = {1e-5f, 5e-6f, 2e-5f};
    for (int c = 0; c < 3; ++c) {
        n.alpha[c] = alpha_scale * alpha[c];
        n.beta[c] = beta[c];
        n.kappa[c] = 0.375f * n.alpha[c] * n.alpha[c] + beta[c];
    }
    n.found = true;
    return n;
}

// The inputs of one row function's cases.
struct WidthInputs {
    DenoiseParameters p;
    const Image* picture;
    const Image* levels;  // the stabilised picture and its five levels, or the blurred levels
    const Image* others;  // six more images (the shrunk one among them)
    DenoiseGains gains;
    ChannelNoise noise;
    BandNoise band;
};

// The row functions at one width, everything they call inlined into them;
// each writes what one call gives into `out`.
#define PALOMIR_DENOISE_ROWS(ATTRIBUTES, LANES)                                                   \
    ATTRIBUTES void wavelet(const WidthInputs& in, std::uint32_t x0, std::uint32_t x1,            \
                            std::uint32_t y, float* out) {                                        \
        kernels::wavelet_level_row<LANES, k_native_wavelet_rows>(                                 \
            in.p, x0, x1, y, 0, [&](std::uint32_t row) { return in.levels[0].at(0, row); }, out); \
    }                                                                                             \
    ATTRIBUTES void shrunk(const WidthInputs& in, std::uint32_t x0, std::uint32_t x1,             \
                           std::uint32_t y, float* out) {                                         \
        const float* rows[6];                                                                     \
        for (int k = 0; k < 6; ++k) rows[k] = in.levels[k].at(x0, y);                             \
        kernels::shrunk_row<LANES>(in.p, in.band, rows, x1 - x0, out);                            \
    }                                                                                             \
    ATTRIBUTES void shrunk_pixels(const WidthInputs& in, std::uint32_t x0, std::uint32_t x1,      \
                                  std::uint32_t y, float* out) {                                  \
        const float* rows[6];                                                                     \
        for (int k = 0; k < 6; ++k) rows[k] = in.levels[k].at(x0, y);                             \
        kernels::shrunk_pixels<LANES>(in.p, in.band, rows, x1 - x0, out);                         \
    }                                                                                             \
    ATTRIBUTES void stabilized(const WidthInputs& in, std::uint32_t x0, std::uint32_t x1,         \
                               std::uint32_t y, float* out) {                                     \
        kernels::stabilized_row(                                                                  \
            in.p, in.gains, in.noise, x0, x1 - x0, y, in.picture->at(x0, y),                      \
            [&](std::uint32_t i, std::uint32_t j, std::uint32_t) { return in.others->at(i, j); }, \
            out);                                                                                 \
    }                                                                                             \
    ATTRIBUTES void apply(const WidthInputs& in, std::uint32_t x0, std::uint32_t x1,              \
                          std::uint32_t y, float* out) {                                          \
        kernels::apply_row(                                                                       \
            in.p, in.gains, in.noise, x0, x1 - x0, y, in.picture->at(x0, y),                      \
            in.levels[0].at(x0, y), in.levels[1].at(x0, y),                                       \
            [&](std::uint32_t i, std::uint32_t j, std::uint32_t) { return in.others->at(i, j); }, \
            out);                                                                                 \
    }                                                                                             \
    ATTRIBUTES void stabilized_pixels(const WidthInputs& in, std::uint32_t x0, std::uint32_t x1,  \
                                      std::uint32_t y, float* out) {                              \
        kernels::stabilized_row<true>(                                                            \
            in.p, in.gains, in.noise, x0, x1 - x0, y, in.picture->at(x0, y),                      \
            [&](std::uint32_t i, std::uint32_t j, std::uint32_t) { return in.others->at(i, j); }, \
            out);                                                                                 \
    }                                                                                             \
    ATTRIBUTES void apply_pixels(const WidthInputs& in, std::uint32_t x0, std::uint32_t x1,       \
                                 std::uint32_t y, float* out) {                                   \
        kernels::apply_row<true>(                                                                 \
            in.p, in.gains, in.noise, x0, x1 - x0, y, in.picture->at(x0, y),                      \
            in.levels[0].at(x0, y), in.levels[1].at(x0, y),                                       \
            [&](std::uint32_t i, std::uint32_t j, std::uint32_t) { return in.others->at(i, j); }, \
            out);                                                                                 \
    }                                                                                             \
    /* Pixels [x0, x1) of row y of the camera levels. */                                          \
    ATTRIBUTES void camera_levels(const WidthInputs& in, std::uint32_t x0, std::uint32_t x1,      \
                                  std::uint32_t y, float* out) {                                  \
        kernels::camera_levels_row(                                                               \
            in.p, in.gains, x0, x1 - x0, y,                                                       \
            [&](std::uint32_t row) { return in.picture->at(x0 * in.p.scale, row); }, out);        \
    }                                                                                             \
    /* The two pixels of the band statistics of block (x0 / 16, y / 16). */                       \
    ATTRIBUTES void band_block(const WidthInputs& in, std::uint32_t x0, std::uint32_t,            \
                               std::uint32_t y, float* out) {                                     \
        const std::uint32_t bx = x0 / 16;                                                         \
        const std::uint32_t by = y / 16;                                                          \
        BandBlockTerms t;                                                                         \
        kernels::band_block_start(in.p, bx, by, t);                                               \
        const kernels::BlockBounds b = kernels::block_bounds(in.p, bx, by);                       \
        for (std::uint32_t row = b.y0; row < b.y1; ++row) {                                       \
            const float* rows[4];                                                                 \
            for (int k = 0; k < 4; ++k) rows[k] = in.levels[k].at(b.x0, row);                     \
            kernels::band_block_row<LANES>(b, row, rows, t);                                      \
        }                                                                                         \
        kernels::band_block_finish(                                                               \
            in.p, bx, by, t, [](std::uint32_t, std::uint32_t) { return k_flat; }, out);           \
    }                                                                                             \
    /* The two pixels of the camera statistics of block (x0 / 16, y / 16). */                     \
    ATTRIBUTES void camera_block(const WidthInputs& in, std::uint32_t x0, std::uint32_t,          \
                                 std::uint32_t y, float* out) {                                   \
        kernels::camera_block_statistics(                                                         \
            in.p, in.gains, x0 / 16, y / 16,                                                      \
            [&](std::uint32_t x, std::uint32_t row, std::uint32_t) {                              \
                return in.picture->at(x, row);                                                    \
            },                                                                                    \
            out);                                                                                 \
    }                                                                                             \
    ATTRIBUTES void camera_block_folded(const WidthInputs& in, std::uint32_t x0, std::uint32_t,   \
                                        std::uint32_t y, float* out) {                            \
        kernels::camera_block_statistics<true>(                                                   \
            in.p, in.gains, x0 / 16, y / 16,                                                      \
            [&](std::uint32_t x, std::uint32_t row, std::uint32_t) {                              \
                return in.picture->at(x, row);                                                    \
            },                                                                                    \
            out);                                                                                 \
    }                                                                                             \
    /* Folded, and whole blocks' rows in runs of fixed length, as the kernel runs it. */          \
    ATTRIBUTES void camera_block_fixed(const WidthInputs& in, std::uint32_t x0, std::uint32_t,    \
                                       std::uint32_t y, float* out) {                             \
        kernels::camera_block_statistics<true, true>(                                             \
            in.p, in.gains, x0 / 16, y / 16,                                                      \
            [&](std::uint32_t x, std::uint32_t row, std::uint32_t) {                              \
                return in.picture->at(x, row);                                                    \
            },                                                                                    \
            out);                                                                                 \
    }

// The rows a few groups of LANES at a time, built for one instruction set.
#define PALOMIR_DENOISE_LANES_ROWS(ATTRIBUTES, LANES)                                             \
    ATTRIBUTES void stabilized_lanes(const WidthInputs& in, std::uint32_t x0, std::uint32_t x1,   \
                                     std::uint32_t y, float* out) {                               \
        kernels::stabilized_lanes<LANES>(                                                         \
            in.p, in.gains, in.noise, x0, x1 - x0, y, in.picture->at(x0, y),                      \
            [&](std::uint32_t i, std::uint32_t j, std::uint32_t) { return in.others->at(i, j); }, \
            out);                                                                                 \
    }                                                                                             \
    ATTRIBUTES void apply_lanes(const WidthInputs& in, std::uint32_t x0, std::uint32_t x1,        \
                                std::uint32_t y, float* out) {                                    \
        kernels::apply_lanes<LANES>(                                                              \
            in.p, in.gains, in.noise, x0, x1 - x0, y, in.picture->at(x0, y),                      \
            in.levels[0].at(x0, y), in.levels[1].at(x0, y),                                       \
            [&](std::uint32_t i, std::uint32_t j, std::uint32_t) { return in.others->at(i, j); }, \
            out);                                                                                 \
    }

constexpr float k_flat[4] = {1.0f, 0.0f, 0.0f, 0.0f};

// Whether each width's code holds a register of its lanes in one register
// of the processor, as the kernels tell their wavelet rows.
namespace wide {
constexpr bool k_native_wavelet_rows = true;
PALOMIR_DENOISE_ROWS(__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)),
                     kernels::WideDenoiseLanes)
PALOMIR_DENOISE_LANES_ROWS(__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)),
                           kernels::WideDenoiseLanes)
}  // namespace wide
namespace avx {
constexpr bool k_native_wavelet_rows = true;
PALOMIR_DENOISE_ROWS(__attribute__((target("avx"), flatten)), kernels::DenoiseLanes)
// The level rows written past the caches, as the kernel writes whole levels.
__attribute__((target("avx"), flatten)) void wavelet_streamed(const WidthInputs& in,
                                                              std::uint32_t x0, std::uint32_t x1,
                                                              std::uint32_t y, float* out) {
    kernels::wavelet_level_row<kernels::DenoiseLanes, true, true>(
        in.p, x0, x1, y, 0, [&](std::uint32_t row) { return in.levels[0].at(0, row); }, out);
    kernels::streamed::fence();
}
}  // namespace avx
namespace avx2 {
PALOMIR_DENOISE_LANES_ROWS(__attribute__((target("avx2"), flatten)), kernels::DenoiseLanes)
}  // namespace avx2
namespace baseline {
constexpr bool k_native_wavelet_rows = false;
PALOMIR_DENOISE_ROWS(, kernels::DenoiseLanes)
PALOMIR_DENOISE_LANES_ROWS(, kernels::DenoiseLanes)
}  // namespace baseline

#undef PALOMIR_DENOISE_ROWS
#undef PALOMIR_DENOISE_LANES_ROWS

using Row = void (*)(const WidthInputs&, std::uint32_t, std::uint32_t, std::uint32_t, float*);

struct Widths {
    const char* name;
    Row baseline;
    Row avx;
    Row wide;  // or null for rows of one width (the same row twice would be skipped twice)
    std::uint32_t out_pixels;  // per call: the span's, or 2 for a block's statistics
};

// A span [x0, x1) of row y.
struct Span {
    std::uint32_t x0;
    std::uint32_t x1;
    std::uint32_t y;
};

// Every width's output of every span against the baseline's.
void expect_same_bits(const Widths& rows, const WidthInputs& in, const std::vector<Span>& spans,
                      const std::string& what) {
    for (const Span& s : spans) {
        const std::uint32_t n = rows.out_pixels != 0 ? rows.out_pixels : s.x1 - s.x0;
        std::vector<float> expected(4 * std::size_t{n});
        rows.baseline(in, s.x0, s.x1, s.y, expected.data());
        for (const Row row : {rows.avx, rows.wide}) {
            if (row == nullptr || (row == rows.wide && !has_avx512())) continue;
            std::vector<float> out(expected.size());
            row(in, s.x0, s.x1, s.y, out.data());
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_TRUE(same_bits(out[i], expected[i]))
                    << what << ", " << rows.name << (row == rows.wide ? " at AVX-512" : " at AVX")
                    << ", span [" << s.x0 << ", " << s.x1 << ") of row " << s.y << ", value " << i
                    << ": " << out[i] << " against " << expected[i];
            }
        }
    }
}

class DenoiseWidths : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "this processor lacks AVX";
    }

    static constexpr std::uint32_t k_width = 203;
    static constexpr std::uint32_t k_height = 77;

    // The stabilised picture and five levels, and six more images.
    std::vector<Image> bands = [] {
        std::vector<Image> images;
        for (std::uint32_t k = 0; k < 12; ++k)
            images.push_back(random_image(k_width, k_height, 0.0f, 0.05f, 3 + k));
        return images;
    }();
    Image picture = random_image(k_width, k_height, 0.2f, 0.05f, 1);
    Image blurred = random_image(k_width, k_height, 0.2f, 0.01f, 2);
    std::vector<float> gain_grid = [] {
        std::vector<float> g(3 * 4 * 3);
        for (std::size_t i = 0; i < g.size(); ++i) g[i] = 1.0f + 0.1f * static_cast<float>(i % 7);
        return g;
    }();
    const float unit_gains[3] = {1.0f, 1.0f, 1.0f};

    WidthInputs inputs(std::uint32_t level, bool uniform_gains, float alpha_scale,
                       bool usable) const {
        return {
            parameters(k_width, k_height, level),
            &picture,
            bands.data(),
            &blurred,
            uniform_gains ? DenoiseGains{unit_gains, 1, 1} : DenoiseGains{gain_grid.data(), 4, 3},
            channel_noise(alpha_scale),
            {{4e-5f, 2e-5f, 1e-5f, 5e-6f, 2e-6f}, {6e-5f, 3e-5f, 1e-5f, 4e-6f, 1e-6f}, usable}};
    }
};

// Spans with whole runs of every width, tails and edges, on rows near the
// top, in the middle and near the bottom.
std::vector<Span> spans_of(std::uint32_t width, std::uint32_t height) {
    std::vector<Span> spans;
    for (const std::uint32_t y : {0u, 1u, 20u, height / 2, height - 3, height - 1}) {
        spans.push_back({0, width, y});
        spans.push_back({5, 150, y});
        spans.push_back({33, 34, y});
        spans.push_back({width - 70, width, y});
    }
    return spans;
}

TEST_F(DenoiseWidths, WaveletLevelsGiveTheBaselineBits) {
    const Widths rows{"wavelet level", baseline::wavelet, avx::wavelet, wide::wavelet, 0};
    for (std::uint32_t level = 1; level <= 5; ++level) {
        expect_same_bits(rows, inputs(level, true, 1.0f, true), spans_of(k_width, k_height),
                         "level " + std::to_string(level));
    }
}

// Every pixel of every level at every width is the per-pixel reference's
// (wavelet::edge_pixel: the taps clamped to the picture, the five columns'
// vertical sums, then their horizontal sum), channel 3 being 1: at the edges, in
// the runs, in the tails, on spans starting at every offset of a run, and on
// a picture of odd width scarcely wider than the last level's reach.
TEST_F(DenoiseWidths, WaveletLevelsAddLikeThePixelByPixelReference) {
    const Image narrow = random_image(71, 9, 0.0f, 0.05f, 17);
    // Wider than the rows' chunks, so that spans cross their seams.
    const Image wide_picture = random_image(601, 9, 0.0f, 0.05f, 19);
    struct Case {
        const Image* image;
        std::vector<Span> spans;
    };
    std::vector<Span> wide_spans = spans_of(k_width, k_height);
    for (std::uint32_t x0 = 1; x0 < 16; ++x0) wide_spans.push_back({x0, k_width - x0, 40});
    const Case cases[] = {{&bands[0], wide_spans},
                          {&narrow, {{0, 71, 0}, {3, 68, 4}, {30, 41, 8}, {64, 71, 7}}},
                          {&wide_picture, {{0, 601, 4}, {7, 590, 0}, {250, 520, 8}}}};
    for (const Case& c : cases) {
        const Image& previous = *c.image;
        for (std::uint32_t level = 1; level <= 5; ++level) {
            WidthInputs in = inputs(level, true, 1.0f, true);
            in.levels = &previous;
            in.p.width = previous.width;
            in.p.height = previous.height;
            const std::int64_t t = std::int64_t{1} << (level - 1);
            for (const Span& s : c.spans) {
                const float* rows[5];
                for (int a = 0; a < 5; ++a) {
                    const std::int64_t y = std::clamp<std::int64_t>(
                        std::int64_t{s.y} + (a - 2) * t, 0, std::int64_t{previous.height} - 1);
                    rows[a] = previous.at(0, static_cast<std::uint32_t>(y));
                }
                for (const Row row :
                     {baseline::wavelet, avx::wavelet, avx::wavelet_streamed, wide::wavelet}) {
                    if (row == wide::wavelet && !has_avx512()) continue;
                    // Odd spans start one pixel into the buffer, so that the
                    // rows start at either half of a register's boundary.
                    std::vector<float> buffer(4 * std::size_t{s.x1 - s.x0 + 1});
                    float* out = buffer.data() + 4 * (s.x0 % 2);
                    row(in, s.x0, s.x1, s.y, out);
                    for (std::uint32_t x = s.x0; x < s.x1; ++x) {
                        float expected[4];
                        kernels::wavelet::edge_pixel(t, previous.width - 1, x, 0, rows, expected);
                        for (int k = 0; k < 4; ++k) {
                            const float got = out[4 * std::size_t{x - s.x0} + k];
                            ASSERT_TRUE(same_bits(got, expected[k]))
                                << "level " << level << ", " << previous.width << " columns, span ["
                                << s.x0 << ", " << s.x1 << ") of row " << s.y << ", pixel " << x
                                << ", channel " << k << ": " << got << " against " << expected[k];
                        }
                    }
                }
            }
        }
    }
}

// What the two passes of a level are checked against: pixel x as one sum of
// all 25 products, over the rows and then within each row over the columns,
// with the sum of the products' magnitudes.
struct WaveletOneSum {
    float value[4];
    double magnitude[4];
};

WaveletOneSum wavelet_one_sum(const float* const* rows, std::int64_t t, std::int64_t last_x,
                              std::int64_t x) {
    WaveletOneSum sum{};
    for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b) {
            const float w = kernels::k_b3_weights[a] * kernels::k_b3_weights[b];
            const std::int64_t xx = std::clamp<std::int64_t>(x + (b - 2) * t, 0, last_x);
            const float* q = rows[a] + 4 * xx;
            for (int k = 0; k < 4; ++k) {
                sum.value[k] += w * q[k];
                sum.magnitude[k] += std::abs(double{w} * double{q[k]});
            }
        }
    }
    return sum;
}

// How far two passes of five taps may round from one sum of 25: each is
// within gamma(n) = n u / (1 - n u) (u = 2^-24) of the exact sum relative to
// the magnitudes, n being the roundings a term goes through (10: two
// products and eight additions at most; 25: one product and 24 additions),
// plus half the spacing of the subnormals for each of the 55 products that
// may underflow.
double wavelet_rounding_bound(double magnitude) {
    constexpr double u = 0x1p-24;
    const auto gamma = [](double n) { return n * u / (1.0 - n * u); };
    return (gamma(10) + gamma(25)) * magnitude + 55 * 0x1p-150;
}

// Values for the bound: ordinary ones, large ones, tiny ones (subnormals
// among them) and all magnitudes mixed, each of either sign, with zeros of
// both signs.
enum class WaveletValues { ordinary, large, tiny, mixed };

Image wavelet_values(std::uint32_t width, std::uint32_t height, WaveletValues kind,
                     std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> ordinary(0.2f, 0.1f);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    auto exponents = [&] {
        switch (kind) {
            case WaveletValues::large:
                return std::uniform_int_distribution<int>(90, 120);
            case WaveletValues::tiny:
                return std::uniform_int_distribution<int>(-149, -110);
            default:
                return std::uniform_int_distribution<int>(-140, 120);
        }
    }();
    Image image{width, height, std::vector<float>(std::size_t{4} * width * height)};
    for (float& v : image.values) {
        if (kind == WaveletValues::ordinary) {
            v = ordinary(random);
        } else if (random() % 20 == 0) {
            v = random() % 2 == 0 ? 0.0f : -0.0f;
        } else {
            v = std::ldexp(mantissa(random), exponents(random)) *
                (random() % 2 == 0 ? 1.0f : -1.0f);
        }
    }
    return image;
}

// A level's pixels as an alternative would compute them: `out` gets span s of
// level `level` of `previous`.
using WaveletForm =
    std::function<void(const Image& previous, std::uint32_t level, const Span& s, float* out)>;

// The largest difference of `form` from one sum of all taps over every span,
// relative to the rounding bound (at most 1: within it); channel 3 must be 1.
double wavelet_worst_against_one_sum(const WaveletForm& form, const Image& previous,
                                     std::uint32_t level, const std::vector<Span>& spans) {
    const std::int64_t t = std::int64_t{1} << (level - 1);
    double worst = 0.0;
    for (const Span& s : spans) {
        const float* rows[5];
        for (int a = 0; a < 5; ++a) {
            const std::int64_t y = std::clamp<std::int64_t>(std::int64_t{s.y} + (a - 2) * t, 0,
                                                            std::int64_t{previous.height} - 1);
            rows[a] = previous.at(0, static_cast<std::uint32_t>(y));
        }
        std::vector<float> out(4 * std::size_t{s.x1 - s.x0});
        form(previous, level, s, out.data());
        for (std::uint32_t x = s.x0; x < s.x1; ++x) {
            const WaveletOneSum one = wavelet_one_sum(rows, t, previous.width - 1, x);
            const float* got = &out[4 * std::size_t{x - s.x0}];
            EXPECT_EQ(got[3], 1.0f) << "level " << level << ", pixel " << x << " of row " << s.y;
            for (int k = 0; k < 3; ++k) {
                const double off = std::abs(double{got[k]} - double{one.value[k]});
                worst = std::max(worst, off / wavelet_rounding_bound(one.magnitude[k]));
            }
        }
    }
    return worst;
}

// A per-pixel two-pass form with its own weights, possibly without one tap
// (row a, column b; -1: none), to show the bound finds a wrong form.
WaveletForm two_pass_form(std::array<float, 5> vertical, std::array<float, 5> horizontal,
                          int missed_a, int missed_b) {
    return [=](const Image& previous, std::uint32_t level, const Span& s, float* out) {
        const std::int64_t t = std::int64_t{1} << (level - 1);
        for (std::uint32_t x = s.x0; x < s.x1; ++x) {
            float* o = out + 4 * std::size_t{x - s.x0};
            std::fill(o, o + 4, 0.0f);
            for (int b = 0; b < 5; ++b) {
                const std::int64_t xx =
                    std::clamp<std::int64_t>(x + (b - 2) * t, 0, std::int64_t{previous.width} - 1);
                for (int k = 0; k < 4; ++k) {
                    float v = 0.0f;
                    for (int a = 0; a < 5; ++a) {
                        if (a == missed_a && b == missed_b) continue;
                        const std::int64_t yy = std::clamp<std::int64_t>(
                            std::int64_t{s.y} + (a - 2) * t, 0, std::int64_t{previous.height} - 1);
                        v += vertical[a] * previous.at(static_cast<std::uint32_t>(xx),
                                                       static_cast<std::uint32_t>(yy))[k];
                    }
                    o[k] += horizontal[b] * v;
                }
            }
            o[3] = 1.0f;
        }
    };
}

// The two passes round differently from one sum of all 25 products, but by
// no more than the bound, at every width and level, on ordinary, large, tiny
// and mixed values, at the picture's edges and from every offset of a run;
// a wrong weight or a missed tap is far outside it.
TEST_F(DenoiseWidths, WaveletLevelsStayWithinTheRoundingBoundOfOneSum) {
    struct Picture {
        Image image;
        std::vector<Span> spans;
    };
    std::vector<Picture> pictures;
    for (const WaveletValues kind : {WaveletValues::ordinary, WaveletValues::large,
                                     WaveletValues::tiny, WaveletValues::mixed}) {
        const auto seed = static_cast<std::uint32_t>(kind);
        std::vector<Span> spans = spans_of(k_width, k_height);
        for (std::uint32_t x0 = 1; x0 < 16; ++x0) spans.push_back({x0, k_width - x0, 40});
        pictures.push_back({wavelet_values(k_width, k_height, kind, 40 + seed), spans});
        pictures.push_back(
            {wavelet_values(71, 9, kind, 50 + seed), {{0, 71, 0}, {3, 68, 4}, {64, 71, 7}}});
        pictures.push_back({wavelet_values(601, 9, kind, 70 + seed), {{0, 601, 4}, {9, 530, 8}}});
        // Narrower than a tap spacing: every tap is clamped on both sides.
        pictures.push_back({wavelet_values(7, 5, kind, 60 + seed), {{0, 7, 0}, {2, 5, 3}}});
    }
    const auto kernel_form = [this](Row row) -> WaveletForm {
        return [this, row](const Image& previous, std::uint32_t level, const Span& s, float* out) {
            WidthInputs in = inputs(level, true, 1.0f, true);
            in.levels = &previous;
            in.p.width = previous.width;
            in.p.height = previous.height;
            row(in, s.x0, s.x1, s.y, out);
        };
    };
    struct Width {
        const char* name;
        Row row;
    };
    const Width widths[] = {
        {"baseline", baseline::wavelet}, {"AVX", avx::wavelet}, {"AVX-512", wide::wavelet}};
    for (const Width& width : widths) {
        if (width.row == wide::wavelet && !has_avx512()) continue;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            for (std::uint32_t level = 1; level <= 5; ++level) {
                EXPECT_LE(wavelet_worst_against_one_sum(kernel_form(width.row), pictures[i].image,
                                                        level, pictures[i].spans),
                          1.0)
                    << width.name << ", picture " << i << ", level " << level;
            }
        }
    }

    const std::array<float, 5> w = {kernels::k_b3_weights[0], kernels::k_b3_weights[1],
                                    kernels::k_b3_weights[2], kernels::k_b3_weights[3],
                                    kernels::k_b3_weights[4]};
    std::array<float, 5> wrong = w;
    wrong[3] = 0.2499f;
    struct Broken {
        const char* name;
        WaveletForm form;
    };
    const Broken broken[] = {{"a wrong horizontal weight", two_pass_form(w, wrong, -1, -1)},
                             {"a wrong vertical weight", two_pass_form(wrong, w, -1, -1)},
                             {"a missed corner tap", two_pass_form(w, w, 4, 0)},
                             {"a missed centre tap", two_pass_form(w, w, 2, 2)}};
    // The correct form passes the same check, so the broken ones fail for
    // their fault alone.
    EXPECT_LE(wavelet_worst_against_one_sum(two_pass_form(w, w, -1, -1), pictures[0].image, 3,
                                            pictures[0].spans),
              1.0);
    for (const Broken& b : broken) {
        // The first pictures of the ordinary and of the large values.
        for (const std::size_t i : {std::size_t{0}, std::size_t{4}}) {
            EXPECT_GT(
                wavelet_worst_against_one_sum(b.form, pictures[i].image, 2, pictures[i].spans), 1.0)
                << b.name << ", picture " << i;
        }
    }
}

TEST_F(DenoiseWidths, ShrinkageGivesTheBaselineBits) {
    const Widths rows{"shrunk", baseline::shrunk, avx::shrunk, wide::shrunk, 0};
    expect_same_bits(rows, inputs(1, true, 1.0f, true), spans_of(k_width, k_height),
                     "usable noise");
    expect_same_bits(rows, inputs(1, true, 1.0f, false), spans_of(k_width, k_height),
                     "unusable noise");
}

TEST_F(DenoiseWidths, ShrinkageOnWholePixelsGivesTheRowBits) {
    const Widths built{"shrunk on whole pixels", baseline::shrunk, avx::shrunk_pixels,
                       wide::shrunk_pixels, 0};
    const Widths plain{"shrunk on whole pixels, baseline instructions", baseline::shrunk,
                       baseline::shrunk_pixels, nullptr, 0};
    // The noise as measured, and a hundred times it, where most differences
    // fall below their level's threshold.
    for (const float noise_scale : {1.0f, 100.0f}) {
        for (const bool usable : {true, false}) {
            WidthInputs in = inputs(1, true, 1.0f, usable);
            for (int j = 0; j < 5; ++j) {
                in.band.luminance[j] *= noise_scale;
                in.band.chroma[j] *= noise_scale;
            }
            const std::string what = std::string(usable ? "usable" : "unusable") +
                                     " noise scaled by " + std::to_string(noise_scale);
            expect_same_bits(built, in, spans_of(k_width, k_height), what);
            expect_same_bits(plain, in, spans_of(k_width, k_height), what);
        }
    }
}

TEST_F(DenoiseWidths, StabilisingAndApplyingGiveTheBaselineBits) {
    const Widths stabilizing{"stabilized", baseline::stabilized, avx::stabilized, wide::stabilized,
                             0};
    const Widths applying{"apply", baseline::apply, avx::apply, wide::apply, 0};
    for (const bool uniform : {true, false}) {
        for (const float alpha_scale : {1.0f, 0.0f}) {
            // Appended, not summed: GCC 12 takes a sum of temporaries for a
            // copy past their end (a false out-of-bounds warning).
            std::string what = uniform ? "uniform" : "grid of";
            what += " gains, alpha scaled by ";
            what += std::to_string(alpha_scale);
            const WidthInputs in = inputs(1, uniform, alpha_scale, true);
            expect_same_bits(stabilizing, in, spans_of(k_width, k_height), what);
            expect_same_bits(applying, in, spans_of(k_width, k_height), what);
        }
    }
}

// The rows eight pixels at a time, as the kernels run them on a processor
// with AVX2 (where it has none, the same code built for baseline
// instructions), and sixteen at a time, as they run them with AVX-512.
std::vector<Widths> lanes_forms() {
    std::vector<Widths> forms = {
        {"stabilized in lanes, baseline instructions", baseline::stabilized,
         baseline::stabilized_lanes, nullptr, 0},
        {"apply in lanes, baseline instructions", baseline::apply, baseline::apply_lanes, nullptr,
         0},
    };
    if (__builtin_cpu_supports("avx2")) {
        forms.push_back(
            {"stabilized in lanes", baseline::stabilized, avx2::stabilized_lanes, nullptr, 0});
        forms.push_back({"apply in lanes", baseline::apply, avx2::apply_lanes, nullptr, 0});
    }
    forms.push_back(
        {"stabilized in sixteen lanes", baseline::stabilized, nullptr, wide::stabilized_lanes, 0});
    forms.push_back({"apply in sixteen lanes", baseline::apply, nullptr, wide::apply_lanes, 0});
    return forms;
}

TEST_F(DenoiseWidths, StabilisingAndApplyingOnWholePixelsGiveTheRowBits) {
    std::vector<Widths> forms = {
        {"stabilized on whole pixels", baseline::stabilized, avx::stabilized_pixels,
         wide::stabilized_pixels, 0},
        {"stabilized on whole pixels, baseline instructions", baseline::stabilized,
         baseline::stabilized_pixels, nullptr, 0},
        {"apply on whole pixels", baseline::apply, avx::apply_pixels, wide::apply_pixels, 0},
        {"apply on whole pixels, baseline instructions", baseline::apply, baseline::apply_pixels,
         nullptr, 0},
    };
    for (const Widths& lanes : lanes_forms()) forms.push_back(lanes);
    // Uniform gains of 1 and of another value, a grid of gains, and unit
    // gains where the luminance takes nothing of the camera's red and blue,
    // which leaves every pixel's basis untilted (its red and blue terms
    // zero); one scale a level every 8 pixels, another every 3, one every
    // pixel.
    const float other_gains[3] = {1.7f, 0.6f, 2.3f};
    for (const int gains : {0, 1, 2, 3}) {
        for (const std::uint32_t scale : {8u, 3u, 1u}) {
            for (const float alpha_scale : {1.0f, 0.0f}) {
                WidthInputs in = inputs(1, gains != 2, alpha_scale, true);
                if (gains == 1) in.gains = {other_gains, 1, 1};
                if (gains == 3) {
                    const float green[3] = {0.0f, 1.0f, 0.0f};
                    std::copy(green, green + 3, in.p.luminance_weights);
                    in.p.camera_to_working[3] = 0.0f;
                    in.p.camera_to_working[5] = 0.0f;
                }
                in.p.scale = scale;
                in.p.levels_width = (k_width + scale - 1) / scale;
                in.p.levels_height = (k_height + scale - 1) / scale;
                const std::string what = "gains " + std::to_string(gains) + ", scale " +
                                         std::to_string(scale) + ", alpha scaled by " +
                                         std::to_string(alpha_scale);
                for (const Widths& form : forms)
                    expect_same_bits(form, in, spans_of(k_width, k_height), what);
            }
        }
    }
}

TEST_F(DenoiseWidths, LanesGiveTheRowBitsOverLongRows) {
    // Rows longer than a level table, at a scale of 5 (as a render of a
    // large picture has it) and of 1 (a column a pixel, the most columns a
    // table holds), with uniform gains and a grid of them.
    constexpr std::uint32_t k_long = 1300;
    constexpr std::uint32_t k_rows = 12;
    const Image long_picture = random_image(k_long, k_rows, 0.2f, 0.05f, 21);
    const Image long_blurred = random_image(k_long, k_rows, 0.2f, 0.01f, 22);
    std::vector<Image> long_bands;
    for (std::uint32_t k = 0; k < 2; ++k)
        long_bands.push_back(random_image(k_long, k_rows, 0.0f, 0.05f, 23 + k));
    const std::vector<Span> spans = {
        {0, k_long, 0}, {3, 1030, 5}, {511, 1025, 7}, {700, k_long, k_rows - 1}};
    for (const std::uint32_t scale : {5u, 1u}) {
        for (const bool uniform : {true, false}) {
            WidthInputs in = inputs(1, uniform, 1.0f, true);
            in.p = parameters(k_long, k_rows, 1);
            in.p.scale = scale;
            in.p.levels_width = (k_long + scale - 1) / scale;
            in.p.levels_height = (k_rows + scale - 1) / scale;
            in.picture = &long_picture;
            in.levels = long_bands.data();
            in.others = &long_blurred;
            const std::string what = "scale " + std::to_string(scale) + ", " +
                                     (uniform ? "uniform gains" : "grid of gains");
            for (const Widths& lanes : lanes_forms()) expect_same_bits(lanes, in, spans, what);
            // The levels are read as the chunked rows read them, at most a
            // chunk's texels at a time (a failed read's zeros hold no more).
            std::uint32_t most = 0;
            const auto levels = [&](std::uint32_t i, std::uint32_t j, std::uint32_t count) {
                most = std::max(most, count);
                return long_blurred.at(i, j);
            };
            std::vector<float> out(4 * std::size_t{k_long});
            kernels::stabilized_lanes(in.p, in.gains, in.noise, 0, k_long, 3, long_picture.at(0, 3),
                                      levels, out.data());
            kernels::apply_lanes(in.p, in.gains, in.noise, 0, k_long, 3, long_picture.at(0, 3),
                                 long_bands[0].at(0, 3), long_bands[1].at(0, 3), levels,
                                 out.data());
            EXPECT_LE(most, kernels::k_denoise_chunk + 1) << what;
        }
    }
}

TEST_F(DenoiseWidths, CameraLevelsRowsGiveThePixelByPixelBits) {
    const Widths rows{"camera levels", baseline::camera_levels, avx::camera_levels,
                      wide::camera_levels, 0};
    // 203 x 77 pixels in blocks of 8 (26 x 10 levels), 5 (as large pictures
    // have them) and 3: the last column and row of blocks cut by the
    // picture's edge.
    for (const std::uint32_t scale : {8u, 5u, 3u}) {
        const std::uint32_t columns = (k_width + scale - 1) / scale;
        const std::uint32_t level_rows = (k_height + scale - 1) / scale;
        std::vector<Span> spans;
        for (const std::uint32_t y : {0u, level_rows / 2, level_rows - 1}) {
            spans.push_back({0, columns, y});
            spans.push_back({3, 11, y});
            spans.push_back({columns - 1, columns, y});
        }
        for (const bool uniform : {true, false}) {
            WidthInputs in = inputs(1, uniform, 1.0f, true);
            in.p.scale = scale;
            std::string what = uniform ? "uniform gains" : "grid of gains";
            what += ", scale ";
            what += std::to_string(scale);
            expect_same_bits(rows, in, spans, what);
            // The rows against camera_levels_pixel, one pixel at a time.
            for (const Span& s : spans) {
                std::vector<float> row(4 * std::size_t{s.x1 - s.x0});
                baseline::camera_levels(in, s.x0, s.x1, s.y, row.data());
                for (std::uint32_t x = s.x0; x < s.x1; ++x) {
                    float pixel[4];
                    kernels::camera_levels_pixel(
                        in.p, in.gains, x, s.y,
                        [&](std::uint32_t px, std::uint32_t py) { return picture.at(px, py); },
                        pixel);
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_TRUE(same_bits(row[4 * (x - s.x0) + c], pixel[c]))
                            << "level (" << x << ", " << s.y << ") channel " << c << ": "
                            << row[4 * (x - s.x0) + c] << " against " << pixel[c];
                    }
                }
            }
        }
    }
}

TEST_F(DenoiseWidths, FoldedCameraStatisticsGiveTheTreeBits) {
    const Widths forms[] = {
        {"folded camera statistics", baseline::camera_block, avx::camera_block_folded,
         wide::camera_block_folded, 2},
        {"folded camera statistics, baseline instructions", baseline::camera_block,
         baseline::camera_block_folded, nullptr, 2},
        {"camera statistics in fixed runs", baseline::camera_block, avx::camera_block_fixed,
         wide::camera_block_fixed, 2},
        {"camera statistics in fixed runs, baseline instructions", baseline::camera_block,
         baseline::camera_block_fixed, nullptr, 2},
    };
    // Whole blocks, and blocks cut by the right, the bottom and both edges.
    std::vector<Span> blocks;
    for (const std::uint32_t y : {0u, 16u, 64u}) {
        for (const std::uint32_t x : {0u, 32u, 192u}) blocks.push_back({x, x + 1, y});
    }
    // The picture with its special values, and without them, whose blocks
    // give finite statistics.
    Image plain = picture;
    for (float& value : plain.values) {
        if (!std::isfinite(value) || std::fabs(value) > 1e3f) value = 0.2f;
    }
    for (const Image* image : {&picture, &plain}) {
        for (const bool uniform : {true, false}) {
            WidthInputs in = inputs(1, uniform, 1.0f, true);
            in.picture = image;
            const std::string what = std::string(image == &plain ? "finite" : "special") +
                                     " values, " + (uniform ? "uniform gains" : "grid of gains");
            for (const Widths& form : forms) expect_same_bits(form, in, blocks, what);
        }
    }
}

TEST_F(DenoiseWidths, UniformGainsGiveTheBitsOfAGridOfTheSameGains) {
    // Uniform gains that are powers of two are multiplied by their
    // reciprocals; a grid whose points all hold the same gains interpolates
    // them exactly and divides by them. Powers of two with normal
    // reciprocals, then gains that are not powers of two or whose reciprocal
    // would not be normal.
    const float gain_sets[][3] = {{1.0f, 1.0f, 1.0f},
                                  {2.0f, 0.5f, 0.25f},
                                  {0x1p-126f, 4.0f, 0x1p100f},
                                  {1.7f, 0.6f, 2.3f},
                                  {0x1p127f, 1.0f, 1.0f}};
    std::vector<Widths> forms = {
        {"camera statistics", baseline::camera_block, avx::camera_block, wide::camera_block, 2},
        {"camera levels", baseline::camera_levels, avx::camera_levels, wide::camera_levels, 0},
        {"stabilized on whole pixels", baseline::stabilized_pixels, avx::stabilized_pixels,
         wide::stabilized_pixels, 0},
        {"apply on whole pixels", baseline::apply_pixels, avx::apply_pixels, wide::apply_pixels, 0},
    };
    for (const Widths& lanes : lanes_forms()) forms.push_back(lanes);
    std::vector<Span> blocks;
    for (const std::uint32_t y : {0u, 64u}) {
        for (const std::uint32_t x : {0u, 192u}) blocks.push_back({x, x + 1, y});
    }
    const std::vector<Span> levels = {{0, 26, 0}, {3, 11, 9}};
    for (const auto& set : gain_sets) {
        std::vector<float> grid;
        for (int point = 0; point < 4; ++point) grid.insert(grid.end(), set, set + 3);
        WidthInputs uniform = inputs(1, true, 1.0f, true);
        uniform.gains = {set, 1, 1};
        WidthInputs gridded = uniform;
        gridded.gains = {grid.data(), 2, 2};
        for (const Widths& form : forms) {
            const std::vector<Span> spans = form.out_pixels == 2 ? blocks
                                            : form.baseline == baseline::camera_levels
                                                ? levels
                                                : spans_of(k_width, k_height);
            for (const Row row : {form.baseline, form.avx, form.wide}) {
                if (row == nullptr || (row == form.wide && !has_avx512())) continue;
                for (const Span& span : spans) {
                    const std::uint32_t n =
                        form.out_pixels != 0 ? form.out_pixels : span.x1 - span.x0;
                    std::vector<float> expected(4 * std::size_t{n});
                    std::vector<float> out(expected.size());
                    row(gridded, span.x0, span.x1, span.y, expected.data());
                    row(uniform, span.x0, span.x1, span.y, out.data());
                    for (std::size_t i = 0; i < out.size(); ++i) {
                        ASSERT_TRUE(same_bits(out[i], expected[i]))
                            << form.name << ", gains " << set[0] << " " << set[1] << " " << set[2]
                            << ", span [" << span.x0 << ", " << span.x1 << ") of row " << span.y
                            << ", value " << i << ": " << out[i] << " against " << expected[i];
                    }
                }
            }
        }
    }
}

TEST_F(DenoiseWidths, ChunksInterpolateTheLevelsAsEachPixelDoes) {
    const WidthInputs in = inputs(1, true, 1.0f, true);
    const auto levels = [&](std::uint32_t i, std::uint32_t j, std::uint32_t) {
        return blurred.at(i, j);
    };
    for (const std::uint32_t y : {0u, 3u, 40u, k_height - 1}) {
        for (const std::uint32_t x0 : {0u, 5u, 139u}) {
            const std::uint32_t n = std::min(kernels::k_denoise_chunk, k_width - x0);
            float level[3][kernels::k_denoise_chunk];
            float gain[3][kernels::k_denoise_chunk];
            float spread[3][kernels::k_denoise_chunk];
            kernels::chunk_inputs(in.p, in.gains, x0, n, y, picture.at(x0, y), levels, level, gain,
                                  nullptr);
            kernels::chunk_inputs<true>(in.p, in.gains, x0, n, y, picture.at(x0, y), levels, spread,
                                        gain, nullptr);
            for (std::uint32_t i = 0; i < n; ++i) {
                float expected[3];
                kernels::levels_at(
                    in.p, x0 + i, y,
                    [&](std::uint32_t a, std::uint32_t b) { return blurred.at(a, b); }, expected);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_TRUE(same_bits(level[k][i], expected[k]))
                        << "pixel (" << x0 + i << ", " << y << ") channel " << k << ": "
                        << level[k][i] << " against " << expected[k];
                    ASSERT_TRUE(same_bits(spread[k][i], expected[k]))
                        << "spread, pixel (" << x0 + i << ", " << y << ") channel " << k << ": "
                        << spread[k][i] << " against " << expected[k];
                }
            }
        }
    }
}

TEST_F(DenoiseWidths, BlockStatisticsGiveTheBaselineBits) {
    const Widths band{"band statistics", baseline::band_block, avx::band_block, wide::band_block,
                      2};
    const Widths camera{"camera statistics", baseline::camera_block, avx::camera_block,
                        wide::camera_block, 2};
    // Whole blocks, and blocks cut by the right, the bottom and both edges.
    std::vector<Span> blocks;
    for (const std::uint32_t y : {0u, 16u, 64u}) {
        for (const std::uint32_t x : {0u, 32u, 192u}) blocks.push_back({x, x + 1, y});
    }
    for (const bool uniform : {true, false}) {
        const WidthInputs in = inputs(1, uniform, 1.0f, true);
        expect_same_bits(band, in, blocks, uniform ? "uniform gains" : "grid of gains");
        expect_same_bits(camera, in, blocks, uniform ? "uniform gains" : "grid of gains");
    }
}

}  // namespace
}  // namespace palomir::operators
