/*
 * Turns the selection of a local adjustment into graph nodes that compute its weight. Parts
 * without effect are dropped, the rest are planned one by one through part_weight, and several
 * weights are joined from first to last by combine nodes. Inversion and amount of the whole
 * selection are applied once: on the node of a single part, or at the last join. An empty
 * optional, passed up unchanged through these functions, means that the masks of an AI selection
 * are not available, which is not an error. The source mapping needs context.source_grid, so the
 * warp has to be planned before.
 */
#include "palomir/engine/plan_selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "palomir/engine/plan_ai.hpp"
#include "palomir/engine/plan_local.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/brush_colors.hpp"
#include "palomir/operators/selection_combine.hpp"
#include "palomir/operators/selection_refinement.hpp"
#include "palomir/operators/warp.hpp"

namespace palomir::engine::detail {
namespace {

using pipeline::Graph;
using pipeline::NodeId;
using Weight = Result<std::optional<NodeId>>;

// The warp as the selection kernels read it.
operators::SourceWarp source_warp_of(const operators::WarpData& data) {
    operators::SourceWarp warp;
    warp.canvas = data.canvas;
    // The geometry is one tile at 0, 0 as large as the canvas, so the parameters hold for the
    // whole canvas and not for a part of it.
    warp.parameters = operators::warp_parameters(
        data, kernels::shared::TileGeometry{0, 0, data.canvas.width, data.canvas.height, 0, 0});
    // Without a lens correction warp.lens stays empty.
    if (data.lens.has_value()) {
        warp.lens = operators::SourceWarpLens{operators::detail::lens_parameters(data),
                                              operators::lens_factors(data)};
    }
    return warp;
}

// Keeps strokes and points in document order, which brush_colors_of relies on to line up its
// positions with them. Feather and flow turn from percentages into fractions, so a flow of 40
// becomes 0.4, while the radius is passed on as it is.
operators::BrushSelection brush_of(const document::BrushSelection& brush) {
    operators::BrushSelection shape;
    for (const document::BrushStroke& stroke : brush.strokes) {
        operators::BrushStroke converted{
            .mode = stroke.mode == document::BrushMode::erase ? operators::BrushMode::erase
                                                              : operators::BrushMode::paint,
            .radius = stroke.radius,
            .feather = stroke.feather / 100.0,
            .flow = stroke.flow / 100.0,
            .points = {},
            .auto_mask = stroke.auto_mask,
        };
        for (const document::BrushPoint& point : stroke.points) {
            converted.points.push_back({point.x, point.y, point.pressure});
        }
        shape.strokes.push_back(std::move(converted));
    }
    return shape;
}

// The canvas positions of the points of automatic-mask strokes.
operators::BrushColorsData brush_colors_of(const document::BrushSelection& brush,
                                           const operators::SourceMapping& mapping,
                                           const PlanContext& context) {
    operators::BrushColorsData data;
    for (const document::BrushStroke& stroke : brush.strokes) {
        for (const document::BrushPoint& point : stroke.points) {
            // Points of other strokes still get a default entry, so that an index counts through
            // all points of the brush. A plain stroke of 3 points followed by an automatic one of
            // 2 gives 5 entries, with the colours wanted at indices 3 and 4.
            if (!stroke.auto_mask) {
                data.positions.emplace_back();
                continue;
            }
            // Points are stored as fractions of the source size: on a 6000 by 4000 source the
            // point 0.5, 0.25 lands at 3000, 1000.
            const operators::ImagePoint grid{point.x * mapping.source.width,
                                             point.y * mapping.source.height};
            // The source position has to go through the warp to reach the canvas; without a warp
            // the two grids are taken as one.
            if (context.warp_data.has_value()) {
                data.positions.push_back(operators::warped_photo_point(*context.warp_data, grid));
            } else {
                data.positions.emplace_back(grid);
            }
        }
    }
    return data;
}

// Makes the node for one shape, with brush_colors as its second input when given. On success the
// optional always holds a node; the type only matches that of the functions which can come back
// empty.
Weight selection_node(Graph& graph, NodeId image, std::optional<NodeId> brush_colors,
                      const document::LocalAdjustment& adjustment, operators::SelectionShape shape,
                      bool invert, double amount, const operators::SourceMapping& mapping) {
    Result<operators::SelectionData> data =
        operators::selection_data(std::move(shape), invert, amount, mapping);
    if (!data.ok()) {
        return local_adjustment_error(adjustment, "selection", reason_of(data.error()));
    }
    auto node = std::make_shared<operators::SelectionNode>(std::move(data).value());
    // Some shapes read lightness instead of colour. Their input is swapped for the lightness node
    // of the same image, which lightness_of shares between the parts that need it.
    if (node->reads_lightness()) {
        Result<NodeId> lightness = lightness_of(graph, image);
        if (!lightness.ok()) {
            return lightness.error();
        }
        image = lightness.value();
    }
    // The order of the two inputs matters: the image or its lightness comes first, the brush
    // colours second.
    Result<NodeId> added =
        brush_colors.has_value()
            ? graph.add(std::move(node), std::array<NodeId, 2>{image, *brush_colors})
            : add_node(graph, std::move(node), image);
    if (!added.ok()) {
        return added.error();
    }
    return std::optional<NodeId>(added.value());
}

// Plans the weight in two nodes: a raster selection from the baked masks, then a refinement of it
// that reads the image. The masks come from the model that belongs to the selection's task.
Weight ai_weight(Graph& graph, NodeId image, const document::LocalAdjustment& adjustment,
                 const document::AiSelection& selection, bool invert,
                 const operators::SourceMapping& mapping, const PlanContext& context,
                 double amount) {
    const ai::ModelManifest& model = selection_model(selection.task);
    Result<std::shared_ptr<const operators::MaskRaster>> masks =
        segmentation_masks(graph, model, context, "local_adjustments", adjustment.id);
    if (!masks.ok()) {
        return masks.error();
    }
    // No masks to be had: the empty result travels up to the caller, which gets no weight at all
    // instead of a wrong one.
    if (masks.value() == nullptr) {
        return std::optional<NodeId>{};
    }
    // Only the planes that fit the task are candidates, and the instances chosen in the document
    // are picked from among them.
    const std::vector<std::uint32_t> candidates =
        selection_planes(selection.task, masks.value()->channels);
    operators::RasterSelection raster{
        .raster = masks.value(),
        .instances = selected_instances(*masks.value(), selection.instances, candidates),
        .placement = std::nullopt,
    };
    // The refinement applies the inversion and the amount.
    Weight selected = selection_node(graph, image, std::nullopt, adjustment, std::move(raster),
                                     false, 1.0, mapping);
    if (!selected.ok() || !selected.value().has_value()) {
        return selected;
    }
    // The first refinement value grows with the longer side of the image: 4096 by 3072 gives 4.0
    // and 512 by 384 gives 0.5. The second is the same at every size.
    const pipeline::ImageSize size = graph.descriptor(image).size;
    Result<operators::RefinementData> refinement = operators::refinement_data(
        std::max(size.width, size.height) / 1024.0, 0.001, invert, amount);
    if (!refinement.ok()) {
        return local_adjustment_error(adjustment, "selection", reason_of(refinement.error()));
    }
    Result<NodeId> refined =
        operators::add_refined_selection(graph, image, *selected.value(), refinement.value());
    if (!refined.ok()) {
        return refined.error();
    }
    return std::optional<NodeId>(refined.value());
}

}  // namespace

// Searches the whole graph for a lightness node that reads this very image and adds one only if
// there is none, so several parts share one node. The match is by node id: the same picture under
// another id gets its own lightness node.
Result<NodeId> lightness_of(Graph& graph, NodeId image) {
    for (std::uint32_t id = 0; id < graph.size(); ++id) {
        const NodeId node{id};
        // The type is tested first, so front is only called on lightness nodes, which are added
        // with one input.
        if (dynamic_cast<const operators::LightnessNode*>(&graph.node(node)) != nullptr &&
            graph.inputs(node).front() == image) {
            return node;
        }
    }
    return add_node(graph, std::make_shared<operators::LightnessNode>(), image);
}

// Has three outcomes: nullopt when the selection is anything but a single luminance range, an
// error when the range is refused, and otherwise the data. Parts without effect do not count, so a
// luminance range beside an empty brush still qualifies.
std::optional<Result<operators::SelectionData>> luminance_range_of(
    const document::LocalAdjustment& adjustment, double amount,
    const operators::SourceMapping& mapping) {
    const std::vector<const document::SelectionPart*> parts = effective_parts(adjustment.selection);
    if (parts.size() != 1 || !std::holds_alternative<document::LuminanceRange>(parts[0]->kind)) {
        return std::nullopt;
    }
    // As selection_weight makes its one part's node.
    const document::SelectionPart& part = *parts[0];
    Result<operators::SelectionData> data = operators::selection_data(
        shape_of(part), part.invert != adjustment.selection.invert, amount, mapping);
    if (!data.ok()) {
        return Result<operators::SelectionData>(
            local_adjustment_error(adjustment, "selection", reason_of(data.error())));
    }
    return data;
}

// The size comes from the node of the source grid, not from the image the adjustment reads,
// because selection coordinates are relative to the source. The warp is added when there is one.
operators::SourceMapping source_mapping_of(const Graph& graph, const PlanContext& context) {
    PALOMIR_CHECK(context.source_grid.has_value(),
                  "the plan passed the warp before the local adjustments");
    operators::SourceMapping mapping{graph.descriptor(*context.source_grid).size};
    if (context.warp_data.has_value()) {
        mapping.warp = source_warp_of(*context.warp_data);
    }
    return mapping;
}

// Returns pointers into the selection, which must outlive the result and keep its list of parts
// unchanged. The first part returned is never a subtraction, so selection_weight can start from it
// without reading its mode.
std::vector<const document::SelectionPart*> effective_parts(const document::Selection& selection) {
    std::vector<const document::SelectionPart*> parts;
    for (const document::SelectionPart& part : selection.parts) {
        const auto* brush = std::get_if<document::BrushSelection>(&part.kind);
        // A brush without strokes selects nothing and can go, but inverted it selects everything
        // and has to stay.
        if (brush != nullptr && brush->strokes.empty() && !part.invert) {
            continue;
        }
        // Taking away from nothing leaves nothing. The test looks at the parts kept so far, so a
        // subtraction that follows only dropped parts goes as well: of subtract, add, subtract the
        // last two remain.
        if (part.mode == document::SelectionMode::subtract && parts.empty()) {
            continue;
        }
        parts.push_back(&part);
    }
    return parts;
}

// Converts the parts that can be described by numbers alone. Percentages become fractions, so a
// falloff of 20 turns into 0.2, and coordinates pass unchanged.
operators::SelectionShape shape_of(const document::SelectionPart& part) {
    return std::visit(
        [](const auto& kind) -> operators::SelectionShape {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, document::LinearGradient>) {
                return operators::LinearGradient{kind.start.x, kind.start.y, kind.end.x,
                                                 kind.end.y};
            } else if constexpr (std::is_same_v<Kind, document::RadialGradient>) {
                return operators::RadialGradient{kind.centre.x, kind.centre.y,
                                                 kind.radius_x, kind.radius_y,
                                                 kind.rotation, kind.feather / 100.0};
            } else if constexpr (std::is_same_v<Kind, document::BrushSelection>) {
                return brush_of(kind);
            } else if constexpr (std::is_same_v<Kind, document::LuminanceRange>) {
                return operators::LuminanceRange{kind.low / 100.0, kind.high / 100.0,
                                                 kind.falloff / 100.0};
            } else if constexpr (std::is_same_v<Kind, document::ColorRange>) {
                operators::ColorRange range{.samples = {}, .range = kind.range / 100.0};
                for (const document::WorkingColor& sample : kind.samples) {
                    range.samples.push_back({sample.red, sample.green, sample.blue});
                }
                return range;
            } else if constexpr (std::is_same_v<Kind, document::AiSelection>) {
                // part_weight deals with AI selections and image masks before it calls this
                // function, so reaching either of the last two branches is a programming error.
                // The return only gives the branch its type.
                PALOMIR_CHECK(false,
                              "an AI selection is planned from its baked masks, not from a shape");
                return operators::WholeImage{};
            } else {
                PALOMIR_CHECK(
                    false,
                    "an image mask is planned from the library's mask image, not from a shape");
                return operators::WholeImage{};
            }
        },
        part.kind);
}

