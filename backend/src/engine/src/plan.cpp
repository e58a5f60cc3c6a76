/*
 * Turns a photo, its edit document and a render request into a graph of nodes by walking the
 * operator registry in its order. plan_with validates the request and prepares a PlanContext, and
 * plan_operators does the walk, leaving in that context what later operators and the finished plan
 * read, such as the image at full resolution, the warp data and the crop window.
 * plan_settled_input and plan_full_resolution plan side branches into the same graph with contexts
 * of their own. Model results that are not baked yet are collected as pending bakes, so planning
 * goes on without them.
 */
#include "palomir/engine/plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "kept_node.hpp"
#include "palomir/engine/plan_ai.hpp"
#include "palomir/engine/plan_geometry.hpp"
#include "palomir/engine/plan_raw.hpp"
#include "palomir/engine/plan_selection.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/crop_window.hpp"
#include "palomir/operators/raw_prepare.hpp"
#include "palomir/operators/registry.hpp"
#include "palomir/operators/resample.hpp"

namespace palomir::engine {
namespace {

using pipeline::Graph;
using pipeline::NodeId;

constexpr std::string_view k_not_valid = "an argument is not valid";

}  // namespace

namespace detail {
namespace {
// Declared ahead because plan_operators calls both, and plan_settled_input in turn calls
// plan_operators.
Result<std::optional<NodeId>> plan_reduced_colour(Graph& graph, const PlanContext& context);
Result<std::optional<NodeId>> plan_settled_input(Graph& graph, const PlanContext& context,
                                                 std::string_view operator_id, NodeId current);
}  // namespace

// Plans operators up to, but not including, `stop`; an empty `stop` sets no such limit. `planned`
// and `source_size` may be null. Otherwise `planned` receives an entry for each operator walked,
// without a node where the operator was inactive or handed back its input. `current` names no node
// until `started` is true, which is why several steps below test that flag.
Result<NodeId> plan_operators(Graph& graph, PlanContext& context, PlanExtent extent,
                              std::string_view stop, std::vector<PlannedOperator>* planned,
                              pipeline::ImageSize* source_size) {
    NodeId current;
    bool started = false;
    bool look_input_kept = false;
    bool moving_input_kept = false;
    for (const operators::OperatorRecord& record : operators::operator_registry()) {
        if (!stop.empty() && record.id == stop) {
            break;
        }
        // Keeps the image entering the first operator that reads a moving setting, so what lies
        // before the checkpoint does not depend on that operator. The flag limits this to one
        // checkpoint per walk. When plan_settled_input has an image, it takes the place of this
        // walk's own, already kept; otherwise `current` is kept.
        if (context.keeps_checkpoints && !moving_input_kept && started &&
            reads_moving_setting(record, context.request.moving_settings)) {
            moving_input_kept = true;
            Result<std::optional<NodeId>> settled =
                plan_settled_input(graph, context, record.id, current);
            if (!settled.ok()) {
                return settled.error();
            }
            Result<NodeId> kept = settled.value().has_value() ? Result<NodeId>(*settled.value())
                                                              : keep_image(graph, current);
            if (!kept.ok()) {
                return kept.error();
            }
            current = kept.value();
        }
        // Tested after the block above, so if both checkpoints fall before the same operator, this
        // one receives the node that block has chosen.
        if (context.keeps_look_input && !look_input_kept && started &&
            record.stage == operators::PipelineStage::look) {
            Result<NodeId> kept = keep_image(graph, current);
            if (!kept.ok()) {
                return kept.error();
            }
            current = kept.value();
            look_input_kept = true;
        }
        // Planned before the operator is tested for being active, so a mask can be viewed even
        // when local_adjustments itself adds nothing.
        if (record.id == "local_adjustments" && context.request.mask_view.has_value()) {
            Result<std::optional<NodeId>> weight = plan_mask_weight(graph, current, context);
            if (!weight.ok()) {
                return weight.error();
            }
            context.mask_weight = weight.value();
        }
        // Recorded whether or not the warp turns out to be active; the grid is that of the image
        // entering it.
        if (record.id == "warp") {
            context.source_grid = current;
        }
        // Remembers the image ahead of the colour matrices, so that the resample step can start
        // again from there at a smaller size.
        if (record.id == "input_color" && started && context.request.reduced_draft) {
            context.before_colour = current;
        }
        if (record.id == "resample") {
            if (source_size != nullptr) {
                *source_size = working_size(context);
            }
            // Must be set before the break: a walk with to_full_resolution ends here, and
            // plan_segmentation needs this node from it.
            context.full_resolution = current;
            if (extent == PlanExtent::to_full_resolution) {
                break;
            }
            // In a reduced draft the photo is resampled before its colour matrices, which then run
            // on fewer pixels. The result replaces the image that went through them at full size,
            // while full_resolution still points to the latter. Without a reduction the walk falls
            // through to the ordinary resample.
            if (context.before_colour.has_value()) {
                Result<std::optional<NodeId>> reduced = plan_reduced_colour(graph, context);
                if (!reduced.ok()) {
                    return reduced.error();
                }
                if (reduced.value().has_value()) {
                    current = *reduced.value();
                    if (planned != nullptr) {
                        planned->push_back({&record, current});
                    }
                    continue;
                }
            }
        }
        if (!operator_active(record, context)) {
            if (planned != nullptr) {
                planned->push_back({&record, std::nullopt});
            }
            continue;
        }
        Result<NodeId> planned_node = plan_of(record.id)(graph, current, context);
        if (!planned_node.ok()) {
            return planned_node.error();
        }
        const NodeId node = planned_node.value();
        // An operator that has nothing to do may return the node it was given. The first one
        // planned counts as a change in any case, because there is no earlier node to compare
        // with.
        const bool changed = !started || node != current;
        if (record.id == "warp" && changed) {
            Result<std::optional<operators::WarpData>> warp =
                warp_data_of(context, context.request.scale);
            if (!warp.ok()) {
                return warp.error();
            }
            context.warp_data = std::move(warp).value();
        }
        // The window is read from the node itself, so the plan reports what the graph really
        // crops. When the operator changes nothing, crop_window stays unset and plan_with uses the
        // bounds of the whole output.
        if (record.id == "crop_window" && changed) {
            const auto* crop = dynamic_cast<const operators::CropWindowNode*>(&graph.node(node));
            PALOMIR_CHECK(graph.node(node).name() == "crop_window" && crop != nullptr,
                          "the crop window operator adds a crop window node");
            context.crop_window = crop->data().window;
        }
        if (planned != nullptr) {
            planned->push_back({&record, changed ? std::optional<NodeId>(node) : std::nullopt});
        }
        current = node;
        started = true;
    }
    // Fails when the walk ends before an operator was planned, for example when `stop` is the
    // first one of the registry; `current` would then name no node.
    PALOMIR_CHECK(started, "a plan has a sink");
    return current;
}

namespace {

// The photo reduced before its colour matrices and kept there, then taken
// through them; nothing when the render is not smaller than the photo.
Result<std::optional<NodeId>> plan_reduced_colour(Graph& graph, const PlanContext& context) {
    PALOMIR_CHECK(context.before_colour.has_value(), "the walk has passed the colour matrices");
    Result<NodeId> resampled = plan_resample(graph, *context.before_colour, context);
    if (!resampled.ok()) {
        return resampled.error();
    }
    // Getting the input node back means that no reduction was needed.
    if (resampled.value() == *context.before_colour) {
        return std::optional<NodeId>{};
    }
    Result<NodeId> current = keep_image(graph, resampled.value());
    // Only these two operators are repeated on the reduced image. Another active operator placed
    // between input_color and resample in the registry would be lost on this path, so it would
    // have to be added here, in registry order.
    for (const std::string_view id :
         {std::string_view("input_color"), std::string_view("chromatic_adaptation")}) {
        if (!current.ok()) {
            return current.error();
        }
        const operators::OperatorRecord* record = operators::find_operator(id);
        PALOMIR_CHECK(record != nullptr, "the registry has the colour matrices");
        if (operator_active(*record, context)) {
            current = plan_of(id)(graph, current.value(), context);
        }
    }
    // The loop tests for the error of an earlier step when it starts the next one, so a failure of
    // the last step is seen only here.
    if (!current.ok()) {
        return current.error();
    }
    return std::optional<NodeId>(current.value());
}

// The image entering `operator_id` (the first that reads a moving setting)
// as the settled frame plans it, reduced to the size of `current`, this
// walk's image there, and kept; nothing when the walk is no reduced draft's,
// has not passed the photo's reduction, is not smaller than the settled
// image, or the settled walk waits for a baked result.
Result<std::optional<NodeId>> plan_settled_input(Graph& graph, const PlanContext& context,
                                                 std::string_view operator_id, NodeId current) {
    const RenderRequest* settled = context.request.settled.get();
    if (!context.request.reduced_draft || settled == nullptr ||
        !context.full_resolution.has_value()) {
        return std::optional<NodeId>{};
    }
    // A list of its own keeps the bakes of the settled walk out of this plan. They serve only as a
    // sign that the settled image still lacks a model's result.
    std::vector<PendingBake> bakes;
    PlanContext walk(context.source, context.document, *settled, context.resources, context.baked,
                     &bakes);
    // The side walk does not go through plan_with, where raw_prepare is computed, so it has to be
    // handed over.
    walk.raw_prepare = context.raw_prepare;
    Result<NodeId> entering =
        plan_operators(graph, walk, PlanExtent::whole, operator_id, nullptr, nullptr);
    if (!entering.ok()) {
        return entering.error();
    }
    const pipeline::ImageSize from = graph.descriptor(entering.value()).size;
    const pipeline::ImageSize to = graph.descriptor(current).size;
    // Both sides must be strictly smaller. With a settled image of 3000 x 2000, a draft of 1500 x
    // 1000 is reduced from it, but one of 3000 x 1000 is not and keeps its own image.
    if (!bakes.empty() || to.width >= from.width || to.height >= from.height) {
        return std::optional<NodeId>{};
    }
    // Kept twice: here at the settled size, and below after the reduction to the draft's size.
    Result<NodeId> kept = keep_image(graph, entering.value());
    if (!kept.ok()) {
        return kept.error();
    }
    Result<operators::ResampleData> data = operators::resample_data(from, to);
    if (!data.ok()) {
        return data.error();
    }
    Result<NodeId> reduced = operators::add_resample(graph, kept.value(), data.value());
    if (!reduced.ok()) {
        return reduced.error();
    }
    Result<NodeId> reduced_kept = keep_image(graph, reduced.value());
    if (!reduced_kept.ok()) {
        return reduced_kept.error();
    }
    return std::optional<NodeId>(reduced_kept.value());
}

}  // namespace

// Shared by plan and plan_segmentation. `full_resolution` is written only on success; after an
// error it holds what the caller put there.
Result<RenderPlan> plan_with(const Source& source, const document::EditDocument& document,
                             const RenderRequest& request, const LibraryResources& resources,
                             const BakedResults& baked, PlanExtent extent,
                             std::optional<NodeId>& full_resolution) {
    const double scale = request.scale;
    // Written as a negation so that a NaN, for which both comparisons are false, is refused too.
    if (!(scale > 0.0 && scale <= 1.0)) {
        return invalid_argument("scale", fmt::format("the scale {} is not in (0, 1]", scale),
                                std::string(k_not_valid));
    }
    const Hash128 source_hash = content_hash_of(source);
    if (source_hash != document.source().content_hash) {
        return invalid_argument(
            "source",
            fmt::format("the source {} is not the photo of the document, {}", hash_hex(source_hash),
                        hash_hex(document.source().content_hash)),
            std::string(k_not_valid));
    }
    const auto registry = operators::operator_registry();
    PALOMIR_CHECK(registry.size() == plan_function_count(),
                  "every plan function belongs to an operator of the registry");

    RenderPlan result;
    result.operators.reserve(registry.size());
    // The context points into `result`, so bakes requested during the walk land directly in the
    // plan. `result` has to stay in place until the walk is over.
    PlanContext context(source, document, request, resources, baked, &result.pending_bakes);

    const pipeline::ImageSize decoded = source_size(source);
    const std::uint64_t factor = document.adjustment("super_resolution").enabled ? 2 : 1;
    // The factor applies to both sides, so super resolution makes four times the pixels. A photo
    // of 40000 x 30000 has 1.2 billion and passes; enlarged it has 4.8 billion, above the limit of
    // 4294967295, and is refused.
    const std::uint64_t pixels = std::uint64_t{decoded.width} * decoded.height * factor * factor;
    constexpr std::uint64_t k_most_pixels = std::numeric_limits<std::uint32_t>::max();
    if (pixels > k_most_pixels) {
        return invalid_argument(
            "source",
            fmt::format("the photo of {} x {} pixels, enlarged {} times, has more than the {} "
                        "pixels the engine renders",
                        decoded.width, decoded.height, factor, k_most_pixels),
            std::string(k_not_valid));
    }
    // Has to precede the walk, whose operators and side branches take raw_prepare from the
    // context.
    if (context.is_mosaic()) {
        Result<operators::RawPrepareData> prepare = operators::raw_prepare_data(context.image());
        if (!prepare.ok()) {
            return prepare.error();
        }
        context.raw_prepare = std::move(prepare).value();
    }

    Result<NodeId> sink =
        plan_operators(result.graph, context, extent, {}, &result.operators, &result.source_size);
    if (!sink.ok()) {
        return sink.error();
    }
    result.sink = sink.value();
    result.output_size = result.graph.descriptor(result.sink).size;
    result.crop_window = context.crop_window.value_or(pipeline::bounds(result.output_size));
    full_resolution = context.full_resolution;
    return result;
}

// Fixed settings for the images that models read. They do not follow the scale or output colour of
// the frame being rendered, so neither does the hash of such an input, from which the key of a
// baked result is made.
RenderRequest full_resolution_request() {
    RenderRequest request;
    request.purpose = RenderPurpose::output;
    request.exact = true;
    request.scale = 1.0;
    request.output_color = {pipeline::OutputPrimaries::display_p3,
                            pipeline::TransferFunction::linear};
    request.target_white = 1.0;
    return request;
}

// The photo at full resolution taken through the active operators between resample and
// `operator_id`. Returns nothing while one of them waits for a bake. `context` must already have
// passed resample.
Result<std::optional<NodeId>> plan_full_resolution(Graph& graph, const PlanContext& context,
                                                   std::string_view operator_id) {
    PALOMIR_CHECK(context.full_resolution.has_value(),
                  "the plan has passed the photo at full resolution");
    const RenderRequest request = full_resolution_request();
    std::vector<PendingBake> bakes;
    PlanContext full(context.source, context.document, request, context.resources, context.baked,
                     &bakes);
    full.raw_prepare = context.raw_prepare;
    full.keeps_checkpoints = context.keeps_checkpoints;
    full.full_resolution = context.full_resolution;

    NodeId current = *context.full_resolution;
    bool passed_resample = false;
    for (const operators::OperatorRecord& record : operators::operator_registry()) {
        // Tested before the comparison with `operator_id`, so that operator has to come before the
        // warp in the registry and cannot be the warp itself.
        PALOMIR_CHECK(record.id != "warp",
                      "the image at full resolution is planned only up to the warp");
        if (record.id == operator_id) {
            break;
        }
        // Skips everything up to and including resample, because full_resolution already contains
        // the operators before it and the branch stays at full size.
        if (!passed_resample) {
            passed_resample = record.id == "resample";
            continue;
        }
        if (!operator_active(record, full)) {
            continue;
        }
        Result<NodeId> node = plan_of(record.id)(graph, current, full);
        if (!node.ok()) {
            return node.error();
        }
        current = node.value();
    }
    const bool waiting = !bakes.empty();
    // Unlike in plan_settled_input, these bakes are passed on to the calling plan: until they are
    // done, the operator that asked for this image cannot get it.
    for (PendingBake& bake : bakes) {
        add_pending_bake(context, std::move(bake));
    }
    if (waiting) {
        return std::optional<NodeId>{};
    }
    return std::optional<NodeId>(current);
}

}  // namespace detail

Result<RenderPlan> plan(const Source& source, const document::EditDocument& document,
                        const RenderRequest& request, const LibraryResources& resources,
                        const BakedResults& baked) {
    std::optional<NodeId> full_resolution;
    return detail::plan_with(source, document, request, resources, baked, PlanExtent::whole,
                             full_resolution);
}

Result<PendingBake> plan_segmentation(const Source& source, const document::EditDocument& document,
                                      const LibraryResources& resources,
                                      const ai::ModelManifest& model) {
    PALOMIR_CHECK(model.task == ai::ModelTask::segmentation_subject ||
                      model.task == ai::ModelTask::segmentation_person ||
                      model.task == ai::ModelTask::segmentation_scene,
                  "a segmentation is planned with a segmentation model");
    // With this request and a walk that ends at resample, the edits of later operators do not
    // enter the segmentation's input.
    const RenderRequest request = detail::full_resolution_request();
    const BakedResults nothing_baked;
    std::optional<NodeId> full_resolution;
    Result<RenderPlan> planned =
        detail::plan_with(source, document, request, resources, nothing_baked,
                          PlanExtent::to_full_resolution, full_resolution);
    if (!planned.ok()) {
        return planned.error();
    }
    PALOMIR_CHECK(full_resolution.has_value(), "every plan passes the photo at full resolution");
    return detail::segmentation_bake(planned.value().graph, model, *full_resolution);
}

// The image entering an operator: the node of the nearest earlier entry that has one. With entries
// A (node 1), B (none) and C (none), asking for C gives node 1. An unknown id, or no earlier node,
// gives nothing.
std::optional<NodeId> node_before(const RenderPlan& plan, std::string_view operator_id) {
    const auto& entries = plan.operators;
    std::size_t index = 0;
    while (index < entries.size() && entries[index].descriptor->id != operator_id) {
        ++index;
    }
    if (index == entries.size()) {
        return std::nullopt;
    }
    // Decrementing before the test leaves out the operator's own node.
    while (index > 0) {
        --index;
        if (entries[index].node.has_value()) {
            return entries[index].node;
        }
    }
    return std::nullopt;
}

}  // namespace palomir::engine
