/*
 * Runs a fixed-size model over a picture of any size by predicting overlapping tiles and blending
 * them. Tiles are taken row by row from the top; their weighted values gather in a band one tile
 * high, and output rows that no later tile reaches are divided by their weights and handed to a
 * consumer. The whole-picture run is a consumer that copies these rows into one image. For Core
 * ML, each tile's prediction is checked and tried a second time before the run is given up.
 */
#include "palomir/ai/tiled_inference.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "palomir/ai/core_ml_model.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::ai {
namespace {

// A super-resolution tile whose box-averaged output differs from its input by
// more than this mean is predicted again.
constexpr double k_max_upscale_disagreement = 0.15;

Error tiling_error(std::string reason) {
    return invalid_argument("tiling", std::move(reason),
                            "the tiling cannot be used with the model");
}

Error output_shape_error(std::string_view model) {
    return Error(ErrorCode::model_inference_failed,
                 "the model's output does not have the shape its manifest declares")
        .with_detail("model", std::string(model))
        .with_detail("reason", "unexpected output shape");
}

// The rising edge of the blend over `length` output pixels, its first
// `count` entries: sin((i + 0.5) / length * pi / 2)^2.
std::vector<float> blend_ramp(std::uint64_t length, std::uint64_t count) {
    std::vector<float> ramp(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Sampling at half pixels keeps the first weight above zero, which the later division
        // relies on. It also makes the ramp and its mirror image add up to 1: for length 4 the
        // values are about 0.04, 0.31, 0.69 and 0.96. With length 0 the count is 0 too, so nothing
        // is divided.
        const double s = std::sin((static_cast<double>(i) + 0.5) / static_cast<double>(length) *
                                  std::numbers::pi / 2.0);
        ramp[i] = static_cast<float>(s * s);
    }
    return ramp;
}

// The weights across a tile of `edge` output pixels, the `index`th of `count`
// along its axis: rising at the start unless it is the first, falling at the
// end unless it is the last.
void weight_profile(std::vector<float>& profile, std::size_t edge, const std::vector<float>& ramp,
                    std::size_t index, std::size_t count) {
    // The buffer is reused between tiles, so it starts again from 1 everywhere.
    profile.assign(edge, 1.0f);
    if (index > 0) {
        for (std::size_t i = 0; i < ramp.size(); ++i) profile[i] *= ramp[i];
    }
    // Written as index + 1 because count - 1 would wrap for a count of zero. The ramps multiply,
    // so a middle tile narrow enough for them to meet carries both.
    if (index + 1 < count) {
        for (std::size_t i = 0; i < ramp.size(); ++i) profile[edge - 1 - i] *= ramp[i];
    }
}

bool all_finite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Whether a tile's prediction is believable: an enlargement of the tile must
// shrink back to it; anything else must be finite. A wrongly sized output is
// left to the shape check of the run.
bool prediction_passes(const PlanarImage& tile, const PlanarImage& output, std::uint32_t scale) {
    // Sizes are compared in 64 bits so that a large scale cannot wrap round to a match. At scale 1
    // there is no enlargement to compare, and only the finite test applies.
    if (scale >= 2 && output.channels == tile.channels &&
        static_cast<std::uint64_t>(output.width) == std::uint64_t{scale} * tile.width &&
        static_cast<std::uint64_t>(output.height) == std::uint64_t{scale} * tile.height) {
        return upscale_disagreement(tile, output, scale) <= k_max_upscale_disagreement;
    }
    return all_finite(output.values);
}

std::uint32_t narrow_size(std::uint64_t size) {
    // Checked before narrowing, since a cut-off size would give buffers too small for the rows
    // written into them.
    PALOMIR_CHECK(size <= std::numeric_limits<std::uint32_t>::max(),
                  "the output of a tiled run has a size an image can hold");
    return static_cast<std::uint32_t>(size);
}

// Copies the tile at (x0, y0) of `image`, mirrored at the picture's edges, into
// `tile`, whose size and channels are set.
void fill_tile(const PlanarImage& image, std::uint32_t x0, std::uint32_t y0, PlanarImage& tile,
               std::vector<std::uint32_t>& columns) {
    const std::uint32_t t = tile.width;
    // This covers columns only; rows go through mirror one at a time. When the tile lies within
    // the width, whole rows can be copied at once.
    const bool inside = std::uint64_t{x0} + t <= image.width;
    if (!inside) {
        columns.resize(t);
        for (std::uint32_t k = 0; k < t; ++k) {
            // The column map is the same for every row and channel, so it is worked out once per
            // tile. In a picture 300 wide, column 300 of the tile reads column 298.
            columns[k] = detail::mirror(std::uint64_t{x0} + k, image.width);
        }
    }
    for (std::uint32_t ch = 0; ch < tile.channels; ++ch) {
        for (std::uint32_t j = 0; j < t; ++j) {
            const std::uint32_t row = detail::mirror(std::uint64_t{y0} + j, image.height);
            const float* source =
                image.values.data() + (std::size_t{ch} * image.height + row) * image.width;
            float* target = tile.values.data() + (std::size_t{ch} * t + j) * t;
            if (inside) {
                std::memcpy(target, source + x0, std::size_t{t} * sizeof(float));
            } else {
                for (std::uint32_t k = 0; k < t; ++k) target[k] = source[columns[k]];
            }
        }
    }
}

// The rows of the output not yet handed over: one accumulated value plane per
// output channel and one plane of accumulated weights, `rows` x `width` each.
struct Band {
    // One weight plane serves all channels because a pixel's weight does not depend on the
    // channel. Both buffers start at zero since tiles are added into them.
    Band(std::size_t width, std::size_t rows, std::size_t channels)
        : width(width),
          rows(rows),
          channels(channels),
          values(channels * rows * width, 0.0f),
          weights(rows * width, 0.0f) {}

