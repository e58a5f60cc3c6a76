// The sources and the first colour steps of a photo, over a 17.9-megapixel
// image (5184 x 3456):
// - BM_DevelopLinear: linear three-component 16-bit RAW data developed into
//   half-float working-space RGBA (up to eight threads);
// - BM_ToFloat16: a decoded picture's float RGBA stored as half floats;
// - BM_RawSourceRender / BM_PictureSourceRender: a mosaic or half-float source
//   node rendered through the executor into a texture;
// - BM_LensVignetting / BM_ChromaticAdaptation: one node over a source held in
//   the node cache.
// Rates are megapixels of the image per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/operators/chromatic_adaptation.hpp"
#include "palomir/operators/lens_vignetting.hpp"
#include "palomir/operators/picture_source.hpp"
#include "palomir/operators/raw_source.hpp"

namespace palomir::operators {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::NodeId;

constexpr pipeline::ImageSize k_size{5184, 3456};
constexpr double k_megapixels = 5184.0 * 3456.0 / 1e6;
// 17 915 904 pixels, held as size_t so that sample and byte counts multiplied from it are computed
// in that type.
constexpr std::size_t k_pixels = std::size_t{5184} * 3456;

// Aborts the whole process, not just one benchmark, so no figures are reported from a half-built
// setup.
[[noreturn]] void fail(const char* what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(error).c_str());
    std::abort();
}

// Takes the value out of an expiring Result, so types that can only be moved can pass through.
// Since fail does not return, value() is reached only on success.
template <typename T>
T must(Result<T> result, const char* what) {
    if (!result) fail(what, result.error());
    return std::move(result).value();
}

