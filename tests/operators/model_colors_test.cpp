/*
 * Checks the two matrices that carry linear colour between Rec.2020 and the sRGB primaries, and
 * the function that converts one pixel and stores it as half floats. The matrix tests cover
 * values, inversion, white and concurrent first use. The storing tests then build on one matrix
 * and check where the three values land, how they round and which positions are refused.
 */
#include "palomir/operators/model_colors.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "palomir/operators/half_float.hpp"

namespace palomir::operators::detail {
namespace {

void expect_matrix_near(const color::Matrix3& actual, const color::Matrix3& expected,
                        double tolerance) {
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(actual.elements[i], expected.elements[i], tolerance) << "element " << i;
    }
}

TEST(ModelColors, MatricesAreTheRec2020AndSrgbPrimaryConversions) {
    // The same conversion as ITU-R BT.2087 gives to four decimals.
    expect_matrix_near(rec2020_to_srgb_primaries(),
                       color::Matrix3{{1.6604910021, -0.5876411388, -0.0728498633,  //
                                       -0.1245504745, 1.1328998971, -0.0083494226,  //
                                       -0.0181507634, -0.1005788980, 1.1187296614}},
                       1e-9);
    expect_matrix_near(srgb_primaries_to_rec2020(),
                       color::Matrix3{{0.6274038959, 0.3292830384, 0.0433130657,  //
                                       0.0690972894, 0.9195403951, 0.0113623156,  //
                                       0.0163914389, 0.0880133079, 0.8955952532}},
                       1e-9);
}

TEST(ModelColors, MatricesAreInverseAndKeepWhite) {
    expect_matrix_near(srgb_primaries_to_rec2020() * rec2020_to_srgb_primaries(),
                       color::Matrix3::identity(), 1e-14);
    expect_matrix_near(rec2020_to_srgb_primaries() * srgb_primaries_to_rec2020(),
                       color::Matrix3::identity(), 1e-14);
    const color::Vector3 white{{1.0, 1.0, 1.0}};
    // White maps to white when each row sums to 1, as in 1.6604910021 - 0.5876411388 -
    // 0.0728498633 = 1.
    for (const color::Matrix3* m : {&rec2020_to_srgb_primaries(), &srgb_primaries_to_rec2020()}) {
        const color::Vector3 mapped = *m * white;
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(mapped[c], 1.0, 1e-14) << c;
    }
}

// A fresh process, so the first calls really race: every thread must see the
// one matrix, fully built.
TEST(ModelColors, ConcurrentFirstCallsShareOneMatrix) {
    EXPECT_EXIT(
        {
            constexpr int k_threads = 8;
            std::vector<const color::Matrix3*> to_srgb(k_threads);
            std::vector<const color::Matrix3*> to_rec2020(k_threads);
            std::vector<std::thread> threads;
            for (int i = 0; i < k_threads; ++i) {
                // The index is captured by value because the loop goes on changing it. Each thread
                // writes its own elements, so the vectors need no lock before the joins.
                threads.emplace_back([&, i] {
                    to_rec2020[i] = &srgb_primaries_to_rec2020();
                    to_srgb[i] = &rec2020_to_srgb_primaries();
                });
            }
            for (std::thread& thread : threads) thread.join();
            bool same = true;
            for (int i = 0; i < k_threads; ++i) {
                // Equal addresses prove one object. The lower bounds checked next, just under
                // 0.6274 and 1.6605, would fail on a matrix still full of zeros.
                same = same && to_srgb[i] == to_srgb[0] && to_rec2020[i] == to_rec2020[0];
            }
            same = same && to_rec2020[0]->at(0, 0) > 0.627 && to_srgb[0]->at(0, 0) > 1.66;
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StoreRec2020Half, WritesThePixelIntoEachOfTheThreePlanes) {
    // 3 planes of 6 values; pixel 4. Sentinels show what is left alone.
    constexpr std::uint16_t k_untouched = 0xBEEF;
    // Value c of a pixel lies at index + c * stride, here 4, 4 + 6 = 10 and 4 + 12 = 16.
    std::vector<std::uint16_t> planes(18, k_untouched);
    const color::Vector3 green_step{{0.0, 0.1, 0.0}};
    store_rec2020_half(planes, 6, 4, green_step);

    // A change in green only spreads over the three Rec.2020 planes as 0.1 times
    // the second column of the conversion, each value rounded to a half.
    const color::Matrix3& m = srgb_primaries_to_rec2020();
    EXPECT_EQ(planes[4], half_from_double(0.1 * m.at(0, 1)));
    EXPECT_EQ(planes[10], half_from_double(0.1 * m.at(1, 1)));
    EXPECT_EQ(planes[16], half_from_double(0.1 * m.at(2, 1)));
    // 0x2837 has exponent 10 and fraction 55: 2^-5 * (1 + 55/1024) = 0.032928. The literals pin
    // the rounding independently of half_from_double.
    EXPECT_EQ(planes[4], 0x2837);   // 0.03292... as a half
    EXPECT_EQ(planes[10], 0x2DE3);  // 0.09195...
    EXPECT_EQ(planes[16], 0x2082);  // 0.00880...
    for (std::size_t i = 0; i < planes.size(); ++i) {
        if (i != 4 && i != 10 && i != 16) {
            EXPECT_EQ(planes[i], k_untouched) << i;
        }
    }
}

TEST(StoreRec2020Half, WhiteStaysWhiteAndNegativeChangesKeepTheirSign) {
    // The rows sum to 1 up to rounding, which the half absorbs, so the comparison can be exact:
    // 0x3C00 is 1.0 and 0xB800 is -0.5. A change may be negative, so the store must not clamp at
    // zero.
    std::vector<std::uint16_t> planes(3);
    store_rec2020_half(planes, 1, 0, color::Vector3{{1.0, 1.0, 1.0}});
    EXPECT_EQ(planes, (std::vector<std::uint16_t>{0x3C00, 0x3C00, 0x3C00}));
    store_rec2020_half(planes, 1, 0, color::Vector3{{-0.5, -0.5, -0.5}});
    EXPECT_EQ(planes, (std::vector<std::uint16_t>{0xB800, 0xB800, 0xB800}));
}

TEST(StoreRec2020Half, APixelOutsideThePlanesIsAContractFailure) {
    std::vector<std::uint16_t> planes(12);
    const color::Vector3 rgb{{0.5, 0.5, 0.5}};
    const char* report =
        "assertion failed: index < planes.size\\(\\) && stride <= \\(planes.size\\(\\) - 1 - "
        "index\\) / 2: the planes hold the pixel's three values";
    store_rec2020_half(planes, 4, 3, rgb);  // the last pixel of three planes of 4 fits
    // With 12 values and stride 4, index 3 passes because (12 - 1 - 3) / 2 = 4, while index 4
    // leaves 7 / 2 = 3.
    EXPECT_DEATH(store_rec2020_half(planes, 4, 4, rgb), report);
    EXPECT_DEATH(store_rec2020_half(planes, 6, 0, rgb), report);
    // Doubling this stride wraps to 0, so a check on index + 2 * stride would pass; halving the
    // room left avoids the overflow.
    EXPECT_DEATH(store_rec2020_half(planes, SIZE_MAX / 2 + 1, 0, rgb), report);
    // The index test comes first and fails for an empty span, before size() - 1 can wrap.
    EXPECT_DEATH(store_rec2020_half(std::span<std::uint16_t>(), 0, 0, rgb), report);
}

}  // namespace
}  // namespace palomir::operators::detail
