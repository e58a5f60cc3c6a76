/*
 * Checks the change that a model's twofold enlargement makes against a plain enlargement of the
 * same picture, stored as half floats in three Rec. 2020 planes. Small pictures are encoded from
 * formulas at both sizes and passed to super_resolution_change, or in bands to
 * SuperResolutionChange, which writes into the caller's buffer. The expected results are zero for
 * a mere enlargement, a matrix column for a change in green, and identical codes for bands in a
 * different order. Rows and buffers that do not fit must end the process.
 */
#include "palomir/operators/super_resolution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "palomir/kernels/half.hpp"
#include "palomir/operators/model_colors.hpp"

namespace palomir::operators {
namespace {

// The same encoding makes the codes here and is handed to the code under test to undo it; with two
// different ones the expected differences would not hold.
constexpr ModelEncoding k_encoding{2.0f, 1.0f};

// Three planes of width x height codes of the decoded values value(p, x, y).
template <typename Value>
std::vector<float> encoded_planes(std::uint32_t width, std::uint32_t height, Value&& value) {
    std::vector<float> codes(std::size_t{3} * width * height);
    for (std::uint32_t p = 0; p < 3; ++p) {
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                // Planes follow one another, each row by row: in a 6 x 4 picture, plane 1, row 2,
                // column 3 is at (1 * 4 + 2) * 6 + 3 = 39.
                codes[(std::size_t{p} * height + y) * width + x] =
                    encode_model_value(value(p, x, y), k_encoding.scale, k_encoding.white);
            }
        }
    }
    return codes;
}

float change_at(const std::vector<std::uint16_t>& change, std::uint32_t wide, std::uint32_t tall,
                std::uint32_t p, std::uint32_t x, std::uint32_t y) {
    return kernels::half_to_float(change[(std::size_t{p} * tall + y) * wide + x]);
}

TEST(SuperResolutionChange, IsZeroWhereTheModelOnlyEnlarges) {
    // A uniform picture, enlarged by the model to the same values.
    const auto uniform = [](std::uint32_t p, std::uint32_t, std::uint32_t) {
        return 0.1f + 0.05f * p;
    };
    const std::vector<float> codes = encoded_planes(6, 4, uniform);
    const std::vector<float> painted = encoded_planes(12, 8, uniform);
    // As a half float 0x7e00 is NaN, which fails EXPECT_NEAR, so a pixel left unwritten is
    // noticed.
    std::vector<std::uint16_t> change(3 * 12 * 8, 0x7e00);
    super_resolution_change(codes, 6, 4, k_encoding, painted, change);
    for (std::uint32_t p = 0; p < 3; ++p) {
        for (std::uint32_t y = 0; y < 8; ++y) {
            for (std::uint32_t x = 0; x < 12; ++x) {
                EXPECT_NEAR(change_at(change, 12, 8, p, x, y), 0.0f, 1e-6f) << p << x << y;
            }
        }
    }

    // A ramp across: the plain enlargement away from the edges is the ramp
    // sampled at the enlarged pixels' centres, to the 2 % of a step by which
    // three-lobe Lanczos misses a straight line at quarter positions.
    const auto ramp = [](std::uint32_t, std::uint32_t x, std::uint32_t) {
        return 0.05f + 0.01f * x;
    };
    const std::vector<float> ramp_codes = encoded_planes(16, 4, ramp);
    const std::vector<float> ramp_painted =
        encoded_planes(32, 8, [](std::uint32_t, std::uint32_t j, std::uint32_t) {
            // Enlarged pixel j has its centre at (j + 0.5) / 2 - 0.5 in source pixels: j = 6 lies
            // at 2.75 and gets 0.05 + 0.0275 = 0.0775.
            return 0.05f + 0.01f * ((static_cast<float>(j) + 0.5f) / 2.0f - 0.5f);
        });
    std::vector<std::uint16_t> ramp_change(3 * 32 * 8);
    super_resolution_change(ramp_codes, 16, 4, k_encoding, ramp_painted, ramp_change);
    // Columns 6 to 25 lie at 2.75 to 12.25 in the source, so the six pixels under the filter stay
    // within columns 0 to 15. The tolerance is 2.5 % of the ramp's step of 0.01.
    for (std::uint32_t x = 6; x < 26; ++x) {
        EXPECT_NEAR(change_at(ramp_change, 32, 8, 1, x, 3), 0.0f, 2.5e-4f) << x;
    }
}