    // Values are stored plane after plane, and `row` counts from the top of the band, not of the
    // picture.
    float* value_row(std::size_t channel, std::size_t row) {
        return values.data() + (channel * rows + row) * width;
    }
    float* weight_row(std::size_t row) { return weights.data() + row * width; }

    // The first `count` rows as a finished block: each value divided by its
    // weight. The block's storage is kept for the next rows.
    const PlanarImage& finished(std::size_t count) {
        block.width = static_cast<std::uint32_t>(width);
        block.height = static_cast<std::uint32_t>(count);
        block.channels = static_cast<std::uint32_t>(channels);
        block.values.resize(channels * count * width);
        for (std::size_t ch = 0; ch < channels; ++ch) {
            const float* value = values.data() + ch * rows * width;
            float* out = block.values.data() + ch * count * width;
            // The weights need not add up to 1, as the last tile is pulled back and overlaps its
            // neighbour by more than the ramp. Dividing by their sum evens this out; it is above
            // zero once the tiles covering these rows have been added.
            for (std::size_t i = 0; i < count * width; ++i) out[i] = value[i] / weights[i];
        }
        // The reference is to storage that the next call overwrites, so a consumer must copy what
        // it wants to keep.
        return block;
    }

    // Moves the rows after the first `count` to the top and clears the rest.
    void advance(std::size_t count) {
        const auto shift = [&](float* plane) {
            // memmove, because source and target overlap when fewer than half the rows leave.
            // `count` must not exceed `rows`, or the subtraction wraps; when they are equal,
            // nothing moves and all is cleared.
            std::memmove(plane, plane + count * width, (rows - count) * width * sizeof(float));
            // The freed rows must be zero again, or the next tiles would be added to old values.
            std::fill(plane + (rows - count) * width, plane + rows * width, 0.0f);
        };
        for (std::size_t ch = 0; ch < channels; ++ch) shift(values.data() + ch * rows * width);
        shift(weights.data());
    }

    std::size_t width;
    std::size_t rows;
    std::size_t channels;
    std::vector<float> values;
    std::vector<float> weights;
    PlanarImage block;
};

}  // namespace

namespace detail {

std::vector<std::uint32_t> tile_origins(std::uint32_t extent, std::uint32_t tile,
                                        std::uint32_t overlap) {
    // One tile covers the extent; fill_tile mirrors whatever reaches past the edge.
    if (extent <= tile) return {0};
    const std::uint64_t stride = std::uint64_t{tile} - 2 * std::uint64_t{overlap};
    PALOMIR_CHECK(tile > 2 * std::uint64_t{overlap}, "a tile keeps an interior");
    std::vector<std::uint32_t> origins{0};
    // For extent 1000, tile 512 and overlap 32 the stride is 448: 448 is added, 896 would reach
    // past the end, and the last origin is 1000 - 512 = 488. The strict comparison avoids a
    // duplicate: at extent 960 the tile at 448 ends exactly there and is added once, below.
    for (std::uint64_t p = stride; p + tile < extent; p += stride) {
        origins.push_back(static_cast<std::uint32_t>(p));
    }
    origins.push_back(extent - tile);
    return origins;
}

std::uint32_t mirror(std::uint64_t z, std::uint32_t extent) {
    // One pixel has a period of 0, which the remainder below could not take.
    if (extent == 1) return 0;
    // Reflection without repeating the edge pixel. For extent 5 the period is 8, so positions 4,
    // 5, 6, 7, 8 read 4, 3, 2, 1, 0.
    const std::uint64_t period = 2 * std::uint64_t{extent} - 2;
    const std::uint64_t m = z % period;
    return static_cast<std::uint32_t>(m < extent ? m : period - m);
}

}  // namespace detail

