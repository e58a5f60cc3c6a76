// The wavelet levels are kept three floats a pixel, packed from the start of
// each row: at every register width the packed rows and the shrinkage that
// reads them give the bits of the rows of four floats a pixel (channel 3
// being 1 there), level after level, on odd sizes and at odd offsets.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "palomir/kernels/denoise.hpp"
#include "palomir/kernels/denoise_lanes.hpp"
#include "palomir/kernels/denoise_wavelet.hpp"
#include "palomir/operators/denoise.hpp"
#include "special_numbers.hpp"
#include "widths.hpp"

namespace palomir::operators {
namespace {

using testing::has_avx512;
using testing::same_bits;

using kernels::BandNoise;
using kernels::shared::DenoiseParameters;

// A level as the steps keep it: rows of four floats a pixel (`packed`
// false), or rows of the same length holding three floats a pixel from their
// start.
struct Level {
    std::uint32_t width;
    std::uint32_t height;
    bool packed;
    std::vector<float> values;

    const float* row(std::uint32_t y) const { return values.data() + 4 * std::size_t{y} * width; }
    float* row(std::uint32_t y) { return values.data() + 4 * std::size_t{y} * width; }
    const float* at(std::uint32_t x, std::uint32_t y) const {
        return row(y) + (packed ? 3 : 4) * std::size_t{x};
    }
};

// Values of spread 0.05 around 0 with now and then a zero of either sign, a
// subnormal, a huge value, an infinity or a NaN; channel 3 is 1. The room
// after a packed row's pixels holds NaNs, which no result may take.
Level random_level(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> value(0.0f, 0.05f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto& special = palomir::testing::k_awkward_floats;
    Level level{width, height, false, std::vector<float>(std::size_t{4} * width * height)};
    for (std::size_t i = 0; i < level.values.size(); ++i) {
        if (i % 4 == 3) {
            level.values[i] = 1.0f;
        } else if (unit(random) < 0.01f) {
            level.values[i] = special[random() % std::size(special)];
        } else {
            level.values[i] = value(random);
        }
    }
    return level;
}

Level packed_copy(const Level& whole) {
    Level packed{whole.width, whole.height, true,
                 std::vector<float>(whole.values.size(), std::numeric_limits<float>::quiet_NaN())};
    for (std::uint32_t y = 0; y < whole.height; ++y) {
        for (std::uint32_t x = 0; x < whole.width; ++x) {
            for (int c = 0; c < 3; ++c) packed.row(y)[3 * x + c] = whole.at(x, y)[c];
        }
    }
    return packed;
}

// Writes pixels [x0, x1) of row y of `level` (tap spacing 2^(level - 1)) from
// `previous` at `out`.
using PackedRow = void (*)(std::uint32_t level, const Level& previous, std::uint32_t x0,
                           std::uint32_t x1, std::uint32_t y, float* out);

#define PALOMIR_PACKED_LEVEL_ROW(NAME, ATTRIBUTES, LANES, STREAM)                      \
    ATTRIBUTES void NAME(std::uint32_t level, const Level& previous, std::uint32_t x0, \
                         std::uint32_t x1, std::uint32_t y, float* out) {              \
        kernels::packed_wavelet_row<LANES, STREAM>(                                    \
            level, previous.width, previous.height, x0, x1, y, 0,                      \
            [&](std::uint32_t row) { return previous.row(row); }, out);                \
        kernels::streamed::fence();                                                    \
    }

PALOMIR_PACKED_LEVEL_ROW(baseline_row, , kernels::DenoiseLanes, false)
PALOMIR_PACKED_LEVEL_ROW(avx_row, __attribute__((target("avx"), flatten)), kernels::DenoiseLanes,
                         false)
PALOMIR_PACKED_LEVEL_ROW(avx_streamed_row, __attribute__((target("avx"), flatten)),
                         kernels::DenoiseLanes, true)
PALOMIR_PACKED_LEVEL_ROW(avx512_row,
                         __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)),
                         kernels::WideDenoiseLanes, true)

#undef PALOMIR_PACKED_LEVEL_ROW

// Level `level` of a whole picture, four floats a pixel, from the rows of
// four floats a pixel.
Level whole_level(std::uint32_t level, const Level& previous) {
    Level next{previous.width, previous.height, false, std::vector<float>(previous.values.size())};
    for (std::uint32_t y = 0; y < previous.height; ++y) {
        kernels::wavelet_row(
            level, previous.width, previous.height, 0, previous.width, y, 0,
            [&](std::uint32_t row) { return previous.row(row); }, next.row(y));
    }
    return next;
}

struct LevelCase {
    std::uint32_t width;
    std::uint32_t height;
    // Spans [x0, x1) written on their own into a buffer starting one float
    // past a register's boundary (where x0 is odd), so the packed stores
    // start at every offset.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
};

TEST(DenoiseLevelWidths, PackedLevelsHoldTheBitsOfTheFourFloatLevels) {
    const LevelCase cases[] = {
        {1, 3, {{0, 1}}},
        {7, 5, {{0, 7}, {2, 5}, {6, 7}}},
        {71, 9, {{0, 71}, {3, 68}, {30, 41}, {64, 71}}},
        {203, 77, {{0, 203}, {5, 150}, {33, 34}, {133, 203}}},
        // Wider than the rows' chunks, so that spans cross their seams.
        {601, 9, {{0, 601}, {7, 590}, {250, 520}}},
    };
    const struct {
        const char* name;
        PackedRow row;
    } widths[] = {{"baseline", baseline_row},
                  {"AVX", avx_row},
                  {"AVX streamed", avx_streamed_row},
                  {"AVX-512", avx512_row}};
    std::uint32_t seed = 7;
    for (const LevelCase& c : cases) {
        // The stabilised picture (four floats a pixel) and each width's
        // packed levels computed from its own previous packed level.
        const Level picture = random_level(c.width, c.height, ++seed);
        std::vector<Level> whole{picture};
        for (std::uint32_t j = 1; j <= 5; ++j) whole.push_back(whole_level(j, whole.back()));
        for (const auto& width : widths) {
            if (width.row == avx512_row && !has_avx512()) continue;
            if (width.row != baseline_row && !__builtin_cpu_supports("avx")) continue;
            Level previous = picture;
            for (std::uint32_t j = 1; j <= 5; ++j) {
                Level next{c.width, c.height, true,
                           std::vector<float>(previous.values.size(),
                                              std::numeric_limits<float>::quiet_NaN())};
                for (std::uint32_t y = 0; y < c.height; ++y) {
                    width.row(j, previous, 0, c.width, y, next.row(y));
                    for (const auto& [x0, x1] : c.spans) {
                        std::vector<float> buffer(3 * std::size_t{x1 - x0} + 1 + 8);
                        float* out = buffer.data() + (x0 % 2);
                        width.row(j, previous, x0, x1, y, out);
                        for (std::uint32_t x = x0; x < x1; ++x) {
                            for (int k = 0; k < 3; ++k) {
                                ASSERT_TRUE(same_bits(out[3 * (x - x0) + k], next.at(x, y)[k]))
                                    << width.name << ", level " << j << ", span [" << x0 << ", "
                                    << x1 << ") of row " << y << " of " << c.width << " x "
                                    << c.height << ", pixel " << x << ", channel " << k;
                            }
                        }
                    }
                }
                for (std::uint32_t y = 0; y < c.height; ++y) {
                    for (std::uint32_t x = 0; x < c.width; ++x) {
                        for (int k = 0; k < 3; ++k) {
                            ASSERT_TRUE(same_bits(next.at(x, y)[k], whole[j].at(x, y)[k]))
                                << width.name << ", level " << j << " of " << c.width << " x "
                                << c.height << ", pixel (" << x << ", " << y << "), channel " << k
                                << ": " << next.at(x, y)[k] << " against " << whole[j].at(x, y)[k];
                        }
                    }
                }
                previous = std::move(next);
            }
        }
    }
}

// Writes the shrunk pixels [x0, x1) of row y from the stabilised picture and
// the five levels.
using ShrunkRow = void (*)(const DenoiseParameters& p, const BandNoise& noise,
                           const std::vector<Level>& levels, std::uint32_t x0, std::uint32_t x1,
                           std::uint32_t y, float* out);

#define PALOMIR_PACKED_SHRUNK_ROW(NAME, ATTRIBUTES, CALL)                                      \
    ATTRIBUTES void NAME(const DenoiseParameters& p, const BandNoise& noise,                   \
                         const std::vector<Level>& levels, std::uint32_t x0, std::uint32_t x1, \
                         std::uint32_t y, float* out) {                                        \
        const float* rows[6];                                                                  \
        for (int k = 0; k < 6; ++k) rows[k] = levels[k].at(x0, y);                             \
        CALL(p, noise, rows, x1 - x0, out);                                                    \
    }

PALOMIR_PACKED_SHRUNK_ROW(shrunk_row, , (kernels::shrunk_row<kernels::DenoiseLanes, true>))
PALOMIR_PACKED_SHRUNK_ROW(shrunk_pixels, , (kernels::shrunk_pixels<kernels::DenoiseLanes, true>))
PALOMIR_PACKED_SHRUNK_ROW(shrunk_pixels_avx, __attribute__((target("avx"), flatten)),
                          (kernels::shrunk_pixels<kernels::DenoiseLanes, true>))
PALOMIR_PACKED_SHRUNK_ROW(shrunk_pixels_avx2, __attribute__((target("avx2"), flatten)),
                          (kernels::shrunk_pixels<kernels::DenoiseLanes, true>))
PALOMIR_PACKED_SHRUNK_ROW(shrunk_pixels_avx512,
                          __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)),
                          (kernels::shrunk_pixels<kernels::WideDenoiseLanes, true>))