// The counter is multiplied by the iterations and divided by the elapsed time: 100 iterations in 2
// s give 17.9 x 100 / 2, about 896 megapixels per second.
void report(benchmark::State& state) {
    state.counters["megapixels_per_second"] =
        benchmark::Counter(k_megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

io::RawImage linear_image() {
    io::RawImage image;
    image.width = k_size.width;
    image.height = k_size.height;
    image.components = 3;
    image.white_level = 65535.0f;
    image.black_levels = io::BlackLevels(1, 1, 3, {256.0f, 256.0f, 256.0f});
    image.xyz_to_camera = {
        {0.6722f, -0.0635f, -0.0963f}, {-0.4287f, 1.2460f, 0.2028f}, {-0.0908f, 0.2162f, 0.5668f}};
    image.samples =
        must(PageAlignedBuffer::allocate(k_pixels * 3 * sizeof(std::uint16_t)), "samples");
    auto* samples = reinterpret_cast<std::uint16_t*>(image.samples.data());
    // A multiplicative hash gives repeatable, scattered values without a random generator. The
    // cast keeps bits 16 to 31 of the product: sample 0 is 0, sample 1 is 40503 and sample 2 is
    // 15470. Some samples therefore lie below the black level of 256.
    for (std::size_t i = 0; i < k_pixels * 3; ++i) {
        samples[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 16);
    }
    return image;
}

// One sample per pixel, against three in linear_image, under a 2 x 2 colour pattern with green on
// one diagonal.
io::RawImage mosaic_image() {
    io::RawImage image;
    image.width = k_size.width;
    image.height = k_size.height;
    const io::CfaColor colors[] = {io::CfaColor::red, io::CfaColor::green, io::CfaColor::green,
                                   io::CfaColor::blue};
    image.cfa = io::CfaPattern(2, 2, colors);
    image.white_level = 16383.0f;
    image.samples = must(PageAlignedBuffer::allocate(k_pixels * sizeof(std::uint16_t)), "samples");
    auto* samples = reinterpret_cast<std::uint16_t*>(image.samples.data());
    for (std::size_t i = 0; i < k_pixels; ++i) {
        // The remainder keeps the low 14 bits, so no sample exceeds the white level of 16383;
        // sample 1 becomes 14769. The multiplier is odd, so each run of 16384 consecutive samples
        // takes every value once.
        samples[i] = static_cast<std::uint16_t>((i * 2654435761u) % 16384);
    }
    return image;
}

// The values must already be laid out for an image of k_size, because the size is set from the
// constant and not checked against the vector.
io::Image float_picture(const std::vector<float>& values) {
    io::Image image;
    image.properties.width = k_size.width;
    image.properties.height = k_size.height;
    image.samples = must(PageAlignedBuffer::allocate(values.size() * sizeof(float)), "picture");
    std::memcpy(image.samples.data(), values.data(), values.size() * sizeof(float));
    return image;
}

// One rig, executor and destination for every run.
struct Setup {
    Setup() {
        const pipeline::ImageDescriptor descriptor =
            palomir::testing::image_descriptor(k_size.width, k_size.height);
        // Kept as a member because three users share it: the cached source node, the picture
        // source and BM_ToFloat16.
        values = palomir::testing::pattern_values(descriptor, 1);
        cached = rig.add_values(graph, descriptor, values, CachePolicy::checkpoint);
        raw = must(
            graph.add(std::make_shared<RawSourceNode>(must(
                          make_raw_source(rig.device(), mosaic_image(), Hash128{1, 2}), "raw")),
                      {}),
            "raw node");
        picture = must(
            graph.add(std::make_shared<PictureSourceNode>(must(
                          make_picture_source(rig.device(), float_picture(values), Hash128{3, 4}),
                          "picture")),
                      {}),
            "picture node");
        io::LensCorrection lens;
        lens.vignetting = io::RadialProfile{{0.0, 0.5, 1.0}, {1.0, 0.9, 0.55}};
        lens.vignetting_centre = {0.48, 0.52};
        // Both colour nodes read the cached source directly rather than each other, so rendering
        // one never includes the other's work.
        const NodeId inputs[] = {cached};
        vignetting = must(graph.add(std::make_shared<LensVignettingNode>(
                                        must(lens_vignetting_data(lens), "vignetting").value()),
                                    inputs),
                          "vignetting node");
        adaptation = must(graph.add(std::make_shared<ChromaticAdaptationNode>(must(
                                        chromatic_adaptation_data({0.4476, 0.4074}), "adaptation")),
                                    inputs),
                          "adaptation node");
        pipeline::GpuExecutorOptions options = palomir::testing::roomy_budgets();
        // Room for two whole images of four floats per pixel, 573 308 928 bytes. The cached source
        // alone takes half of that; if it did not fit, its cost could enter the timings of the
        // nodes that read it.
        options.cache_budget = std::uint64_t{2} * k_pixels * 4 * sizeof(float);
        executor.emplace(
            must(pipeline::GpuExecutor::create(rig.device(), rig.kernels(), options), "executor"));
        // The order matters: render picks index 0 for four channels and index 1 for a single
        // channel.
        for (const gpu::PixelFormat format :
             {gpu::PixelFormat::rgba32_float, gpu::PixelFormat::r32_float}) {
            destinations.push_back(
                must(rig.device().create_texture(
                         {k_size.width, k_size.height, format, gpu::StorageMode::shared,
                          gpu::TextureUsage::shader_read_write, "bench destination"}),
                     "destination"));
        }
    }

    // Renders the whole frame at tile size 512 into the destination that matches the sink's
    // layout. Both textures exist beforehand, so no allocation of a target is timed.
    void render(NodeId sink) {
        gpu::Texture& target =
            graph.descriptor(sink).layout == pipeline::PixelLayout::single_channel
                ? destinations[1]
                : destinations[0];
        // Nothing holds this token to cancel it, so a render either completes or fails, and a
        // failure aborts instead of being timed as a fast run.
        const CancellationToken token;
        if (Status status =
                executor->render_into(graph, sink, pipeline::bounds(k_size), target, {512}, token);
            !status) {
            fail("render", status.error());
        }
    }

    // Declared first and so destroyed last: the executor, the textures and the sources in the
    // graph are all made from its device.
    palomir::testing::OperatorRig rig;
    Graph graph;
    std::vector<float> values;
    NodeId cached;
    NodeId raw;
    NodeId picture;
    NodeId vignetting;
    NodeId adaptation;
    std::optional<pipeline::GpuExecutor> executor;
    std::vector<gpu::Texture> destinations;
};

// Built on the first call and shared afterwards. BM_DevelopLinear never calls it, so running that
// benchmark alone skips these allocations.
Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_DevelopLinear(benchmark::State& state) {
    for (auto _ : state) {
        // develop_linear is handed the image by move, so each iteration needs a fresh one; filling
        // its 54 million samples stays outside the timing.
        state.PauseTiming();
        io::RawImage image = linear_image();
        state.ResumeTiming();
        benchmark::DoNotOptimize(must(develop_linear(std::move(image)), "develop"));
    }
    report(state);
}
// Wall time is the measure because the work is spread over threads, whose time the calling
// thread's CPU clock would miss.
BENCHMARK(BM_DevelopLinear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_ToFloat16(benchmark::State& state) {
    // Calling setup() before the loop keeps its construction out of the first iteration.
    const std::vector<float>& values = setup().values;
    for (auto _ : state) {
        benchmark::DoNotOptimize(must(to_float16(std::as_bytes(std::span(values))), "halves"));
    }
    report(state);
}
BENCHMARK(BM_ToFloat16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// The node is named by a member pointer because its id exists only once setup() has run. The
// unmeasured first render also takes one-time costs out of the loop.
void render_node(benchmark::State& state, NodeId Setup::*node) {
    Setup& s = setup();
    s.render(s.*node);  // fills the node cache where the node reads a cached source
    for (auto _ : state) s.render(s.*node);
    report(state);
}

// This node and the picture source have no inputs, so their timings cover the source's own
// rendering and not a read from another node.
void BM_RawSourceRender(benchmark::State& state) { render_node(state, &Setup::raw); }
BENCHMARK(BM_RawSourceRender)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_PictureSourceRender(benchmark::State& state) { render_node(state, &Setup::picture); }
BENCHMARK(BM_PictureSourceRender)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_LensVignetting(benchmark::State& state) { render_node(state, &Setup::vignetting); }
BENCHMARK(BM_LensVignetting)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_ChromaticAdaptation(benchmark::State& state) { render_node(state, &Setup::adaptation); }
BENCHMARK(BM_ChromaticAdaptation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
