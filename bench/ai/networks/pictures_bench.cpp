// Whole pictures through our networks as the baker runs them: tiled inference
// (the catalogue's tile size and overlap, mirrored edges, blended seams, the
// output collected) with the network built from seeded weights in the
// published configuration, since no weights are served here. Cases: the scene
// mask of a 2048-pixel photo (the 768 x 512 picture the engine hands the scene
// model: long edge at most 2048, short edge at most 512), a x2 super
// resolution of a 12 MP photo (4000 x 3000) by each super-resolution network,
// and a denoise of a 24 MP photo (6000 x 4000).
//
// A whole 24 MP denoise takes the better part of an hour on a CPU, so a run
// stops after `k_most_tiles` tiles and "seconds" is the mean tile's time times
// the tiles of the whole picture ("tiles" of "tiles_total" ran). The input
// picture and the full output are allocated as in a whole run. Counters:
// "peak_mib", the rise of resident memory during the run above what it was
// with the picture in memory and before the weights were read (the network's
// weights, its working memory, the output and the seams' band),
// "load_peak_mib" the same while the weights were read, "model_peak_mib" the
// model's own (that peak less the output and the band, which tiled inference
// holds whatever the model: its weights and one tile's working memory), and
// "estimate_mib", the catalogue's memory_estimate_bytes that it must stay
// within. Threads: the runtime's default cap on this machine
// (inference_threads.hpp). Skipped without the Python environment that makes
// the weights.

#include <ATen/Parallel.h>
#include <benchmark/benchmark.h>
#include <torch/torch.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "networks/network_registry.hpp"
#include "palomir/ai/inference_threads.hpp"
#include "palomir/ai/model_manifest.hpp"
#include "palomir/ai/tiled_inference.hpp"
#include "resident_memory.hpp"
#include "weights/weight_file.hpp"

namespace {

using namespace palomir;
using namespace palomir::ai;

constexpr std::uint32_t k_most_tiles = 3;

struct Picture {
    const char* model_id;
    // The command that writes the seeded weights to the file given last.
    const char* weights_command;
    std::uint32_t width;
    std::uint32_t height;
};

constexpr const char* k_swinir_config =
    R"('{"img_size":64,"window_size":8,"embed_dim":180,"depths":[6,6,6,6,6,6],)"
    R"("num_heads":[6,6,6,6,6,6],"mlp_ratio":2,"upscale":2,"img_range":1.0,)"
    R"("upsampler":"nearest+conv","resi_connection":"1conv"}')";

const Picture k_pictures[] = {
    {"upernet-convnext-tiny-scene", "upernet", 768, 512},
    {"realesrgan-x2", "rrdb --gain 0.6", 4000, 3000},
    {"swinir-real-x2", "swinir", 4000, 3000},
    {"scunet-color-real", "scunet --gain 0.5", 6000, 4000},
};

// The seeded weights of a picture's network, made by the upstream
// implementation's script in the reference environment; empty on failure.
std::filesystem::path seeded_weights(const Picture& picture) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("palomir-pictures-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string command_text = picture.weights_command;
    std::string command;
    std::filesystem::path file;
    if (command_text == "upernet") {
        file = folder / "upernet.safetensors";
        command = std::string("cd '") + PALOMIR_TOOLS_MODELS + "' && '" + PALOMIR_REFERENCE_PYTHON +
                  "' upernet_bench.py --save '" + file.string() + "'";
    } else {
        const std::string network = command_text.substr(0, command_text.find(' '));
        const std::string arguments = network == "swinir"
                                          ? std::string("--config ") + k_swinir_config
                                          : command_text.substr(command_text.find(' ') + 1);
        file = folder / "weights.safetensors";
        command = std::string("PYTHONWARNINGS=ignore '") + PALOMIR_REFERENCE_PYTHON + "' '" +
                  PALOMIR_REFERENCE_SCRIPT + "' " + network + " '" + folder.string() + "' " +
                  arguments + " --size 64 64";
    }
    if (std::system(command.c_str()) != 0) return {};
    return file;
}

// Tiles of a picture, as run_tiled_rows cuts them.
std::uint64_t tile_count(const ModelManifest& model, std::uint32_t width, std::uint32_t height) {
    const TileOptions options = tile_options(model);
    return ai::detail::tile_origins(width, options.tile_size, options.overlap).size() *
           ai::detail::tile_origins(height, options.tile_size, options.overlap).size();
}

void BM_Picture(benchmark::State& state) {
    const Picture& picture = k_pictures[state.range(0)];
    const ModelManifest* model = find_model(picture.model_id);
    if (model == nullptr) {
        state.SkipWithError("the catalogue lacks the model");
        return;
    }
    if (!std::filesystem::exists(PALOMIR_REFERENCE_PYTHON)) {
        state.SkipWithError("no reference environment (scripts/python-packages builds it)");
        return;
    }
    const std::filesystem::path weights_path = seeded_weights(picture);
    if (weights_path.empty()) {
        state.SkipWithError("the seeded weights could not be made");
        return;
    }
    const std::uint32_t threads = default_inference_threads().intra_op;
    at::set_num_threads(static_cast<int>(threads));

    // A picture of smooth gradients with noise, in memory before the run.
    const std::uint32_t channels = model->input.channels;
    PlanarImage input{
        .width = picture.width, .height = picture.height, .channels = channels, .values = {}};
    input.values.resize(static_cast<std::size_t>(channels) * picture.width * picture.height);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < input.values.size(); ++i) {
        seed = seed * 1664525U + 1013904223U;
        const auto x = static_cast<float>(i % picture.width) / static_cast<float>(picture.width);
        input.values[i] = 0.5F * x + 0.25F + 0.1F * (static_cast<float>(seed >> 8) / 16777216.0F);
    }
    palomir::bench::reset_peak_memory();
    const double before = palomir::bench::status_bytes("VmRSS");

