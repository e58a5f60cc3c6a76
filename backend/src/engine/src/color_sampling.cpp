/*
 * Reads the mean colour around given points of a photo at one stage of its render. The
 * asynchronous entry checks the points, copies its arguments into a block shared by the job's work
 * and completion, and submits the job; the blocking entry wraps it. On the job, Impl::sample plans
 * a full-scale render, finds the node for the stage and renders one small window per point. The
 * work leaves its outcome in the shared block, and the completion hands it to the handler.
 */
#include "palomir/engine/color_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/wait_for.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::engine {
namespace {

// Shared by the job's work and its completion.
struct SamplingWork {
    std::filesystem::path path;
    document::EditDocument document;
    LibraryDefinitions definitions;
    Engine::ColorSampling sampling;
    SampleHandler handler;
    // Starts as a cancelled error and is overwritten by the work, so a completion that comes
    // without the work having run still has an outcome to report.
    Result<ColorSamples> result;
};

// The first two stages are found by the step that follows them: scene is whatever feeds
// "chromatic_adaptation", so steps added before it count as part of the stage. A value outside the
// enum gives nullopt, which the check in sample rejects.
std::optional<pipeline::NodeId> stage_node(const RenderPlan& plan, SampleStage stage) {
    switch (stage) {
        case SampleStage::scene:
            return node_before(plan, "chromatic_adaptation");
        case SampleStage::working:
            return node_before(plan, "local_adjustments");
        case SampleStage::output:
            return plan.sink;
    }
    return std::nullopt;
}

// The window's pixels are four floats each; the fourth is not read.
std::array<double, 3> mean_color(std::span<const float> floats) {
    // 36 floats make 9 pixels. The span must hold at least one pixel, or the division below is
    // 0/0; sample ensures this, as its window always contains the point's own pixel.
    const std::size_t pixels = floats.size() / 4;
    std::array<double, 3> sums{};
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            sums[channel] += static_cast<double>(floats[pixel * 4 + channel]);
        }
    }
    for (double& sum : sums) {
        sum /= static_cast<double>(pixels);
    }
    return sums;
}

}  // namespace

void Engine::sample_colors_async(const std::filesystem::path& path,
                                 const document::EditDocument& document,
                                 const LibraryDefinitions& definitions, ColorSampling sampling,
                                 SampleHandler handler, const std::stop_token& stop) {
    PALOMIR_CHECK(static_cast<bool>(handler), "a sampling reports its samples");
    // NaN has to be stopped here: each bounds comparison in sample is false for it, so it would
    // pass as inside the image and reach the cast to an integer, which is undefined. An empty list
    // passes and yields no samples.
    const bool finite = std::all_of(
        sampling.points.begin(), sampling.points.end(),
        [](const SamplePoint& point) { return std::isfinite(point.x) && std::isfinite(point.y); });
    if (!finite) {
        // The handler is called directly, before this function returns, and no job is submitted.
        handler(invalid_argument("points", "a point is not finite", "an argument is not valid"));
        return;
    }
    // The job can run after this call has returned, so it owns copies and keeps none of the
    // caller's references.
    auto work = std::make_shared<SamplingWork>(
        SamplingWork{path, document, definitions, std::move(sampling), std::move(handler),
                     Error(ErrorCode::cancelled, "the colours were not sampled")});
    // The job holds this as a bare pointer, so the Impl must outlive every submitted sampling.
    Impl* impl = impl_.get();
    RenderJob job;
    job.priority = RenderPriority::interactive;
    job.key = 0;
    job.interrupt = true;
    job.work = [impl, work](const CancellationToken& token) -> Status {
        work->result =
            impl->sample(work->path, work->document, work->definitions, work->sampling, token);
        if (work->result.ok()) {
            return Status();
        }
        return work->result.error();
    };
    // The status is ignored because the result already carries the work's error. Moving the result
    // out is fine as nothing reads it afterwards.
    job.completion = [work](const Status&) { work->handler(std::move(work->result)); };
    job.cancellation = stop;
    impl_->scheduler->submit(std::move(job));
}

