// Planning runs on the render thread before every viewport frame, so it must
// stay far below a frame's time. Measured: one plan of an export of a picture
// with a turned crop and lens correction (the geometry plans compute the warp
// twice and the crop once), and of a viewport frame of a plain picture.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "palomir/document/document.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/gpu/device.hpp"

namespace {

using namespace palomir;

engine::Source picture(gpu::Device& device) {
    io::Image image;
    image.properties.width = 64;
    image.properties.height = 48;
    image.sample_type = io::SampleType::float32;
    Result<PageAlignedBuffer> samples = PageAlignedBuffer::allocate(64 * 48 * 4 * sizeof(float));
    if (!samples.ok()) std::abort();
    image.samples = std::move(samples).value();
    Result<std::shared_ptr<const operators::PictureSource>> made =
        operators::make_picture_source(device, std::move(image), Hash128{1, 2});
    if (!made.ok()) std::abort();
    return std::move(made).value();
}

void set(document::EditDocument& document, std::string_view adjustment, std::string_view parameter,
         adjustments::ParameterValue value) {
    document::AdjustmentState state = document.adjustment(adjustment);
    state.enabled = true;
    state.values[std::string(parameter)] = std::move(value);
    document.set_adjustment(adjustment, std::move(state));
}

void run(benchmark::State& state, bool edited) {
    Result<gpu::Device> device = gpu::create_device();
    if (!device.ok()) std::abort();
    const engine::Source source = picture(device.value());
    document::EditDocument document = document::default_document({engine::content_hash_of(source)});
    engine::RenderRequest request;
    if (edited) {
        set(document, "crop_rotate", "angle", 3.0);
        set(document, "crop_rotate", "crop_left", 10.0);
        set(document, "lens_correction", "manual_distortion", 20.0);
        request.purpose = engine::RenderPurpose::output;
        request.output_sharpening = 2;
        request.bits = 8;
    }
    const engine::LibraryResources resources;
    const engine::BakedResults baked;
    for (auto _ : state) {
        Result<engine::RenderPlan> planned =
            engine::plan(source, document, request, resources, baked);
        if (!planned.ok()) std::abort();
        benchmark::DoNotOptimize(planned.value().sink);
    }
}

void BM_PlanViewportFrame(benchmark::State& state) { run(state, false); }
void BM_PlanEditedExport(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_PlanViewportFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanEditedExport)->Unit(benchmark::kMicrosecond);

}  // namespace
