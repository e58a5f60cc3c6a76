/*
 * Plans the colour stages: turns the percent values of an edit into operator settings, has the
 * operator library derive its data from them, and adds one node per stage to the graph. The plan_
 * functions fetch the values from the context and hand them to the _nodes functions, which need
 * just the values and so do not depend on a document. Each returns the id of the node it added,
 * which the next stage takes as input, or the operator's error, in which case no node was added.
 */
#include "palomir/engine/plan_color.hpp"

#include <array>
#include <memory>
#include <string>

#include "palomir/color/color_space.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/operators/hsl.hpp"

namespace palomir::engine::detail {
namespace {

using pipeline::Graph;
using pipeline::NodeId;

// The position here is the index into the settings' per-band arrays, so reordering the names would
// give one band's values to another.
constexpr std::array<std::string_view, 8> k_bands{"red",  "orange", "yellow", "green",
                                                  "cyan", "blue",   "purple", "magenta"};

// Joins the two parts in the order given, so "hue_" and "red" read "hue_red", while "global" and
// "_hue" read "global_hue".
double number(const adjustments::AdjustmentValues& values, std::string_view prefix,
              std::string_view name) {
    std::string id(prefix);
    id += name;
    return values.number(id);
}

}  // namespace

Result<NodeId> hsl_nodes(Graph& graph, NodeId input, const adjustments::AdjustmentValues& values) {
    operators::HslSettings settings;
    for (std::size_t band = 0; band < k_bands.size(); ++band) {
        settings.hue[band] = number(values, "hue_", k_bands[band]);
        // Percent becomes a factor around 1: 0 gives 1.0 (unchanged), 50 gives 1.5 and -100 gives
        // 0.0. Hue is passed on unscaled.
        settings.saturation[band] = number(values, "saturation_", k_bands[band]) / 100.0 + 1.0;
        settings.brightness[band] = number(values, "brightness_", k_bands[band]) / 100.0 + 1.0;
    }
    Result<operators::HslData> data = operators::hsl_data(settings, color::rec2020_to_xyz());
    if (!data.ok()) {
        return data.error();
    }
    return add_node(graph, std::make_shared<operators::HslNode>(data.value()), input);
}

Result<NodeId> plan_hsl(Graph& graph, NodeId input, const PlanContext& context) {
    return hsl_nodes(graph, input, context.document.adjustment("hsl").values);
}

// Unlike the HSL factors, saturation and luminance are amounts around zero: 50 gives 0.5 and an
// untouched 0 stays 0.0.
operators::ColorWheel color_wheel_of(const adjustments::AdjustmentValues& grading,
                                     std::string_view wheel) {
    return {.hue = number(grading, wheel, "_hue"),
            .saturation = number(grading, wheel, "_saturation") / 100.0,
            .luminance = number(grading, wheel, "_luminance") / 100.0};
}

// Two adjustments feed a single node, so the sliders and the four wheels are applied in one stage.
Result<NodeId> color_balance_nodes(Graph& graph, NodeId input,
                                   const adjustments::AdjustmentValues& adjust,
                                   const adjustments::AdjustmentValues& grading) {
    const operators::ColorBalanceSettings settings{
        .vibrance = adjust.number("vibrance") / 100.0,
        .saturation = adjust.number("saturation") / 100.0,
        .brilliance = adjust.number("brilliance") / 100.0,
        .global = color_wheel_of(grading, "global"),
        .shadows = color_wheel_of(grading, "shadows"),
        .midtones = color_wheel_of(grading, "midtones"),
        .highlights = color_wheel_of(grading, "highlights"),
        .blending = grading.number("blending") / 100.0,
        .balance = grading.number("balance") / 100.0,
    };
    Result<operators::ColorBalanceData> data =
        operators::color_balance_data(settings, color::rec2020_to_xyz());
    if (!data.ok()) {
        return data.error();
    }
    return add_node(graph, std::make_shared<operators::ColorBalanceNode>(std::move(data).value()),
                    input);
}

// Either adjustment may be off while the other is on, so both are read through adjustment_values
// instead of straight from the document.
Result<NodeId> plan_color_balance(Graph& graph, NodeId input, const PlanContext& context) {
    return color_balance_nodes(graph, input, adjustment_values(context, "color_adjust"),
                               adjustment_values(context, "color_grading"));
}

}  // namespace palomir::engine::detail
