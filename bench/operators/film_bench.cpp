// The film simulation over a 17.9-megapixel RGBA32F image (5184 x 3456, a
// 36 mm frame), rendered through the executor at tile size 1024 from a source
// held in the node cache: the whole graph (exposure, light spread, halation,
// interimage diffusion, print on paper), the same without halation and with a
// reversal film, and
// the print step alone (81 spectral samples twice per pixel) from a density
// image. BM_CopyPass in operators_bench.cpp is the bandwidth floor. Rates are
// megapixels of the output per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "node_bench.hpp"
#include "palomir/operators/film_simulation.hpp"

namespace palomir::operators {
namespace {

using bench::k_frame;
using bench::must;
using pipeline::CachePolicy;
using pipeline::NodeId;

// A scene-linear source and a density image.
struct Setup : bench::NodeBench {
    Setup() {
        source =
            rig.add_source(graph, palomir::testing::image_descriptor(k_frame.width, k_frame.height),
                           1, CachePolicy::checkpoint);
        // Densities from 0 to 2.5, as a developed negative holds.
        const pipeline::ImageDescriptor densities = palomir::testing::image_descriptor(
            k_frame.width, k_frame.height, pipeline::PixelLayout::four_channel,
            pipeline::PixelEncoding::data);
        std::vector<float> values = palomir::testing::pattern_values(densities, 2);
        for (float& v : values) v = 2.0f * (v + 0.25f);
        density_source =
            rig.add_values(graph, densities, std::move(values), CachePolicy::checkpoint);
    }

    NodeId source;
    NodeId density_source;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void run(benchmark::State& state, NodeId node) { setup().run(state, node); }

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
    run(state,
        must("print", s.graph.add(std::make_shared<film::PrintNode>(data.tables, true), inputs)));
}
BENCHMARK(BM_FilmPrint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
