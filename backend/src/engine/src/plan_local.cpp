#include "palomir/engine/plan_local.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/adjustments/local_parameters.hpp"
#include "palomir/color/temperature.hpp"
#include "palomir/engine/plan_color.hpp"
#include "palomir/engine/plan_detail.hpp"
#include "palomir/engine/plan_selection.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/engine/plan_tone.hpp"
#include "palomir/operators/chromatic_adaptation.hpp"
#include "palomir/operators/exposure.hpp"
#include "palomir/operators/selection.hpp"
#include "palomir/operators/selection_combine.hpp"

namespace palomir::engine::detail {
namespace {

using pipeline::Graph;
using pipeline::NodeId;

constexpr std::array<std::string_view, 8> k_hue_parameters{"hue_red",    "hue_orange", "hue_yellow",
                                                           "hue_green",  "hue_cyan",   "hue_blue",
                                                           "hue_purple", "hue_magenta"};

// The adaptation that moves the white balance by the local temperature (50
// mired at 100) and tint (50 at 100) from D65: from that light to D65.
Result<operators::ChromaticAdaptationData> white_balance_data(
    const document::LocalAdjustment& adjustment, double temperature, double tint) {
    const Result<color::ColorTemperature> d65 =
        color::temperature_of(color::Chromaticity{0.3127, 0.329});
    if (!d65.ok()) {
        return local_adjustment_error(adjustment, "settings", d65.error().message());
    }
    const double kelvin =
        1'000'000.0 / (1'000'000.0 / d65.value().kelvin - temperature * 50.0 / 100.0);
    const Result<color::Chromaticity> light =
        color::chromaticity_of_temperature(kelvin, d65.value().tint + tint * 50.0 / 100.0);
    if (!light.ok()) {
        return local_adjustment_error(adjustment, "settings", light.error().message());
    }
    Result<operators::ChromaticAdaptationData> data =
        operators::chromatic_adaptation_data(light.value());
    if (!data.ok()) {
        return local_adjustment_error(adjustment, "settings", data.error().message());
    }
    return data;
}

Result<NodeId> white_balance_shift(Graph& graph, NodeId image,
                                   const document::LocalAdjustment& adjustment, double temperature,
                                   double tint) {
    const Result<operators::ChromaticAdaptationData> data =
        white_balance_data(adjustment, temperature, tint);
    if (!data.ok()) {
        return data.error();
    }
    return add_node(graph, std::make_shared<operators::ChromaticAdaptationNode>(data.value()),
                    image);
}

// The local parameters whose steps read more than a pixel's own colour, or
// change it otherwise than linearly.
constexpr std::array<std::string_view, 11> k_other_parameters{
    "contrast", "highlights", "shadows", "whites",    "blacks",    "dehaze",
    "clarity",  "texture",    "hue",     "sharpness", "saturation"};

// The white balance shift and the exposure of an adjustment that sets
// nothing else: those steps of local_settings_nodes, made by the blend
// itself. Nothing when it sets another parameter, or neither of them.
std::optional<Result<operators::LocalColorSteps>> color_steps_of(
    const document::LocalAdjustment& adjustment) {
    const auto value = [&](std::string_view parameter) {
        return adjustments::local_value(adjustment.settings, parameter);
    };
    if (std::any_of(k_other_parameters.begin(), k_other_parameters.end(),
                    [&](std::string_view name) { return value(name) != 0.0; })) {
        return std::nullopt;
    }
    operators::LocalColorSteps steps;
    if (value("temperature") != 0.0 || value("tint") != 0.0) {
        Result<operators::ChromaticAdaptationData> data =
            white_balance_data(adjustment, value("temperature"), value("tint"));
        if (!data.ok()) {
            return Result<operators::LocalColorSteps>(data.error());
        }
        steps.adaptation = data.value();
    }
    if (value("exposure") != 0.0) {
        Result<operators::ExposureData> data = operators::exposure_data(
            default_values_with("exposure", {{"exposure_ev", value("exposure")}})
                .number("exposure_ev"));
        if (!data.ok()) {
            return Result<operators::LocalColorSteps>(data.error());
        }
        steps.exposure = data.value();
    }
    if (!steps.adaptation && !steps.exposure) {
        return std::nullopt;
    }
    return Result<operators::LocalColorSteps>(steps);
}

// Whether the adjustment changes anything anywhere.
bool left_out(const document::LocalAdjustment& adjustment) {
    return !adjustment.enabled || adjustment.amount == 0.0 || adjustment.settings.empty() ||
           adjustments::local_settings_neutral(adjustment.settings) ||
           (effective_parts(adjustment.selection).empty() && !adjustment.selection.invert);
}

}  // namespace

adjustments::AdjustmentValues default_values_with(
    std::string_view adjustment,
    std::initializer_list<std::pair<std::string_view, double>> numbers) {
    adjustments::AdjustmentValues values = adjustments::default_values(descriptor_of(adjustment));
    for (const auto& [parameter, number] : numbers) {
        values[std::string(parameter)] = number;
    }
    return values;
}

Error local_adjustment_error(const document::LocalAdjustment& adjustment, std::string_view field,
                             std::string reason) {
    return Error(ErrorCode::invalid_parameter, "the local adjustment cannot be rendered")
        .with_detail("adjustment", std::string("local_adjustments"))
        .with_detail("local_adjustment", adjustment.id)
        .with_detail("field", std::string(field))
        .with_detail("reason", std::move(reason));
}

Result<NodeId> local_settings_nodes(Graph& graph, NodeId image,
                                    const document::LocalAdjustment& adjustment,
                                    const PlanContext& context) {
    const auto value = [&](std::string_view parameter) {
        return adjustments::local_value(adjustment.settings, parameter);
    };
    NodeId current = image;
    const auto step = [&current](Result<NodeId> made) -> bool {
        if (made.ok()) {
            current = made.value();
        }
        return made.ok();
    };
    Result<NodeId> made = current;

    if (value("temperature") != 0.0 || value("tint") != 0.0) {
        made = white_balance_shift(graph, current, adjustment, value("temperature"), value("tint"));
        if (!step(made)) return made;
    }
    if (value("exposure") != 0.0) {
        made = exposure_nodes(
            graph, current, default_values_with("exposure", {{"exposure_ev", value("exposure")}}));
        if (!step(made)) return made;
    }
    constexpr std::array<std::string_view, 5> k_tones{"contrast", "highlights", "shadows", "whites",
                                                      "blacks"};
    if (std::any_of(k_tones.begin(), k_tones.end(),
                    [&](std::string_view name) { return value(name) != 0.0; })) {
        adjustments::AdjustmentValues tone = adjustment_values(context, "tone");
        for (const std::string_view name : k_tones) {
            tone[std::string(name)] = value(name);
        }
        made = local_tone_nodes(graph, current, tone);
        if (!step(made)) return made;
    }
    if (value("dehaze") != 0.0) {
        made = dehaze_nodes(graph, current,
                            default_values_with("dehaze", {{"amount", value("dehaze")}}));
        if (!step(made)) return made;
    }
    if (value("clarity") != 0.0 || value("texture") != 0.0) {
        made = local_contrast_nodes(graph, current,
                                    default_values_with("detail", {{"clarity", value("clarity")},
                                                                   {"texture", value("texture")}}));
        if (!step(made)) return made;
    }
    if (value("sharpness") != 0.0) {
        adjustments::AdjustmentValues detail = adjustment_values(context, "detail");
        detail["sharpen_amount"] = value("sharpness");
        made = sharpen_nodes(graph, current, detail, context.request.scale);
        if (!step(made)) return made;
    }
    if (value("hue") != 0.0) {
        adjustments::AdjustmentValues hsl = default_values_with("hsl", {});
        for (const std::string_view name : k_hue_parameters) {
            hsl[std::string(name)] = value("hue");
        }
        made = hsl_nodes(graph, current, hsl);
        if (!step(made)) return made;
    }
    if (value("saturation") != 0.0) {
        made = color_balance_nodes(
            graph, current,
            default_values_with("color_adjust", {{"saturation", value("saturation")}}),
            default_values_with("color_grading", {}));
        if (!step(made)) return made;
    }
    return current;
}

Result<NodeId> plan_local_adjustments(Graph& graph, NodeId input, const PlanContext& context) {
    const operators::SourceMapping mapping = source_mapping_of(graph, context);
    NodeId running = input;
    // Adjustments in a row that each select by one luminance range and set
    // only colour steps are blended by one node, a pixel through all of them
    // at once, with the bits of their nodes one by one; their ranges measure
    // the stage's input as their nodes would.
    std::vector<operators::LocalStackEntry> stack;
    // From the first moving adjustment on, stacks measure the lightness of
    // the stage's input, kept between frames as a checkpoint: the input does
    // not move with them, so a step neither renders it again nor measures it.
    std::optional<NodeId> lightness;
    const auto blend_stack = [&](pipeline::CachePolicy policy) -> Status {
        if (stack.empty()) {
            return {};
        }
        const operators::StackMeasure measure =
            lightness ? operators::StackMeasure::lightness : operators::StackMeasure::picture;
        Result<NodeId> blended = graph.add(
            std::make_shared<operators::LocalStackNode>(std::move(stack), policy, measure),
            std::array<NodeId, 2>{running, lightness.value_or(input)});
        stack.clear();
        if (!blended.ok()) {
            return blended.error();
        }
        running = blended.value();
        return {};
    };
    // While a draft moves some adjustments, the blends before the first of
    // them stay the same from one step to the next: a viewport keeps their
    // image and blends from there on.
    const std::vector<std::string>& moving = context.request.moving_local_adjustments;
    bool reached_moving = false;
    for (const document::LocalAdjustment& adjustment : context.document.local_adjustments()) {
        if (!reached_moving &&
            std::find(moving.begin(), moving.end(), adjustment.id) != moving.end()) {
            reached_moving = true;
            if (context.keeps_checkpoints) {
                if (Status blended = blend_stack(pipeline::CachePolicy::checkpoint); !blended) {
                    return blended.error();
                }
                Result<NodeId> measured = graph.add(
                    std::make_shared<operators::LightnessNode>(pipeline::CachePolicy::checkpoint),
                    std::array<NodeId, 1>{input});
                if (!measured.ok()) {
                    return measured.error();
                }
                lightness = measured.value();
            }
        }
        if (left_out(adjustment)) {
            continue;
        }
        if (std::optional<Result<operators::SelectionData>> range =
                luminance_range_of(adjustment, adjustment.amount / 100.0, mapping)) {
            if (!range->ok()) {
                return range->error();
            }
            if (std::optional<Result<operators::LocalColorSteps>> steps =
                    color_steps_of(adjustment)) {
                if (!steps->ok()) {
                    return steps->error();
                }
                stack.push_back({std::move(*range).value(), steps->value()});
                continue;
            }
        }
        if (Status blended = blend_stack(pipeline::CachePolicy::none); !blended) {
            return blended.error();
        }
        // Selections read the image that entered the stage, so that one local
        // adjustment's ranges do not see what the ones before it did.
        Result<std::optional<NodeId>> weight =
            selection_weight(graph, input, adjustment, adjustment.amount / 100.0, mapping, context);
        if (!weight.ok()) {
            return weight.error();
        }
        if (!weight.value().has_value()) {
            continue;
        }
        // A white balance shift and an exposure alone are made by the blend
        // itself, with the bits of the nodes below, in the pass of the
        // stage without an adjusted image.
        if (std::optional<Result<operators::LocalColorSteps>> steps = color_steps_of(adjustment)) {
            if (!steps->ok()) {
                return steps->error();
            }
            Result<NodeId> blended =
                graph.add(std::make_shared<operators::LocalColorBlendNode>(steps->value()),
                          std::array<NodeId, 2>{running, *weight.value()});
            if (!blended.ok()) {
                return blended.error();
            }
            running = blended.value();
            continue;
        }
        Result<NodeId> adjusted = local_settings_nodes(graph, running, adjustment, context);
        if (!adjusted.ok()) {
            return adjusted.error();
        }
        Result<NodeId> blended =
            graph.add(std::make_shared<operators::LocalBlendNode>(),
                      std::array<NodeId, 3>{running, adjusted.value(), *weight.value()});
        if (!blended.ok()) {
            return blended.error();
        }
        running = blended.value();
    }
    if (Status blended = blend_stack(pipeline::CachePolicy::none); !blended) {
        return blended.error();
    }
    return running;
}

}  // namespace palomir::engine::detail
