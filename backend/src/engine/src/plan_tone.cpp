/*
 * Plans the tonal part of a render by turning the document's exposure, tone, curves and rendering
 * values into operator data and adding the matching nodes to the graph. Errors from building that
 * data are returned before its node is added. Tone mapping takes two inputs, the image and a
 * measure of its highlights. That measure is read from a cropped photo of limited size, for which
 * a second, reduced walk over the operators may be planned in the same graph. A flag on the
 * reduced context keeps that walk from planning tone mapping again.
 */
#include "palomir/engine/plan_tone.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "palomir/color/color_space.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/engine/plan_geometry.hpp"
#include "palomir/engine/plan_look.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/crop_window.hpp"
#include "palomir/operators/curves.hpp"
#include "palomir/operators/exposure.hpp"
#include "palomir/operators/local_tone.hpp"
#include "palomir/operators/lut_resource.hpp"
#include "palomir/operators/output_transform.hpp"
#include "palomir/operators/registry.hpp"
#include "palomir/operators/tone_mapping.hpp"

namespace palomir::engine::detail {
namespace {

using pipeline::Graph;
using pipeline::NodeId;
using Weights = std::array<double, 9>;

// How each control weighs the nine tonal zones, darkest first.
constexpr Weights k_contrast{-1.0,       -14.0 / 15.0, -0.8,        -8.0 / 15.0, 0.0,
                             8.0 / 15.0, 0.8,          14.0 / 15.0, 1.0};
// A weight is the gain its control adds to a zone at a setting of 100. Blacks at 100 with contrast
// at 100 gives the darkest zone 1.5 - 1.0 = 0.5.
constexpr Weights k_blacks{1.5, 0.9, 0.3, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
constexpr Weights k_whites{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.3, 0.9, 1.5};
constexpr Weights k_shadows{0.3, 1.05, 1.5, 0.9, 0.15, 0.0, 0.0, 0.0, 0.0};
constexpr Weights k_highlights{0.0, 0.0, 0.0, 0.0, 0.15, 0.9, 1.5, 1.05, 0.3};

// Longest side of the photo whose highlights tone mapping measures.
constexpr double k_measured_side = 512.0;

// Sums, for each zone, every control's setting as a fraction of 100 times its weight there. The
// pointers in the list must stay valid for the call; the callers pass the constants above.
Weights gains_of(const adjustments::AdjustmentValues& values,
                 std::initializer_list<std::pair<const char*, const Weights*>> controls) {
    Weights gains{};
    for (std::size_t zone = 0; zone < gains.size(); ++zone) {
        double sum = 0.0;
        for (const auto& [name, weights] : controls) {
            sum += values.number(name) / 100.0 * (*weights)[zone];
        }
        // The limit applies to the sum, not to each control, so opposing controls cancel first.
        // Contrast at -100 and blacks at 100 give the darkest zone 1.0 + 1.5 = 2.5, held to 2.0.
        gains[zone] = std::clamp(sum, -2.0, 2.0);
    }
    return gains;
}

// Copies the points in their given order, without sorting or checking them; plan_curves gets any
// refusal from curves_data.
operators::Curve curve_of(const adjustments::CurveValue& value) {
    operators::Curve curve;
    // Clearing makes the result hold the value's points alone, whatever a default curve starts
    // with.
    curve.points.clear();
    for (const adjustments::CurvePoint& point : value.points) {
        curve.points.push_back({point.x, point.y});
    }
    // The cast between the two enumerations goes by number, so their values 0 to 2 must keep the
    // same meaning on both sides. A larger number falls back to the monotone spline instead of
    // becoming an enumerator that does not exist.
    const auto interpolation = static_cast<std::uint8_t>(value.interpolation);
    curve.interpolation = interpolation <= 2
                              ? static_cast<operators::CurveInterpolation>(interpolation)
                              : operators::CurveInterpolation::monotone_spline;
    return curve;
}

// The reference points into the given values, so they must outlive its use. A missing parameter or
// one of another type breaks the contract and is not reported as an error.
const adjustments::CurveValue& curve_value(const adjustments::AdjustmentValues& values,
                                           std::string_view parameter) {
    const auto found = values.find(parameter);
    PALOMIR_CHECK(
        found != values.end() && std::holds_alternative<adjustments::CurveValue>(found->second),
        "the curves adjustments hold their curves");
    return std::get<adjustments::CurveValue>(found->second);
}

// Balance and black level are percentages here, so 50 becomes 0.5, while contrast is passed on
// unscaled.
Result<operators::ToneMappingData> rendering_data(const adjustments::AdjustmentValues& values,
                                                  double target_white) {
    return operators::tone_mapping_data({.contrast = values.number("contrast"),
                                         .balance = values.number("balance") / 100.0,
                                         .black_level = values.number("black_level") / 100.0},
                                        target_white);
}

// Whether an operator before the photo's reduction reads a moving setting.
bool moves_before_reduction(std::span<const std::pair<std::string, std::string>> moving) {
    // The answer depends on the registry's order: the scan ends at the resample entry, which is
    // not itself tested, and later operators are never looked at.
    for (const operators::OperatorRecord& record : operators::operator_registry()) {
        if (record.id == "resample") {
            return false;
        }
        if (reads_moving_setting(record, moving)) {
            return true;
        }
    }
    return false;
}

}  // namespace

Result<NodeId> exposure_nodes(Graph& graph, NodeId input,
                              const adjustments::AdjustmentValues& values) {
    Result<operators::ExposureData> data = operators::exposure_data(values.number("exposure_ev"));
    if (!data.ok()) {
        return data.error();
    }
    return add_node(graph, std::make_shared<operators::ExposureNode>(data.value()), input);
}

Result<NodeId> plan_exposure(Graph& graph, NodeId input, const PlanContext& context) {
    return exposure_nodes(graph, input, context.document.adjustment("exposure").values);
}

// The global and local gains are summed and limited separately, so each group can reach 2.0 in a
// zone by itself. The mask diameter is a percentage, so 5 becomes 0.05, and the edge refinement
// goes through as it is.
Result<NodeId> local_tone_nodes(Graph& graph, NodeId input,
                                const adjustments::AdjustmentValues& values) {
    const operators::LocalToneSettings settings{
        .global_gains = gains_of(
            values, {{"contrast", &k_contrast}, {"blacks", &k_blacks}, {"whites", &k_whites}}),
        .local_gains = gains_of(values, {{"shadows", &k_shadows}, {"highlights", &k_highlights}}),
        .mask_diameter = values.number("mask_diameter") / 100.0,
        .edge_refinement = values.number("edge_refinement"),
    };
    Result<operators::LocalToneData> data = operators::local_tone_data(settings);
    if (!data.ok()) {
        return data.error();
    }
    return operators::add_local_tone(graph, input, data.value());
}

Result<NodeId> plan_local_tone(Graph& graph, NodeId input, const PlanContext& context) {
    return local_tone_nodes(graph, input, context.document.adjustment("tone").values);
}

Result<NodeId> plan_curves(Graph& graph, NodeId input, const PlanContext& context) {
    // Both sets of values are kept in named locals because curve_value returns references into
    // them, which are read until the settings are built.
    const adjustments::AdjustmentValues tone = adjustment_values(context, "tone_curve");
    const adjustments::AdjustmentValues colour = adjustment_values(context, "rgb_curves");
    const std::string& preserve = tone.enumeration("preserve_colors");
    operators::ColorPreservation mode = operators::ColorPreservation::per_channel;
    if (preserve == "luminance") {
        mode = operators::ColorPreservation::luminance;
    } else if (preserve != "per_channel") {
        // An unknown mode is refused rather than rendered per channel, so the picture never
        // silently differs from what the document asks for.
        return cannot_render("tone_curve", "preserve_colors",
                             fmt::format("unknown mode '{}'", preserve));
    }
    const operators::CurvesSettings settings{
        .tone = curve_of(curve_value(tone, "curve")),
        .mode = mode,
        .red = curve_of(curve_value(colour, "red")),
        .green = curve_of(curve_value(colour, "green")),
        .blue = curve_of(curve_value(colour, "blue")),
    };
    Result<operators::CurvesData> data = operators::curves_data(settings);
    if (!data.ok()) {
        return data.error();
    }
    return add_node(graph, std::make_shared<operators::CurvesNode>(data.value()), input);
}

// Returning the input adds no node, which leaves the rendering to the film simulation or the
// table. The film simulation is asked about first, so while it is active the table is not looked
// up and cannot fail the plan here. A null table means there is none to defer to, and tone mapping
// is planned.
Result<NodeId> plan_tone_mapping(Graph& graph, NodeId input, const PlanContext& context) {
    if (film_simulation_active(context)) {
        return input;
    }
    Result<std::shared_ptr<const operators::LutResource>> table = lut_of(context);
    if (!table.ok()) {
        return table.error();
    }
    // A table from scene to display values renders the photo itself.
    if (table.value() != nullptr && operators::is_rendering_table(*table.value())) {
        return input;
    }
    return tone_mapping_nodes(graph, input, context, "tone_mapping");
}

Result<NodeId> tone_mapping_nodes(Graph& graph, NodeId input, const PlanContext& context,
                                  std::string_view operator_id) {
    // Planning tone mapping plans a measured photo, whose context has this flag set. If that walk
    // came back here, each measurement would ask for another one.
    PALOMIR_CHECK(!context.measures_highlights,
                  "the photo whose highlights are measured is not rendered");
    Result<operators::ToneMappingData> data = rendering_data(
        context.document.adjustment("rendering").values, context.request.target_white);
    if (!data.ok()) {
        return data.error();
    }
    Result<NodeId> measured = plan_measured_photo(graph, input, context, operator_id);
    if (!measured.ok()) {
        return measured.error();
    }
    Result<NodeId> highlights = operators::add_highlight_measure(graph, measured.value());
    if (!highlights.ok()) {
        return highlights.error();
    }
    // The order matters to the node: the image comes first and its highlight measure second. The
    // true passed below goes with this second input; default_rendering passes false and gives the
    // image alone.
    const std::array<NodeId, 2> inputs{input, highlights.value()};
    return graph.add(std::make_shared<operators::ToneMappingNode>(data.value(), true), inputs);
}

// Returns the cropped photo whose highlights are measured, reusing the input when it already has
// the right scale and planning a reduced walk otherwise.
Result<NodeId> plan_measured_photo(Graph& graph, NodeId input, const PlanContext& context,
                                   std::string_view operator_id) {
    Result<pipeline::ImageSize> full = geometry_size_of(context);
    if (!full.ok()) {
        return full.error();
    }
    Result<CropRect> crop = crop_of(context);
    if (!crop.ok()) {
        return crop.error();
    }
    const CropRect& rectangle = crop.value();
    // The window is computed on the full-size geometry, so the measuring scale follows from the
    // crop and not from the scale of the current render.
    Result<operators::CropWindowData> window = operators::crop_window_data(
        {rectangle.left, rectangle.top, rectangle.right, rectangle.bottom}, full.value());
    if (!window.ok()) {
        return cannot_render("crop_rotate", "crop", reason_of(window.error()));
    }
    const double longest = std::max(window.value().window.width, window.value().window.height);
    // A window 2048 pixels on its longest side gives 512 / 2048 = 0.25. One of 400 pixels would
    // give 1.28 and is held to 1.0, so a small crop is never enlarged.
    const double scale = std::min(k_measured_side / longest, 1.0);
    // At the same scale the input already is the photo to measure, so cropping it is enough and no
    // second walk is planned.
    if (scale == context.request.scale) {
        return plan_crop_window(graph, input, context);
    }

    // Starting from the full-resolution request leaves the render's other settings out of the
    // measurement; only the scale, the moving settings and the draft choice are filled in.
    RenderRequest request = full_resolution_request();
    request.scale = scale;
    request.moving_local_adjustments = context.request.moving_local_adjustments;
    request.moving_settings = context.request.moving_settings;
    // A reduced draft measures as its settled frame does, the measured photo
    // having one size at every scale, so that what the drag's frames at full
    // size left in the node cache serves; only a draft that moves settings
    // before the photo's reduction (a white balance) reduces it before the
    // colour matrices, so that its steps do not run them at full resolution.
    request.reduced_draft =
        context.request.reduced_draft && moves_before_reduction(context.request.moving_settings);
    // Bakes the reduced walk would ask for are not the render's own.
    std::vector<PendingBake> discarded;
    // The context receives the address of the discarded list, which therefore has to stay alive
    // until the walk and the crop below are done.
    PlanContext reduced(context.source, context.document, request, context.resources, context.baked,
                        &discarded);
    reduced.raw_prepare = context.raw_prepare;
    reduced.keeps_checkpoints = context.keeps_checkpoints;
    reduced.keeps_look_input = context.keeps_look_input;
    // This must be set before the walk, since it is what tone_mapping_nodes checks.
    reduced.measures_highlights = true;
    Result<NodeId> walked =
        plan_operators(graph, reduced, PlanExtent::whole, operator_id, nullptr, nullptr);
    if (!walked.ok()) {
        return walked.error();
    }
    // The crop is planned with the reduced context, because the walked image has that context's
    // scale and not the render's.
    return plan_crop_window(graph, walked.value(), reduced);
}

// Renders without a document: the rendering adjustment's default values, a target white of 1.0 and
// no highlight measure, so the image is the only input. The output transform to sRGB follows tone
// mapping, as it takes the rendered image.
Result<NodeId> default_rendering(Graph& graph, NodeId input) {
    Result<operators::ToneMappingData> data =
        rendering_data(adjustments::default_values(descriptor_of("rendering")), 1.0);
    if (!data.ok()) {
        return data.error();
    }
    Result<NodeId> rendered =
        add_node(graph, std::make_shared<operators::ToneMappingNode>(data.value(), false), input);
    if (!rendered.ok()) {
        return rendered.error();
    }
    return add_node(
        graph,
        std::make_shared<operators::OutputTransformNode>(operators::output_transform_data(
            {pipeline::OutputPrimaries::srgb, pipeline::TransferFunction::srgb}, 1.0)),
        rendered.value());
}

}  // namespace palomir::engine::detail
