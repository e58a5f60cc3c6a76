// What a bake computes from its rendered input: segmentation masks, the change
// of an AI denoise or a super resolution, the fill of an inpainting. Runs on
// the baker's inference thread.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "palomir/ai/carried_models.hpp"
#include "palomir/ai/instance_detection.hpp"
#include "palomir/ai/segmentation.hpp"
#include "palomir/engine/baker.hpp"
#include "palomir/engine/box_masks.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/ai_denoise.hpp"
#include "palomir/operators/model_io.hpp"
#include "palomir/operators/super_resolution.hpp"

namespace palomir::engine::detail {
namespace {

// Views a float16 image's bytes as 16-bit words for the operators to fill. The span borrows the
// image's buffer, so the image has to outlive it. Half the byte count is the number of samples: 4
// x 2 pixels of 3 channels take 48 bytes and give 24 words.
std::span<std::uint16_t> half_samples(BakedImage& image) {
    return {reinterpret_cast<std::uint16_t*>(image.samples.data()),
            static_cast<std::size_t>(image.byte_count() / 2)};
}

// Three zero-filled planes of the picture's size, or OUT_OF_MEMORY `message`.
Result<ai::PlanarImage> model_input(pipeline::ImageSize size, const char* message) {
    const std::uint64_t values = std::uint64_t{size.width} * size.height * 3;
    ai::PlanarImage input{.width = size.width, .height = size.height, .channels = 3, .values = {}};
    try {
        input.values.resize(values);
    } catch (const std::bad_alloc&) {
        return Error(ErrorCode::out_of_memory, message)
            .with_detail("requested_bytes", static_cast<std::int64_t>(values * sizeof(float)));
    }
    return input;
}

// Stacks the masks as the channels of one 8-bit image, in the order given. An empty list gives an
// image of 0 channels, for which make_baked_image still allocates a byte.
Result<std::shared_ptr<BakedImage>> masks_image(const ai::InstanceMasks& masks) {
    Result<std::shared_ptr<BakedImage>> image =
        make_baked_image(masks.width, masks.height, static_cast<std::uint32_t>(masks.masks.size()),
                         BakedFormat::unorm8);
    if (!image.ok()) {
        return image.error();
    }
    const std::size_t plane = std::size_t{masks.width} * masks.height;
    for (std::size_t i = 0; i < masks.masks.size(); ++i) {
        // Plane i starts at byte i x plane: with 4 x 2 masks the third one starts at 16. The copy
        // stops at the shorter of mask and plane; since the image starts zero-filled, the rest of
        // a short mask reads as 0.
        const std::size_t count = std::min(plane, masks.masks[i].size());
        std::memcpy(image.value()->samples.data() + i * plane, masks.masks[i].data(), count);
    }
    return image;
}

}  // namespace

// Picks the computation by task first and backend second. The samples hold four floats a pixel.
// Segmentations come back as unorm8 planes, one per instance, the other tasks as three float16
// channels.
Result<std::shared_ptr<BakedImage>> Baker::baked_result(const PendingBake& bake,
                                                        std::span<const float> samples,
                                                        pipeline::ImageSize size,
                                                        const CancellationToken& token,
                                                        const ai::ProgressHandler& progress) {
    const ai::ModelManifest& model = *bake.model;
    if (ai::is_segmentation(model.task)) {
        ai::Rgba8Image picture{.width = size.width, .height = size.height, .samples = {}};
        const std::size_t pixels = std::size_t{size.width} * size.height;
        picture.samples.resize(pixels * 4);
        for (std::size_t i = 0; i < pixels; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                picture.samples[4 * i + c] = ai::mask_byte(samples[4 * i + c]);
            }
            picture.samples[4 * i + 3] = 255;
        }
        // This is the case in which compiled_model() in baker.cpp accepts the installed detector
        // instead of the carried package; the two conditions have to agree, or a request would be
        // let through that fails here.
        if (model.backend == ai::ModelBackend::vision &&
            !ai::carried_model(model, carried_models_).ok()) {
            return detected_masks(model, picture);
        }
        // The pointer leads into loaded_, which release_task() clears only while busy_ is 0. This
        // bake counts as busy until infer() ends, so the pointer holds for the whole run.
        Result<const ai::CoreMLModel*> loaded = loaded_model(model, "");
        if (!loaded.ok()) {
            return loaded.error();
        }
        Result<ai::InstanceMasks> masks =
            model.backend == ai::ModelBackend::vision
                ? ai::segment_with_vision(*loaded.value(), model, picture)
                : ai::segment_with_core_ml(*loaded.value(), model, picture, token, progress);
        if (!masks.ok()) {
            return masks.error();
        }
        return masks_image(masks.value());
    }
    if (model.backend == ai::ModelBackend::coreml) {
        switch (model.task) {
            case ai::ModelTask::inpaint:
                PALOMIR_CHECK(bake.removal_window.has_value() &&
                                  size.width == bake.removal_window->analysis &&
                                  size.height == size.width,
                              "an inpainting reads the analysis image of its removal's window");
                return inpaint_with_core_ml(model, *bake.removal_window, samples, token, progress);
            case ai::ModelTask::denoise_rgb:
                return denoise_with_core_ml(model, samples, size, token, progress);
            case ai::ModelTask::super_resolution:
                return super_resolve_with_core_ml(model, samples, size, token, progress);
            // Leaves the switch for the error below, which also answers a non-segmentation task on
            // a backend other than coreml.
            default:
                break;
        }
    }
    return Error(ErrorCode::internal, "the engine runs no such model")
        .with_detail("model", std::string(model.id));
}