TEST(SuperResolutionChange, StoresTheDifferenceInRec2020) {
    // The model adds 0.1 to green only.
    const auto base = [](std::uint32_t, std::uint32_t, std::uint32_t) { return 0.2f; };
    const std::vector<float> codes = encoded_planes(3, 2, base);
    const std::vector<float> painted = encoded_planes(
        6, 4, [](std::uint32_t p, std::uint32_t, std::uint32_t) { return p == 1 ? 0.3f : 0.2f; });
    std::vector<std::uint16_t> change(3 * 6 * 4);
    super_resolution_change(codes, 3, 2, k_encoding, painted, change);
    const color::Matrix3& to_rec2020 = detail::srgb_primaries_to_rec2020();
    for (std::uint32_t p = 0; p < 3; ++p) {
        // The difference is (0, 0.1, 0), so the matrix turns it into 0.1 times its column 1, and a
        // change in green alone reaches the other planes too.
        const float expected = static_cast<float>(0.1 * to_rec2020.at(p, 1));
        for (std::uint32_t y = 0; y < 4; ++y) {
            for (std::uint32_t x = 0; x < 6; ++x) {
                EXPECT_NEAR(change_at(change, 6, 4, p, x, y), expected, 1e-4f) << p;
            }
        }
    }
}

TEST(SuperResolutionChange, BandsInAnyOrderGiveTheWholeChange) {
    const auto pattern = [](std::uint32_t p, std::uint32_t x, std::uint32_t y) {
        return 0.3f + 0.25f * std::sin(0.7f * x + 1.3f * y + 2.0f * p);
    };
    const std::uint32_t width = 9;
    const std::uint32_t height = 7;
    const std::vector<float> codes = encoded_planes(width, height, pattern);
    const std::vector<float> painted = encoded_planes(
        2 * width, 2 * height, [&](std::uint32_t p, std::uint32_t x, std::uint32_t y) {
            // Halving the coordinates repeats each source pixel in a 2 x 2 block, which differs
            // from a smooth enlargement, so there is a varied change to compare.
            return pattern(p, x / 2, y / 2) + 0.01f * p;
        });
    std::vector<std::uint16_t> whole(3 * 4 * width * height);
    super_resolution_change(codes, width, height, k_encoding, painted, whole);

    // Bands of three rows, last band first, the middle band twice.
    std::vector<std::uint16_t> banded(whole.size(), 0);
    SuperResolutionChange change(codes, width, height, k_encoding, banded);
    const std::uint32_t wide = 2 * width;
    const std::uint32_t tall = 2 * height;
    for (const std::uint32_t first : {12u, 9u, 6u, 6u, 3u, 0u}) {
        // The enlarged picture has 14 rows, so the band from row 12 holds 2 rows and the others 3.
        const std::uint32_t count = std::min(3u, tall - first);
        std::vector<float> band(std::size_t{3} * wide * count);
        for (std::uint32_t p = 0; p < 3; ++p) {
            for (std::uint32_t r = 0; r < count; ++r) {
                for (std::uint32_t x = 0; x < wide; ++x) {
                    // A band packs its planes by its own row count, not the picture's: with first
                    // = 12 and count = 2, plane 1 starts at 2 * 18 = 36 in the band and is read
                    // from (14 + 12) * 18 = 468.
                    band[(std::size_t{p} * count + r) * wide + x] =
                        painted[(std::size_t{p} * tall + first + r) * wide + x];
                }
            }
        }
        change.add_rows(band, first, count);
    }
    // The codes must agree exactly. As the band from row 6 was given twice, this also shows that
    // add_rows replaces its rows and does not accumulate.
    EXPECT_EQ(banded, whole);
}

TEST(SuperResolutionChange, RefusesRowsAndBuffersOutsideThePicture) {
    const std::vector<float> codes(3 * 4 * 2, 0.5f);
    std::vector<std::uint16_t> change(3 * 8 * 4);
    SuperResolutionChange sr(codes, 4, 2, k_encoding, change);
    const std::vector<float> rows(3 * 8 * 2, 0.5f);
    sr.add_rows(rows, 2, 2);  // ends at the last row
    // Rows 3 and 4 are asked for, but the enlarged picture ends at row 3.
    EXPECT_DEATH(sr.add_rows(rows, 3, 2),
                 "the rows lie within the enlarged photo and hold their values");
    // These rows lie inside the picture, but three of them need 72 values and the buffer holds 48.
    EXPECT_DEATH(sr.add_rows(rows, 0, 3),
                 "the rows lie within the enlarged photo and hold their values");

    std::vector<std::uint16_t> short_change(3 * 8 * 4 - 1);
    EXPECT_DEATH(SuperResolutionChange(codes, 4, 2, k_encoding, short_change),
                 "the model's input and the change hold their planes");
    EXPECT_DEATH(SuperResolutionChange(codes, 0, 2, k_encoding, change),
                 "the axis is resampled and neither length is longer than k_max_resample_length");
}

}  // namespace
}  // namespace palomir::operators
