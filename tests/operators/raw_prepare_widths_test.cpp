// The RAW preparation row gives each photosite g * (k * ((v - b) / (white -
// b))) with its own gain, black level and colour coefficient, at every
// register width the kernel chooses (AVX-512, AVX, baseline), from any first
// column of a row and for any number of photosites.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "palomir/kernels/gain_lookup.hpp"
#include "palomir/kernels/raw_prepare.hpp"
#include "raw_prepare_rows.hpp"
#include "widths.hpp"

namespace palomir::operators {
namespace {

using testing::has_avx512;
using testing::raw_prepare_avx;
using testing::raw_prepare_avx512;
using testing::raw_prepare_baseline;
using testing::same_bits;

using kernels::GainLookupView;
using kernels::shared::GainMapEntry;
using kernels::shared::RawPrepareParameters;

struct Pattern {
    std::string name;
    std::uint32_t black_width;
    std::uint32_t black_height;
    std::vector<float> blacks;
    std::uint32_t cfa_width;
    std::uint32_t cfa_height;
    std::vector<std::uint32_t> colors;
    std::vector<GainMapEntry> maps;
    std::vector<float> gains;
};

std::vector<Pattern> patterns() {
    // A 2 x 2 map over the whole sensor on every photosite, a 3 x 2 one
    // over part of it on every other row and column, and a 2 x 3 one on every
    // third column from column 33, whose columns fall anywhere in a run.
    const GainMapEntry whole{0, 0, 40, 2000, 1, 1, 2, 2, 0, 1.0f, 1.0f, 0.0f, 0.0f};
    const GainMapEntry part{3, 10, 30, 1500, 2, 2, 3, 2, 4, 0.5f, 1.0f, 0.0f, 0.1f};
    const GainMapEntry stepped{1, 33, 40, 1703, 1, 3, 2, 3, 4, 1.0f, 0.5f, 0.0f, 0.0f};
    std::vector<std::uint32_t> xtrans(36);
    for (std::uint32_t i = 0; i < 36; ++i) xtrans[i] = (i * 7 + i / 6) % 3;
    // Black patterns of period 1, 2, 3 and 6 along the row meet Bayer and
    // X-Trans patterns; with 17 black levels a row the common period is too
    // long for one run and the patterns are followed run by run.
    const std::vector<float> seventeen{0.060f,  0.061f,  0.062f,  0.059f,  0.058f,  0.063f,
                                       0.064f,  0.057f,  0.060f,  0.0605f, 0.0615f, 0.0595f,
                                       0.0585f, 0.0625f, 0.0635f, 0.0575f, 0.0610f};
    return {{"one black level, Bayer, no maps", 1, 1, {0.0625f}, 2, 2, {0, 1, 1, 2}, {}, {}},
            {"2 x 2 black levels, Bayer, gain maps",
             2,
             2,
             {0.06f, 0.061f, 0.059f, 0.0625f},
             2,
             2,
             {2, 1, 1, 0},
             {whole, part, stepped},
             {1.0f, 1.1f, 1.2f, 1.3f, 0.9f, 1.05f, 1.15f, 1.25f, 0.95f, 1.35f}},
            {"3 x 2 black levels, X-Trans, gain maps",
             3,
             2,
             {0.06f, 0.061f, 0.059f, 0.0625f, 0.058f, 0.063f},
             6,
             6,
             xtrans,
             {whole, part},
             {1.0f, 1.1f, 1.2f, 1.3f, 0.9f, 1.05f, 1.15f, 1.25f, 0.95f, 1.35f}},
            {"6 x 1 black levels, X-Trans, no maps",
             6,
             1,
             {0.06f, 0.061f, 0.059f, 0.0625f, 0.058f, 0.063f},
             6,
             6,
             xtrans,
             {},
             {}},
            {"17 x 1 black levels, X-Trans, no maps", 17, 1, seventeen, 6, 6, xtrans, {}, {}}};
}

TEST(RawPrepareWidths, EveryPhotositeTakesItsOwnGainBlackAndColour) {
    if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "this processor lacks AVX";
    std::mt19937 random(41);
    std::uniform_real_distribution<float> value(-0.01f, 1.1f);
    std::vector<float> in(2000);
    for (float& v : in) v = value(random);
    in[7] = std::numeric_limits<float>::quiet_NaN();
    in[8] = std::numeric_limits<float>::infinity();
    for (const Pattern& pattern : patterns()) {
        RawPrepareParameters p{};
        p.black_width = pattern.black_width;
        p.black_height = pattern.black_height;
        p.cfa_width = pattern.cfa_width;
        p.cfa_height = pattern.cfa_height;
        p.white_level = 0.98f;
        p.coefficients[0] = 2.1f;
        p.coefficients[1] = 1.0f;
        p.coefficients[2] = 1.6f;
        p.gains = {2000, 40, static_cast<std::uint32_t>(pattern.maps.size()), 1.25f};
        const GainLookupView lookup{p.gains, pattern.maps.data(), pattern.gains.data()};
        for (const std::uint32_t x : {0u, 5u, 7u}) {
            for (const std::uint32_t y : {0u, 4u, 11u}) {
                for (const std::size_t count : {std::size_t{1}, std::size_t{97}, std::size_t{255},
                                                std::size_t{300}, std::size_t{1900}}) {
                    // Each photosite on its own, as the row's formula says.
                    std::vector<float> expected(count);
                    for (std::size_t k = 0; k < count; ++k) {
                        const auto px = static_cast<std::uint32_t>(x + k);
                        const float g = kernels::gain_at(lookup, px, y);
                        const float b =
                            pattern
                                .blacks[p.black_width * (y % p.black_height) + px % p.black_width];
                        const std::uint32_t c =
                            pattern.colors[p.cfa_width * (y % p.cfa_height) + px % p.cfa_width];
                        const float coefficient = p.coefficients[c];
                        expected[k] = g * (coefficient * ((in[k] - b) / (p.white_level - b)));
                    }
                    for (const auto row :
                         {&raw_prepare_baseline, &raw_prepare_avx, &raw_prepare_avx512}) {
                        if (row == &raw_prepare_avx512 && !has_avx512()) continue;
                        std::vector<float> out(count);
                        row(p, pattern.blacks.data(), pattern.colors.data(), lookup, x, y,
                            in.data(), out.data(), count);
                        for (std::size_t k = 0; k < count; ++k) {
                            ASSERT_TRUE(same_bits(out[k], expected[k]))
                                << pattern.name << ", row " << y << " from " << x << ", " << count
                                << " photosites, photosite " << k << ": " << out[k] << " against "
                                << expected[k];
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace palomir::operators
