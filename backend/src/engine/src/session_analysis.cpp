/*
 * Measures what a session shows beside its picture: the clipping map, the photo histogram and the
 * histogram of what enters the curves. analysis_plan_for decides whether the photo histogram can
 * be read off the shown frame or needs a render of its own. Once the frame has been rendered into
 * the state's texture, clip and measure run on it and leave their results in that state. Textures
 * for the extra renders are kept on the session and reused between frames.
 */
#include <memory>
#include <optional>
#include <utility>

#include "palomir/engine/render_session.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/frame_analysis.hpp"
#include "palomir/pipeline/image.hpp"
#include "render_session_impl.hpp"

namespace palomir::engine {
namespace {

// The photo histogram's render is made for a white 4 stops above standard
// white, so that highlights above it still land on the axis.
constexpr double k_analysis_white = 16.0;
// Goes with the white above, 2 to the power 4 being 16: change one and the other must follow.
constexpr double k_histogram_stops = 4.0;

pipeline::PixelRegion whole(pipeline::ImageSize size) { return {0, 0, size.width, size.height}; }

// Makes `kept` a frame of `size` and `format`, keeping the one it holds when
// that one fits: a texture made afresh for every render would have all its
// pages faulted in again at every frame of a drag.
Status keep_frame(gpu::Device& device, std::optional<gpu::Texture>& kept, pipeline::ImageSize size,
                  gpu::PixelFormat format, const char* name) {
    if (kept.has_value() && kept->descriptor().width == size.width &&
        kept->descriptor().height == size.height && kept->descriptor().format == format) {
        return Status();
    }
    // Released before the new one is made, so the two never take memory together. If creation
    // fails, `kept` stays empty and the next call tries again.
    kept.reset();
    Result<gpu::Texture> created = device.create_texture(gpu::TextureDescriptor{
        .width = size.width,
        .height = size.height,
        .format = format,
        .storage = gpu::StorageMode::shared,
        .usage = gpu::TextureUsage::shader_read_write,
        .name = name,
    });
    if (!created.ok()) {
        return created.error();
    }
    kept.emplace(std::move(created).value());
    return Status();
}

}  // namespace

namespace detail {

// Returning `main` itself, not a copy, is what tells measure that the frame can be read directly,
// since it compares the two pointers.
Result<std::shared_ptr<const RenderPlan>> analysis_plan_for(
    const RenderSession::Impl& session, const LibraryResources& resources,
    const BakedResults& baked, const std::shared_ptr<const RenderPlan>& main,
    const RenderRequest& main_request, double analysis_scale, bool reduced) {
    const Viewport& viewport = session.viewport;
    // A viewport scale of 0 fits the whole output in the window; at other scales the window must
    // cover it in both directions.
    const bool whole_output =
        viewport.scale == 0.0 || (viewport.size.width >= main->output_size.width &&
                                  viewport.size.height >= main->output_size.height);
    // The shown frame serves only if it has the analysis scale and white, no mask view drawn over
    // it, and every output pixel. A peak of 1.0, for example, forces a separate render.
    if (!reduced && main_request.scale == analysis_scale && !viewport.mask.has_value() &&
        viewport.peak == k_analysis_white && whole_output) {
        return main;
    }
    // The mask view is not carried over and the white is fixed, so the histogram depends on
    // neither. The moving settings and draft fields are, to match the frame being dragged.
    RenderRequest request;
    request.purpose = RenderPurpose::viewport;
    request.scale = analysis_scale;
    request.output_color = viewport.output_color;
    request.target_white = k_analysis_white;
    request.moving_local_adjustments = main_request.moving_local_adjustments;
    request.moving_settings = main_request.moving_settings;
    request.reduced_draft = main_request.reduced_draft;
    request.settled = main_request.settled;
    Result<RenderPlan> analysis = plan(session.source, session.current, request, resources, baked);
    if (!analysis.ok()) {
        return analysis.error();
    }
    return std::make_shared<const RenderPlan>(std::move(analysis).value());
}

}  // namespace detail

// Reads the rendered texture, so it must run after the frame's render. No map in the state means
// none was asked for, which counts as success.
Status RenderSession::Impl::clip(RenderState& state) {
    if (state.clipping_map == nullptr) {
        return Status();
    }
    const gpu::TextureDescriptor& frame = state.texture->descriptor();
    // The axis takes the frame's own target white, not the analysis white: clipping is judged for
    // the display being rendered to.
    return analyzer.clipping_map(
        *state.texture, whole({frame.width, frame.height}), *state.clipping_map,
        operators::display_axis(state.request.output_color, state.request.target_white));
}

Status RenderSession::Impl::measure(RenderState& state, const CancellationToken& token) {
    // No analysis plan means no histogram was asked for.
    if (state.analysis_plan == nullptr) {
        return Status();
    }
    const RenderPlan& analysis = *state.analysis_plan;

    if (state.measure_histogram) {
        const operators::HistogramAxis axis =
            operators::photo_axis(state.request.output_color, k_histogram_stops);
        const pipeline::PixelRegion region = whole(analysis.output_size);
        // Called on the spot; the lambda lets each failing step return early while both paths end
        // in one result.
        Result<operators::FrameHistogram> histogram = [&]() -> Result<operators::FrameHistogram> {
            // The shown frame already holds these pixels, so nothing is rendered again.
            if (state.analysis_plan == state.plan) {
                return analyzer.histogram(*state.texture, region, axis);
            }
            if (Status kept =
                    keep_frame(device, histogram_texture, analysis.output_size,
                               gpu::PixelFormat::rgba16_float, "viewport histogram frame");
                !kept.ok()) {
                return kept.error();
            }
            Status rendered = executor.render_into(analysis.graph, analysis.sink, region,
                                                   *histogram_texture, options, token);
            if (!rendered.ok()) {
                return rendered.error();
            }
            return analyzer.histogram(*histogram_texture, region, axis);
        }();
        if (!histogram.ok()) {
            return histogram.error();
        }
        state.histogram = std::move(histogram).value();
    }

    // Runs after the photo histogram has been stored, so a failure here leaves that one in the
    // state.
    if (state.measure_curve_histogram) {
        // This histogram shows what the curves receive, so the render stops at the node feeding
        // them instead of at the plan's sink.
        const std::optional<pipeline::NodeId> input = node_before(analysis, "curves");
        PALOMIR_CHECK(input.has_value(), "every plan passes the curves");
        const pipeline::PixelRegion& window = analysis.crop_window;
        // The format follows the node's layout, as an inner node need not share the format of a
        // finished frame.
        if (Status kept =
                keep_frame(device, curve_texture, {window.width, window.height},
                           pipeline::texture_format(analysis.graph.descriptor(*input).layout),
                           "viewport curve histogram frame");
            !kept.ok()) {
            return kept;
        }
        Status rendered =
            executor.render_into(analysis.graph, *input, window, *curve_texture, options, token);
        if (!rendered.ok()) {
            return rendered;
        }
        // The texture is only as large as the crop window, so it is measured from 0, 0: a window
        // of 800 by 600 at 100, 50 is rendered with its offset but read without it.
        Result<operators::FrameHistogram> histogram = analyzer.histogram(
            *curve_texture, whole({window.width, window.height}), operators::curve_axis());
        if (!histogram.ok()) {
            return histogram.error();
        }
        state.curve_histogram = std::move(histogram).value();
    }
    return Status();
}

}  // namespace palomir::engine
