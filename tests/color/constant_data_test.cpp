// The derived constants are made on first use; these tests make that first use
// happen on many threads at once (each test runs in a fresh process under
// ctest) and check that every thread sees the same, complete data.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "palomir/color/color_space.hpp"
#include "palomir/color/lut_encoding.hpp"
#include "palomir/color/spectral_locus.hpp"
#include "palomir/color/spectrum.hpp"

namespace palomir::color {
namespace {

struct Seen {
    const Matrix3* rec2020 = nullptr;
    Matrix3 encoding;
    const Observer* observer_data = nullptr;
    const Spectrum* lamp = nullptr;
    std::size_t hull_size = 0;
    bool d65_real = false;
};

TEST(ConstantData, IsTheSameWhenFirstUsedFromManyThreads) {
    constexpr int k_threads = 8;
    std::vector<Seen> seen(k_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([&seen, t] {
            Seen& s = seen[static_cast<std::size_t>(t)];
            s.rec2020 = &rec2020_to_xyz();
            s.encoding = rec2020_to_lut_encoding(LutEncoding::acescct);
            s.observer_data = &observer();
            s.lamp = &lamp_spectrum();
            s.hull_size = detail::real_chromaticity_hull().size();
            s.d65_real = is_real_chromaticity(k_d65_white);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Seen& s : seen) {
        EXPECT_EQ(s.rec2020, seen[0].rec2020);
        EXPECT_EQ(s.encoding, seen[0].encoding);
        EXPECT_EQ(s.observer_data, seen[0].observer_data);
        EXPECT_EQ(s.lamp, seen[0].lamp);
        EXPECT_EQ(s.hull_size, 161u);
        EXPECT_TRUE(s.d65_real);
    }
    EXPECT_EQ(seen[0].encoding, rec2020_to_lut_encoding(LutEncoding::acescct));
}

}  // namespace
}  // namespace palomir::color
