// Copying a row apart into its even and its odd pixels, as the demosaicing
// stages that go by site colour read their inputs: every pixel of the span
// lands in its place, and nothing outside the span is written, for spans
// that start on either parity and end anywhere within or after the
// vectors' blocks.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "palomir/kernels/demosaic_rcd_sites.hpp"
#include "widths.hpp"

namespace palomir::operators {
namespace {

using kernels::Float16;
using kernels::Float4;
using kernels::Float8;
namespace rcd = kernels::rcd;

using SplitRow = void (*)(const float*, std::int64_t, std::int64_t, float*, float*);

template <typename V>
inline void split_by(const float* from, std::int64_t begin, std::int64_t end, float* even,
                     float* odd) {
    rcd::split_row<V>(from, begin, end, even, odd,
                      std::make_index_sequence<kernels::pixels_of<V>>{});
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void split_by_sixteen(
    const float* from, std::int64_t begin, std::int64_t end, float* even, float* odd) {
    split_by<Float16>(from, begin, end, even, odd);
}
__attribute__((target("avx2"), flatten)) void split_by_eight(const float* from, std::int64_t begin,
                                                             std::int64_t end, float* even,
                                                             float* odd) {
    split_by<Float8>(from, begin, end, even, odd);
}
void split_by_four(const float* from, std::int64_t begin, std::int64_t end, float* even,
                   float* odd) {
    split_by<Float4>(from, begin, end, even, odd);
}

TEST(DemosaicSiteRows, ARowIsCopiedApartIntoItsEvenAndOddPixelsAndNothingElse) {
    struct Width {
        const char* name;
        SplitRow split;
        std::int64_t lanes;
        bool runs;
    };
    const Width widths[] = {
        {"sixteen", split_by_sixteen, 16, testing::has_avx512()},
        {"eight", split_by_eight, 8, static_cast<bool>(__builtin_cpu_supports("avx2"))},
        {"four", split_by_four, 4, true}};
    constexpr float k_unwritten = -1.0f;
    for (const Width& width : widths) {
        if (!width.runs) continue;
        // Up to three blocks of two vectors and every remainder after them.
        const std::int64_t longest = 6 * width.lanes + 3;
        std::vector<float> row(static_cast<std::size_t>(longest + 2 * rcd::k_site_reach));
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = 100.0f + static_cast<float>(i);
        const float* from = row.data() + rcd::k_site_reach;
        for (std::int64_t begin = 0; begin < 4; ++begin) {
            for (std::int64_t end = begin; end <= longest; ++end) {
                std::vector<float> even(static_cast<std::size_t>(longest / 2 + 1), k_unwritten);
                std::vector<float> odd(even.size(), k_unwritten);
                width.split(from, begin, end, even.data(), odd.data());
                for (std::int64_t j = 0; j < 2 * static_cast<std::int64_t>(even.size()); ++j) {
                    const auto at = static_cast<std::size_t>(j / 2);
                    const float got = j % 2 == 0 ? even[at] : odd[at];
                    const float want =
                        j >= begin && j < end ? from[j - rcd::k_site_reach] : k_unwritten;
                    ASSERT_EQ(got, want)
                        << width.name << ": pixels [" << begin << ", " << end << "), pixel " << j;
                }
            }
        }
    }
}

}  // namespace
}  // namespace palomir::operators