// The subject or the people of a picture from the installed detector: its boxes
// of the task's instances, each refined to the picture's edges within the box.
Result<std::shared_ptr<BakedImage>> Baker::detected_masks(const ai::ModelManifest& model,
                                                          const ai::Rgba8Image& picture) {
    const ai::ModelManifest& detector = ai::instance_detector();
    // The caller comes here when the carried package is missing, and without a store
    // compiled_model() then returns that package's error, so the optional holds a value.
    if (models_ == nullptr) {
        return *compiled_model(model);
    }
    Result<std::filesystem::path> package = models_->compiled_model(detector);
    if (!package.ok()) {
        return package.error();
    }
    Result<std::vector<ai::DetectedObject>> found =
        ai::detect_objects(detector, package.value(), picture);
    if (!found.ok()) {
        return found.error();
    }
    const std::vector<ai::DetectedObject> chosen = model.task == ai::ModelTask::segmentation_person
                                                       ? ai::person_instances(found.value())
                                                       : ai::subject_instances(found.value());
    return masks_image(box_masks(picture, chosen));
}

// Converts the samples to planar model codes under one gain, runs the model in tiles, and writes
// from samples and output a float16 image of the same size. An error at a step returns before the
// later ones run.
Result<std::shared_ptr<BakedImage>> Baker::denoise_with_core_ml(
    const ai::ModelManifest& model, std::span<const float> samples, pipeline::ImageSize size,
    const CancellationToken& token, const ai::ProgressHandler& progress) {
    Result<const ai::CoreMLModel*> loaded = loaded_model(model, "");
    if (!loaded.ok()) {
        return loaded.error();
    }
    Result<ai::PlanarImage> input =
        model_input(size, "the denoising model's input does not fit in memory");
    if (!input.ok()) {
        return input.error();
    }
    const std::size_t pixels = std::size_t{size.width} * size.height;
    // One gain is measured over the whole picture, not per tile, and ai_denoise_change() below
    // must get the same one as ai_denoise_codes(), as it sets the model's output against the
    // samples as rendered.
    const float gain = operators::ai_denoise_gain(samples, pixels);
    operators::ai_denoise_codes(samples, pixels, gain, input.value().values);
    Result<ai::PlanarImage> output =
        ai::run_core_ml_tiled(*loaded.value(), model, input.value(), model.tiles, token, progress);
    if (!output.ok()) {
        return output.error();
    }
    // The input goes before the result is made: the rendered samples, the
    // model's output and the result are the most held at once.
    input = ai::PlanarImage{};
    Result<std::shared_ptr<BakedImage>> image =
        make_baked_image(size.width, size.height, 3, BakedFormat::float16);
    if (!image.ok()) {
        return image.error();
    }
    operators::ai_denoise_change(samples, output.value().values, size, gain,
                                 half_samples(*image.value()));
    return image;
}

