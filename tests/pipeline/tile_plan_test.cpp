/*
 * Checks the arithmetic that cuts an image into square tiles: listing the tiles of a region,
 * finding the tile that holds one pixel, and enlarging the tile side where that saves tiles.
 * Tables pin exact rectangles and sizes, while two sweeps test the grid pixel by pixel and compare
 * the single-tile lookup with it. Cuts fall on multiples of the tile size counted from the image
 * origin, not from the region's corner. A broken precondition must end the process with a contract
 * report, so those cases run as death tests.
 */
#include "palomir/pipeline/tile_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pipeline_test_support.hpp"

namespace palomir::pipeline {
namespace {

using palomir::testing::contract_report;

struct GridCase {
    const char* name;
    PixelRegion region;
    std::uint32_t tile_size;
    std::vector<PixelRegion> expected;
};

TEST(TileGrid, Cases) {
    // In the row-major case the region covers 5 to 14 on both axes and the only cut is at 8, which
    // gives sides of 3 and 7. The vectors are compared element by element, so the order, left to
    // right and then down, is part of the result.
    const GridCase cases[] = {
        {"two columns", {0, 0, 1000, 500}, 512, {{0, 0, 512, 500}, {512, 0, 488, 500}}},
        {"anchored at the image origin",
         {500, 0, 30, 10},
         512,
         {{500, 0, 12, 10}, {512, 0, 18, 10}}},
        {"row-major", {5, 5, 10, 10}, 8, {{5, 5, 3, 3}, {8, 5, 7, 3}, {5, 8, 3, 7}, {8, 8, 7, 7}}},
        {"one exact tile", {16, 32, 16, 16}, 16, {{16, 32, 16, 16}}},
        {"within one cell", {3, 3, 2, 2}, 512, {{3, 3, 2, 2}}},
        {"empty", {100, 100, 0, 50}, 16, {}},
        {"tile size one", {7, 9, 2, 1}, 1, {{7, 9, 1, 1}, {8, 9, 1, 1}}},
    };
    for (const GridCase& c : cases) {
        EXPECT_EQ(tile_grid(c.region, c.tile_size), c.expected) << c.name;
    }
}

// Every pixel of the region lies in exactly one tile, no tile reaches outside
// it, and only tiles on the region's border are smaller than a full square.
TEST(TileGrid, CoversTheRegionExactlyOnce) {
    // Neither corner coordinate is a multiple of 32, so all four borders get cut tiles. Columns
    // run 37 to 64, then in steps of 32 to 224, and end at 237; rows break at 32, 64 and 96. That
    // makes 7 by 4 tiles.
    const PixelRegion region{37, 11, 200, 90};
    const std::uint32_t tile_size = 32;
    const std::vector<PixelRegion> tiles = tile_grid(region, tile_size);

    std::vector<int> hits(std::size_t{region.width} * region.height, 0);
    for (const PixelRegion& tile : tiles) {
        ASSERT_FALSE(tile.empty());
        // This must stop the test rather than merely record a failure: the counting loop below
        // indexes hits by the tile's pixels, and a tile outside the region would write past the
        // vector.
        ASSERT_TRUE(region.contains(tile));
        EXPECT_EQ(tile.x % tile_size == 0 || tile.x == region.x, true);
        EXPECT_EQ(tile.y % tile_size == 0 || tile.y == region.y, true);
        const bool on_border = tile.x == region.x || tile.y == region.y ||
                               tile.x + tile.width == region.x + region.width ||
                               tile.y + tile.height == region.y + region.height;
        if (!on_border) {
            EXPECT_EQ(tile.width, tile_size);
            EXPECT_EQ(tile.height, tile_size);
        }
        for (std::uint32_t y = tile.y; y < tile.y + tile.height; ++y) {
            for (std::uint32_t x = tile.x; x < tile.x + tile.width; ++x) {
                // The index is relative to the region's corner: pixel (40, 12) is row 1, column 3,
                // so it counts at 1 * 200 + 3 = 203.
                ++hits[std::size_t{y - region.y} * region.width + (x - region.x)];
            }
        }
    }
    // A count of 0 is a gap between tiles, and 2 or more an overlap.
    for (const int count : hits) {
        ASSERT_EQ(count, 1);
    }
}

TEST(TileGridDeathTest, AZeroTileSizeEndsTheProcess) {
    EXPECT_DEATH(tile_grid(PixelRegion{0, 0, 10, 10}, 0),
                 contract_report("tile_size > 0", "the tile size is positive"));
}

TEST(TileGridDeathTest, ACellBeyond32BitCoordinatesEndsTheProcess) {
    // The region's last pixel column is 2^32 + 7, whose cell starts past 2^32 - 1.
    EXPECT_DEATH(tile_grid(PixelRegion{4294967295u, 0, 10, 1}, 4),
                 contract_report("cell_x <= k_limit && cell_y <= k_limit",
                                 "a pixel region fits into 32-bit coordinates"));
}

struct CellCase {
    const char* name;
    ImageSize size;
    std::uint32_t tile_size;
    std::uint32_t x;
    std::uint32_t y;
    PixelRegion expected;
};

TEST(TileCell, Cases) {
    // Pixel (600, 600) falls into the cell that starts at 512 on both axes; the image ends at 1000
    // by 700, which leaves 488 by 188. Pixel 511 still belongs to the first cell.
    const CellCase cases[] = {
        {"cut at the image's corner", {1000, 700}, 512, 600, 600, {512, 512, 488, 188}},
        {"first cell", {1000, 700}, 512, 0, 0, {0, 0, 512, 512}},
        {"last pixel of a cell", {1000, 700}, 512, 511, 511, {0, 0, 512, 512}},
        {"last pixel of the image", {1000, 700}, 512, 999, 699, {512, 512, 488, 188}},
        {"image smaller than a tile", {3, 2}, 512, 2, 1, {0, 0, 3, 2}},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(tile_cell(c.size, c.tile_size, c.x, c.y), c.expected) << c.name;
    }
}

TEST(TileCell, IsTheGridTileThatHoldsThePixel) {
    const ImageSize size{.width = 70, .height = 45};
    const std::uint32_t tile_size = 16;
    const std::vector<PixelRegion> tiles = tile_grid(bounds(size), tile_size);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            const PixelRegion cell = tile_cell(size, tile_size, x, y);
            ASSERT_TRUE(cell.contains(PixelRegion{x, y, 1, 1}));
            // The whole rectangle must match, so both functions have to cut the last column (6
            // wide) and the last row (13 high) alike.
            ASSERT_NE(std::find(tiles.begin(), tiles.end(), cell), tiles.end()) << x << "," << y;
        }
    }
}

