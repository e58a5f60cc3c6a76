// Tiled inference: the tiling, mirroring at the edges, blending of the
// overlaps, streaming of finished rows, progress, cancellation and errors,
// with predictors written here; then the per-tile prediction of real models
// with its output checks and its second attempt.

#include "palomir/ai/tiled_inference.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "death_pattern.hpp"
#include "model_test_support.hpp"
#include "palomir/ai/core_ml_model.hpp"
#include "temp_dir.hpp"
#include "test_models.hpp"

namespace palomir::ai {
namespace {

using palomir::testing::contract_report;
using palomir::testing::TempDir;

// An absent key yields a marker text, so a comparison fails with something readable instead of
// dereferencing the end iterator. The detail must hold a string; std::get throws for another type.
std::string tiled_detail(const Error& error, const std::string& key) {
    const auto found = error.details().find(key);
    if (found == error.details().end()) return "<absent>";
    return std::get<std::string>(found->second);
}

// A picture whose every value differs: channel c, column x, row y holds
// c * 0.25 + x * 0.001 + y * 0.0001 (exact enough in float for comparisons).
PlanarImage picture(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
    PlanarImage image{.width = width, .height = height, .channels = channels, .values = {}};
    // Widening the first factor makes the whole product 64 bits wide, so large sizes do not wrap
    // in 32 bits.
    image.values.resize(std::size_t{width} * height * channels);
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                // Planar order: whole channels follow each other, each row by row. In a 5 x 3
                // picture of 2 channels, c = 1, y = 2, x = 4 is index (3 + 2) * 5 + 4 = 29, the
                // last of 30, and holds 0.25 + 0.004 + 0.0002 = 0.2542.
                image.values[(std::size_t{c} * height + y) * width + x] =
                    static_cast<float>(c * 0.25 + x * 0.001 + y * 0.0001);
            }
        }
    }
    return image;
}

// Uses the same planar index as picture() and does not check it: a column past the width would
// read the next row, so callers stay inside the image they pass.
float at(const PlanarImage& image, std::uint32_t c, std::uint32_t x, std::uint32_t y) {
    return image.values[(std::size_t{c} * image.height + y) * image.width + x];
}

// A prediction that does not depend on the tile's content, so the output shows nothing but how the
// tiles were weighted.
PlanarImage constant_tile(std::uint32_t edge, std::uint32_t channels, float value) {
    return PlanarImage{.width = edge,
                       .height = edge,
                       .channels = channels,
                       .values = std::vector<float>(std::size_t{edge} * edge * channels, value)};
}

// A process of one channel in and out whose tiles come from `predict`.
TiledProcess process_of(std::span<const std::uint32_t> sizes, TilePredictor predict,
                        std::uint32_t scale = 1) {
    // The sizes arrive as a span, so each test keeps its array alive for as long as it uses the
    // process. The model id is the one that the tests of failing runs look for in the error's
    // details.
    return TiledProcess{.model_id = "test-model",
                        .tile_sizes = sizes,
                        .input_channels = 1,
                        .output_channels = 1,
                        .scale = scale,
                        .predict = std::move(predict)};
}

// Returns the tile as its own prediction. Overlapping tiles then agree on every pixel they share,
// so any correct blend gives the picture back.
Result<PlanarImage> identity(const PlanarImage& tile, TileOrigin) { return tile; }

// Nearest-neighbour enlargement by `scale`.
PlanarImage enlarged(const PlanarImage& image, std::uint32_t scale) {
    PlanarImage out{.width = image.width * scale,
                    .height = image.height * scale,
                    .channels = image.channels,
                    .values = {}};
    out.values.resize(std::size_t{out.width} * out.height * out.channels);
    for (std::uint32_t c = 0; c < out.channels; ++c) {
        for (std::uint32_t y = 0; y < out.height; ++y) {
            for (std::uint32_t x = 0; x < out.width; ++x) {
                // Integer division maps each output pixel to its source: at scale 2, columns 4 and
                // 5 both read column 2. Each source pixel thus fills a block of scale x scale
                // equal values.
                out.values[(std::size_t{c} * out.height + y) * out.width + x] =
                    at(image, c, x / scale, y / scale);
            }
        }
    }
    return out;
}

// The dimensions are compared first, since a shifted layout would make the comparison of elements
// meaningless. An ASSERT leaves this helper at the first difference, so a wrong image prints one
// failure rather than thousands, and the calling test carries on.
void expect_near_image(const PlanarImage& actual, const PlanarImage& expected, float tolerance) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    ASSERT_EQ(actual.channels, expected.channels);
    for (std::size_t i = 0; i < expected.values.size(); ++i) {
        ASSERT_NEAR(actual.values[i], expected.values[i], tolerance) << "at element " << i;
    }
}

