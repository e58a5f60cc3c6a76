// The film simulation over a 17.9-megapixel RGBA32F image (5184 x 3456, a
// 36 mm frame), rendered through the executor at tile size 1024 from a source
// held in the node cache: the whole graph (exposure, light spread, halation,
// interimage diffusion, print on paper), the same without halation and with a
// reversal film, and
// the print step alone (81 spectral samples twice per pixel) from a density
// image. BM_CopyPass in operators_bench.cpp is the bandwidth floor. Rates are
// megapixels of the output per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/operators/film_simulation.hpp"

namespace palomir::operators {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::NodeId;

constexpr pipeline::ImageSize k_size{5184, 3456};
constexpr std::uint32_t k_tile = 1024;

[[noreturn]] void fail(const char* what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(error).c_str());
    std::abort();
}

template <typename T>
T must(const char* what, Result<T> result) {
    if (!result) fail(what, result.error());
    return std::move(result).value();
}

struct Setup {
    Setup() {
        source = rig.add_source(graph, testing::image_descriptor(k_size.width, k_size.height), 1,
                                CachePolicy::checkpoint);
        // Densities from 0 to 2.5, as a developed negative holds.
        const pipeline::ImageDescriptor densities = testing::image_descriptor(
            k_size.width, k_size.height, pipeline::PixelLayout::four_channel,
            pipeline::PixelEncoding::data);
        std::vector<float> values = testing::pattern_values(densities, 2);
        for (float& v : values) v = 2.0f * (v + 0.25f);
        density_source = rig.add_values(graph, densities, std::move(values), CachePolicy::checkpoint);
        pipeline::GpuExecutorOptions options = testing::roomy_budgets();
        options.cache_budget = std::uint64_t{3} * k_size.width * k_size.height * 4 * sizeof(float);
        executor.emplace(must("executor", pipeline::GpuExecutor::create(rig.device(), rig.kernels(),
                                                                        options)));
        destination.emplace(must(
            "destination",
            rig.device().create_texture({k_size.width, k_size.height, gpu::PixelFormat::rgba32_float,
                                         gpu::StorageMode::shared,
                                         gpu::TextureUsage::shader_read_write, "bench output"})));
    }

    void render(NodeId sink) {
        const CancellationToken token;
        if (Status status = executor->render_into(graph, sink, pipeline::bounds(k_size), *destination,
                                                  {k_tile}, token);
            !status) {
            fail("render", status.error());
        }
    }

    testing::OperatorRig rig;
    Graph graph;
    NodeId source;
    NodeId density_source;
    std::optional<pipeline::GpuExecutor> executor;
    std::optional<gpu::Texture> destination;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void run(benchmark::State& state, NodeId node) {
    Setup& s = setup();
    s.render(node);  // fills the node cache with the source
    for (auto _ : state) s.render(node);
    state.counters["megapixels_per_second"] =
        benchmark::Counter(static_cast<double>(k_size.width) * k_size.height / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate);
}

FilmSimulationData film(const char* name) {
    FilmSimulationSettings settings;
    settings.film = name;
    settings.halation = 1.0;
    settings.interimage = 1.0;
    return must("data", film_simulation_data(settings));
}

void BM_FilmSimulationData(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(film("kodak_portra_400"));
}
BENCHMARK(BM_FilmSimulationData)->Unit(benchmark::kMillisecond);

void BM_FilmGraphNegative(benchmark::State& state) {
    Setup& s = setup();
    run(state, must("graph", add_film_simulation(s.graph, s.source, std::nullopt,
                                                 film("kodak_portra_400"))));
}
BENCHMARK(BM_FilmGraphNegative)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// Without halation, whose three blurs are tens of pixels wide at this size.
void BM_FilmGraphNoHalation(benchmark::State& state) {
    Setup& s = setup();
    FilmSimulationSettings settings;
    settings.film = "kodak_portra_400";
    settings.interimage = 1.0;
    run(state, must("graph", add_film_simulation(s.graph, s.source, std::nullopt,
                                                 must("data", film_simulation_data(settings)))));
}
BENCHMARK(BM_FilmGraphNoHalation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_FilmGraphReversal(benchmark::State& state) {
    Setup& s = setup();
    run(state, must("graph", add_film_simulation(s.graph, s.source, std::nullopt,
                                                 film("fujifilm_velvia_100"))));
}
BENCHMARK(BM_FilmGraphReversal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_FilmPrint(benchmark::State& state) {
    Setup& s = setup();
    const FilmSimulationData data = film("kodak_portra_400");
    const NodeId inputs[] = {s.density_source, s.source};
    run(state, must("print", s.graph.add(std::make_shared<film::PrintNode>(data.tables, true), inputs)));
}
BENCHMARK(BM_FilmPrint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
