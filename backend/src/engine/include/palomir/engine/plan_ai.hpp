#pragma once

// The plans of the steps a machine-learning model computes: the masks behind
// an AI selection, the AI denoise and the AI super resolution. A model never
// runs inside a render: the step builds the node whose image the model reads,
// looks the result up under the key of that image, uses it when it is at
// hand, and otherwise records the bake it needs and plans on without it.
// Also the choice of model for each selection task, of mask planes for a task
// and of instances by the points the user clicked.
//
// Pure functions over the graph they extend: the planning thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/document/local_adjustment.hpp"
#include "palomir/engine/pending_bake.hpp"
#include "palomir/engine/plan_context.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/operators/selection.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine::detail {

// The model of a selection task. Contract: the catalogue has it.
const ai::ModelManifest& selection_model(document::AiSelectionTask task);

// The image the segmentation model reads: the photo at full resolution
// within the model's edge limits, rendered for display.
Result<pipeline::NodeId> segmentation_input(pipeline::Graph& graph, const ai::ModelManifest& model,
                                            pipeline::NodeId full_resolution);

// The model's masks of the plan's photo, or null while they are not baked
// (the bake is then recorded under `stage` and `item`). Contract: the walk
// has passed the photo at full resolution.
Result<std::shared_ptr<const operators::MaskRaster>> segmentation_masks(
    pipeline::Graph& graph, const ai::ModelManifest& model, const PlanContext& context,
    std::string_view stage, std::string_view item);

// The bake that segments the photo at full resolution.
Result<PendingBake> segmentation_bake(pipeline::Graph& graph, const ai::ModelManifest& model,
                                      pipeline::NodeId full_resolution);

// The image with the AI denoise's change added at `amount` (0 to 1), or the
// image itself while the change is not baked (the bake is then recorded).
// The model reads the photo at full resolution, so renders at every scale
// share one change. Contract: the walk has passed the photo at full
// resolution.
Result<pipeline::NodeId> ai_denoise_nodes(pipeline::Graph& graph, pipeline::NodeId image,
                                          const PlanContext& context, double amount);

// The image enlarged to the working size at the render's scale, with the
// model's detail added at `amount` when a model is named and its result is
// baked. Contract: a named model enlarges by the document's factor.
Result<pipeline::NodeId> super_resolution_nodes(pipeline::Graph& graph, pipeline::NodeId input,
                                                const PlanContext& context,
                                                std::optional<std::string_view> model_id,
                                                double amount);

// The planes of a segmentation result of `channels` planes that belong to
// the task.
std::vector<std::uint32_t> selection_planes(document::AiSelectionTask task, std::uint32_t channels);

// The candidate planes the points pick (every candidate without points), in
// ascending order and without repeats.
std::vector<std::uint32_t> selected_instances(const operators::MaskRaster& masks,
                                              std::span<const document::SourcePoint> points,
                                              std::span<const std::uint32_t> candidates);

// The plane that owns the pixel: the strongest at it (the first on ties),
// when that reaches 128.
std::optional<std::size_t> strongest_plane(std::span<const std::span<const std::uint8_t>> planes,
                                           std::size_t pixel);

}  // namespace palomir::engine::detail