// One call of the row consumer, reduced to where its rows start in the output and how many there
// are.
struct Block {
    std::uint32_t first_row;
    std::uint32_t rows;
};

TEST(TiledInference, TileOriginsAlignTheLastTileToTheFarEdge) {
    struct Case {
        std::uint32_t extent, tile, overlap;
        std::vector<std::uint32_t> origins;
    };
    // Tiles advance by the tile size less twice the overlap. For 1000, 512 and 32 the step is 448;
    // a third tile at 896 would pass the edge, so it moves back to 1000 - 512 = 488. An extent of
    // 960 ends exactly at 448 + 512 and needs no third tile, and 513 needs a second one just a
    // pixel further on.
    const Case cases[] = {
        {1000, 512, 32, {0, 448, 488}},
        {960, 512, 32, {0, 448}},
        {513, 512, 32, {0, 1}},
        {512, 512, 32, {0}},
        {100, 512, 32, {0}},
        {16, 8, 2, {0, 4, 8}},
        {12, 8, 2, {0, 4}},
        {6, 4, 0, {0, 2}},
        {9, 4, 0, {0, 4, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::tile_origins(c.extent, c.tile, c.overlap), c.origins)
            << c.extent << " " << c.tile << " " << c.overlap;
    }
}

TEST(TiledInference, MirroringDoesNotRepeatTheEdgePixel) {
    std::vector<std::uint32_t> columns;
    // Over an extent of 3 the indices repeat every 2 * (3 - 1) = 4 steps, which makes 4 land on 0
    // and 7 on 1.
    for (std::uint32_t z = 0; z < 8; ++z) columns.push_back(detail::mirror(z, 3));
    EXPECT_EQ(columns, (std::vector<std::uint32_t>{0, 1, 2, 1, 0, 1, 2, 1}));
    // With one pixel that period would be 0, so this extent cannot go through a remainder and
    // always answers 0.
    for (std::uint32_t z = 0; z < 5; ++z) EXPECT_EQ(detail::mirror(z, 1), 0u);
    // Over two pixels the period is 2, so 5 falls on 1.
    EXPECT_EQ(detail::mirror(5, 2), 1u);
}

TEST(TiledInference, APictureThatFitsInOneTileUsesTheFirstSizeThatHoldsIt) {
    const std::array<std::uint32_t, 2> sizes = {256, 512};
    struct Case {
        std::uint32_t width, height, tile;
    };
    // The options ask for tiles of 512, yet a picture that fits in 256 gets the smaller size. At
    // 300 x 200 the width rules 256 out, although the height would fit.
    for (const Case& c : {Case{300, 200, 512}, Case{100, 80, 256}, Case{1, 1, 256}}) {
        SCOPED_TRACE(c.width);
        const PlanarImage image = picture(c.width, c.height, 1);
        std::vector<TileOrigin> origins;
        std::vector<Block> blocks;
        PlanarImage output;
        // The checks on the tile sit inside the predictor, because that is where the padded tile
        // can be seen. The run returns just the part the picture covers.
        const TiledProcess process = process_of(sizes, [&](const PlanarImage& tile,
                                                           TileOrigin origin) {
            origins.push_back(origin);
            EXPECT_EQ(tile.width, c.tile);
            EXPECT_EQ(tile.height, c.tile);
            // The margin mirrors the picture.
            EXPECT_EQ(at(tile, 0, c.width, 0), at(image, 0, c.width > 1 ? c.width - 2 : 0, 0));
            // The first row below the picture shows row height - 2, not the edge row again: for a
            // height of 80, row 80 equals row 78. A height of 1 has no such row and repeats row 0.
            EXPECT_EQ(at(tile, 0, 0, c.height), at(image, 0, 0, c.height > 1 ? c.height - 2 : 0));
            return identity(tile, origin);
        });
        const Status run =
            run_tiled_rows(process, image, {.tile_size = 512, .overlap = 32}, CancellationToken(),
                           [&](const PlanarImage& rows, std::uint32_t first_row) {
                               blocks.push_back({first_row, rows.height});
                               // Assigning is enough because a single tile row arrives as one
                               // block, which the count of blocks confirms below.
                               output = rows;
                               return Status();
                           },
                           {});
        ASSERT_TRUE(run.ok()) << describe_error(run.error());
        EXPECT_EQ(origins, (std::vector<TileOrigin>{{0, 0}}));
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].first_row, 0u);
        EXPECT_EQ(blocks[0].rows, c.height);
        // Exact equality, without a tolerance: one tile covers the picture, so nothing is blended
        // and the values must pass through unchanged.
        EXPECT_EQ(output, image);
    }
}

