#pragma once

// Tiled inference: runs a model that accepts square inputs of a few sizes
// over a picture of any size. The picture is cut into square tiles whose
// margins overlap, each tile is predicted, and the overlaps are blended with
// complementary raised-sine weights so that no seam shows; every output value
// is the weighted mean of the tile outputs that cover it. Models that enlarge
// (super resolution) produce tiles `scale` times larger.
//
// Finished output rows are handed to a consumer one band at a time, so a large
// result can be streamed: the run holds one input tile, one prediction and a
// band of (output channels + 1) x output width x one output tile's height.
//
// Everything runs on the calling thread (the baker's inference thread); the
// predictor, the consumer and the progress handler are called on it.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/ai/tile_options.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::ai {

class CoreMLModel;

// A float image stored plane by plane: the value of channel c at column x and
// row y is values[(c * height + y) * width + x].
struct PlanarImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    std::vector<float> values;

    friend bool operator==(const PlanarImage&, const PlanarImage&) = default;
};

// A tile's position in the input picture, in input pixels.
struct TileOrigin {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend bool operator==(const TileOrigin&, const TileOrigin&) = default;
};

// Predicts one tile.
using TilePredictor =
    std::function<Result<PlanarImage>(const PlanarImage& tile, TileOrigin origin)>;

// What tiled inference needs of a model.
struct TiledProcess {
    // The detail "model" of errors.
    std::string_view model_id;
    // The tile edges the model accepts, in the manifest's order.
    std::span<const std::uint32_t> tile_sizes;
    std::uint32_t input_channels = 0;
    std::uint32_t output_channels = 0;
    // Output pixels per input pixel along each axis.
    std::uint32_t scale = 1;
    TilePredictor predict;
};

// Receives a block of finished output rows, the first of which is output row
// `first_row`.
using RowConsumer = std::function<Status(const PlanarImage& rows, std::uint32_t first_row)>;

// Receives the fraction of the work done; may be empty.
using ProgressHandler = std::function<void(double fraction)>;

// The process of a downloaded model of one function that takes every tile
// size (a contract): names, sizes, channels and scale from the manifest, and a
// predictor that runs `model` on each tile and checks its output, predicting a
// tile once more when the check fails. `model` and `manifest` must outlive the
// process.
TiledProcess core_ml_process(const CoreMLModel& model, const ModelManifest& manifest);

// Runs `process` over `image` in tiles and hands the output rows to
// `consumer`, from the top. A tile size the model does not accept, or an
// overlap that leaves a tile no interior, fails INVALID_ARGUMENT before any
// tile runs; a cancelled token fails CANCELLED before the next tile; a
// prediction of the wrong size fails MODEL_INFERENCE_FAILED; errors of the
// predictor and of the consumer end the run unchanged. Rows handed over stay
// handed over.
Status run_tiled_rows(const TiledProcess& process, const PlanarImage& image,
                      const TileOptions& options, const CancellationToken& token,
                      const RowConsumer& consumer, const ProgressHandler& progress);

// run_tiled_rows collected into one output image.
Result<PlanarImage> run_tiled(const TiledProcess& process, const PlanarImage& image,
                              const TileOptions& options, const CancellationToken& token,
                              const ProgressHandler& progress);

// run_tiled of core_ml_process(model, manifest).
Result<PlanarImage> run_core_ml_tiled(const CoreMLModel& model, const ModelManifest& manifest,
                                      const PlanarImage& image, const TileOptions& options,
                                      const CancellationToken& token,
                                      const ProgressHandler& progress);

// The mean absolute difference between `input` and `output` shrunk back by
// `scale` with box averaging; infinity when the output holds a NaN or an
// infinity. `output` is `input` enlarged by `scale` (a contract).
double upscale_disagreement(const PlanarImage& input, const PlanarImage& output,
                            std::uint32_t scale);

namespace detail {

// The tile origins along an axis of `extent` pixels for tiles of `tile` with
// margins of `overlap`: strides of tile - 2 x overlap from 0, the last tile
// aligned to the far edge.
std::vector<std::uint32_t> tile_origins(std::uint32_t extent, std::uint32_t tile,
                                        std::uint32_t overlap);

// Position `z` of a line of `extent` pixels mirrored at its ends without
// repeating the end pixels.
std::uint32_t mirror(std::uint64_t z, std::uint32_t extent);

}  // namespace detail
}  // namespace palomir::ai