Status run_tiled_rows(const TiledProcess& process, const PlanarImage& image,
                      const TileOptions& options, const CancellationToken& token,
                      const RowConsumer& consumer, const ProgressHandler& progress) {
    PALOMIR_CHECK(
        static_cast<bool>(process.predict) && !process.tile_sizes.empty() && process.scale > 0,
        "the process predicts tiles");
    PALOMIR_CHECK(image.channels == process.input_channels && image.width > 0 && image.height > 0 &&
                      image.values.size() ==
                          static_cast<std::size_t>(image.channels) * image.width * image.height,
                  "the image has the process's input channels and its values");
    PALOMIR_CHECK(static_cast<bool>(consumer), "the rows are received");

    const std::uint32_t requested = options.tile_size;
    const std::uint32_t overlap = options.overlap;
    if (std::find(process.tile_sizes.begin(), process.tile_sizes.end(), requested) ==
        process.tile_sizes.end()) {
        return tiling_error("the tile size " + std::to_string(requested) +
                            " is not one the model accepts");
    }
    // The distance between tiles is the size less twice the overlap, so it must stay above zero
    // for the origins to advance.
    if (std::uint64_t{requested} <= 2 * std::uint64_t{overlap}) {
        return tiling_error("an overlap of " + std::to_string(overlap) +
                            " leaves a tile no interior");
    }

    // A picture that fits in one tile uses the first accepted size that holds it.
    const std::uint32_t longest = std::max(image.width, image.height);
    std::uint32_t t = requested;
    if (longest <= requested) {
        // The search finds an entry: `requested` is in the list and is itself large enough. With
        // sizes 256 and 512, 512 requested and a picture of 200 x 180, the tile becomes 256.
        t = *std::find_if(process.tile_sizes.begin(), process.tile_sizes.end(),
                          [&](std::uint32_t size) { return size >= longest; });
    }
    const std::vector<std::uint32_t> columns = detail::tile_origins(image.width, t, overlap);
    const std::vector<std::uint32_t> rows = detail::tile_origins(image.height, t, overlap);

    const std::uint64_t scale = process.scale;
    // The three output sizes are checked here, before the buffers are allocated and the first tile
    // is predicted.
    const std::uint32_t tile_out = narrow_size(t * scale);
    const std::uint32_t width_out = narrow_size(image.width * scale);
    const std::uint32_t height_out = narrow_size(image.height * scale);
    const std::uint32_t channels_out = process.output_channels;
    const std::size_t T = tile_out;

    // Neighbouring tiles share twice the overlap in input pixels, and the ramp spans that in the
    // output: overlap 32 at scale 2 gives 128 pixels.
    const std::uint64_t ramp_length = 2 * std::uint64_t{overlap} * scale;
    // The limit applies when a small picture made the tile smaller than requested, which can leave
    // it shorter than the ramp. Then there is a single tile on each axis and the ramp goes unused.
    const std::vector<float> ramp =
        blend_ramp(ramp_length, std::min<std::uint64_t>(T, ramp_length));

    // The band is at most one tile high, so this memory grows with the picture's width but not
    // with its height.
    Band band(width_out, std::min(height_out, tile_out), channels_out);
    std::uint32_t band_start = 0;

    PlanarImage tile{.width = t,
                     .height = t,
                     .channels = image.channels,
                     .values = std::vector<float>(std::size_t{image.channels} * t * t)};
    std::vector<std::uint32_t> mirrored_columns;
    std::vector<float> vertical;
    std::vector<float> horizontal;
    std::vector<float> weights(T);
    const std::size_t total = columns.size() * rows.size();
    std::size_t done = 0;

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::uint32_t y0 = rows[r];
        weight_profile(vertical, T, ramp, r, rows.size());
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // Checked before each tile, so a cancel waits for at most the prediction under way.
            // Rows handed over earlier stay with the consumer.
            if (token.is_cancelled()) {
                return Error(ErrorCode::cancelled, "the inference was cancelled");
            }
            const std::uint32_t x0 = columns[c];
            fill_tile(image, x0, y0, tile, mirrored_columns);
            Result<PlanarImage> predicted = process.predict(tile, TileOrigin{.x = x0, .y = y0});
            if (!predicted) return std::move(predicted).error();
            const PlanarImage& output = *predicted;
            // The loops below index by these sizes without further tests, so a wrong shape or
            // value count must end the run here.
            if (output.width != tile_out || output.height != tile_out ||
                output.channels != channels_out || output.values.size() != T * T * channels_out) {
                return output_shape_error(process.model_id);
            }
            ++done;
            // Reported before the tile is blended; the last tile reports 1.0 although its rows are
            // still to be handed over.
            if (progress) progress(static_cast<double>(done) / static_cast<double>(total));

            weight_profile(horizontal, T, ramp, c, columns.size());
            const std::size_t x_out = std::size_t{x0} * scale;
            const std::size_t y_out = std::size_t{y0} * scale;
            // Cuts off the mirrored filling beyond the picture. A picture 300 wide in a 512 tile
            // at scale 2 uses 600 of the 1024 output columns.
            const std::size_t row_count = std::min<std::size_t>(height_out - y_out, T);
            const std::size_t column_count =
                std::min<std::size_t>((std::size_t{image.width} - x0) * scale, T);
            for (std::size_t i = 0; i < row_count; ++i) {
                // `band_start` is moved to the start of each new tile row, so a tile's first row
                // lands on the band's first row.
                const std::size_t band_row = y_out - band_start + i;
                const float v = vertical[i];
                float* weight_row = band.weight_row(band_row) + x_out;
                for (std::size_t j = 0; j < column_count; ++j) {
                    // The weight is the product of both profiles. It is kept for the row so that
                    // each channel reuses it instead of computing it again.
                    weights[j] = v * horizontal[j];
                    weight_row[j] += weights[j];
                }
                for (std::size_t ch = 0; ch < channels_out; ++ch) {
                    float* value_row = band.value_row(ch, band_row) + x_out;
                    const float* prediction = output.values.data() + (ch * T + i) * T;
                    for (std::size_t j = 0; j < column_count; ++j) {
                        value_row[j] += weights[j] * prediction[j];
                    }
                }
            }
        }

        // The rows above the next tile row's start receive nothing more.
        const std::uint32_t next =
            r + 1 < rows.size() ? static_cast<std::uint32_t>(rows[r + 1] * scale) : height_out;
        // With row origins 0, 448 and 488 at scale 2 and a height of 1000, the blocks are 896, 80
        // and 1024 rows, together the 2000 of the output.
        const std::size_t count = next - band_start;
        // Handing over comes before advance, which overwrites these rows. An error from the
        // consumer ends the run and is returned unchanged.
        if (Status handed = consumer(band.finished(count), band_start); !handed) return handed;
        band.advance(count);
        band_start = next;
    }
    return {};
}