TEST(TiledInference, ATilingTheModelCannotUseFailsBeforeAnyPrediction) {
    const std::array<std::uint32_t, 2> sizes = {64, 512};
    int predictions = 0;
    const TiledProcess process = process_of(sizes, [&](const PlanarImage& tile, TileOrigin o) {
        ++predictions;
        return identity(tile, o);
    });
    // The 20 x 20 picture would fit in a tile of 64, but the options are checked all the same. An
    // overlap of 32 on each side uses up a tile of 64. The huge overlap guards against wrapping:
    // in 32 bits, 512 - 2 * 4000000000 comes out as 589935104, which would pass for a wide
    // interior.
    const std::pair<TileOptions, std::string> cases[] = {
        {{.tile_size = 384, .overlap = 16}, "the tile size 384 is not one the model accepts"},
        {{.tile_size = 64, .overlap = 32}, "an overlap of 32 leaves a tile no interior"},
        {{.tile_size = 512, .overlap = 4000000000u},
         "an overlap of 4000000000 leaves a tile no interior"},
    };
    for (const auto& [options, reason] : cases) {
        SCOPED_TRACE(reason);
        bool consumed = false;
        const Status run = run_tiled_rows(process, picture(20, 20, 1), options, CancellationToken(),
                                          [&](const PlanarImage&, std::uint32_t) {
                                              consumed = true;
                                              return Status();
                                          },
                                          {});
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(run.error().message(), "the tiling cannot be used with the model");
        EXPECT_EQ(tiled_detail(run.error(), "argument"), "tiling");
        EXPECT_EQ(tiled_detail(run.error(), "reason"), reason);
        EXPECT_FALSE(consumed);
    }
    // The counter runs across all three cases, so not one of them reached the predictor.
    EXPECT_EQ(predictions, 0);
}

TEST(TiledInference, WithoutOverlapOnlyTheFarEdgeTileIsAveragedEqually) {
    const std::array<std::uint32_t, 1> sizes = {4};
    // Columns 0 and 2; each tile predicts its own number.
    const TiledProcess process = process_of(sizes, [](const PlanarImage&, TileOrigin origin) {
        return Result<PlanarImage>(constant_tile(4, 1, origin.x == 0 ? 1.0f : 2.0f));
    });
    // A width of 6 with tiles of 4 puts the second tile at 6 - 4 = 2, so columns 2 and 3 lie in
    // both tiles although no overlap was asked for. The height is exactly one tile, which keeps
    // the rows alike.
    const auto output = run_tiled(process, picture(6, 4, 1), {.tile_size = 4, .overlap = 0},
                                  CancellationToken(), {});
    ASSERT_TRUE(output.ok()) << describe_error(output.error());
    for (std::uint32_t y = 0; y < 4; ++y) {
        const std::vector<float> row(output->values.begin() + y * 6,
                                     output->values.begin() + y * 6 + 6);
        // The shared columns are the plain mean of 1 and 2; with an overlap of 0 there is no ramp
        // to weight them by.
        EXPECT_EQ(row, (std::vector<float>{1, 1, 1.5f, 1.5f, 2, 2}));
    }
}

TEST(TiledInference, OverlapsBlendWithComplementaryRaisedSineWeights) {
    const std::array<std::uint32_t, 1> sizes = {8};
    // Columns 0 and 4 with an overlap of 2: the seam spans columns 4 to 7.
    const TiledProcess process = process_of(sizes, [](const PlanarImage&, TileOrigin origin) {
        return Result<PlanarImage>(constant_tile(8, 1, origin.x == 0 ? 1.0f : 3.0f));
    });
    const auto output = run_tiled(process, picture(12, 8, 1), {.tile_size = 8, .overlap = 2},
                                  CancellationToken(), {});
    ASSERT_TRUE(output.ok()) << describe_error(output.error());
    // The weight of the entering tile at step i of a seam of 2 * 2 = 4 columns, sampled at pixel
    // centres: about 0.038, 0.309, 0.691 and 0.962.
    const auto w = [](int i) {
        const double s = std::sin((i + 0.5) / 4.0 * std::numbers::pi / 2.0);
        return s * s;
    };
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 12; ++x) {
            double expected = x < 4 ? 1.0 : 3.0;
            if (x >= 4 && x < 8) {
                const int j = static_cast<int>(x) - 4;
                // Checks the test's own formula: the two angles add up to a right angle, so the
                // squared sines sum to 1.
                EXPECT_NEAR(w(3 - j) + w(j), 1.0, 1e-12);
                // The left tile's weight falls as the right one's rises. Column 4 gives 0.962 * 1
                // + 0.038 * 3 = 1.076, and column 5 gives about 1.617.
                expected = 1.0 * w(3 - j) + 3.0 * w(j);
            }
            EXPECT_NEAR(at(*output, 0, x, y), expected, 1e-6) << x << "," << y;
        }
    }
}

