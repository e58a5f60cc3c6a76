/*
 * Connects the graph to models whose results are baked outside the planning. For each use it
 * builds the node the model reads, makes a key from the model and that node's hash, and looks the
 * key up among the baked results. A missing result is recorded as a pending bake, and the caller
 * gets null or an image without the model's change, so a plan is still produced. The last
 * functions choose which planes of a baked mask an AI selection covers.
 */
#include "palomir/engine/plan_ai.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "palomir/engine/plan.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/engine/plan_tone.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/model_io.hpp"
#include "palomir/operators/resample.hpp"

namespace palomir::engine::detail {
namespace {

// The model's change for the image `input` holds, or null while it is not
// baked (the bake is then recorded under `stage`).
Result<std::shared_ptr<const operators::ModelChange>> baked_change(pipeline::Graph& graph,
                                                                   const ai::ModelManifest& model,
                                                                   pipeline::NodeId input,
                                                                   const PlanContext& context,
                                                                   std::string_view stage) {
    // The key follows the input's hash, so an edit that alters this hash leads to another key, and
    // a result baked for the earlier input is not picked up.
    const Hash128 key = baked_result_key(model, graph.hash(input));
    if (context.baked.change) {
        Result<std::shared_ptr<const operators::ModelChange>> found = context.baked.change(key);
        // Errors and found results both go straight back. Only a successful lookup that holds null
        // goes on to request the bake.
        if (!found.ok() || found.value() != nullptr) {
            return found;
        }
    }
    request_bake(context, graph, model, input, key, std::string(stage), {});
    return std::shared_ptr<const operators::ModelChange>();
}

// Fits the change to `size` first and then adds it to `image` in the strength `amount`. Callers
// pass the size of `image`, so that the two match.
Result<pipeline::NodeId> add_change_of(pipeline::Graph& graph, pipeline::NodeId image,
                                       std::shared_ptr<const operators::ModelChange> change,
                                       pipeline::ImageSize size, double amount) {
    Result<pipeline::NodeId> brought = operators::add_model_change(graph, std::move(change), size);
    if (!brought.ok()) {
        return brought.error();
    }
    return operators::add_change(graph, image, brought.value(), amount);
}

}  // namespace

const ai::ModelManifest& selection_model(document::AiSelectionTask task) {
    const ai::ModelManifest* model = nullptr;
    switch (task) {
        case document::AiSelectionTask::subject:
            model = ai::find_model("vision-foreground-instances");
            break;
        case document::AiSelectionTask::person:
            model = ai::find_model("vision-person-instances");
            break;
        // Sky and ground share one model, and so one baked result for the same input;
        // selection_planes later tells them apart.
        case document::AiSelectionTask::sky:
        case document::AiSelectionTask::ground:
            model = ai::find_model("upernet-convnext-tiny-scene");
            break;
    }
    PALOMIR_CHECK(model != nullptr, "the registry has the model of every AI selection");
    return *model;
}

// Both segmentation_masks and segmentation_bake get their input here. They have to, because the
// key depends on the node's hash: a difference in how the input is built would make a finished
// bake impossible to find.
Result<pipeline::NodeId> segmentation_input(pipeline::Graph& graph, const ai::ModelManifest& model,
                                            pipeline::NodeId full_resolution) {
    const pipeline::ImageSize size = graph.descriptor(full_resolution).size;
    const double long_edge = std::max(size.width, size.height);
    const double short_edge = std::min(size.width, size.height);
    // Capped at 1, so a small photo is not enlarged. With a longest edge of 1024, a photo of 6000
    // x 4000 is scaled by 0.1707 to 1024 x 683. A short edge limit of 512 lowers the scale to
    // 0.128, giving 768 x 512. A max_short_edge of 0 means no such limit.
    double scale = std::min(model.max_long_edge / long_edge, 1.0);
    if (model.max_short_edge != 0) {
        scale = std::min(scale, model.max_short_edge / short_edge);
    }
    pipeline::NodeId input = full_resolution;
    if (scale < 1.0) {
        const auto side = [scale](std::uint32_t length) {
            // Keeps the short side of a very narrow photo from rounding to 0 pixels.
            return static_cast<std::uint32_t>(std::max(std::round(scale * length), 1.0));
        };
        Result<operators::ResampleData> data =
            operators::resample_data(size, {side(size.width), side(size.height)});
        if (!data.ok()) {
            return data.error();
        }
        Result<pipeline::NodeId> reduced = operators::add_resample(graph, input, data.value());
        if (!reduced.ok()) {
            return reduced.error();
        }
        input = reduced.value();
    }
    return default_rendering(graph, input);
}

Result<std::shared_ptr<const operators::MaskRaster>> segmentation_masks(
    pipeline::Graph& graph, const ai::ModelManifest& model, const PlanContext& context,
    std::string_view stage, std::string_view item) {
    PALOMIR_CHECK(context.full_resolution.has_value(),
                  "a segmentation reads the photo at full resolution");
    // Built even when the masks are baked already, since the lookup needs the hash of this node.
    Result<pipeline::NodeId> input = segmentation_input(graph, model, *context.full_resolution);
    if (!input.ok()) {
        return input.error();
    }
    const Hash128 key = baked_result_key(model, graph.hash(input.value()));
    if (context.baked.masks) {
        Result<std::shared_ptr<const operators::MaskRaster>> found = context.baked.masks(key);
        if (!found.ok()) {
            return found.error();
        }
        if (found.value() != nullptr) {
            return found;
        }
    }
    // `stage` and `item` go along with the request only; they are not part of the key, so
    // selections with the same model and input share a result.
    request_bake(context, graph, model, input.value(), key, std::string(stage), std::string(item));
    return std::shared_ptr<const operators::MaskRaster>();
}

// Makes the bake without looking for an existing result and without a stage or item, because here
// it does not belong to a plan's context.
Result<PendingBake> segmentation_bake(pipeline::Graph& graph, const ai::ModelManifest& model,
                                      pipeline::NodeId full_resolution) {
    Result<pipeline::NodeId> input = segmentation_input(graph, model, full_resolution);
    if (!input.ok()) {
        return input.error();
    }
    const Hash128 key = baked_result_key(model, graph.hash(input.value()));
    return make_pending_bake(graph, model, input.value(), key, {}, {});
}

// Enlarges `input` by plain resampling and, when a model is given and its result is baked, adds
// the model's change on top. On success there is always an image to show, with or without the
// model.
Result<pipeline::NodeId> super_resolution_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                                const PlanContext& context,
                                                std::optional<std::string_view> model_id,
                                                double amount) {
    const ai::ModelManifest* model = nullptr;
    if (model_id.has_value()) {
        model = ai::find_model(*model_id);
        PALOMIR_CHECK(model != nullptr && model->task == ai::ModelTask::super_resolution &&
                          model->output.scale == super_resolution_factor(context),
                      "the adjustment's model is a model of super resolution that enlarges by "
                      "the adjustment's factor");
    }
    // The enlarged working size times the scale of the request, so a preview gets a smaller target
    // than the final output.
    const pipeline::ImageSize target = scaled_size(working_size(context), context.request.scale);
    pipeline::NodeId current = input;
    if (graph.descriptor(input).size != target) {
        Result<operators::ResampleData> data =
            operators::resample_data(graph.descriptor(input).size, target);
        if (!data.ok()) {
            return data.error();
        }
        Result<pipeline::NodeId> enlarged = operators::add_resample(graph, input, data.value());
        if (!enlarged.ok()) {
            return enlarged.error();
        }
        current = enlarged.value();
    }
    if (model == nullptr) {
        return current;
    }
    // The model reads the image at full resolution rather than `input`, which may be reduced for a
    // preview. One baked result thus serves renders at different scales.
    Result<std::optional<pipeline::NodeId>> full =
        plan_full_resolution(graph, context, "super_resolution");
    if (!full.ok()) {
        return full.error();
    }
    // An earlier operator still waits for its own model. plan_full_resolution has recorded those
    // bakes, and this model's key cannot be formed until its input exists.
    if (!full.value().has_value()) {
        return current;
    }
    Result<pipeline::NodeId> model_input = operators::add_model_input(graph, *full.value());
    if (!model_input.ok()) {
        return model_input.error();
    }
    Result<std::shared_ptr<const operators::ModelChange>> change =
        baked_change(graph, *model, model_input.value(), context, "super_resolution");
    if (!change.ok()) {
        return change.error();
    }
    if (change.value() == nullptr) {
        return current;
    }
    return add_change_of(graph, current, change.value(), target, amount);
}