TEST(TileCellDeathTest, ContractFailures) {
    const ImageSize size{.width = 1000, .height = 700};
    const std::string outside =
        contract_report("x < size.width && y < size.height", "the pixel lies within the image");
    // Coordinates count from zero, so 1000 is the first column beyond the image.
    EXPECT_DEATH(tile_cell(size, 512, 1000, 0), outside);
    EXPECT_DEATH(tile_cell(size, 512, 0, 700), outside);
    EXPECT_DEATH(tile_cell(ImageSize{}, 512, 0, 0), outside);
    // The pixel is valid here, which leaves the tile size as the only broken precondition.
    EXPECT_DEATH(tile_cell(size, 0, 0, 0),
                 contract_report("tile_size > 0", "the tile size is positive"));
}

struct FitCase {
    const char* name;
    ImageSize size;
    std::uint32_t tile_size;
    std::uint32_t expected;
};

TEST(FittedTileSize, Cases) {
    // At 1024 the first image needs 6 by 4 tiles; 5640 / 5 = 1128 removes a column, and three rows
    // of 1128 hold its 3172 lines. The growth limit is on area: 1100 squared is 1.21 million,
    // below 1.25 * 1024 squared (about 1.31 million), whereas 1200 squared is 1.44 million, so
    // that image keeps 1024.
    const FitCase cases[] = {
        {"a row and a column of slivers go", {5640, 3172}, 1024, 1128},       // 24 -> 15 tiles
        {"a sliver column goes, the rows stay", {5184, 3456}, 1024, 1037},    // 24 -> 20
        {"the smallest side of the fewest tiles", {2100, 1000}, 1024, 1050},  // 3 -> 2
        {"one tile where a quarter more area holds it", {1100, 900}, 1024, 1100},
        {"no more than a quarter more area", {1200, 1200}, 1024, 1024},
        {"a grid that fits keeps its size", {6000, 4000}, 1024, 1024},
        {"an image within one tile", {300, 200}, 1024, 1024},
        {"an empty image", {0, 0}, 1024, 1024},
        {"tile size one", {5, 5}, 1, 1},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(fitted_tile_size(c.size, c.tile_size), c.expected) << c.name;
    }
}

TEST(FittedTileSizeDeathTest, AZeroTileSizeEndsTheProcess) {
    EXPECT_DEATH(fitted_tile_size(ImageSize{.width = 10, .height = 10}, 0),
                 contract_report("tile_size > 0", "the tile size is positive"));
}

}  // namespace
}  // namespace palomir::pipeline