TEST(TiledInference, PredictionsOfOneEverywhereGiveExactlyOne) {
    struct Case {
        std::uint32_t width, height, tile, overlap, scale;
    };
    // The sizes vary how many tiles share a pixel. With tiles of 8 and an overlap of 3 the step is
    // 2, so column 10 of the 37 lies in the tiles at 4, 6, 8 and 10. An overlap of 0 shares pixels
    // just at the far edges, and 5 x 3 fits in a single tile.
    const Case cases[] = {{16, 12, 8, 2, 1},   {37, 23, 8, 3, 1}, {37, 23, 8, 0, 1},
                          {100, 61, 16, 7, 2}, {9, 30, 8, 1, 3},  {5, 3, 8, 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::array<std::uint32_t, 1> sizes = {c.tile};
        const TiledProcess process = process_of(
            sizes,
            [&](const PlanarImage&, TileOrigin) {
                // A prediction is the tile enlarged, so its edge is the tile size times the scale.
                return Result<PlanarImage>(constant_tile(c.tile * c.scale, 1, 1.0f));
            },
            c.scale);
        const auto output =
            run_tiled(process, picture(c.width, c.height, 1),
                      {.tile_size = c.tile, .overlap = c.overlap}, CancellationToken(), {});
        ASSERT_TRUE(output.ok()) << describe_error(output.error());
        // The mirrored margin must be cut off after enlarging: 5 x 3 at scale 2 predicts 16 x 16
        // but returns 10 x 6.
        EXPECT_EQ(output->width, c.width * c.scale);
        EXPECT_EQ(output->height, c.height * c.scale);
        // No tolerance here: weights that sum to slightly more or less than 1 would show up as a
        // value other than 1.
        EXPECT_EQ(output->values, std::vector<float>(output->values.size(), 1.0f));
    }
}

TEST(TiledInference, IdentityAndEnlargingModelsReproduceThePicture) {
    const std::array<std::uint32_t, 2> sizes = {16, 32};
    const PlanarImage image = picture(70, 45, 1);
    // The picture is larger than both sizes, so the tile size of the options is used as given: 16
    // in this run and 32 in the next.
    const auto same = run_tiled(process_of(sizes, identity), image, {.tile_size = 16, .overlap = 4},
                                CancellationToken(), {});
    ASSERT_TRUE(same.ok()) << describe_error(same.error());
    expect_near_image(*same, image, 1e-6f);

    const auto twice = run_tiled(process_of(
                                     sizes,
                                     [](const PlanarImage& tile, TileOrigin) {
                                         return Result<PlanarImage>(enlarged(tile, 2));
                                     },
                                     2),
                                 image, {.tile_size = 32, .overlap = 5}, CancellationToken(), {});
    ASSERT_TRUE(twice.ok()) << describe_error(twice.error());
    // Doubling by nearest neighbour treats each pixel alone, so doubling tile by tile and blending
    // must equal doubling the whole picture, up to rounding in the blend.
    expect_near_image(*twice, enlarged(image, 2), 1e-6f);
}

TEST(TiledInference, RowsStreamBandByBandAndProgressCountsTiles) {
    const std::array<std::uint32_t, 1> sizes = {8};
    const PlanarImage image = picture(16, 12, 1);  // a grid of 3 x 2 tiles
    std::vector<TileOrigin> origins;
    std::vector<double> progress;
    std::vector<Block> blocks;
    // Starts without values. Appending each block rebuilds the picture only if the blocks come in
    // order, with no gap and no row sent twice.
    PlanarImage streamed{.width = 16, .height = 12, .channels = 1, .values = {}};
    const Status run = run_tiled_rows(
        process_of(sizes,
                   [&](const PlanarImage& tile, TileOrigin origin) {
                       origins.push_back(origin);
                       return identity(tile, origin);
                   }),
        image, {.tile_size = 8, .overlap = 2}, CancellationToken(),
        [&](const PlanarImage& rows, std::uint32_t first_row) {
            EXPECT_EQ(rows.width, 16u);
            blocks.push_back({first_row, rows.height});
            streamed.values.insert(streamed.values.end(), rows.values.begin(), rows.values.end());
            return Status();
        },
        [&](double fraction) { progress.push_back(fraction); });
    ASSERT_TRUE(run.ok()) << describe_error(run.error());
    // Tiles are predicted along a row before moving down, which is what allows finished rows to
    // leave early.
    EXPECT_EQ(origins, (std::vector<TileOrigin>{{0, 0}, {4, 0}, {8, 0}, {0, 4}, {4, 4}, {8, 4}}));
    // One report after each tile, as the finished share of all 6, and the last is exactly 1.
    EXPECT_EQ(progress, (std::vector<double>{1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6, 1.0}));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].first_row, 0u);
    // The second tile row starts at row 4, so after the first one rows 0 to 3 are final while rows
    // 4 to 7 still wait to be blended. The last block then brings the remaining 8 rows.
    EXPECT_EQ(blocks[0].rows, 4u);
    EXPECT_EQ(blocks[1].first_row, 4u);
    EXPECT_EQ(blocks[1].rows, 8u);
    expect_near_image(streamed, image, 1e-6f);
}