// Takes the inversion and the amount from the caller instead of reading part.invert, because a
// single part also carries those of the whole selection. The part's mode is not looked at here; it
// only matters in a join.
Weight part_weight(Graph& graph, NodeId image, const document::LocalAdjustment& adjustment,
                   const document::SelectionPart& part, bool invert,
                   const operators::SourceMapping& mapping, const PlanContext& context,
                   double amount) {
    if (const auto* ai = std::get_if<document::AiSelection>(&part.kind)) {
        return ai_weight(graph, image, adjustment, *ai, invert, mapping, context, amount);
    }
    if (const auto* mask = std::get_if<document::ImageMask>(&part.kind)) {
        const auto found = context.resources.mask_images.find(mask->image_id);
        // A null entry counts as missing. Unlike absent AI masks this is an error, since mask
        // images have to be handed in with the render's resources.
        if (found == context.resources.mask_images.end() || found->second == nullptr) {
            return Error(ErrorCode::not_found,
                         "the render was not given a mask image the document uses")
                .with_detail("entity", std::string("mask_image"))
                .with_detail("id", mask->image_id);
        }
        // No instances are chosen, and the placement from the document says where the mask lies.
        // The weight is not refined as that of an AI selection is.
        operators::RasterSelection raster{
            .raster = found->second,
            .instances = {},
            .placement = operators::RasterPlacement{mask->centre.x, mask->centre.y, mask->scale,
                                                    mask->rotation},
        };
        return selection_node(graph, image, std::nullopt, adjustment, std::move(raster), invert,
                              amount, mapping);
    }
    std::optional<NodeId> brush_colors;
    if (const auto* brush = std::get_if<document::BrushSelection>(&part.kind)) {
        // One automatic stroke is enough to need the colours; other brushes are spared the extra
        // node and the second input.
        const bool automatic = std::any_of(brush->strokes.begin(), brush->strokes.end(),
                                           [](const auto& stroke) { return stroke.auto_mask; });
        if (automatic) {
            // The colours are read from the image itself, before selection_node may swap its input
            // for lightness.
            Result<NodeId> colors = add_node(graph,
                                             std::make_shared<operators::BrushColorsNode>(
                                                 brush_colors_of(*brush, mapping, context)),
                                             image);
            if (!colors.ok()) {
                return colors.error();
            }
            brush_colors = colors.value();
        }
    }
    return selection_node(graph, image, brush_colors, adjustment, shape_of(part), invert, amount,
                          mapping);
}

