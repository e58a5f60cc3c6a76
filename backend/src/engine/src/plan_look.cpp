/*
 * Plans the graph nodes of the photo's look: a lookup table, film simulation, vignette and grain.
 * Each planner takes the node made so far and returns the one to read next, which for a table that
 * does not apply is the input itself. An active table is added by either the scene planner or the
 * display planner, chosen by the encoding it takes in, so the two never both add it. The film
 * planner looks the same table up to refuse a clash, and both kinds of look fetch the ordinary
 * rendering when they are applied in part.
 */
#include "palomir/engine/plan_look.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "palomir/color/lut_encoding.hpp"
#include "palomir/engine/plan_geometry.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/engine/plan_tone.hpp"
#include "palomir/operators/film_simulation.hpp"
#include "palomir/operators/grain.hpp"
#include "palomir/operators/lut.hpp"
#include "palomir/operators/vignette.hpp"

namespace palomir::engine::detail {
namespace {

using pipeline::Graph;
using pipeline::NodeId;

// The reference points into the context's document and must not outlive it. The adjustment's
// enabled flag is not looked at here.
const adjustments::AdjustmentValues& look_values_of(const PlanContext& context,
                                                    std::string_view adjustment) {
    return context.document.adjustment(adjustment).values;
}

// Decides which of the two table planners handles a table: those with a display encoding go to
// plan_lut_display, the others to plan_lut_scene.
bool is_display(color::LutEncoding encoding) { return color::lut_encoding_info(encoding).display; }

// The ordinary rendering that a partial look is mixed with: the tone mapping
// of the same input when the rendering is on, else the input itself.
Result<NodeId> rendering_of(Graph& graph, NodeId input, const PlanContext& context,
                            std::string_view operator_id) {
    if (!context.document.adjustment("rendering").enabled) {
        return input;
    }
    return tone_mapping_nodes(graph, input, context, operator_id);
}

}  // namespace

// Has three outcomes: a null pointer as a success when the adjustment is not active, a not_found
// error when it is active but its table is not among the resources, and otherwise the table.
// Callers must test for the error first and then for null.
Result<std::shared_ptr<const operators::LutResource>> lut_of(const PlanContext& context) {
    if (!adjustment_active(context, "lut")) {
        return std::shared_ptr<const operators::LutResource>();
    }
    const std::string& id = look_values_of(context, "lut").reference("lut").id();
    const auto found = context.resources.luts.find(id);
    // An entry that holds a null pointer counts as missing, so a null success can only mean that
    // the adjustment is inactive.
    if (found == context.resources.luts.end() || found->second == nullptr) {
        return Error(ErrorCode::not_found, "the render does not hold the lookup table")
            .with_detail("entity", std::string("lut"))
            .with_detail("id", id);
    }
    return found->second;
}

// The document holds the amount in percent and the operator takes a fraction: 40 becomes 0.4. The
// table must not be null, so both callers test it before they come here.
Result<NodeId> lut_nodes(Graph& graph, NodeId input, std::optional<NodeId> rendering,
                         std::shared_ptr<const operators::LutResource> table,
                         const PlanContext& context) {
    Result<operators::LutData> data = operators::lut_data(
        std::move(table), look_values_of(context, "lut").number("amount") / 100.0);
    if (!data.ok()) {
        return rejected("lut", data.error());
    }
    return operators::add_lut(graph, input, rendering, data.value());
}

Result<NodeId> plan_lut_scene(Graph& graph, NodeId input, const PlanContext& context) {
    Result<std::shared_ptr<const operators::LutResource>> table = lut_of(context);
    if (!table.ok()) {
        return table.error();
    }
    // A table for display input is left to plan_lut_display. Both planners ask is_display, so a
    // change to one test needs the same change in the other or a table is applied twice or not at
    // all.
    if (table.value() == nullptr || is_display(table.value()->input)) {
        return input;
    }
    std::optional<NodeId> rendering;
    // The ordinary rendering is planned only for a table that renders to a display itself and is
    // mixed in part. At an amount of 100 nothing of it would show, so its tone mapping nodes are
    // not added.
    if (operators::is_rendering_table(*table.value()) &&
        look_values_of(context, "lut").number("amount") < 100.0) {
        Result<NodeId> rendered = rendering_of(graph, input, context, "lut_scene");
        if (!rendered.ok()) {
            return rendered.error();
        }
        rendering = rendered.value();
    }
    return lut_nodes(graph, input, rendering, table.value(), context);
}

// The counterpart of plan_lut_scene. It passes no rendering node, whatever the amount.
Result<NodeId> plan_lut_display(Graph& graph, NodeId input, const PlanContext& context) {
    Result<std::shared_ptr<const operators::LutResource>> table = lut_of(context);
    if (!table.ok()) {
        return table.error();
    }
    if (table.value() != nullptr && is_display(table.value()->input)) {
        return lut_nodes(graph, input, std::nullopt, table.value(), context);
    }
    return input;
}

// plan_film_simulation does not test this itself: once called, it plans the film from the values
// the document holds.
bool film_simulation_active(const PlanContext& context) {
    return adjustment_active(context, "film_simulation");
}

// The table is looked up only to find a clash with the film, yet a table that is active and
// missing fails this planner too. Both checks come before any node is added.
Result<NodeId> plan_film_simulation(Graph& graph, NodeId input, const PlanContext& context) {
    Result<std::shared_ptr<const operators::LutResource>> table = lut_of(context);
    if (!table.ok()) {
        return table.error();
    }
    if (table.value() != nullptr && operators::is_rendering_table(*table.value())) {
        return cannot_render("film_simulation", "film",
                             "a lookup table that renders to a display renders the photo already");
    }
    const adjustments::AdjustmentValues& values = look_values_of(context, "film_simulation");
    const std::string& format = values.enumeration("format");
    double frame = 0.0;
    // Turns the format's name into the number the operator takes. An unknown name is an error and
    // never falls back to one of the known formats.
    if (format == "35mm") {
        frame = 36.0;
    } else if (format == "medium_format") {
        frame = 70.0;
    } else if (format == "large_format") {
        frame = 120.0;
    } else {
        return cannot_render("film_simulation", "format", "unknown format '" + format + "'");
    }
    const std::string& print = values.enumeration("print");
    // The print "matched" is handed over as an empty string, another print by its own name. The
    // two exposures pass unscaled, while the values from the print warmth down are percentages: a
    // halation of 25 becomes 0.25.
    const operators::FilmSimulationSettings settings{
        .film = values.enumeration("film"),
        .print = print == "matched" ? std::string() : print,
        .format = frame,
        .exposure = values.number("exposure"),
        .print_exposure = values.number("print_exposure"),
        .print_warmth = values.number("print_warmth") / 100.0,
        .print_tint = values.number("print_tint") / 100.0,
        .halation = values.number("halation") / 100.0,
        .interimage = values.number("interimage") / 100.0,
        .amount = values.number("amount") / 100.0,
    };
    Result<operators::FilmSimulationData> data = operators::film_simulation_data(settings);
    if (!data.ok()) {
        return rejected("film_simulation", data.error());
    }
    std::optional<NodeId> rendering;
    // The amount is already a fraction here, so a full film is 1.0, not 100 as in plan_lut_scene.
    // Below it the ordinary rendering of the same input is planned as the other side of the mix.
    if (settings.amount < 1.0) {
        Result<NodeId> rendered = rendering_of(graph, input, context, "film_simulation");
        if (!rendered.ok()) {
            return rendered.error();
        }
        rendering = rendered.value();
    }
    Result<NodeId> added = operators::add_film_simulation(graph, input, rendering, data.value());
    if (!added.ok()) {
        return rejected("film_simulation", added.error());
    }
    return added;
}

// The edges come from the crop, so the vignette is laid out for the cropped frame and moves when
// the crop changes. A crop that cannot be determined fails the planner.
Result<NodeId> plan_vignette(Graph& graph, NodeId input, const PlanContext& context) {
    Result<CropRect> crop = crop_of(context);
    if (!crop.ok()) {
        return crop.error();
    }
    const adjustments::AdjustmentValues& values = look_values_of(context, "vignette");
    const operators::VignetteSettings settings{
        .amount = values.number("amount") / 100.0,
        .midpoint = values.number("midpoint") / 100.0,
        .roundness = values.number("roundness") / 100.0,
        .feather = values.number("feather") / 100.0,
        .highlights = values.number("highlights") / 100.0,
        .left = crop.value().left,
        .top = crop.value().top,
        .right = crop.value().right,
        .bottom = crop.value().bottom,
    };
    Result<operators::VignetteData> data = operators::vignette_data(settings);
    if (!data.ok()) {
        return rejected("vignette", data.error());
    }
    return add_node(graph, std::make_shared<operators::VignetteNode>(data.value()), input);
}

// Folds the 128-bit hash into 32 bits by exclusive or, first its two halves, then the upper half
// of the result into the lower. With high 0x0000000100000002 and low 0, h ^ (h >> 32) ends in 3
// and the seed is 3. The same content gives the same seed, so a photo's grain pattern does not
// depend on when it is rendered.
std::uint32_t grain_seed(const Hash128& photo) {
    const std::uint64_t h = photo.high ^ photo.low;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The operator gets the longer side of the geometry's size, so 6000 x 4000 and 4000 x 6000 both
// pass 6000 and a quarter turn leaves that number alone.
Result<NodeId> plan_grain(Graph& graph, NodeId input, const PlanContext& context) {
    Result<pipeline::ImageSize> size = geometry_size_of(context);
    if (!size.ok()) {
        return size.error();
    }
    const adjustments::AdjustmentValues& values = look_values_of(context, "grain");
    const operators::GrainSettings settings{
        .amount = values.number("amount") / 100.0,
        .size = values.number("size") / 100.0,
        .roughness = values.number("roughness") / 100.0,
        .seed = grain_seed(context.document.source().content_hash),
    };
    Result<operators::GrainData> data =
        operators::grain_data(settings, std::max(size.value().width, size.value().height));
    if (!data.ok()) {
        return rejected("grain", data.error());
    }
    return add_node(graph, std::make_shared<operators::GrainNode>(data.value()), input);
}

}  // namespace palomir::engine::detail