TEST(TiledInference, CancellationIsSeenBeforeEachTile) {
    const std::array<std::uint32_t, 1> sizes = {8};
    int predictions = 0;
    int consumed = 0;
    const auto count_rows = [&](const PlanarImage&, std::uint32_t) {
        ++consumed;
        return Status();
    };

    CancellationToken cancelled;
    cancelled.request_stop();
    // A picture 8 wide and 12 high gives one column of two tiles, at rows 0 and 4. With the stop
    // already requested, neither is predicted and no rows are handed over.
    const Status early = run_tiled_rows(process_of(sizes,
                                                   [&](const PlanarImage& tile, TileOrigin o) {
                                                       ++predictions;
                                                       return identity(tile, o);
                                                   }),
                                        picture(8, 12, 1), {.tile_size = 8, .overlap = 2},
                                        cancelled, count_rows, {});
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(early.error().message(), "the inference was cancelled");
    EXPECT_EQ(predictions, 0);
    EXPECT_EQ(consumed, 0);

    // A stop during the first prediction: that tile row is still finished and
    // handed over, then the next tile is not predicted.
    CancellationToken token;
    const Status late =
        run_tiled_rows(process_of(sizes,
                                  [&](const PlanarImage& tile, TileOrigin o) {
                                      ++predictions;
                                      // Stopping from inside the predictor places the request at a
                                      // known point, between the check before this tile and the
                                      // check before the next.
                                      token.request_stop();
                                      return identity(tile, o);
                                  }),
                       picture(8, 12, 1), {.tile_size = 8, .overlap = 2}, token, count_rows, {});
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().code(), ErrorCode::cancelled);
    // Both counters carry over from the run above, which left them at 0, so these are the late
    // run's own counts.
    EXPECT_EQ(predictions, 1);
    // The consumer has received rows even though the run ends in an error, so a consumer must
    // expect a partial output.
    EXPECT_EQ(consumed, 1);
}

TEST(TiledInference, ErrorsOfThePredictorAndTheConsumerEndTheRun) {
    const std::array<std::uint32_t, 1> sizes = {8};
    const PlanarImage image = picture(16, 12, 1);
    int predictions = 0;
    const Status consumer_failed =
        run_tiled_rows(process_of(sizes,
                                  [&](const PlanarImage& tile, TileOrigin o) {
                                      ++predictions;
                                      return identity(tile, o);
                                  }),
                       image, {.tile_size = 8, .overlap = 2}, CancellationToken(),
                       [](const PlanarImage&, std::uint32_t) {
                           return Status(Error(ErrorCode::file_write_failed, "the disk is full"));
                       },
                       {});
    ASSERT_FALSE(consumer_failed.ok());
    EXPECT_EQ(consumer_failed.error(), Error(ErrorCode::file_write_failed, "the disk is full"));
    // The first band takes three tiles, and the consumer refuses it when it is handed over. The
    // three tiles of the second row are then never predicted.
    EXPECT_EQ(predictions, 3);

    // The detail makes this error distinct from one the tiling would build itself, so the
    // comparison below shows that the predictor's own error came back.
    const Error refusal = Error(ErrorCode::model_inference_failed, "no").with_detail("model", "x");
    const auto predictor_failed = run_tiled(
        process_of(sizes,
                   [&](const PlanarImage&, TileOrigin) -> Result<PlanarImage> { return refusal; }),
        image, {.tile_size = 8, .overlap = 2}, CancellationToken(), {});
    ASSERT_FALSE(predictor_failed.ok());
    EXPECT_EQ(predictor_failed.error(), refusal);
}

TEST(TiledInference, APredictionOfTheWrongSizeFails) {
    const std::array<std::uint32_t, 1> sizes = {8};
    PlanarImage short_values = constant_tile(8, 1, 0);
    // Keeps the dimensions right and leaves 63 values of 64, so this case passes a check of width,
    // height and channels and is caught by the count of values.
    short_values.values.pop_back();
    // The others are an edge too small, an edge of 16 that would suit scale 2 but not this process
    // of scale 1, and a channel too many.
    const PlanarImage wrong[] = {constant_tile(7, 1, 0), constant_tile(16, 1, 0),
                                 constant_tile(8, 2, 0), short_values};
    for (const PlanarImage& prediction : wrong) {
        const auto output = run_tiled(
            process_of(sizes, [&](const PlanarImage&,
                                  TileOrigin) { return Result<PlanarImage>(prediction); }),
            picture(10, 10, 1), {.tile_size = 8, .overlap = 1}, CancellationToken(), {});
        ASSERT_FALSE(output.ok());
        EXPECT_EQ(output.error().code(), ErrorCode::model_inference_failed);
        EXPECT_EQ(output.error().message(),
                  "the model's output does not have the shape its manifest declares");
        EXPECT_EQ(tiled_detail(output.error(), "model"), "test-model");
        EXPECT_EQ(tiled_detail(output.error(), "reason"), "unexpected output shape");
    }
}