// Reads the photo at full resolution directly, without the operators that follow resample, and
// adds the model's change to `image`. Until the bake is there, `image` comes back as it was.
Result<pipeline::NodeId> ai_denoise_nodes(pipeline::Graph& graph, pipeline::NodeId image,
                                          const PlanContext& context, double amount) {
    const ai::ModelManifest* model = ai::find_model("scunet-color-real");
    PALOMIR_CHECK(model != nullptr, "the registry has the model of the AI denoise");
    PALOMIR_CHECK(context.full_resolution.has_value(),
                  "the denoise follows the photo at full resolution");
    Result<pipeline::NodeId> model_input =
        operators::add_model_input(graph, *context.full_resolution);
    if (!model_input.ok()) {
        return model_input.error();
    }
    Result<std::shared_ptr<const operators::ModelChange>> change =
        baked_change(graph, *model, model_input.value(), context, "denoise");
    if (!change.ok()) {
        return change.error();
    }
    if (change.value() == nullptr) {
        return image;
    }
    // The change is fitted to the node it is added to, which may be a reduced render.
    return add_change_of(graph, image, change.value(), graph.descriptor(image).size, amount);
}

std::vector<std::uint32_t> selection_planes(document::AiSelectionTask task,
                                            std::uint32_t channels) {
    switch (task) {
        case document::AiSelectionTask::subject:
        case document::AiSelectionTask::person: {
            // Each plane holds one instance, so all of them are candidates: three channels give 0,
            // 1, 2, and no channels give an empty list.
            std::vector<std::uint32_t> planes(channels);
            for (std::uint32_t plane = 0; plane < channels; ++plane) {
                planes[plane] = plane;
            }
            return planes;
        }
        case document::AiSelectionTask::sky:
        case document::AiSelectionTask::ground:
            PALOMIR_CHECK(channels == 2, "a scene's result has the planes of sky and ground");
            // The order of the planes is fixed by the scene result: sky first, then ground.
            return {task == document::AiSelectionTask::sky ? 0U : 1U};
    }
    PALOMIR_CHECK(false, "every task has its planes");
    return {};
}