// Unlike the denoise, this takes the output in blocks of rows, so the enlarged float output is not
// held whole here beside the result.
Result<std::shared_ptr<BakedImage>> Baker::super_resolve_with_core_ml(
    const ai::ModelManifest& model, std::span<const float> samples, pipeline::ImageSize size,
    const CancellationToken& token, const ai::ProgressHandler& progress) {
    const std::uint32_t scale = model.output.scale;
    const std::size_t pixels = std::size_t{size.width} * size.height;
    const operators::ModelEncoding encoding = operators::super_resolution_encoding(samples, pixels);
    Result<ai::PlanarImage> input =
        model_input(size, "the super resolution model's input does not fit in memory");
    if (!input.ok()) {
        return input.error();
    }
    std::vector<float>& codes = input.value().values;
    for (std::size_t i = 0; i < pixels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            // From interleaved to planar: with 4 x 2 pixels, channel 1 of pixel 5 is read at 4 x 5
            // + 1 = 21 and written at 1 x 8 + 5 = 13.
            codes[c * pixels + i] =
                operators::encode_model_value(samples[4 * i + c], encoding.scale, encoding.white);
        }
    }
    // The sides grow by the model's scale: 100 x 50 at scale 4 gives 400 x 200. A result that
    // cannot be allocated fails here, before the model is loaded.
    Result<std::shared_ptr<BakedImage>> image =
        make_baked_image(scale * size.width, scale * size.height, 3, BakedFormat::float16);
    if (!image.ok()) {
        return image.error();
    }
    Result<const ai::CoreMLModel*> loaded = loaded_model(model, "");
    if (!loaded.ok()) {
        return loaded.error();
    }
    const ai::TiledProcess process = ai::core_ml_process(*loaded.value(), model);
    // Writes straight into the image's buffer and is given the codes that the model reads too, so
    // both the image and the input have to stay until the rows are in.
    operators::SuperResolutionChange change(codes, size.width, size.height, encoding,
                                            half_samples(*image.value()));
    const Status streamed = ai::run_tiled_rows(
        process, input.value(), model.tiles, token,
        [&change](const ai::PlanarImage& rows, std::uint32_t first_row) {
            change.add_rows(rows.values, first_row, rows.height);
            return Status();
        },
        progress);
    if (!streamed.ok()) {
        return streamed.error();
    }
    return image;
}

// Runs the model at side 512 and, if the window asks for 1024, once more at that side;
// removal_fill() joins both with the samples. The result covers just the window's rectangle, not
// the picture.
Result<std::shared_ptr<BakedImage>> Baker::inpaint_with_core_ml(
    const ai::ModelManifest& model, const operators::RemovalWindow& window,
    std::span<const float> samples, const CancellationToken& token,
    const ai::ProgressHandler& progress) {
    const operators::ModelEncoding encoding = operators::removal_encoding(samples, window);
    const auto run = [&](std::uint32_t side) -> Result<std::vector<float>> {
        PALOMIR_CHECK(!model.input.functions.empty(),
                      "the inpainting has a function for each size of the removal");
        // The function depends on the side, so each run looks up its own; loaded_model() may serve
        // both from one network.
        Result<const ai::CoreMLModel*> loaded = loaded_model(model, ai::tile_function(model, side));
        if (!loaded.ok()) {
            return loaded.error();
        }
        // Loading can take a while, and predict() gets no token: a stop is noticed here, before
        // either run, and not during one.
        if (token.is_cancelled()) {
            return Error(ErrorCode::cancelled, "the inpainting was stopped")
                .with_detail("reason", "cancelled");
        }
        const std::int64_t s = side;
        ai::Tensor input{.shape = {1, 4, s, s},
                         .values = std::vector<float>(std::size_t{4} * side * side)};
        operators::removal_model_input(samples, window, encoding, side, input.values);
        Result<ai::Tensor> output = loaded.value()->predict(std::string(model.input.name), input,
                                                            std::string(model.output.name));
        if (!output.ok()) {
            return output.error();
        }
        // Just the bare values are returned, and removal_fill() gets no shape with them, so
        // another shape has to be refused here.
        if (output.value().shape != std::vector<std::int64_t>{1, 3, s, s}) {
            return Error(ErrorCode::model_inference_failed, "the inpainting returned another shape")
                .with_detail("model", std::string(model.id))
                .with_detail("reason", "not three planes of the input's size");
        }
        return std::move(output.value().values);
    };
    Result<std::vector<float>> forms = run(512);
    if (!forms.ok()) {
        return forms.error();
    }
    const bool two_sizes = window.model == 1024;
    if (progress) {
        progress(two_sizes ? 0.5 : 1.0);
    }
    // Stays empty when the window needs one size, and is passed to removal_fill() that way.
    std::vector<float> details;
    if (two_sizes) {
        Result<std::vector<float>> painted = run(1024);
        if (!painted.ok()) {
            return painted.error();
        }
        details = std::move(painted).value();
        if (progress) {
            progress(1.0);
        }
    }
    Result<std::shared_ptr<BakedImage>> image = make_baked_image(
        window.right - window.left, window.bottom - window.top, 3, BakedFormat::float16);
    if (!image.ok()) {
        return image.error();
    }
    operators::removal_fill(samples, window, encoding, forms.value(), details,
                            half_samples(*image.value()));
    return image;
}

}  // namespace palomir::engine::detail
