/*
 * Plans the nodes that finish a render: export sharpening, watermark, mask display, output
 * transform and dither. Their settings come from the render request and not from the document's
 * adjustments. Sharpening, watermark and dither are added only when the request's purpose is
 * output, and the mask display only when there is both a view and a weight to show. A planner with
 * nothing to do returns its input, so the steps can be chained without asking first.
 */
#include "palomir/engine/plan_output.hpp"

#include <array>
#include <memory>
#include <optional>

#include "palomir/color/color_space.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/dither.hpp"
#include "palomir/operators/mask_display.hpp"
#include "palomir/operators/output_transform.hpp"
#include "palomir/operators/sharpen.hpp"
#include "palomir/operators/watermark.hpp"

namespace palomir::engine::detail {
namespace {

using pipeline::Graph;
using pipeline::NodeId;

bool is_output(const PlanContext& context) {
    return context.request.purpose == RenderPurpose::output;
}

// Export sharpening by strength: low, standard, high.
constexpr std::array<double, 3> k_sharpening_amounts{0.35, 0.7, 1.2};
// The radius and the threshold are shared by the three strengths, which differ in their amount
// alone.
constexpr double k_sharpening_radius = 0.7;
constexpr double k_sharpening_threshold = 0.002;

}  // namespace

Result<NodeId> plan_output_sharpen(Graph& graph, NodeId input, const PlanContext& context) {
    const std::uint8_t strength = context.request.output_sharpening;
    if (!is_output(context) || strength == 0) {
        return input;
    }
    // Strength 0 has returned above, so strength - 1 cannot wrap, and this check keeps it inside
    // the table. Strength 2 reads index 1, an amount of 0.7.
    PALOMIR_CHECK(strength <= k_sharpening_amounts.size(), "export sharpening has three strengths");
    const Result<operators::SharpenData> data =
        operators::sharpen_data({.amount = k_sharpening_amounts[strength - 1],
                                 .radius = k_sharpening_radius,
                                 .threshold = k_sharpening_threshold},
                                color::rec2020_to_xyz());
    PALOMIR_CHECK(data.ok(), "the settings of export sharpening are valid");
    return operators::add_sharpen(graph, input, data.value(), 1.0);
}

Result<NodeId> plan_watermark(Graph& graph, NodeId input, const PlanContext& context) {
    const auto& watermark = context.request.watermark;
    if (!is_output(context) || !watermark.has_value()) {
        return input;
    }
    return operators::add_watermark(graph, input, watermark->first, watermark->second);
}

Result<NodeId> plan_mask_display(Graph& graph, NodeId input, const PlanContext& context) {
    const std::optional<MaskView>& view = context.request.mask_view;
    // A view alone is not enough: without a planned weight there is no mask to draw, and the
    // picture passes through.
    if (!view.has_value() || !context.mask_weight.has_value()) {
        return input;
    }
    // Without a crop window the whole weight image is the window.
    const pipeline::PixelRegion window =
        context.crop_window.value_or(pipeline::bounds(graph.descriptor(*context.mask_weight).size));
    // The cast matches the modes by number, so the values of the request's mode and of
    // MaskDisplayMode must stay in step.
    Result<operators::MaskDisplayData> data =
        operators::mask_display_data(static_cast<operators::MaskDisplayMode>(view->mode), window,
                                     view->color[0], view->color[1], view->color[2], view->opacity);
    if (!data.ok()) {
        return data.error();
    }
    // The order is fixed by the node's inputs: the picture first, then the weight.
    const std::array<NodeId, 2> inputs{input, *context.mask_weight};
    return graph.add(std::make_shared<operators::MaskDisplayNode>(data.value()), inputs);
}

// Unlike its neighbours this step has no condition, so a render for another purpose gets its
// output colour here too.
Result<NodeId> plan_output_transform(Graph& graph, NodeId input, const PlanContext& context) {
    return add_node(
        graph,
        std::make_shared<operators::OutputTransformNode>(operators::output_transform_data(
            context.request.output_color, context.request.target_white)),
        input);
}

Result<NodeId> plan_dither(Graph& graph, NodeId input, const PlanContext& context) {
    // A request for another bit depth, such as 16, is left without dither. Past this line the
    // depth is 8, so the check below can fail only through a mistake in the program.
    if (!is_output(context) || context.request.bits != 8) {
        return input;
    }
    const Result<operators::DitherData> data = operators::dither_data(8);
    PALOMIR_CHECK(data.ok(), "an 8-bit picture is dithered");
    return add_node(graph, std::make_shared<operators::DitherNode>(data.value()), input);
}

}  // namespace palomir::engine::detail