// Index of the plane with the largest value at `pixel`, counted within `planes`. The value must be
// at least 128, so {127, 60} gives nothing, as does an empty list. On a tie the earlier plane
// wins, because only a strictly larger value replaces it: {90, 200, 200} gives 1.
std::optional<std::size_t> strongest_plane(std::span<const std::span<const std::uint8_t>> planes,
                                           std::size_t pixel) {
    std::optional<std::size_t> strongest;
    std::uint8_t largest = 0;
    for (std::size_t index = 0; index < planes.size(); ++index) {
        const std::uint8_t value = planes[index][pixel];
        if (!strongest.has_value() || value > largest) {
            strongest = index;
            largest = value;
        }
    }
    if (!strongest.has_value() || largest < 128) {
        return std::nullopt;
    }
    return strongest;
}

// Without points, all candidates are selected. With points, each selects at most the one instance
// it lies on, so the result can be empty if they all miss. The planes come back in ascending
// order, and those found by points without duplicates.
std::vector<std::uint32_t> selected_instances(const operators::MaskRaster& masks,
                                              std::span<const document::SourcePoint> points,
                                              std::span<const std::uint32_t> candidates) {
    PALOMIR_CHECK(std::ranges::all_of(
                      candidates, [&masks](std::uint32_t plane) { return plane < masks.channels; }),
                  "the candidates are planes of the masks");
    std::vector<std::uint32_t> chosen;
    if (points.empty()) {
        chosen.assign(candidates.begin(), candidates.end());
        std::sort(chosen.begin(), chosen.end());
        return chosen;
    }
    std::vector<std::span<const std::uint8_t>> planes;
    planes.reserve(candidates.size());
    for (const std::uint32_t plane : candidates) {
        planes.push_back(masks.plane(plane));
    }
    for (const document::SourcePoint& point : points) {
        // Skips points outside the photo, and NaN coordinates through the negation. A coordinate
        // of 1.0 is outside as well, since it would give a column or row one past the last.
        if (!(point.x >= 0.0 && point.x < 1.0 && point.y >= 0.0 && point.y < 1.0)) {
            continue;
        }
        // Truncation picks the pixel that contains the point: x = 0.75 in a mask 10 wide is column
        // 7.
        const auto column = static_cast<std::size_t>(point.x * masks.width);
        const auto row = static_cast<std::size_t>(point.y * masks.height);
        const std::optional<std::size_t> owner =
            strongest_plane(planes, row * masks.width + column);
        if (owner.has_value() &&
            std::find(chosen.begin(), chosen.end(), candidates[*owner]) == chosen.end()) {
            chosen.push_back(candidates[*owner]);
        }
    }
    // Makes the result independent of the order in which the points were given.
    std::sort(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace palomir::engine::detail