Result<ColorSamples> Engine::sample_colors(const std::filesystem::path& path,
                                           const document::EditDocument& document,
                                           const LibraryDefinitions& definitions,
                                           ColorSampling sampling, const std::stop_token& stop) {
    // Capturing by reference works because the asynchronous call copies what it needs before it
    // returns.
    return detail::wait_for<ColorSamples>([&](SampleHandler handler) {
        sample_colors_async(path, document, definitions, std::move(sampling), std::move(handler),
                            stop);
    });
}

Result<ColorSamples> Engine::Impl::sample(const std::filesystem::path& path,
                                          const document::EditDocument& document,
                                          const LibraryDefinitions& definitions,
                                          const Engine::ColorSampling& sampling,
                                          const CancellationToken& token) {
    Result<RenderInputs> inputs = open_inputs(path, definitions);
    if (!inputs.ok()) {
        return inputs.error();
    }
    RenderRequest request;
    request.purpose = RenderPurpose::sample;
    request.exact = true;
    // Points are fractions of the full-size image, and the radius counts pixels at this scale.
    request.scale = 1.0;
    request.output_color = sampling.target.color;
    request.target_white = sampling.target.peak;
    Result<RenderPlan> planned = plan_for(inputs.value(), document, request, 0);
    if (!planned.ok()) {
        return planned.error();
    }
    const RenderPlan& plan = planned.value();
    const std::optional<pipeline::NodeId> node = stage_node(plan, sampling.stage);
    PALOMIR_CHECK(node.has_value(), "every plan passes the stages a colour is sampled at");
    const pipeline::ImageSize size = plan.graph.descriptor(*node).size;
    const auto width = static_cast<std::int64_t>(size.width);
    const auto height = static_cast<std::int64_t>(size.height);
    const auto radius = static_cast<std::int64_t>(sampling.radius);

    ColorSamples samples;
    samples.reserve(sampling.points.size());
    std::vector<float> floats;
    for (const SamplePoint& point : sampling.points) {
        // Far-off points stay far off in double precision; they are only
        // compared, never narrowed.
        const double column = std::floor(point.x * static_cast<double>(width));
        const double row = std::floor(point.y * static_cast<double>(height));
        // With a width of 4000, x = 0.5 falls in column 2000, while x = 1.0 gives column 4000, one
        // past the last, and counts as outside. Such a point gets an empty entry, so samples keep
        // the order and count of the points.
        if (column < 0.0 || column >= static_cast<double>(width) || row < 0.0 ||
            row >= static_cast<double>(height)) {
            samples.emplace_back(std::nullopt);
            continue;
        }
        const auto px = static_cast<std::int64_t>(column);
        const auto py = static_cast<std::int64_t>(row);
        const std::int64_t left = std::max<std::int64_t>(px - radius, 0);
        const std::int64_t top = std::max<std::int64_t>(py - radius, 0);
        // The window is cut at the image's edges, not shifted: with radius 2, column 0 spans 0 to
        // 3 exclusive, three columns instead of five, and the mean is taken over those alone.
        const std::int64_t right = std::min<std::int64_t>(px + radius + 1, width);
        const std::int64_t bottom = std::min<std::int64_t>(py + radius + 1, height);
        const pipeline::PixelRegion window{
            static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
            static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
        Result<gpu::Texture> rendered =
            executor->render(plan.graph, *node, window, render_options, token);
        // One failed window ends the whole sampling; colours already gathered are discarded.
        if (!rendered.ok()) {
            return rendered.error();
        }
        PALOMIR_CHECK(rendered->descriptor().format == gpu::PixelFormat::rgba32_float,
                      "a sampled stage holds four floating-point channels");
        // The buffer is reused between points but resized each time, since windows at the edges
        // are smaller and mean_color counts pixels by the span's length.
        floats.assign(rendered->pixel_bytes() / sizeof(float), 0.0f);
        rendered->read_pixels(std::as_writable_bytes(std::span(floats)));
        samples.emplace_back(mean_color(floats));
    }
    return samples;
}

}  // namespace palomir::engine
