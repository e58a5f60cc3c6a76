// The detector behind the subject and person masks, ours against the upstream
// implementation on the same seeded weights, picture and thread count (8 and 2): one
// forward of the picture a 3:2 photo is detected on (1200 x 800: its short edge at the
// 800 the network was trained at). The upstream side is transformers' eager PyTorch in
// the reference environment of scripts/python-packages, timed by
// tools/models/detr_bench.py in a process of its own (its iteration time is the median
// of its forwards after one warm-up, "fastest_seconds" its fastest); ours runs here,
// normalisation included on both sides. "peak_mib" is each side's peak resident memory:
// the script's whole process, and this process's high-water mark (the weights included
// in both).

#include <ATen/Parallel.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "networks/detr.hpp"
#include "networks/network.hpp"
#include "resident_memory.hpp"
#include "upstream_script.hpp"
#include "weights/weight_file.hpp"

namespace {

using namespace palomir::ai;

constexpr int k_runs = 5;

const std::filesystem::path& weights_file() {
    static const std::filesystem::path file =
        palomir::bench::upstream_weights("detr_bench.py", "palomir-detr-bench.safetensors");
    return file;
}

void BM_DetectorUpstreamEager(benchmark::State& state) {
    palomir::bench::time_upstream(state, "detr_bench.py", k_runs);
}

void BM_DetectorOurs(benchmark::State& state) {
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
    const std::unique_ptr<networks::Network> network = networks::make_detr_detections(read.weights);
    const c10::InferenceMode inference;
    torch::manual_seed(7);
    const torch::Tensor picture = torch::rand({1, 3, height, width});
    (void)network->forward(picture);
    palomir::bench::reset_peak_memory();
    std::vector<double> times;
    for (auto _ : state) {
        for (int run = 0; run < k_runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(network->forward(picture));
            times.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times[times.size() / 2]);
    }
    state.counters["fastest_seconds"] = times.front();
    state.counters["peak_mib"] = palomir::bench::status_bytes("VmHWM") / (1024.0 * 1024.0);
}

void arguments(benchmark::internal::Benchmark* benchmark) {
    for (const int threads : {8, 2}) benchmark->Args({1200, 800, threads});
    benchmark->ArgNames({"width", "height", "threads"})
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DetectorUpstreamEager)->Apply(arguments);
BENCHMARK(BM_DetectorOurs)->Apply(arguments);

}  // namespace
