// Tiled inference of a small convolution model (two 3 x 3 layers of 8
// channels) over a 24 MP picture, against one untiled call of the same model
// on the whole picture. The overlaps alone recompute (1024 / 992)^2 = 1.07
// times the pixels with tiles of 1024 and an overlap of 16, and 1.31 times
// with 512 and 32; but the last tile of each row and column is aligned to the
// far edge, so over 6000 x 4000 the tiles cover 7 x 4 x 1024^2 = 1.22 times
// the pixels (1024/16) and 14 x 9 x 512^2 = 1.38 times (512/32). The counter
// "tiled_pixels" gives that ratio; "megapixels_per_second" counts the
// picture's pixels; "page_faults" counts the minor page faults of an
// iteration, that is the fresh pages the calls touched. CPU times are the
// process's, every inference thread included.
//
// BM_TiledRunFreshMemory predicts each tile without kept working memory: the
// inference library then maps its large buffers afresh for every tile, and
// the difference to BM_TiledRun is what keeping them saves.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <array>
#include <filesystem>
#include <memory>
#include <random>

#include "palomir/ai/core_ml_model.hpp"
#include "palomir/ai/tiled_inference.hpp"
#include "test_models.hpp"

namespace {

using namespace palomir;
using namespace palomir::ai;

constexpr std::uint32_t k_width = 6000;
constexpr std::uint32_t k_height = 4000;
constexpr std::array<std::uint32_t, 2> k_tile_sizes = {512, 1024};

std::vector<float> random_values(std::size_t count, float scale, std::mt19937& random) {
    std::uniform_real_distribution<float> distribution(-scale, scale);
    std::vector<float> values(count);
    for (float& v : values) v = distribution(random);
    return values;
}

// One model and one picture for every benchmark of the run.
struct Setup {
    std::filesystem::path folder;
    std::unique_ptr<CoreMLModel> model;
    PlanarImage picture;
    ModelManifest manifest{.id = "bench-convolution",
                           .name = "Convolution",
                           .version = 1,
                           .task = ModelTask::denoise_rgb,
                           .backend = ModelBackend::coreml,
                           .compiled_folder = "Convolution.ptmodel",
                           .input = {.name = "image", .channels = 3, .tile_sizes = k_tile_sizes},
                           .output = {.name = "out", .channels = 3, .scale = 1}};

    Setup() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "palomir-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        std::mt19937 random(7);
        testing::write_test_model(
            folder / "Convolution.ptmodel", R"(
def forward(self, image):
    hidden = torch.relu(torch.conv2d(image, self.weight1, self.bias1, padding=1))
    return torch.conv2d(hidden, self.weight2, self.bias2, padding=1)
)",
            R"({"inputs": [{"name": "image", "shape": [1, 3, 512, 512],)"
            R"( "shape_ranges": [[1, 1], [3, 3], [1, 8192], [1, 8192]]}],)"
            R"( "outputs": [{"name": "out"}]})",
            {{"weight1", {8, 3, 3, 3}, random_values(8 * 3 * 9, 0.2f, random)},
             {"bias1", {8}, random_values(8, 0.1f, random)},
             {"weight2", {3, 8, 3, 3}, random_values(3 * 8 * 9, 0.2f, random)},
             {"bias2", {3}, random_values(3, 0.1f, random)}});
        model = std::make_unique<CoreMLModel>(
            CoreMLModel::load(folder / "Convolution.ptmodel", ComputeUnits::cpu_only, "").value());
        picture =
            PlanarImage{.width = k_width,
                        .height = k_height,
                        .channels = 3,
                        .values = random_values(std::size_t{3} * k_width * k_height, 1.0f, random)};
        // The first calls of a TorchScript method profile it.
        const Tensor warm_up{.shape = {1, 3, 64, 64}, .values = std::vector<float>(3 * 64 * 64)};
        for (int i = 0; i < 3; ++i) (void)model->predict("image", warm_up, "out");
    }

    ~Setup() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Setup& setup() {
    static Setup instance;
    return instance;
}

std::int64_t minor_page_faults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Counts the page faults of the benchmark's iterations and reports them per
// iteration.
class PageFaults {
  public:
    explicit PageFaults(benchmark::State& state) : state_(state), start_(minor_page_faults()) {}
    PageFaults(const PageFaults&) = delete;
    PageFaults& operator=(const PageFaults&) = delete;
    ~PageFaults() {
        state_.counters["page_faults"] = benchmark::Counter(
            static_cast<double>(minor_page_faults() - start_), benchmark::Counter::kAvgIterations);
    }

  private:
    benchmark::State& state_;
    std::int64_t start_;
};

void report_tiling(benchmark::State& state, const TileOptions& options) {
    state.counters["megapixels_per_second"] =
        benchmark::Counter(static_cast<double>(k_width) * k_height / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate);
    const double tiles = static_cast<double>(
        detail::tile_origins(k_width, options.tile_size, options.overlap).size() *
        detail::tile_origins(k_height, options.tile_size, options.overlap).size());
    state.counters["tiled_pixels"] =
        tiles * options.tile_size * options.tile_size / (static_cast<double>(k_width) * k_height);
}

void BM_UntiledForward(benchmark::State& state) {
    Setup& s = setup();
    const Tensor input{.shape = {1, 3, k_height, k_width}, .values = s.picture.values};
    const PageFaults faults(state);
    for (auto _ : state) {
        auto output = s.model->predict("image", input, "out");
        if (!output) state.SkipWithError(output.error().message().c_str());
        benchmark::DoNotOptimize(output);
    }
    state.counters["megapixels_per_second"] =
        benchmark::Counter(static_cast<double>(k_width) * k_height / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UntiledForward)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

void BM_TiledRun(benchmark::State& state) {
    Setup& s = setup();
    const TileOptions options{.tile_size = static_cast<std::uint32_t>(state.range(0)),
                              .overlap = static_cast<std::uint32_t>(state.range(1))};
    {
        const PageFaults faults(state);
        for (auto _ : state) {
            auto output = run_core_ml_tiled(*s.model, s.manifest, s.picture, options,
                                            CancellationToken(), {});
            if (!output) state.SkipWithError(output.error().message().c_str());
            benchmark::DoNotOptimize(output);
        }
    }
    report_tiling(state, options);
}
BENCHMARK(BM_TiledRun)
    ->Args({1024, 16})
    ->Args({512, 32})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

void BM_TiledRunFreshMemory(benchmark::State& state) {
    Setup& s = setup();
    const TileOptions options{.tile_size = static_cast<std::uint32_t>(state.range(0)),
                              .overlap = static_cast<std::uint32_t>(state.range(1))};
    TiledProcess process = core_ml_process(*s.model, s.manifest);
    process.predict = [&s](const PlanarImage& tile, TileOrigin) -> Result<PlanarImage> {
        const Tensor input{.shape = {1, tile.channels, tile.height, tile.width},
                           .values = tile.values};
        auto predicted = s.model->predict("image", input, "out");
        if (!predicted) return std::move(predicted).error();
        return PlanarImage{.width = tile.width,
                           .height = tile.height,
                           .channels = 3,
                           .values = std::move(predicted->values)};
    };
    {
        const PageFaults faults(state);
        for (auto _ : state) {
            auto output = run_tiled(process, s.picture, options, CancellationToken(), {});
            if (!output) state.SkipWithError(output.error().message().c_str());
            benchmark::DoNotOptimize(output);
        }
    }
    report_tiling(state, options);
}
BENCHMARK(BM_TiledRunFreshMemory)
    ->Args({1024, 16})
    ->Args({512, 32})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
