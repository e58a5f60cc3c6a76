#pragma once

// What the tests of rows built for several register widths share: whether
// this processor runs the AVX-512 subsets the wide rows are built for,
// bit-for-bit equality of two results (any NaN equals any NaN), a row of
// pixels that takes the lane functions' special cases, and the checks that a
// table of four-channel rows gives the baseline's bits at every width and
// each pixel its own bits at every row length.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace palomir::operators::testing {

inline bool has_avx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}

inline bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// `count` random colours over 40 stops, some channels negative, and the
// values that take the lane functions' special cases, alpha 0.5; long enough
// a row gives whole runs of every width and a tail. `seed` tells one test's
// row from another's.
inline std::vector<float> row_of_pixels(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> stops(-30.0f, 10.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float special[] = {0.0f,
                             -0.0f,
                             FLT_MIN / 4.0f,
                             FLT_MIN,
                             1e30f,
                             -1.0f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    std::vector<float> values(4 * count);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i % 4 == 3) {
            values[i] = 0.5f;
        } else if (unit(random) < 0.02f) {
            values[i] = special[random() % std::size(special)];
        } else {
            const float v = std::exp2(stops(random));
            values[i] = unit(random) < 0.05f ? -v : v;
        }
    }
    return values;
}

enum class Width { baseline, avx2, avx512 };

// One row of `count` four-channel pixels at a width.
using RowAt = std::function<void(Width, const float*, float*, std::size_t)>;

struct WidthCase {
    std::string name;
    RowAt row;
};

// Runs each case's row over `count` pixels of row_of_pixels(count, seed) at
// every width this processor has and holds each to the baseline's bits.
inline void expect_baseline_bits_at_every_width(const std::vector<WidthCase>& cases,
                                                std::size_t count, unsigned seed) {
    const std::vector<float> in = row_of_pixels(count, seed);
    for (const WidthCase& c : cases) {
        std::vector<float> expected(in.size());
        c.row(Width::baseline, in.data(), expected.data(), count);
        for (const Width width : {Width::avx2, Width::avx512}) {
            if (width == Width::avx512 && !has_avx512()) continue;
            std::vector<float> out(in.size());
            c.row(width, in.data(), out.data(), count);
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_TRUE(same_bits(out[i], expected[i]))
                    << c.name << " width " << static_cast<int>(width) << " sample " << i << ": "
                    << out[i] << " against " << expected[i] << " from " << in[i];
            }
        }
    }
}

// Runs each case's row at every width this processor has over the first
// `count` pixels of a row, for counts around whole runs of eight, thirty-two,
// forty-eight and sixty-four pixels: each pixel gets the bits it gets in a longer row, in
// place as into another buffer, and nothing past the row's end is written.
inline void expect_own_bits_at_every_length(const std::vector<WidthCase>& cases, unsigned seed) {
    constexpr std::size_t longest = 130;
    const std::vector<float> in = row_of_pixels(longest, seed);
    constexpr float sentinel = -12345.0f;
    for (const WidthCase& c : cases) {
        for (const Width width : {Width::baseline, Width::avx2, Width::avx512}) {
            if (width == Width::avx512 && !has_avx512()) continue;
            std::vector<float> whole(in.size());
            c.row(width, in.data(), whole.data(), longest);
            for (const std::size_t count :
                 {1, 7, 8, 9, 31, 32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 97, 100, 127}) {
                std::vector<float> out(in.size(), sentinel);
                c.row(width, in.data(), out.data(), count);
                std::vector<float> in_place(in.begin(), in.end());
                c.row(width, in_place.data(), in_place.data(), count);
                for (std::size_t i = 0; i < in.size(); ++i) {
                    const bool inside = i < 4 * count;
                    ASSERT_TRUE(same_bits(out[i], inside ? whole[i] : sentinel))
                        << c.name << " width " << static_cast<int>(width) << " count " << count
                        << " sample " << i;
                    ASSERT_TRUE(same_bits(in_place[i], inside ? whole[i] : in[i]))
                        << c.name << " width " << static_cast<int>(width) << " count " << count
                        << " sample " << i << " in place";
                }
            }
        }
    }
}

}  // namespace palomir::operators::testing