TEST(TiledInference, MisuseIsAContractFailure) {
    const std::array<std::uint32_t, 1> sizes = {8};
    const RowConsumer consumer = [](const PlanarImage&, std::uint32_t) { return Status(); };
    // Each of the three calls breaks one precondition and keeps the rest valid. Here the process
    // has sizes and a scale but no predictor.
    EXPECT_DEATH((void)run_tiled_rows(process_of(sizes, {}), picture(4, 4, 1), {8, 1},
                                      CancellationToken(), consumer, {}),
                 contract_report("static_cast<bool>(process.predict) && "
                                 "!process.tile_sizes.empty() && process.scale > 0",
                                 "the process predicts tiles"));
    PlanarImage short_picture = picture(4, 4, 1);
    short_picture.values.pop_back();
    // Holds 15 values for 16 pixels. The pattern is just the message, so the wording of this
    // condition may change without touching the test.
    EXPECT_DEATH((void)run_tiled_rows(process_of(sizes, identity), short_picture, {8, 1},
                                      CancellationToken(), consumer, {}),
                 "the image has the process's input channels and its values");
    // The consumer is an empty function. It is refused up front, since it would otherwise be
    // called only after a whole row of tiles had been predicted.
    EXPECT_DEATH((void)run_tiled_rows(process_of(sizes, identity), picture(4, 4, 1), {8, 1},
                                      CancellationToken(), {}, {}),
                 contract_report("static_cast<bool>(consumer)", "the rows are received"));
}

TEST(UpscaleDisagreement, MeasuresTheDifferenceOfTheShrunkOutput) {
    const PlanarImage input = picture(5, 3, 2);
    // Shrinking averages each block back to one pixel. The blocks of an exact enlargement hold
    // equal values, so the measure is exactly zero at either scale.
    EXPECT_EQ(upscale_disagreement(input, enlarged(input, 2), 2), 0.0);
    EXPECT_EQ(upscale_disagreement(input, enlarged(input, 3), 3), 0.0);

    PlanarImage brighter = enlarged(input, 2);
    for (float& v : brighter.values) v += 0.2f;
    EXPECT_NEAR(upscale_disagreement(input, brighter, 2), 0.2, 1e-6);

    // Half of each block up by 0.4: the block means rise by 0.2.
    PlanarImage striped = enlarged(input, 2);
    // Rows of the enlarged image are 10 values long, an even number, so even indices are even
    // columns in every row. Each 2 x 2 block then has two values raised by 0.4 and two unchanged,
    // a mean rise of 0.2.
    for (std::size_t i = 0; i < striped.values.size(); i += 2) striped.values[i] += 0.4f;
    EXPECT_NEAR(upscale_disagreement(input, striped, 2), 0.2, 1e-6);

    PlanarImage broken = enlarged(input, 2);
    broken.values[7] = std::nanf("");
    // One bad value is enough for infinity. A NaN result would compare false with any tolerance
    // and could slip past a check, while infinity exceeds them all.
    EXPECT_EQ(upscale_disagreement(input, broken, 2), std::numeric_limits<double>::infinity());
    broken.values[7] = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(upscale_disagreement(input, broken, 2), std::numeric_limits<double>::infinity());

    // The output is 10 x 6, but scale 3 on a 5 x 3 input calls for 15 x 9.
    EXPECT_DEATH((void)upscale_disagreement(input, enlarged(input, 2), 3),
                 "the output is the input enlarged");
}

// Tiled runs of real models through their per-tile prediction.
class CoreMLTiled : public ::testing::Test {
  protected:
    // A model of three channels in and out, scale `scale`, tiles of 8 or 16
    // with an overlap of 2.
    ModelManifest manifest(std::uint32_t scale) const {
        // The task follows the scale, so a manifest of scale 2 is judged as super-resolution and
        // one of scale 1 as denoising; the cases of failed checks rely on that difference. The
        // tile sizes refer to the fixture's own array.
        return ModelManifest{
            .id = "test-model",
            .name = "Test",
            .version = 1,
            .task = scale > 1 ? ModelTask::super_resolution : ModelTask::denoise_rgb,
            .backend = ModelBackend::coreml,
            .compiled_folder = "Test.ptmodel",
            .input = {.name = "image", .channels = 3, .tile_sizes = sizes_},
            .output = {.name = "out", .channels = 3, .scale = scale},
            .tiles = {.tile_size = 8, .overlap = 2}};
    }