Result<PlanarImage> run_tiled(const TiledProcess& process, const PlanarImage& image,
                              const TileOptions& options, const CancellationToken& token,
                              const ProgressHandler& progress) {
    PlanarImage output{.width = narrow_size(std::uint64_t{image.width} * process.scale),
                       .height = narrow_size(std::uint64_t{image.height} * process.scale),
                       .channels = process.output_channels,
                       .values = {}};
    output.values.assign(std::size_t{output.channels} * output.width * output.height, 0.0f);
    // The lambda holds `output` by reference, which is sound because run_tiled_rows calls it only
    // while it runs itself.
    const RowConsumer collect = [&](const PlanarImage& rows, std::uint32_t first_row) {
        const std::size_t plane = std::size_t{rows.width} * rows.height;
        for (std::uint32_t ch = 0; ch < rows.channels; ++ch) {
            // The block's planes are shorter than the output's, so each channel is copied on its
            // own, `first_row` rows into its plane.
            std::memcpy(
                output.values.data() + (std::size_t{ch} * output.height + first_row) * output.width,
                rows.values.data() + ch * plane, plane * sizeof(float));
        }
        return Status();
    };
    // On failure the partly filled image is dropped and only the error is returned.
    if (Status run = run_tiled_rows(process, image, options, token, collect, progress); !run) {
        return std::move(run).error();
    }
    return output;
}