// Returns the weight of the whole selection at the given amount, which must lie from 0 to 1. Nodes
// added before an error or an empty result stay in the graph.
Weight selection_weight(Graph& graph, NodeId image, const document::LocalAdjustment& adjustment,
                        double amount, const operators::SourceMapping& mapping,
                        const PlanContext& context) {
    const document::Selection& selection = adjustment.selection;
    const std::vector<const document::SelectionPart*> parts = effective_parts(selection);
    if (parts.empty()) {
        // With no effective part nothing is selected, which is expressed as the whole image
        // inverted. Hence the negation: a selection that is itself inverted covers everything.
        Result<operators::SelectionData> whole =
            operators::selection_data(operators::WholeImage{}, !selection.invert, amount, mapping);
        PALOMIR_CHECK(whole.ok(), "the whole image is a valid selection");
        Result<NodeId> added = add_node(
            graph, std::make_shared<operators::SelectionNode>(std::move(whole).value()), image);
        if (!added.ok()) {
            return added.error();
        }
        return std::optional<NodeId>(added.value());
    }
    if (parts.size() == 1) {
        const document::SelectionPart& part = *parts.front();
        // Two inversions cancel out: the weight is inverted only when exactly one of part and
        // selection asks for it. No join is needed, so the amount goes on the part's own node.
        return part_weight(graph, image, adjustment, part, part.invert != selection.invert, mapping,
                           context, amount);
    }
    // With several parts each is planned at full amount with its own inversion only; the rest
    // waits for the last join.
    Weight accumulated = part_weight(graph, image, adjustment, *parts.front(),
                                     parts.front()->invert, mapping, context, 1.0);
    if (!accumulated.ok() || !accumulated.value().has_value()) {
        return accumulated;
    }
    NodeId running = *accumulated.value();
    for (std::size_t index = 1; index < parts.size(); ++index) {
        const document::SelectionPart& part = *parts[index];
        Weight weight =
            part_weight(graph, image, adjustment, part, part.invert, mapping, context, 1.0);
        // One part without a weight leaves the whole selection without one, as a partial join
        // would select the wrong area.
        if (!weight.ok() || !weight.value().has_value()) {
            return weight;
        }
        // Inverting or scaling at an earlier join would change what the later parts are joined to.
        // With three parts and an amount of 0.5 the first join runs at 1.0 and the second at 0.5.
        const bool last = index + 1 == parts.size();
        Result<operators::CombineData> join = operators::combine_data(
            part.mode == document::SelectionMode::subtract ? operators::k_combine_subtract
                                                           : operators::k_combine_union,
            last && selection.invert, last ? amount : 1.0);
        PALOMIR_CHECK(join.ok(), "an amount from 0 to 1 joins");
        // A join of weights computed where they are read is computed so too.
        const bool kept =
            graph.node(running).cache_policy() == pipeline::CachePolicy::checkpoint &&
            graph.node(*weight.value()).cache_policy() == pipeline::CachePolicy::checkpoint;
        Result<NodeId> joined = graph.add(std::make_shared<operators::SelectionCombineNode>(
                                              join.value(), kept ? pipeline::CachePolicy::checkpoint
                                                                 : pipeline::CachePolicy::none),
                                          std::array<NodeId, 2>{running, *weight.value()});
        if (!joined.ok()) {
            return joined.error();
        }
        running = joined.value();
    }
    return std::optional<NodeId>(running);
}