    CoreMLModel load(const std::string& name, std::string_view source,
                     const std::vector<testing::TestParameter>& parameters = {}) {
        // The description admits any height and width up to 4096, so one package serves tiles of 8
        // and of 16. Its input and output names are those in manifest().
        testing::write_test_model(dir_ / name, source,
                                  testing::image_description("image", 3, "out"), parameters);
        auto model = CoreMLModel::load(dir_ / name, ComputeUnits::cpu_and_gpu, "");
        EXPECT_TRUE(model.ok()) << describe_error(model.error());
        return std::move(model).value();
    }

    Result<PlanarImage> run(const CoreMLModel& model, const ModelManifest& manifest) {
        // Tiles of 8 with an overlap of 2 step by 4, so the 20 x 13 picture takes 4 columns and 3
        // rows, or 12 predictions when none is repeated.
        return run_core_ml_tiled(model, manifest, picture(20, 13, 3), manifest.tiles,
                                 CancellationToken(), {});
    }

    // A model that counts its calls in `calls` and answers `wrong` on the
    // first `wrong_calls` of them, else `right`.
    static std::vector<testing::TestParameter> counters(float wrong_calls) {
        // The count lives in the model as a one-element tensor. The source updates it in place, so
        // it survives from one prediction to the next.
        return {{"calls", {1}, {0}}, {"wrong_calls", {1}, {wrong_calls}}};
    }

    static std::string counting(std::string_view right, std::string_view wrong) {
        // The count goes up before it is compared, so the first call is number 1. With wrong_calls
        // at 1, call 1 answers wrong and call 2 right; with 2, both calls made for the first tile
        // are wrong.
        return "def forward(self, image):\n"
               "    self.calls.add_(1.0)\n"
               "    out = " +
               std::string(right) +
               "\n"
               "    if bool(self.calls[0] <= self.wrong_calls[0]):\n"
               "        out = " +
               std::string(wrong) +
               "\n"
               "    return out\n";
    }

    std::array<std::uint32_t, 2> sizes_ = {8, 16};
    // Must stay above cache_home_, which builds its path from dir_ when it is initialised.
    TempDir dir_;
    testing::ScopedEnvironment cache_home_{"XDG_CACHE_HOME", dir_ / "caches"};
};

// Doubles the rows along dimension 2 and then the columns along dimension 3, the same result as
// enlarged() at scale 2.
constexpr std::string_view k_enlarge =
    "image.repeat_interleave(2, dim=2).repeat_interleave(2, dim=3)";

TEST_F(CoreMLTiled, AnEnlargingModelRunsInTiles) {
    const CoreMLModel model = load("Enlarge.ptmodel", "def forward(self, image):\n    return " +
                                                          std::string(k_enlarge) + "\n");
    const ModelManifest x2 = manifest(2);
    std::vector<double> progress;
    const auto output =
        run_core_ml_tiled(model, x2, picture(20, 13, 3), x2.tiles, CancellationToken(),
                          [&](double fraction) { progress.push_back(fraction); });
    ASSERT_TRUE(output.ok()) << describe_error(output.error());
    // The pieces were compared with their input tiles on the way, and an exact enlargement
    // disagrees with its input by 0, so no tile needed a second attempt.
    expect_near_image(*output, enlarged(picture(20, 13, 3), 2), 1e-6f);
    // Columns 0, 4, 8, 12 and rows 0, 4, 5.
    EXPECT_EQ(progress.size(), 12u);
}

TEST_F(CoreMLTiled, AConvolutionModelRunsInTiles) {
    // Each output channel is the mean of the three input channels.
    const CoreMLModel model =
        load("Convolution.ptmodel",
             "def forward(self, image):\n    return torch.conv2d(image, self.weight)\n",
             {{"weight", {3, 3, 1, 1}, std::vector<float>(9, 1.0f / 3)}});
    const PlanarImage image = picture(20, 13, 3);
    const auto output = run(model, manifest(1));
    ASSERT_TRUE(output.ok()) << describe_error(output.error());
    for (std::uint32_t c = 0; c < 3; ++c) {
        for (std::uint32_t y = 0; y < 13; ++y) {
            for (std::uint32_t x = 0; x < 20; ++x) {
                // At the first pixel the channels hold 0, 0.25 and 0.5, so all three outputs are
                // 0.25. Channel 0 moves by 0.25 there, which a model of scale 1 is allowed to do.
                const float mean =
                    (at(image, 0, x, y) + at(image, 1, x, y) + at(image, 2, x, y)) / 3;
                ASSERT_NEAR(at(*output, c, x, y), mean, 1e-5f);
            }
        }
    }
}

