/*
 * Runs a loaded model on one RGBA picture and turns the output into one byte mask per instance.
 * The pixels are rearranged from interleaved bytes into a planar float tensor, passed to predict,
 * and the output's channels are cut into masks of the image's size. A model or prediction that
 * does not fit comes back as an error result, while a wrong model kind or a malformed image trips
 * a check.
 */
#include "palomir/ai/core_ml_model.hpp"
#include "palomir/ai/segmentation.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::ai {
namespace {

Error segmentation_failed(const ModelManifest& model, std::string reason) {
    // The message copies the reason, which is moved away only in the last detail.
    std::string message = "the segmentation failed: " + reason;
    return Error(ErrorCode::model_inference_failed, std::move(message))
        .with_detail("model", std::string(model.id))
        .with_detail("reason", std::move(reason));
}

}  // namespace

Result<InstanceMasks> segment_with_vision(const CoreMLModel& loaded_model,
                                          const ModelManifest& model, const Rgba8Image& image) {
    PALOMIR_CHECK(
        model.backend == ModelBackend::vision && (model.task == ModelTask::segmentation_subject ||
                                                  model.task == ModelTask::segmentation_person),
        "the model is a carried segmentation");
    PALOMIR_CHECK(
        image.width > 0 && image.height > 0 &&
            image.samples.size() == static_cast<std::size_t>(image.width) * image.height * 4,
        "the image has a size and its samples");

    const std::vector<std::string> inputs = loaded_model.input_names();
    const std::vector<std::string> outputs = loaded_model.output_names();
    if (inputs.size() != 1 || outputs.size() != 1) {
        return segmentation_failed(model, "the model does not have one input and one output");
    }

    // Widened before the multiplication, so that a large image does not overflow the type of its
    // sides.
    const std::size_t pixels = std::size_t{image.width} * image.height;
    Tensor picture{.shape = {1, 3, image.height, image.width},
                   .values = std::vector<float>(3 * pixels)};
    // Samples lie pixel by pixel, the tensor plane by plane. In a 2x2 image the green of pixel 3
    // moves from sample 13 to value 1 * 4 + 3 = 7, and a sample of 255 becomes 1.0. Alpha is
    // dropped.
    for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            picture.values[c * pixels + i] = static_cast<float>(image.samples[i * 4 + c]) / 255.0f;
        }
    }

    Result<Tensor> predicted = loaded_model.predict(inputs.front(), picture, outputs.front());
    if (!predicted) return segmentation_failed(model, predicted.error().message());
    const std::vector<std::int64_t>& shape = predicted->shape;
    // The channel count, shape[1], is left free because it is the number of instances.
    if (shape.size() != 4 || shape[0] != 1 || shape[2] != image.height || shape[3] != image.width) {
        return segmentation_failed(model,
                                   "a mask is not one float32 component at the image's size");
    }

    // Instance n is output channel n.
    InstanceMasks masks{.width = image.width, .height = image.height, .masks = {}};
    masks.masks.resize(static_cast<std::size_t>(shape[1]));
    for (std::size_t n = 0; n < masks.masks.size(); ++n) {
        std::vector<std::uint8_t>& mask = masks.masks[n];
        mask.resize(pixels);
        // Planes follow each other without gaps: in a 2x2 image, channel 1 starts at value 4.
        const float* plane = predicted->values.data() + n * pixels;
        for (std::size_t i = 0; i < pixels; ++i) mask[i] = mask_byte(plane[i]);
    }
    return masks;
}

}  // namespace palomir::ai