// Plans the weight that the mask view shows, either of one part or of the whole selection. The
// result can be empty here too, when AI masks are absent.
Weight plan_mask_weight(Graph& graph, NodeId input, const PlanContext& context) {
    PALOMIR_CHECK(context.request.mask_view.has_value(), "the request shows a mask");
    PALOMIR_CHECK(context.source_grid.has_value(),
                  "the plan passed the warp before the local adjustments");
    const MaskView& view = *context.request.mask_view;
    const auto& adjustments = context.document.local_adjustments();
    const auto found = std::find_if(adjustments.begin(), adjustments.end(), [&](const auto& each) {
        return each.id == view.local_adjustment_id;
    });
    if (found == adjustments.end()) {
        return invalid_argument(
            "mask_view",
            fmt::format("the document has no local adjustment '{}'", view.local_adjustment_id),
            "an argument is not valid");
    }
    const operators::SourceMapping mapping = source_mapping_of(graph, context);
    if (view.part.has_value()) {
        const auto& parts = found->selection.parts;
        // The index counts the parts as the document lists them, not the effective ones, so a part
        // that has no effect in the render can still be shown.
        if (*view.part >= parts.size()) {
            return invalid_argument(
                "mask_view",
                fmt::format("the local adjustment '{}' has {} parts", found->id, parts.size()),
                "an argument is not valid");
        }
        const document::SelectionPart& part = parts[*view.part];
        // A part is shown by itself: its own inversion applies, but neither that of the selection
        // nor its mode.
        return part_weight(graph, input, *found, part, part.invert, mapping, context, 1.0);
    }
    // The mask is shown at full amount, whatever the strength of the adjustment.
    return selection_weight(graph, input, *found, 1.0, mapping, context);
}

}  // namespace palomir::engine::detail
