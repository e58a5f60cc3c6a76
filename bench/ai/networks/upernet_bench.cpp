// The scene network, ours against the upstream implementation on the same
// seeded ConvNeXt-T weights, picture and thread count (8 and 2): one forward
// of a 512-pixel tile (the catalogue's tile size) and of the picture a
// 2048-pixel photo's scene mask runs on (768 x 512: its long edge at most
// 2048 and its short edge at most 512, in two tiles of 512 with 85 of
// overlap). The upstream side is transformers' eager PyTorch in the reference
// environment of scripts/python-packages, timed by tools/models/upernet_bench.py
// in a process of its own (its iteration time is the script's median forward);
// ours runs here. "peak_mib" is each side's peak resident memory: the
// script's whole process, and this process's high-water mark during the
// forward (the weights included in both).

#include <ATen/Parallel.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "networks/network.hpp"
#include "networks/upernet_convnext.hpp"
#include "resident_memory.hpp"
#include "upstream_script.hpp"
#include "weights/weight_file.hpp"

namespace {

using namespace palomir::ai;

const std::filesystem::path& weights_file() {
    static const std::filesystem::path file =
        palomir::bench::upstream_weights("upernet_bench.py", "palomir-upernet-bench.safetensors");
    return file;
}

void BM_SceneNetworkUpstreamEager(benchmark::State& state) {
    palomir::bench::time_upstream(state, "upernet_bench.py", 3);
}

void BM_SceneNetworkOurs(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    at::set_num_threads(static_cast<int>(state.range(2)));
    if (weights_file().empty()) {
        state.SkipWithError("no reference environment to make the weights");
        return;
    }
    plugin::WeightsRead read = plugin::read_weights(weights_file().string());
    if (!read.problem.empty()) {
        state.SkipWithError(read.problem.c_str());
        return;
    }
    const std::unique_ptr<networks::Network> network =
        networks::make_upernet_convnext(read.weights);
    const c10::InferenceMode inference;
    torch::manual_seed(7);
    const torch::Tensor picture = torch::rand({1, 3, height, width});
    (void)network->forward(picture);
    palomir::bench::reset_peak_memory();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(network->forward(picture));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["peak_mib"] = palomir::bench::status_bytes("VmHWM") / (1024.0 * 1024.0);
}

void arguments(benchmark::internal::Benchmark* benchmark) {
    for (const int threads : {8, 2}) {
        benchmark->Args({512, 512, threads});
        benchmark->Args({768, 512, threads});
    }
    benchmark->ArgNames({"width", "height", "threads"})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SceneNetworkUpstreamEager)->Apply(arguments)->Iterations(1);
BENCHMARK(BM_SceneNetworkOurs)->Apply(arguments)->Iterations(3);

}  // namespace
