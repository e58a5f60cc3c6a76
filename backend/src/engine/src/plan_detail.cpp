/*
 * Plans the detail stages: denoising, super resolution, dehazing, local contrast and sharpening.
 * Each plan_ function reads its adjustment from the document, converts percentages to fractions
 * and adds its operator's nodes behind the input. A stage with nothing to do returns the input id
 * itself, so the following stage connects straight to the one before. Local contrast and
 * sharpening share the "detail" adjustment, and each therefore decides for itself whether it has
 * work.
 */
#include "palomir/engine/plan_detail.hpp"

#include <memory>
#include <optional>
#include <string>

#include "palomir/adjustments/super_resolution.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/engine/plan_ai.hpp"
#include "palomir/engine/plan_raw.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/dehaze.hpp"
#include "palomir/operators/denoise.hpp"
#include "palomir/operators/local_contrast.hpp"
#include "palomir/operators/sharpen.hpp"

namespace palomir::engine::detail {
namespace {

using pipeline::Graph;
using pipeline::NodeId;

}  // namespace

// Chooses between two separate paths: the "ai" method goes to ai_denoise_nodes with its own
// amount, and any other value uses the operator built from the luminance and colour settings.
Result<NodeId> plan_denoise(Graph& graph, NodeId input, const PlanContext& context) {
    const adjustments::AdjustmentValues& values = context.document.adjustment("denoise").values;
    if (values.enumeration("method") == "ai") {
        return ai_denoise_nodes(graph, input, context, values.number("ai_amount") / 100.0);
    }
    // The denoiser is given the matrix from the camera's colours to the working space along with
    // the settings. It may be impossible to make, and then the stage fails before any node is
    // added.
    Result<color::Matrix3> camera = camera_to_working(context);
    if (!camera.ok()) {
        return camera.error();
    }
    // Stays default-constructed for sources without a mosaic, since the per-site gains come from
    // the raw preparation.
    operators::CameraGains gains;
    // This test has to come first: image() and prepare() both check that the source is raw data
    // and would fail for a picture.
    if (context.is_mosaic()) {
        const io::RawImage& image = context.image();
        PALOMIR_CHECK(image.cfa.has_value(),
                      "raw_prepare accepted the image's colour filter array");
        // The gains belong to sites of the filter array, so the pattern, the orientation and the
        // image size are passed along to place them.
        gains = operators::camera_gains_of(context.prepare().site_gains, *image.cfa,
                                           image.orientation, {image.width, image.height});
    }
    const operators::DenoiseSettings settings{
        .luminance = values.number("luminance") / 100.0,
        .luminance_detail = values.number("luminance_detail") / 100.0,
        .color = values.number("color") / 100.0,
        .color_detail = values.number("color_detail") / 100.0,
    };
    Result<operators::DenoiseData> data =
        operators::denoise_data(settings, camera.value(), std::move(gains));
    if (!data.ok()) {
        return data.error();
    }
    // A viewport renders the same denoised picture again for every change
    // after it (a slider, a mask's drag): keep it between renders, also in
    // the reduced walk its tone mapping measures highlights on. An export
    // renders once and keeps nothing.
    const pipeline::CachePolicy kept =
        context.keeps_checkpoints ? pipeline::CachePolicy::checkpoint : pipeline::CachePolicy::none;
    return operators::add_denoise(graph, input, context.full_resolution, data.value(),
                                  operators::BandLevels::flat_blocks, kept);
}

Result<NodeId> plan_super_resolution(Graph& graph, NodeId input, const PlanContext& context) {
    const adjustments::AdjustmentValues& values =
        context.document.adjustment("super_resolution").values;
    // An empty model id is valid for "classic" alone. For any other method it means the name is
    // unknown to super_resolution_model_id, which the check stops here instead of letting it pass
    // for the classic method.
    const std::string& method = values.enumeration("model");
    const std::optional<std::string_view> model = adjustments::super_resolution_model_id(method);
    PALOMIR_CHECK(model.has_value() || method == "classic",
                  "the value is one of the super resolution methods");
    return super_resolution_nodes(graph, input, context, model, values.number("amount") / 100.0);
}

// Takes the values instead of the context, so it can be used with values that do not come from the
// document's own dehaze adjustment.
Result<NodeId> dehaze_nodes(Graph& graph, NodeId input,
                            const adjustments::AdjustmentValues& values) {
    Result<operators::DehazeData> data =
        operators::dehaze_data({.amount = values.number("amount") / 100.0});
    if (!data.ok()) {
        return data.error();
    }
    return operators::add_dehaze(graph, input, data.value());
}

Result<NodeId> plan_dehaze(Graph& graph, NodeId input, const PlanContext& context) {
    return dehaze_nodes(graph, input, context.document.adjustment("dehaze").values);
}

Result<NodeId> local_contrast_nodes(Graph& graph, NodeId input,
                                    const adjustments::AdjustmentValues& values,
                                    pipeline::CachePolicy derived) {
    const operators::LocalContrastSettings settings{
        .clarity = values.number("clarity") / 100.0,
        .texture = values.number("texture") / 100.0,
    };
    // Built before the identity test, so settings the operator rejects are reported as an error
    // and do not pass silently.
    Result<operators::LocalContrastData> data =
        operators::local_contrast_data(settings, color::rec2020_to_xyz());
    if (!data.ok()) {
        return data.error();
    }
    // The detail adjustment may be in effect for its sharpening alone.
    if (operators::is_identity(settings)) {
        return input;
    }
    return operators::add_local_contrast(graph, input, data.value(), derived);
}

Result<NodeId> plan_local_contrast(Graph& graph, NodeId input, const PlanContext& context) {
    // The cache policy is derived from the input node and the stage's name, so each of the two
    // detail stages asks for its own.
    return local_contrast_nodes(graph, input, context.document.adjustment("detail").values,
                                derived_policy(graph, input, context, "local_contrast"));
}

// The render's scale is handed on beside the radius, which is neither divided by 100 nor scaled
// here; add_sharpen receives both.
Result<NodeId> sharpen_nodes(Graph& graph, NodeId input,
                             const adjustments::AdjustmentValues& values, double scale,
                             pipeline::CachePolicy derived) {
    const operators::SharpenSettings settings{
        .amount = values.number("sharpen_amount") / 100.0,
        .radius = values.number("sharpen_radius"),
        .threshold = values.number("sharpen_threshold") / 100.0,
    };
    Result<operators::SharpenData> data =
        operators::sharpen_data(settings, color::rec2020_to_xyz());
    if (!data.ok()) {
        return data.error();
    }
    // The detail adjustment may be in effect for its local contrast alone.
    if (settings.amount == 0.0) {
        return input;
    }
    return operators::add_sharpen(graph, input, data.value(), scale, derived);
}

Result<NodeId> plan_sharpen(Graph& graph, NodeId input, const PlanContext& context) {
    return sharpen_nodes(graph, input, context.document.adjustment("detail").values,
                         context.request.scale, derived_policy(graph, input, context, "sharpen"));
}

}  // namespace palomir::engine::detail