PALOMIR_PACKED_SHRUNK_ROW(shrunk_lanes, , kernels::shrunk_lanes)
PALOMIR_PACKED_SHRUNK_ROW(shrunk_lanes_avx2, __attribute__((target("avx2"), flatten)),
                          kernels::shrunk_lanes)

#undef PALOMIR_PACKED_SHRUNK_ROW

TEST(DenoiseLevelWidths, ShrinkageOfPackedLevelsGivesTheBitsOfFourFloatLevels) {
    constexpr std::uint32_t k_width = 67;
    constexpr std::uint32_t k_height = 5;
    std::vector<Level> whole;
    for (std::uint32_t k = 0; k < 6; ++k) whole.push_back(random_level(k_width, k_height, 40 + k));
    std::vector<Level> packed{whole[0]};
    for (std::uint32_t k = 1; k < 6; ++k) packed.push_back(packed_copy(whole[k]));
    DenoiseSetup setup;
    setup.settings = {0.6, 0.4, 0.7, 0.4};
    setup.size = {k_width, k_height};
    setup.full_size = setup.size;
    setup.scale = 8;
    setup.camera_gains = std::make_shared<const CameraGains>();
    const DenoiseParameters p = detail::denoise_parameters(setup);
    const struct {
        const char* name;
        ShrunkRow row;
        bool runs;
    } widths[] = {
        {"rows", shrunk_row, true},
        {"whole pixels", shrunk_pixels, true},
        {"whole pixels at AVX", shrunk_pixels_avx, __builtin_cpu_supports("avx") != 0},
        {"whole pixels at AVX2", shrunk_pixels_avx2, __builtin_cpu_supports("avx2") != 0},
        {"whole pixels at AVX-512", shrunk_pixels_avx512, has_avx512()},
        {"lanes", shrunk_lanes, true},
        {"lanes at AVX2", shrunk_lanes_avx2, __builtin_cpu_supports("avx2") != 0},
    };
    // Spans of every group's tail, and spans ending at the rows' last pixel,
    // whose loads reach into the room after the packed pixels.
    const std::pair<std::uint32_t, std::uint32_t> spans[] = {
        {0, 67}, {0, 1}, {3, 5}, {10, 13}, {20, 29}, {66, 67}, {60, 67}, {51, 67}, {1, 66}};
    // The noise as measured, a hundred times it (most differences below
    // their thresholds), and noise that cannot be used.
    for (const float scale : {1.0f, 100.0f, 0.0f}) {
        BandNoise noise{{4e-5f, 2e-5f, 1e-5f, 5e-6f, 2e-6f},
                        {6e-5f, 3e-5f, 1e-5f, 4e-6f, 1e-6f},
                        scale != 0.0f};
        for (int j = 0; j < 5; ++j) {
            noise.luminance[j] *= scale;
            noise.chroma[j] *= scale;
        }
        for (std::uint32_t y = 0; y < k_height; ++y) {
            for (const auto& [x0, x1] : spans) {
                std::vector<float> expected(4 * std::size_t{x1 - x0});
                const float* rows[6];
                for (int k = 0; k < 6; ++k) rows[k] = whole[k].at(x0, y);
                kernels::shrunk_row(p, noise, rows, x1 - x0, expected.data());
                for (const auto& width : widths) {
                    if (!width.runs) continue;
                    std::vector<float> out(expected.size());
                    width.row(p, noise, packed, x0, x1, y, out.data());
                    for (std::size_t i = 0; i < out.size(); ++i) {
                        ASSERT_TRUE(same_bits(out[i], expected[i]))
                            << width.name << ", noise scaled by " << scale << ", span [" << x0
                            << ", " << x1 << ") of row " << y << ", value " << i << ": " << out[i]
                            << " against " << expected[i];
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace palomir::operators
