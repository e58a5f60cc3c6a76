/*
 * Plans the nodes from the source to a picture in the working space: decoding, the steps on mosaic
 * data, orientation, white balance and the reduction to the requested scale. Each planner returns
 * the node to read next, and hands back its input where its step does not apply, as the mosaic
 * steps and the input colour do for other sources. The demosaic and the two colour steps after it
 * ask one function which of them keeps the checkpoint, so no two of them do. The colour steps are
 * also available as a single matrix, worked out without a graph.
 */
#include "palomir/engine/plan_raw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "palomir/color/temperature.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/camera_color.hpp"
#include "palomir/operators/chromatic_adaptation.hpp"
#include "palomir/operators/demosaic.hpp"
#include "palomir/operators/highlight_reconstruction.hpp"
#include "palomir/operators/hot_pixels.hpp"
#include "palomir/operators/input_color.hpp"
#include "palomir/operators/orientation.hpp"
#include "palomir/operators/raw_prepare.hpp"
#include "palomir/operators/registry.hpp"
#include "palomir/operators/resample.hpp"

namespace palomir::engine::detail {
namespace {

using pipeline::Graph;
using pipeline::NodeId;

// D65, the white of a picture's working space.
constexpr color::Chromaticity k_d65{0.3127, 0.329};

// Refers into the context's document, and returns the values whether or not the adjustment is
// enabled.
const adjustments::AdjustmentValues& values_of(const PlanContext& context,
                                               std::string_view adjustment) {
    return context.document.adjustment(adjustment).values;
}

// The chromaticity of a preset option of the white balance's mode, or the
// rejection when the option is unknown or implies no temperature and tint.
Result<color::Chromaticity> preset_illuminant(const std::string& mode) {
    // The temperatures and tints of the presets are read from the white balance's own descriptor,
    // so a preset added there needs no change here. The two checks guard that descriptor, which is
    // part of the program, while a mode the document got wrong is returned as an error below.
    const adjustments::ParameterDescriptor* parameter =
        adjustments::find_parameter(descriptor_of("white_balance"), "mode");
    PALOMIR_CHECK(parameter != nullptr, "the white balance has a mode");
    const auto* schema = std::get_if<adjustments::EnumerationSchema>(&parameter->schema);
    PALOMIR_CHECK(schema != nullptr, "the white balance's mode is an enumeration");
    const std::optional<double> kelvin = adjustments::implied_value(*schema, mode, "temperature_k");
    const std::optional<double> tint = adjustments::implied_value(*schema, mode, "tint");
    // Both values are needed: an option that implies only one of them is refused like an unknown
    // one.
    if (!kelvin.has_value() || !tint.has_value()) {
        return cannot_render("white_balance", "mode", fmt::format("unknown mode '{}'", mode));
    }
    return color::chromaticity_of_temperature(*kelvin, *tint);
}

// The operators after the demosaic whose nodes read only their own pixel
// and copy its alpha: 3 x 3 colour matrices.
constexpr std::array<std::string_view, 2> k_colour_operators{"input_color", "chromatic_adaptation"};

// The operator whose node keeps the demosaiced picture as a checkpoint.
// Several images read it (the final render with its margins, the denoising's
// statistics, the analyses), each reading the checkpoint's cells again. A
// render that keeps them for later renders (a viewport) keeps the demosaic's
// own image, so that a change of white balance renders from there without
// demosaicing again. A render that keeps nothing keeps the image after the
// colour operators that follow, so that their matrices run once a pixel; its
// alpha stays 1, so its cells stay packed. The move goes only across nodes
// that read their own pixel: the node of a photo's recorded orientation moves
// pixels, and behind it the checkpoint stays at the demosaic.
std::string_view demosaic_checkpoint(const PlanContext& context) {
    if (context.keeps_checkpoints) {
        return "demosaic";
    }
    // Walks the records that follow the demosaic, so the result depends on the registry's order.
    // The subtraction below needs find_operator to return a pointer into this same registry.
    const std::span<const operators::OperatorRecord> registry = operators::operator_registry();
    const operators::OperatorRecord* demosaic = operators::find_operator("demosaic");
    PALOMIR_CHECK(demosaic != nullptr, "the registry has a demosaic");
    std::string_view kept = "demosaic";
    for (const operators::OperatorRecord& record :
         registry.subspan(static_cast<std::size_t>(demosaic - registry.data()) + 1)) {
        // An upright photo gets no orientation node, so nothing stands between the colour
        // operators and the demosaic. With another orientation the record falls through to the
        // test below and ends the walk.
        if (record.id == "orientation" &&
            source_orientation(context.source) == io::Orientation::upright) {
            continue;
        }
        // The first operator that is not a colour matrix ends the walk, even when it is inactive,
        // since its activity is not asked.
        if (std::ranges::find(k_colour_operators, record.id) == k_colour_operators.end()) {
            break;
        }
        // An inactive operator adds no node that could hold the checkpoint. With the input colour
        // active and the white balance off, the checkpoint stays with the input colour; with both
        // active, it goes to the later one in the registry.
        if (operator_active(record, context)) {
            kept = record.id;
        }
    }
    return kept;
}

// The cache policy of the node that operator `id` adds after the demosaic.
pipeline::CachePolicy policy_after_demosaic(const PlanContext& context, std::string_view id) {
    // A source that is not a mosaic has no demosaic to save, so its nodes get no checkpoint and
    // the registry is not walked.
    return context.is_mosaic() && demosaic_checkpoint(context) == id
               ? pipeline::CachePolicy::checkpoint
               : pipeline::CachePolicy::none;
}

}  // namespace

// Starts the graph: the node it is given is ignored and the source node has no inputs.
Result<NodeId> plan_decode(Graph& graph, NodeId, const PlanContext& context) {
    std::shared_ptr<const pipeline::Node> node = visit_source(
        context.source,
        [&](const operators::RawSource&) -> std::shared_ptr<const pipeline::Node> {
            // The node is made from the variant's alternative itself and not from the visitor's
            // reference, so alternative 0 must stay the raw source and alternative 1 the picture.
            // If their order changed, std::get would no longer fit the branch it is in.
            return std::make_shared<operators::RawSourceNode>(std::get<0>(context.source));
        },
        [&](const operators::PictureSource&) -> std::shared_ptr<const pipeline::Node> {
            return std::make_shared<operators::PictureSourceNode>(std::get<1>(context.source));
        });
    return graph.add(std::move(node), {});
}

Result<NodeId> plan_raw_prepare(Graph& graph, NodeId input, const PlanContext& context) {
    if (!context.is_mosaic()) {
        return input;
    }
    return add_node(graph, std::make_shared<operators::RawPrepareNode>(context.prepare()), input);
}

Result<NodeId> plan_hot_pixels(Graph& graph, NodeId input, const PlanContext& context) {
    if (!context.is_mosaic()) {
        return input;
    }
    const adjustments::AdjustmentValues& values = values_of(context, "hot_pixels");
    // Uses the same preparation data that plan_raw_prepare gives its node, so both steps work from
    // one description of the mosaic.
    operators::HotPixelsData data =
        operators::hot_pixels_data(context.prepare(), values.number("threshold"),
                                   values.number("ratio"), values.enumeration("detection"));
    return add_node(graph, std::make_shared<operators::HotPixelsNode>(std::move(data)), input);
}

Result<NodeId> plan_highlight_reconstruction(Graph& graph, NodeId input,
                                             const PlanContext& context) {
    if (!context.is_mosaic()) {
        return input;
    }
    // Stays empty when the image records no multipliers, which the settings below are told by the
    // empty optional. Only the first three multipliers are used.
    std::optional<std::array<float, 3>> as_shot;
    if (const auto& multipliers = context.image().as_shot_multipliers) {
        as_shot = std::array<float, 3>{(*multipliers)[0], (*multipliers)[1], (*multipliers)[2]};
    }
    // The threshold is stored in percent: 98 becomes 0.98.
    const double threshold =
        values_of(context, "highlight_recovery").number("clipping_threshold") / 100.0;
    Result<operators::HighlightReconstructionSettings> settings =
        operators::highlight_reconstruction_settings(context.prepare(), as_shot, threshold);
    if (!settings.ok()) {
        return settings.error();
    }
    return operators::add_highlight_reconstruction(graph, input, settings.value());
}

Result<NodeId> plan_demosaic(Graph& graph, NodeId input, const PlanContext& context) {
    if (!context.is_mosaic()) {
        return input;
    }
    // The policy is a checkpoint here for a render that keeps its checkpoints, or when no active
    // colour operator can take it over.
    return operators::add_demosaic(graph, input, policy_after_demosaic(context, "demosaic"));
}

Result<NodeId> plan_orientation(Graph& graph, NodeId input, const PlanContext& context) {
    const io::Orientation orientation = source_orientation(context.source);
    // Returning the input for an upright photo is what lets demosaic_checkpoint step over this
    // operator. If a node were added here, the checkpoint could land behind it.
    if (orientation == io::Orientation::upright) {
        return input;
    }
    return add_node(graph, std::make_shared<operators::OrientationNode>(orientation), input);
}

Result<NodeId> plan_input_color(Graph& graph, NodeId input, const PlanContext& context) {
    if (!context.is_mosaic()) {
        return input;
    }
    Result<operators::InputColorData> data = operators::input_color_data(context.image());
    if (!data.ok()) {
        return data.error();
    }
    // The policy must be asked for with this operator's registry id. A name that differs would
    // leave the chosen checkpoint without a node to keep it.
    return add_node(graph,
                    std::make_shared<operators::InputColorNode>(
                        data.value(), policy_after_demosaic(context, "input_color")),
                    input);
}

// Not limited to mosaics: a picture is adapted too, and one left as shot gets a node that starts
// from D65.
Result<NodeId> plan_chromatic_adaptation(Graph& graph, NodeId input, const PlanContext& context) {
    Result<color::Chromaticity> illuminant = white_balance_illuminant(context);
    if (!illuminant.ok()) {
        return illuminant.error();
    }
    Result<operators::ChromaticAdaptationData> data =
        operators::chromatic_adaptation_data(illuminant.value());
    if (!data.ok()) {
        return data.error();
    }
    return add_node(graph,
                    std::make_shared<operators::ChromaticAdaptationNode>(
                        data.value(), policy_after_demosaic(context, "chromatic_adaptation")),
                    input);
}

Result<NodeId> plan_resample(Graph& graph, NodeId input, const PlanContext& context) {
    const pipeline::ImageSize from = graph.descriptor(input).size;
    const pipeline::ImageSize to = scaled_size(working_size(context), context.request.scale);
    // Only ever reduces. From a working size and input of 6000 x 4000, a scale of 0.5 adds a node
    // to 3000 x 2000, while 1 gives an equal size and 2 a larger one, and both return the input.
    // One side that would grow is enough to skip the step, so later planners must read the size
    // from the graph and not from the scale.
    if (to.width > from.width || to.height > from.height || to == from) {
        return input;
    }
    Result<operators::ResampleData> data = operators::resample_data(from, to);
    if (!data.ok()) {
        return data.error();
    }
    return operators::add_resample(graph, input, data.value());
}

// The light comes from the stored temperature and tint in custom mode, from the raw image or D65
// when as shot, and from the descriptor's preset otherwise. Whether the white balance is enabled
// is not asked, so a caller to whom it matters tests that first.
Result<color::Chromaticity> white_balance_illuminant(const PlanContext& context) {
    const adjustments::AdjustmentValues& values = values_of(context, "white_balance");
    const std::string& mode = values.enumeration("mode");
    if (mode == "custom") {
        return color::chromaticity_of_temperature(values.number("temperature_k"),
                                                  values.number("tint"));
    }
    if (mode == "as_shot") {
        if (const operators::RawSource* raw = raw_source_of(context.source)) {
            return operators::as_shot_chromaticity(raw->image);
        }
        // A picture carries no camera white to read, and its working space has D65 as white.
        return k_d65;
    }
    return preset_illuminant(mode);
}

// Gives as one matrix what plan_input_color and plan_chromatic_adaptation do to a raw source's
// colours, so a change to either step belongs here too. A picture source gets the identity
// whatever its white balance.
Result<color::Matrix3> camera_to_working(const PlanContext& context) {
    if (raw_source_of(context.source) == nullptr) {
        return color::Matrix3::identity();
    }
    // A raw source that is not a mosaic keeps the identity here, just as plan_input_color adds no
    // node for it.
    color::Matrix3 camera = color::Matrix3::identity();
    if (context.is_mosaic()) {
        Result<operators::InputColorData> data = operators::input_color_data(context.image());
        if (!data.ok()) {
            return data.error();
        }
        camera = data.value().camera_to_rec2020;
    }
    // With the white balance off there is no adaptation step, so the camera matrix alone is the
    // answer.
    if (!context.document.adjustment("white_balance").enabled) {
        return camera;
    }
    Result<color::Chromaticity> illuminant = white_balance_illuminant(context);
    if (!illuminant.ok()) {
        return illuminant.error();
    }
    Result<operators::ChromaticAdaptationData> adaptation =
        operators::chromatic_adaptation_data(illuminant.value());
    if (!adaptation.ok()) {
        return adaptation.error();
    }
    // The right-hand matrix acts first: camera colour to Rec. 2020, then the adaptation within it.
    // Swapping the factors would apply the adaptation to camera values.
    return adaptation.value().rec2020_adaptation * camera;
}

}  // namespace palomir::engine::detail