    plugin::WeightsRead read = plugin::read_weights(weights_path.string());
    std::filesystem::remove_all(weights_path.parent_path());
    if (!read.problem.empty()) {
        state.SkipWithError(read.problem.c_str());
        return;
    }
    const std::unique_ptr<networks::Network> network =
        networks::build_network(model->id, read.weights);
    // Reading the file holds its bytes beside the tensors for a moment.
    const double load_peak = palomir::bench::status_bytes("VmHWM") - before;
    palomir::bench::reset_peak_memory();

    std::uint64_t tiles = 0;
    CancellationToken token;
    double tile_seconds = 0;
    const TiledProcess process{
        .model_id = model->id,
        .tile_sizes = model->input.tile_sizes,
        .input_channels = model->input.channels,
        .output_channels = model->output.channels,
        .scale = model->output.scale,
        .predict = [&](const PlanarImage& tile, TileOrigin) -> Result<PlanarImage> {
            const auto start = std::chrono::steady_clock::now();
            const c10::InferenceMode inference;
            const torch::Tensor in =
                torch::from_blob(const_cast<float*>(tile.values.data()),
                                 {1, tile.channels, tile.height, tile.width}, torch::kFloat32);
            const torch::Tensor out = network->forward(in).contiguous();
            PlanarImage result{.width = static_cast<std::uint32_t>(out.size(3)),
                               .height = static_cast<std::uint32_t>(out.size(2)),
                               .channels = static_cast<std::uint32_t>(out.size(1)),
                               .values = {}};
            result.values.resize(static_cast<std::size_t>(out.numel()));
            std::memcpy(result.values.data(), out.data_ptr<float>(),
                        result.values.size() * sizeof(float));
            tile_seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (++tiles >= k_most_tiles) token.request_stop();
            return result;
        },
    };
    const std::uint64_t total = tile_count(*model, picture.width, picture.height);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const Result<PlanarImage> output =
            run_tiled(process, input, tile_options(*model), token, {});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!output && output.error().code() != ErrorCode::cancelled) {
            state.SkipWithError(output.error().message().c_str());
            return;
        }
        // Outside the tiles: cutting, blending and collecting, once a picture.
        const double rest = seconds - tile_seconds;
        const double whole =
            tiles == total ? seconds : rest + tile_seconds / static_cast<double>(tiles) * total;
        state.SetIterationTime(whole);
        state.counters["seconds"] = whole;
    }
    state.counters["tiles"] = static_cast<double>(tiles);
    state.counters["tiles_total"] = static_cast<double>(total);
    state.counters["threads"] = threads;
    constexpr double mib = 1024.0 * 1024.0;
    const double peak = palomir::bench::status_bytes("VmHWM") - before;
    // What tiled inference holds whatever the model: the collected output
    // and the band of rows its seams are blended in.
    const double scale = model->output.scale;
    const double output_bytes =
        4.0 * model->output.channels * picture.width * scale * picture.height * scale;
    const double band_rows =
        std::min<double>(picture.height * scale, tile_options(*model).tile_size * scale);
    const double band_bytes =
        4.0 * (model->output.channels + 1) * band_rows * picture.width * scale;
    state.counters["peak_mib"] = peak / mib;
    state.counters["model_peak_mib"] = (peak - output_bytes - band_bytes) / mib;
    state.counters["load_peak_mib"] = load_peak / mib;
    state.counters["estimate_mib"] = static_cast<double>(model->memory_estimate_bytes) / mib;
    state.SetLabel(std::string(model->id) + " " + std::to_string(picture.width) + "x" +
                   std::to_string(picture.height));
}

BENCHMARK(BM_Picture)
    ->DenseRange(0, 3)
    ->ArgName("picture")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