TiledProcess core_ml_process(const CoreMLModel& model, const ModelManifest& manifest) {
    // The tile size is chosen per picture, so the one function must accept each size listed in the
    // manifest.
    PALOMIR_CHECK(manifest.backend == ModelBackend::coreml && manifest.input.functions.empty(),
                  "tiled inference runs a downloaded model of one function that takes every tile "
                  "size");
    TiledProcess process{.model_id = manifest.id,
                         .tile_sizes = manifest.input.tile_sizes,
                         .input_channels = manifest.input.channels,
                         .output_channels = manifest.output.channels,
                         .scale = manifest.output.scale,
                         .predict = {}};
    // The tiles share their working memory: each prediction after the first
    // finds the buffers of the one before.
    process.predict = [&model, &manifest, memory = std::make_shared<PredictionMemory>()](
                          const PlanarImage& tile, TileOrigin) -> Result<PlanarImage> {
        // Batch, channels, height, width: the planar tile already has this order, so its values go
        // in as they are.
        const Tensor input{.shape = {1, tile.channels, tile.height, tile.width},
                           .values = tile.values};
        const std::string input_name(manifest.input.name);
        const std::string output_name(manifest.output.name);
        // Only a prediction that fails its check is tried again. An error from the model or an
        // unexpected shape returns at once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Result<Tensor> predicted = model.predict(input_name, input, output_name, *memory);
            if (!predicted) return std::move(predicted).error();
            const std::vector<std::int64_t>& shape = predicted->shape;
            const auto fits = [](std::int64_t extent) {
                return extent >= 0 && extent <= std::numeric_limits<std::uint32_t>::max();
            };
            // The rank is tested before the extents are read, and each extent must fit 32 bits
            // before the casts below.
            if (shape.size() != 4 || shape[0] != 1 || !fits(shape[1]) || !fits(shape[2]) ||
                !fits(shape[3])) {
                return output_shape_error(manifest.id);
            }
            PlanarImage output{.width = static_cast<std::uint32_t>(shape[3]),
                               .height = static_cast<std::uint32_t>(shape[2]),
                               .channels = static_cast<std::uint32_t>(shape[1]),
                               .values = std::move(predicted->values)};
            if (prediction_passes(tile, output, manifest.output.scale)) return output;
        }
        return Error(ErrorCode::model_inference_failed,
                     "the model's prediction does not agree with its input")
            .with_detail("model", std::string(manifest.id))
            .with_detail("reason", "the output failed its check twice");
    };
    return process;
}

Result<PlanarImage> run_core_ml_tiled(const CoreMLModel& model, const ModelManifest& manifest,
                                      const PlanarImage& image, const TileOptions& options,
                                      const CancellationToken& token,
                                      const ProgressHandler& progress) {
    // The temporary process lives until run_tiled returns, as do the model and manifest it refers
    // to.
    return run_tiled(core_ml_process(model, manifest), image, options, token, progress);
}

double upscale_disagreement(const PlanarImage& input, const PlanarImage& output,
                            std::uint32_t scale) {
    PALOMIR_CHECK(scale > 0 && output.channels == input.channels &&
                      output.width == input.width * scale && output.height == input.height * scale,
                  "the output is the input enlarged");
    // Infinity is above any limit a caller compares with, so a NaN or infinite output cannot pass
    // as a small difference.
    if (!all_finite(output.values)) return std::numeric_limits<double>::infinity();
    // Avoids dividing zero by zero at the end.
    if (input.values.empty()) return 0.0;
    const double block = static_cast<double>(scale) * scale;
    double total = 0.0;
    for (std::size_t c = 0; c < input.channels; ++c) {
        for (std::size_t y = 0; y < input.height; ++y) {
            for (std::size_t x = 0; x < input.width; ++x) {
                double sum = 0.0;
                for (std::size_t dy = 0; dy < scale; ++dy) {
                    // Start of row `dy` of the scale x scale block that input pixel (x, y) became,
                    // in channel c.
                    const float* row = output.values.data() +
                                       (c * output.height + y * scale + dy) * output.width +
                                       x * scale;
                    for (std::size_t dx = 0; dx < scale; ++dx) sum += row[dx];
                }
                const float value = input.values[(c * input.height + y) * input.width + x];
                // At scale 2, outputs 0.2, 0.4, 0.4 and 0.6 average to 0.4; against an input of
                // 0.5 this adds 0.1. Absolute values keep errors of opposite sign from cancelling
                // out.
                total += std::abs(sum / block - static_cast<double>(value));
            }
        }
    }
    // The mean is over pixels and channels together, so the limit means the same for every tile
    // size.
    return total / static_cast<double>(input.values.size());
}

}  // namespace palomir::ai