TEST_F(CoreMLTiled, AFailedCheckIsPredictedOnceMore) {
    const std::string enlarge(k_enlarge);
    struct Case {
        std::string name;
        std::uint32_t scale;
        std::string right;
        std::string wrong;
        float wrong_calls;
        bool succeeds;
    };
    // One wrong call is made good by the second attempt, and the run succeeds; two use up both
    // attempts on the first tile, and the run fails. An average offset of 0.1 is accepted and one
    // of 0.2 is not, so the tolerance lies between them.
    const Case cases[] = {
        // A super-resolution tile 0.2 off its input on average.
        {"Brighter1", 2, enlarge, enlarge + " + 0.2", 1, true},
        {"Brighter2", 2, enlarge, enlarge + " + 0.2", 2, false},
        // Within the tolerance is no failure.
        {"Slightly", 2, enlarge, enlarge + " + 0.1", 2, true},
        {"NaN1", 2, enlarge, enlarge + " * float('nan')", 1, true},
        {"NaN2", 2, enlarge, enlarge + " * float('nan')", 2, false},
        // A model of scale 1 may change its tile, but not to something infinite.
        {"Infinite1", 1, "image + 0.5", "image / 0.0", 1, true},
        {"Infinite2", 1, "image + 0.5", "image / 0.0", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, in a folder of its own, starts its count of calls at 0 again.
        const CoreMLModel model =
            load(c.name + ".ptmodel", counting(c.right, c.wrong), counters(c.wrong_calls));
        const auto output = run(model, manifest(c.scale));
        EXPECT_EQ(output.ok(), c.succeeds);
        if (!output.ok()) {
            EXPECT_EQ(output.error().code(), ErrorCode::model_inference_failed);
            EXPECT_EQ(output.error().message(),
                      "the model's prediction does not agree with its input");
            EXPECT_EQ(tiled_detail(output.error(), "model"), "test-model");
            EXPECT_EQ(tiled_detail(output.error(), "reason"), "the output failed its check twice");
        }
    }
}

TEST_F(CoreMLTiled, AnOutputOfTheWrongShapeFails) {
    // In order: a row too few, no batch dimension, a dimension too many, a batch of two, and two
    // channels instead of three.
    for (const std::string body : {"image[:, :, :-1, :]", "image[0]", "image.unsqueeze(0)",
                                   "torch.cat([image, image], 0)", "image[:, :2]"}) {
        SCOPED_TRACE(body);
        // The same folder is written again on each pass, so load() must replace both files of the
        // package before it reads them.
        const CoreMLModel model =
            load("Wrong.ptmodel", "def forward(self, image):\n    return " + body + "\n");
        const auto output = run(model, manifest(1));
        ASSERT_FALSE(output.ok());
        EXPECT_EQ(output.error().code(), ErrorCode::model_inference_failed);
        // This is the message for a wrong shape, not the one for a failed check, so a caller can
        // tell the two apart.
        EXPECT_EQ(output.error().message(),
                  "the model's output does not have the shape its manifest declares");
        EXPECT_EQ(tiled_detail(output.error(), "reason"), "unexpected output shape");
    }
}

TEST_F(CoreMLTiled, ErrorsOfTheModelAreReturnedUnchanged) {
    // The model answers in 16-bit floats, which the prediction refuses before the tiling sees any
    // output. Its message comes through with nothing added.
    const CoreMLModel model =
        load("Half.ptmodel", "def forward(self, image):\n    return image.half()\n");
    const auto output = run(model, manifest(1));
    ASSERT_FALSE(output.ok());
    EXPECT_EQ(output.error().message(),
              "the model's prediction failed: the output out is not float32");
}

TEST_F(CoreMLTiled, OnlyAModelOfOneFunctionRunsInTiles) {
    const CoreMLModel model =
        load("Identity.ptmodel", "def forward(self, image):\n    return image\n");
    ModelManifest several = manifest(1);
    // A named array, because the manifest refers to the function names and the array has to
    // outlive the call below.
    const std::array<std::string_view, 2> functions = {"tile_8", "tile_16"};
    several.input.functions = functions;
    // The process is refused while it is being made, before there is a picture or a tile. The
    // backend is the right one, so the list of functions is what breaks the condition.
    EXPECT_DEATH((void)core_ml_process(model, several),
                 contract_report("manifest.backend == ModelBackend::coreml && "
                                 "manifest.input.functions.empty()",
                                 "tiled inference runs a downloaded model of one function that "
                                 "takes every tile size"));
}

}  // namespace
}  // namespace palomir::ai
