/*
 * Renders one camera raw photo up to the node before its plan's "chromatic_adaptation" and hands
 * the rows to the caller's `take` band by band, reduced and placed on another canvas when asked.
 * The asynchronous entry checks its arguments and submits a round that runs the reading, and the
 * blocking entry waits on the asynchronous one. A shared work record carries the arguments, the
 * rows already handed over and the result, so a repeated run continues the hand-over. Reduction
 * and alignment are nodes appended to the plan's own graph before the render starts.
 */
#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "palomir/color/matrix.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/photo_metadata.hpp"
#include "palomir/engine/render_in_bands.hpp"
#include "palomir/engine/wait_for.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/camera_color.hpp"
#include "palomir/operators/orientation.hpp"
#include "palomir/operators/remap.hpp"
#include "palomir/operators/resample.hpp"
#include "palomir/operators/warp.hpp"

namespace palomir::engine {
namespace {

// The cell of the alignment's remap grid, in pixels of the reduced canvas.
constexpr std::uint32_t k_remap_step = 16;

// Shared by the runs of one reading and its completion.
struct FrameWork {
    std::filesystem::path path;
    document::EditDocument document;
    LibraryDefinitions definitions;
    Engine::FrameReading reading;
    // Rows already handed to `take`: a run after a preemption starts its
    // hand-over where the previous run stopped.
    std::uint32_t rows_taken = 0;
    // Holds an error until a run has rendered and handed over the whole frame; `read` sets the
    // description as its last step.
    Result<Engine::FrameDescription> result;
};

// The centre is a pair of fractions of the frame, not pixels, so it can be turned without knowing
// the photo's size.
io::LensCentre oriented_centre(io::Orientation orientation, io::LensCentre centre) {
    const operators::FractionPoint point =
        operators::oriented_point(orientation, operators::FractionPoint{centre.x, centre.y});
    return {point.x, point.y};
}

// The file's own lens correction with its centres in the upright photo.
std::optional<io::LensCorrection> oriented_lens(const io::RawImage& image) {
    if (!image.lens_correction.has_value()) {
        return std::nullopt;
    }
    // A copy is turned, and the image keeps its centres as the file gives them. The vignetting has
    // a centre of its own, which has to turn as well.
    io::LensCorrection lens = *image.lens_correction;
    lens.centre = oriented_centre(image.orientation, lens.centre);
    lens.vignetting_centre = oriented_centre(image.orientation, lens.vignetting_centre);
    return lens;
}

// Places the reduced light on the reduced canvas.
Result<pipeline::NodeId> align(pipeline::Graph& graph, pipeline::NodeId node, double scale,
                               const Engine::FrameReading::Alignment& alignment) {
    const pipeline::ImageSize input = graph.descriptor(node).size;
    const pipeline::ImageSize canvas = scaled_size(alignment.canvas, scale);
    const std::array<pipeline::NodeId, 1> inputs{node};
    if (alignment.map) {
        // `map` works in full-size pixels measured from the image centres. A canvas point is taken
        // relative to the canvas centre and divided by the scale, and the answer is multiplied by
        // the scale and moved to the input's centre. At scale 0.5, a point 100 pixels right of the
        // canvas centre reaches `map` as 200, and an answer of 210 becomes 105 pixels right of the
        // input's centre.
        const double canvas_x = canvas.width / 2.0;
        const double canvas_y = canvas.height / 2.0;
        const double input_x = input.width / 2.0;
        const double input_y = input.height / 2.0;
        // Captures this call's locals by reference, so the mapping must not be used after `align`
        // returns.
        const operators::RemapMapping mapping =
            [&](operators::ImagePoint point) -> std::optional<operators::ImagePoint> {
            const std::optional<operators::ImagePoint> found =
                alignment.map({(point.x - canvas_x) / scale, (point.y - canvas_y) / scale});
            if (!found.has_value()) {
                return std::nullopt;
            }
            return operators::ImagePoint{found->x * scale + input_x, found->y * scale + input_y};
        };
        Result<operators::RemapData> data =
            operators::remap_data(mapping, input, canvas, k_remap_step);
        if (!data.ok()) {
            return data.error();
        }
        return graph.add(std::make_shared<operators::RemapNode>(std::move(data).value()), inputs);
    }
    // The transform is given in full-size coordinates. Read from the right, the product below
    // enlarges a reduced point, moves it and reduces it again. At scale 0.25 a shift of 40 pixels
    // becomes 10, while the rotation and stretch terms keep their values.
    const color::Matrix3 reduce = color::Matrix3::diagonal({{scale, scale, 1.0}});
    const color::Matrix3 enlarge = color::Matrix3::diagonal({{1.0 / scale, 1.0 / scale, 1.0}});
    Result<operators::WarpData> data = operators::warp_data(
        operators::warp_onto, input, reduce * alignment.transform * enlarge, std::nullopt, canvas);
    if (!data.ok()) {
        return data.error();
    }
    return graph.add(std::make_shared<operators::WarpNode>(std::move(data).value()), inputs);
}

// One run of the reading on the render thread.
Status read(Engine::Impl& impl, FrameWork& work, const CancellationToken& token) {
    Result<RenderInputs> inputs = impl.open_inputs(work.path, work.definitions);
    if (!inputs.ok()) {
        return inputs.error();
    }
    // A plain pointer taken from `inputs`, which stays in scope until the description has been
    // built from both.
    const operators::RawSource* raw = raw_source_of(inputs.value().source);
    if (raw == nullptr) {
        return Error(ErrorCode::decode_unsupported, "a picture cannot be merged")
            .with_detail("reason", "the photo is a rendered picture, not camera raw data");
    }
    // Read before planning, so that a photo without a usable value fails before anything is
    // rendered.
    Result<color::Chromaticity> as_shot = operators::as_shot_chromaticity(raw->image);
    if (!as_shot.ok()) {
        return as_shot.error();
    }
    RenderRequest request = detail::full_resolution_request();
    Result<RenderPlan> planned = impl.plan_for(inputs.value(), work.document, request, 0);
    if (!planned.ok()) {
        return planned.error();
    }
    // The light is taken before every machine-learning stage, so the bakes
    // the plan lists are never waited for.
    RenderPlan& plan = planned.value();
    const std::optional<pipeline::NodeId> light = node_before(plan, "chromatic_adaptation");
    PALOMIR_CHECK(light.has_value(), "a plan reaches the white balance");
    // Taken before the reduction and alignment, because the description reports this size beside
    // the size handed over.
    const pipeline::ImageSize full_size = plan.graph.descriptor(*light).size;

    const Engine::FrameReading& reading = work.reading;
    pipeline::NodeId node = *light;
    if (reading.scale < 1.0) {
        const pipeline::ImageSize reduced = scaled_size(full_size, reading.scale);
        // A scale just below 1 may keep a small frame's size: nothing to do.
        if (reduced != full_size) {
            Result<operators::ResampleData> data = operators::resample_data(full_size, reduced);
            if (!data.ok()) {
                return data.error();
            }
            Result<pipeline::NodeId> resampled =
                operators::add_resample(plan.graph, node, data.value());
            if (!resampled.ok()) {
                return resampled.error();
            }
            node = resampled.value();
        }
    }
    // Comes after the reduction, since `align` reads the size of the node it is given and works in
    // reduced pixels.
    if (reading.alignment.has_value()) {
        Result<pipeline::NodeId> aligned =
            align(plan.graph, node, reading.scale, *reading.alignment);
        if (!aligned.ok()) {
            return aligned.error();
        }
        node = aligned.value();
    }

    // The size of the last node added, which is the reduced canvas when there is an alignment.
    // `take` and the progress both count in its rows.
    const pipeline::ImageSize size = plan.graph.descriptor(node).size;
    Status rendered = detail::render_in_bands(
        *impl.executor, plan.graph, node, impl.render_options, token,
        [&](std::uint32_t first_row, std::uint32_t rows, std::span<const float> pixels) -> Status {
            // A repeated run can be offered bands it has already passed on. The test looks at the
            // first row alone, so bands must be cut at the same rows in each run. With 512 rows
            // taken, a band starting at 256 is skipped whole and the one starting at 512 is handed
            // over.
            if (first_row < work.rows_taken) {
                return Status();
            }
            Status taken = reading.take(size, first_row, rows, pixels);
            if (!taken.ok()) {
                return taken;
            }
            // Moved on only after `take` has succeeded, so a refused band is not counted as handed
            // over.
            work.rows_taken = first_row + rows;
            if (reading.progress) {
                reading.progress(static_cast<double>(work.rows_taken) /
                                 static_cast<double>(size.height));
            }
            return Status();
        });
    if (!rendered.ok()) {
        return rendered;
    }
    work.result = Engine::FrameDescription{size, full_size, metadata_of(inputs.value().source),
                                           as_shot.value(), oriented_lens(raw->image)};
    return Status();
}

}  // namespace

// The arguments are copied or moved into shared work, so the caller's own objects may go once this
// returns. A missing `handler` or `take` breaks a checked precondition, whereas a bad scale is
// reported through `handler`, on the calling thread and before this returns.
void Engine::read_frame_async(const std::filesystem::path& path,
                              const document::EditDocument& document,
                              const LibraryDefinitions& definitions, FrameReading reading,
                              FrameHandler handler, std::stop_token stop) {
    PALOMIR_CHECK(static_cast<bool>(handler), "a frame's reading reports its result");
    PALOMIR_CHECK(static_cast<bool>(reading.take), "a frame's reading hands its light over");
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(reading.scale > 0.0 && reading.scale <= 1.0)) {
        handler(invalid_argument("scale",
                                 fmt::format("the scale {} is not in (0, 1]", reading.scale),
                                 "an argument is not valid"));
        return;
    }
    auto work = std::make_shared<FrameWork>(
        FrameWork{path, document, definitions, std::move(reading), 0,
                  Error(ErrorCode::cancelled, "the frame was not read")});
    // A plain pointer that does not keep the implementation alive, so it has to outlast the
    // submitted round.
    Impl* impl = impl_.get();
    // The list of pending bakes is ignored, because the light is taken ahead of the stages that
    // would need them.
    auto round = std::make_shared<const detail::RoundWork>(
        [impl, work](const CancellationToken& token, std::vector<PendingBake>&) -> Status {
            return read(*impl, *work, token);
        });
    auto done = detail::handing_over(work, std::move(handler));
    impl_->submit_baked(RenderPriority::output, std::move(round), std::move(done), std::move(stop));
}

Result<Engine::FrameDescription> Engine::read_frame(const std::filesystem::path& path,
                                                    const document::EditDocument& document,
                                                    const LibraryDefinitions& definitions,
                                                    FrameReading reading, std::stop_token stop) {
    // The lambda moves `reading` and `stop` out of this call's parameters, so it can be called
    // only once.
    return detail::wait_for<FrameDescription>([&](FrameHandler handler) {
        read_frame_async(path, document, definitions, std::move(reading), std::move(handler),
                         std::move(stop));
    });
}

}  // namespace palomir::engine
