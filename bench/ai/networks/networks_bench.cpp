// The super-resolution, denoise and inpainting networks of the inference plugin against
// their upstream implementations (spandrel's PyTorch networks, run eagerly in the
// Python environment of scripts/python-packages) on the same seeded weights,
// the same input and the same thread count. The upstream pass is timed in its
// own process first (tools/models/reference_network.py --bench-threads), then
// ours in this one; each takes the median of its passes after one untimed
// pass. Counters: "upstream_seconds", "ratio" (ours / upstream: below 1 is
// faster), "fastest_ratio" (the same of each side's fastest pass), and the rise of resident memory
// during the passes above what it was before them, "peak_mib" ours and "upstream_peak_mib" theirs.
// Skipped without the Python environment.
//
// The pictures are small, 128 x 128 for Real-ESRGAN, 32 x 32 for SwinIR and
// 64 x 64 for SCUNet and 128 x 128 for LaMa (fractions of a tile): a pass of a whole tile takes
// tens of seconds on two threads, and SwinIR's, ours and upstream's, minutes on a busy machine.

#include <benchmark/benchmark.h>
#include <torch/torch.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "networks/network_registry.hpp"
#include "resident_memory.hpp"
#include "upstream_script.hpp"
#include "weights/weight_file.hpp"

namespace {

using namespace palomir::ai;

constexpr int k_repeats = 5;

struct Case {
    const char* model_id;
    const char* network;
    const char* arguments;
    int size;
};

constexpr Case k_cases[] = {
    {"realesrgan-x2", "rrdb", "--gain 0.6", 128},
    {"swinir-real-x2", "swinir",
     R"(--config '{"img_size":64,"window_size":8,"embed_dim":180,"depths":[6,6,6,6,6,6],)"
     R"("num_heads":[6,6,6,6,6,6],"mlp_ratio":2,"upscale":2,"img_range":1.0,)"
     R"("upsampler":"nearest+conv","resi_connection":"1conv"}')",
     32},
    {"scunet-color-real", "scunet", "--gain 0.5", 64},
    {"big-lama", "lama", "--gain 0.7", 128},
};

void BM_Network(benchmark::State& state) {
    const Case& current = k_cases[state.range(0)];
    const auto threads = static_cast<int>(state.range(1));
    if (!std::filesystem::exists(PALOMIR_REFERENCE_PYTHON)) {
        state.SkipWithError("no reference environment (scripts/python-packages builds it)");
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() /
                        ("palomir-network-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string command = std::string("PYTHONWARNINGS=ignore '") + PALOMIR_REFERENCE_PYTHON +
                                "' '" + PALOMIR_REFERENCE_SCRIPT + "' " + current.network + " '" +
                                folder.string() + "' " + current.arguments + " --size " +
                                std::to_string(current.size) + " " + std::to_string(current.size) +
                                " --bench-threads " + std::to_string(threads) + " --repeats " +
                                std::to_string(k_repeats);
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("the upstream network did not run");
        return;
    }
    std::stringstream upstream;
    upstream << std::ifstream(folder / "upstream_bench.json").rdbuf();

    auto weights = plugin::read_weights((folder / "weights.safetensors").string());
    const auto model = networks::build_network(current.model_id, std::move(weights.weights));
    const torch::Tensor input =
        plugin::read_weights((folder / "reference.safetensors").string()).weights.at("input");
    std::filesystem::remove_all(folder);

    torch::set_num_threads(threads);
    const c10::InferenceMode inference;
    model->forward(input);  // untimed, as upstream's first pass
    palomir::bench::reset_peak_memory();
    const double before = palomir::bench::status_bytes("VmRSS") / (1024.0 * 1024.0);
    std::vector<double> times;
    for (auto _ : state) {
        for (int pass = 0; pass < k_repeats; ++pass) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(model->forward(input));
            times.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(times.begin(), times.end());
    const double ours = times[times.size() / 2];
    const double theirs = palomir::bench::json_number(upstream.str(), "seconds");
    state.counters["seconds"] = ours;
    state.counters["upstream_seconds"] = theirs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0.0;
    // On a machine that others keep busy the fastest pass of each side is
    // the one least disturbed.
    const double theirs_fastest = palomir::bench::json_number(upstream.str(), "fastest_seconds");
    state.counters["fastest_ratio"] = theirs_fastest > 0 ? times.front() / theirs_fastest : 0.0;
    state.counters["peak_mib"] = palomir::bench::peak_memory_mib() - before;
    state.counters["upstream_peak_mib"] =
        palomir::bench::json_number(upstream.str(), "peak_increase_mib");
    state.SetLabel(current.model_id);
}

BENCHMARK(BM_Network)
    ->ArgsProduct({{0, 1, 2, 3}, {8, 2}})
    ->ArgNames({"network", "threads"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
