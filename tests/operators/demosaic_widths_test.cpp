// The demosaicing stages that run several pixels of a row at once give the
// same bits whatever number of pixels: the kernels choose sixteen (AVX-512),
// eight (AVX2) or four at run time, and the nodes' CPU twins compute one
// pixel at a time.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "demosaic_widths_rows.hpp"
#include "widths.hpp"

namespace palomir::operators {
namespace {

using testing::has_avx512;
using testing::same_bits;

using testing::Inputs;
using testing::k_stage_height;
using testing::k_stage_reach;
using testing::k_stage_width;
using testing::Stage;

// The stages' inputs of a 5184 x 3456 mosaic at one of the four phases of
// the Bayer pattern.
Inputs demosaic_inputs_at_phase(std::uint32_t phase) {
    const std::uint32_t phases[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    Inputs in;
    in.rcd = {};
    in.rcd.width = 5184;
    in.rcd.height = 3456;
    for (int k = 0; k < 4; ++k) in.rcd.colors[k] = phases[phase][k];
    in.rcd.scale = 1.25f;
    in.rcd.inverse_scale = 0.8f;
    return in;
}

TEST(DemosaicWidths, EveryWidthGivesThePixelByPixelBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor lacks AVX2";
    // 80 interior columns, whole runs of 4, 8 and 16 pixels, at every phase
    // of the pattern.
    for (const std::uint32_t phase : {0u, 1u, 2u, 3u}) {
        const Inputs in = demosaic_inputs_at_phase(phase);
        for (const Stage stage : testing::k_stages) {
            const std::size_t count =
                std::size_t{testing::out_channels(stage)} * (k_stage_width - 2 * k_stage_reach);
            for (std::int32_t y = k_stage_reach; y < k_stage_height - k_stage_reach; ++y) {
                std::vector<float> expected(count);
                testing::one(in, stage, y, expected.data());
                using Row = void (*)(const Inputs&, Stage, std::int32_t, float*);
                const std::pair<const char*, Row> widths[] = {{"sixteen", demosaic_rows::sixteen},
                                                              {"eight", demosaic_rows::eight},
                                                              {"four", testing::four}};
                for (const auto& [width, row] : widths) {
                    if (row == demosaic_rows::sixteen && !has_avx512()) continue;
                    std::vector<float> out(count);
                    row(in, stage, y, out.data());
                    for (std::size_t i = 0; i < count; ++i) {
                        ASSERT_TRUE(same_bits(out[i], expected[i]))
                            << testing::name_of(stage) << " by " << width << ", phase " << phase
                            << ", row " << y << ", value " << i << ": " << out[i] << " against "
                            << expected[i];
                    }
                }
            }
        }
    }
}

TEST(DemosaicWidths, RunsBySiteColourGiveThePixelByPixelBits) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor lacks AVX2";
    // Runs that start on either column of the pattern, of whole blocks of two
    // vectors and with one vector left over, at every phase, with the
    // inputs' rows picked out of the planes and copied apart; the rows of a
    // run go down it with one set of copied rows (each row kept for the rows
    // below that read it), then once more upwards, where each row is copied
    // again.
    const std::int32_t columns = k_stage_width - 2 * k_stage_reach;
    for (const std::uint32_t phase : {0u, 1u, 2u, 3u}) {
        const Inputs in = demosaic_inputs_at_phase(phase);
        for (const Stage stage : testing::k_stages) {
            if (!testing::by_sites(stage)) continue;
            const std::uint32_t channels = testing::out_channels(stage);
            std::vector<std::vector<float>> expected(k_stage_height);
            std::vector<std::int32_t> rows;
            for (std::int32_t y = k_stage_reach; y < k_stage_height - k_stage_reach; ++y) {
                expected[y].resize(std::size_t{channels} * columns);
                testing::one(in, stage, y, expected[y].data());
                rows.push_back(y);
            }
            for (std::int32_t y = k_stage_height - k_stage_reach - 1; y >= k_stage_reach; --y)
                rows.push_back(y);
            struct Width {
                const char* name;
                testing::SitesRow row;
                std::int32_t lanes;
            };
            const Width widths[] = {{"sixteen", demosaic_rows::sixteen_sites, 16},
                                    {"eight", demosaic_rows::eight_sites, 8},
                                    {"four", testing::four_sites, 4}};
            for (const Width& width : widths) {
                if (width.lanes == 16 && !has_avx512()) continue;
                for (const std::int32_t start : {0, 1, 3}) {
                    const std::int32_t whole = (columns - start) / width.lanes * width.lanes;
                    for (const std::int32_t count : {whole, whole - width.lanes}) {
                        for (const bool copied : {true, false}) {
                            kernels::rcd::SiteRows copies;
                            for (const std::int32_t y : rows) {
                                std::vector<float> out(std::size_t{channels} * count);
                                width.row(in, stage, k_stage_reach + start, y, count,
                                          copied ? &copies : nullptr, out.data());
                                for (std::size_t i = 0; i < out.size(); ++i) {
                                    const float want = expected[y][channels * start + i];
                                    ASSERT_TRUE(same_bits(out[i], want))
                                        << testing::name_of(stage) << " by " << width.name
                                        << (copied ? " copied" : " picked") << ", phase " << phase
                                        << ", row " << y << ", start " << start << ", count "
                                        << count << ", value " << i << ": " << out[i] << " against "
                                        << want;
                                }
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
