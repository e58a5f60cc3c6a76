// The X-Trans stages that run on runs of a row give the same bits whatever number
// of pixels of a row they compute at once: the kernels choose sixteen
// (AVX-512), eight (AVX2) or four at run time, and the nodes' CPU twins
// compute one pixel at a time. The derivatives, which the kernels compute over
// whole runs of rows, give the bits of the pixel-by-pixel stage too, and so
// does the fused pass of stages 1 to 3.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "widths.hpp"
#include "xtrans_stage_rows.hpp"

namespace palomir::operators {
namespace {

using testing::XTransRowInputs;
using testing::XTransStage;

TEST(XTransDemosaicWidths, EveryWidthGivesThePixelByPixelBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor lacks AVX2";
    using Row = void (*)(const XTransRowInputs&, XTransStage, std::int32_t, std::int32_t, float*);
    const std::pair<const char*, Row> widths[] = {{"sixteen", testing::xtrans_sixteen},
                                                  {"eight", testing::xtrans_eight},
                                                  {"four", testing::xtrans_four}};
    constexpr std::size_t count = 4 * testing::k_xtrans_row_pixels;
    // Every phase of the pattern against the strip (for the stage that reads
    // it), runs that start at every column of the period and every row of it
    // twice.
    for (std::uint32_t shift = 0; shift < 36; ++shift) {
        const XTransRowInputs in =
            testing::xtrans_row_inputs(testing::xtrans_pattern_moved(shift % 6, shift / 6));
        for (const XTransStage stage : testing::k_xtrans_stages) {
            if (stage != XTransStage::green && shift != 0) continue;
            for (std::int32_t start = 0; start < 6; ++start) {
                const std::int32_t first = testing::k_stage_reach + start;
                for (std::int32_t y = testing::k_stage_reach;
                     y < testing::k_stage_height - testing::k_stage_reach; ++y) {
                    std::vector<float> expected(count);
                    testing::xtrans_one(in, stage, first, y, expected.data());
                    for (const auto& [width, row] : widths) {
                        if (row == testing::xtrans_sixteen && !testing::has_avx512()) continue;
                        std::vector<float> out(count);
                        row(in, stage, first, y, out.data());
                        for (std::size_t i = 0; i < count; ++i) {
                            ASSERT_TRUE(testing::same_bits(out[i], expected[i]))
                                << testing::name_of(stage) << " by " << width << ", pattern moved "
                                << shift % 6 << ", " << shift / 6 << ", from column " << first
                                << ", row " << y << ", value " << i << ": " << out[i] << " against "
                                << expected[i];
                        }
                    }
                }
            }
        }
    }
}

// With sixteen lanes the combine writes its registers that start on a 64-byte
// boundary past the caches and the others as usual: output rows at every
// offset from such a boundary get the pixel-by-pixel bits, and nothing
// beside their pixels changes.
TEST(XTransDemosaicWidths, CombineGivesItsBitsAtEveryOffsetFromACacheLine) {
    if (!testing::has_avx512()) GTEST_SKIP() << "this processor lacks AVX-512";
    const XTransRowInputs in = testing::xtrans_row_inputs(testing::xtrans_pattern_moved(0, 0));
    constexpr std::size_t count = 4 * testing::k_xtrans_row_pixels;
    const std::int32_t first = testing::k_stage_reach;
    const std::int32_t y = testing::k_stage_reach;
    std::vector<float> expected(count);
    testing::xtrans_one(in, XTransStage::combine, first, y, expected.data());
    constexpr float sentinel = -7.0f;
    for (const std::size_t offset : {0, 1, 4, 8, 12, 15}) {
        alignas(64) float memory[count + 32];
        std::fill(std::begin(memory), std::end(memory), sentinel);
        testing::xtrans_sixteen(in, XTransStage::combine, first, y, memory + offset);
        for (std::size_t i = 0; i < std::size(memory); ++i) {
            const bool inside = i >= offset && i < offset + count;
            ASSERT_TRUE(testing::same_bits(memory[i], inside ? expected[i - offset] : sentinel))
                << "offset " << offset << ", value " << i << ": " << memory[i];
        }
    }
}

// The derivatives read no layout, so one pattern serves; what varies is the
// runs one object serves in turn, as a dispatch's row spans follow one
// another: rows that continue the rows above, a shorter run of rows held
// longer, a longer run of rows held shorter, and every start column of the
// period.
TEST(XTransDemosaicWidths, DerivativesOverRowsGiveThePixelByPixelBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor lacks AVX2";
    using testing::XTransRun;
    const XTransRowInputs in = testing::xtrans_row_inputs(testing::xtrans_pattern_moved(0, 0));
    constexpr std::int32_t reach = testing::k_stage_reach;
    std::vector<XTransRun> runs = {{reach, 64, reach, 8},   {reach, 64, 8, 12},
                                   {reach, 32, 12, 14},     {reach, 64, 14, 16},
                                   {reach + 1, 64},         {reach + 2, 64},
                                   {reach + 3, 64},         {reach + 4, 64},
                                   {reach + 5, 64},         {reach + 16, 48, reach, 9},
                                   {reach + 16, 16, 9, 12}, {reach + 16, 48, 12, 16}};
    // Short and long runs from one column row after row, so that the rows
    // of one pixel are held short and wanted long in turn.
    for (std::int32_t y = reach; y < testing::k_stage_height - reach; ++y)
        runs.push_back({reach + 2, y % 2 == 0 ? 32 : 64, y, y + 1});
    std::size_t count = 0;
    for (const XTransRun& run : runs) {
        count += std::size_t{4} * static_cast<std::size_t>(run.count) *
                 static_cast<std::size_t>(run.bottom - run.top);
    }
    using Rows = void (*)(const XTransRowInputs&, std::span<const XTransRun>, float*);
    const std::pair<const char*, Rows> widths[] = {{"sixteen", testing::xtrans_derivatives_sixteen},
                                                   {"eight", testing::xtrans_derivatives_eight},
                                                   {"four", testing::xtrans_derivatives_four}};
    std::vector<float> expected(count);
    testing::xtrans_derivatives_one(in, runs, expected.data());
    for (const auto& [width, rows] : widths) {
        if (rows == testing::xtrans_derivatives_sixteen && !testing::has_avx512()) continue;
        std::vector<float> out(count);
        rows(in, runs, out.data());
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(testing::same_bits(out[i], expected[i]))
                << "derivatives by " << width << ", value " << i << ": " << out[i] << " against "
                << expected[i];
        }
    }
}

// A stage's interior rows, written a site class at a time, against the
// pixel-by-pixel stage for every direction and every phase of the pattern,
// from a dozen first columns (so that the interior starts at every column of
// the period) to the image's edge, with the rows and columns near the edges
// pixel by pixel as the kernel takes them.
void expect_column_rows_match(testing::XTransColumnStage stage) {
    constexpr std::int32_t w = testing::k_stage_width;
    constexpr std::int32_t h = testing::k_stage_height;
    for (std::uint32_t shift = 0; shift < 36; ++shift) {
        for (std::uint32_t direction = 0; direction < 4; ++direction) {
            const XTransRowInputs in = testing::xtrans_strip_image(
                testing::xtrans_pattern_moved(shift % 6, shift / 6), direction);
            for (std::int32_t y = 0; y < h; ++y) {
                for (std::int32_t first = 0; first < 12; ++first) {
                    const auto count = static_cast<std::size_t>(w - first);
                    std::vector<float> got(4 * count);
                    std::vector<float> want(4 * count);
                    testing::xtrans_column_stage_row(in, stage, first, w - 1, y, got.data());
                    testing::xtrans_column_stage_pixels(in, stage, first, w - 1, y, want.data());
                    for (std::size_t i = 0; i < 4 * count; ++i) {
                        ASSERT_TRUE(testing::same_bits(got[i], want[i]))
                            << testing::name_of(stage) << ", pattern moved " << shift % 6 << ", "
                            << shift / 6 << ", direction " << direction << ", row " << y
                            << " from column " << first << ", value " << i << ": " << got[i]
                            << " against " << want[i];
                    }
                }
            }
        }
    }
}

TEST(XTransDemosaicWidths, SolitaryRowsGiveThePixelByPixelBits) {
    expect_column_rows_match(testing::XTransColumnStage::solitary);
}

// The red-blue stage chooses per site along or across the pair in one
// direction of each row and takes it fixed in the others; the green-block
// stage takes two offsets per column of the period, opposite or not.
TEST(XTransDemosaicWidths, RedBlueAndGreenBlockRowsGiveThePixelByPixelBits) {
    for (const auto stage :
         {testing::XTransColumnStage::red_blue, testing::XTransColumnStage::green_blocks})
        expect_column_rows_match(stage);
}

// The fused pass of stages 1 to 3 gives the bits of the stages one after
// the other a site at a time and sixteen at a time, copying its direction's
// greens itself or reading those copied for all four directions, over
// rectangles whose rows start at every column of the period and whose runs
// of sixteen end anywhere.
TEST(XTransDemosaicWidths, FusedChainGivesTheBitsOfItsStages) {
    using Chain = void (*)(const XTransRowInputs&, const kernels::xtrans::PixelSpan&, bool, float*);
    const std::pair<const char*, Chain> widths[] = {{"sixteen", testing::xtrans_chain_sixteen},
                                                    {"one", testing::xtrans_chain_one}};
    for (std::uint32_t shift = 0; shift < 36; ++shift) {
        for (std::uint32_t direction = 0; direction < 4; ++direction) {
            const XTransRowInputs in = testing::xtrans_strip_image(
                testing::xtrans_pattern_moved(shift % 6, shift / 6), direction);
            // Every read of the pass stays inside the strip.
            const kernels::WindowReach reach = testing::xtrans_chain_reach(in);
            for (std::int64_t first = reach.x; first < reach.x + 6; ++first) {
                const kernels::xtrans::PixelSpan rect{
                    first, reach.y, testing::k_stage_width - 1 - reach.x - first % 5,
                    testing::k_stage_height - 1 - reach.y};
                const std::size_t count = std::size_t{4} * testing::k_stage_width *
                                          static_cast<std::size_t>(rect.height());
                std::vector<float> want(count);
                testing::xtrans_chain_staged(in, rect, want.data());
                for (const auto& [width, chain] : widths) {
                    if (chain == testing::xtrans_chain_sixteen && !testing::has_avx512()) continue;
                    for (const bool shared : {false, true}) {
                        std::vector<float> got(count);
                        chain(in, rect, shared, got.data());
                        for (std::int64_t y = 0; y < rect.height(); ++y) {
                            for (std::int64_t i = 0; i < 4 * rect.width(); ++i) {
                                const std::size_t at =
                                    static_cast<std::size_t>(y * 4 * testing::k_stage_width + i);
                                ASSERT_TRUE(testing::same_bits(got[at], want[at]))
                                    << width << (shared ? ", shared greens" : "")
                                    << ", pattern moved " << shift % 6 << ", " << shift / 6
                                    << ", direction " << direction << ", from column " << first
                                    << ", row " << y << ", value " << i << ": " << got[at]
                                    << " against " << want[at];
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace palomir::operators
