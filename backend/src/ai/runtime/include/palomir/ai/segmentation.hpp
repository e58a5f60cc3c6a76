#pragma once

// Segmentation: turns an 8-bit picture into byte masks at the picture's size
// that select the subject, the people, or the regions of a scene.
// `segment_with_core_ml` runs a downloaded scene model in tiles and makes a
// mask of each output channel; `segment_with_vision` runs a carried instance
// model over the whole picture and makes a mask of each instance.
//
// Both keep no state and run on the calling thread (the baker's inference
// thread).

#include <cstdint>
#include <vector>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/ai/tiled_inference.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::ai {

class CoreMLModel;

// 4 bytes per pixel (red, green, blue, alpha), left to right, top to bottom,
// no padding.
struct Rgba8Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> samples;
};

// Masks of `width` x `height` bytes in the picture's pixel order: 0 outside,
// 255 fully inside. No masks means nothing was found.
struct InstanceMasks {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::vector<std::uint8_t>> masks;

    friend bool operator==(const InstanceMasks&, const InstanceMasks&) = default;
};

// One mask per output channel of `loaded_model`, the downloaded segmentation
// `model` describes, run in tiles with the manifest's options. The tiled
// run's errors are returned unchanged.
Result<InstanceMasks> segment_with_core_ml(const CoreMLModel& loaded_model,
                                           const ModelManifest& model, const Rgba8Image& image,
                                           const CancellationToken& token,
                                           const ProgressHandler& progress);

// One mask per instance that `loaded_model`, the carried subject or person
// segmentation `model` describes, finds, in instance order. It takes the picture as
// [1, 3, height, width] values from 0 to 1 through its one input and answers
// [1, instances, height, width] float32 masks through its one output. Every
// failure is MODEL_INFERENCE_FAILED "the segmentation failed: " and the reason,
// with the details "model" (the manifest's id) and "reason".
Result<InstanceMasks> segment_with_vision(const CoreMLModel& loaded_model,
                                          const ModelManifest& model, const Rgba8Image& image);

// A mask value from a model's float: 0 below 0 (and for NaN), 255 above 1,
// else v x 255 rounded half away from zero.
std::uint8_t mask_byte(float value);

}  // namespace palomir::ai
