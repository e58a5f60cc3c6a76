/*
 * Turns a picture into one 8-bit mask per output channel of a downloaded Core ML segmentation
 * model. The RGBA bytes become planar floats from 0 to 1, the tiled runner predicts from those
 * planes, and each predicted value is rounded back to a byte. A failed or cancelled run returns
 * the runner's error and no masks.
 */
#include <cmath>

#include "palomir/ai/core_ml_model.hpp"
#include "palomir/ai/segmentation.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::ai {

std::uint8_t mask_byte(float value) {
    // NaN fails both comparisons and has no rounding: it selects nothing.
    if (!(value >= 0.0f)) return 0;
    if (value > 1.0f) return 255;
    // Rounds to the nearest byte: 0.5 gives 127.5, which lround takes to 128. Infinity has already
    // left through the test above, so the product stays within 0 to 255.
    return static_cast<std::uint8_t>(std::lround(value * 255.0f));
}

Result<InstanceMasks> segment_with_core_ml(const CoreMLModel& loaded_model,
                                           const ModelManifest& model, const Rgba8Image& image,
                                           const CancellationToken& token,
                                           const ProgressHandler& progress) {
    PALOMIR_CHECK(model.backend == ModelBackend::coreml && is_segmentation(model.task),
                  "the model is a downloaded segmentation");
    const std::size_t pixels = std::size_t{image.width} * image.height;
    PALOMIR_CHECK(pixels > 0 && image.samples.size() == pixels * 4,
                  "the image has a size and its samples");

    PlanarImage planar{.width = image.width,
                       .height = image.height,
                       .channels = 3,
                       .values = std::vector<float>(3 * pixels)};
    for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Interleaved to planar: with 100 pixels, the green of pixel 7 moves from sample 29 to
            // value 107. Alpha, sample 3 of each pixel, is left out.
            planar.values[c * pixels + i] = static_cast<float>(image.samples[i * 4 + c]) / 255.0f;
        }
    }

    Result<PlanarImage> output =
        run_core_ml_tiled(loaded_model, model, planar, tile_options(model), token, progress);
    if (!output) return std::move(output).error();

    InstanceMasks masks{.width = image.width, .height = image.height, .masks = {}};
    masks.masks.resize(output->channels);
    for (std::size_t c = 0; c < output->channels; ++c) {
        std::vector<std::uint8_t>& mask = masks.masks[c];
        mask.resize(pixels);
        const float* plane = output->values.data() + c * pixels;
        for (std::size_t i = 0; i < pixels; ++i) mask[i] = mask_byte(plane[i]);
    }
    return masks;
}

}  // namespace palomir::ai
