// Classical denoising of a 17.9-megapixel picture (5184 x 3456, linear
// Rec.2020 with camera-like noise), rendered through the executor from a
// source held in the node cache:
// - BM_Denoise/512 and /1024: the 17 steps with their sums, minima and blur,
//   in tiles of that side, nothing of them cached; the second argument is
//   where the band statistics take the stabilised picture and levels 1 to 3
//   from: 0 computes both in the step for the flat blocks
//   (BandLevels::flat_blocks), 2 the levels alone from the stabilising
//   step's image (BandLevels::stabilized_step), 1 reads the level steps'
//   images (the reference path, BandLevels::level_steps). Nearly every block
//   of this picture is flat: the step's own rows cover all of it, its least
//   favourable case;
// - BM_DenoiseMeasured/512: the same with the measurements (camera noise,
//   flat tiles, blurred levels, band noise) already in the node cache.
// Rates are megapixels of the picture per second; process_cpu_ms is the
// processor time of all threads per iteration, which shows the work done when
// a loaded machine stretches the real time; page_faults counts first touches
// of fresh memory per iteration and system_cpu_ms the part of the processor
// time the kernel spent (mostly clearing those pages).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/operators/denoise.hpp"

namespace palomir::operators {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::NodeId;

constexpr pipeline::ImageSize k_size{5184, 3456};
constexpr double k_megapixels = 5184.0 * 3456.0 / 1e6;

[[noreturn]] void fail(const char* what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(error).c_str());
    std::abort();
}

template <typename T>
T must(Result<T> result, const char* what) {
    if (!result) fail(what, result.error());
    return std::move(result).value();
}

// User and system time of every thread of the process so far, in ms, and the
// page faults served without reading a disk (first touches of fresh memory).
struct Usage {
    double cpu_ms = 0.0;
    double system_ms = 0.0;
    double page_faults = 0.0;

    static Usage now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        return {ms(usage.ru_utime) + ms(usage.ru_stime), ms(usage.ru_stime),
                static_cast<double>(usage.ru_minflt)};
    }
    Usage& operator+=(const Usage& other) {
        cpu_ms += other.cpu_ms;
        system_ms += other.system_ms;
        page_faults += other.page_faults;
        return *this;
    }
    Usage operator-(const Usage& other) const {
        return {cpu_ms - other.cpu_ms, system_ms - other.system_ms,
                page_faults - other.page_faults};
    }
};

void report(benchmark::State& state, const Usage& used) {
    state.counters["megapixels_per_second"] =
        benchmark::Counter(k_megapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["process_cpu_ms"] =
        benchmark::Counter(used.cpu_ms, benchmark::Counter::kAvgIterations);
    state.counters["system_cpu_ms"] =
        benchmark::Counter(used.system_ms, benchmark::Counter::kAvgIterations);
    state.counters["page_faults"] =
        benchmark::Counter(used.page_faults, benchmark::Counter::kAvgIterations);
}

// Uniform numbers from splitmix64, turned into Gaussian ones by Box-Muller.
class Noise {
  public:
    double gaussian() {
        const double u1 = (static_cast<double>(bits() >> 11) + 0.5) * 0x1.0p-53;
        const double u2 = static_cast<double>(bits() >> 11) * 0x1.0p-53;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

  private:
    std::uint64_t bits() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_ = 7;
};

// Smooth shading with a few hard edges, camera noise of variance
// 2e-4 x level + 1e-5 per channel, seen through an identity camera matrix.
std::vector<float> noisy_picture() {
    std::vector<float> values(std::size_t{4} * k_size.width * k_size.height);
    Noise noise;
    for (std::uint32_t y = 0; y < k_size.height; ++y) {
        for (std::uint32_t x = 0; x < k_size.width; ++x) {
            double level = 0.05 + 0.2 * x / k_size.width + 0.1 * y / k_size.height;
            if ((x / 640 + y / 480) % 3 == 0) level *= 2.5;
            float* p = values.data() + (std::size_t{y} * k_size.width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                const double v = level * (0.8 + 0.2 * c);
                p[c] = static_cast<float>(v + std::sqrt(2e-4 * v + 1e-5) * noise.gaussian());
            }
            p[3] = 1.0f;
        }
    }
    return values;
}

// A device of `threads` workers (0: one per hardware thread).
gpu::DeviceOptions device_options(unsigned threads) {
    gpu::DeviceOptions options;
    if (threads != 0) {
        options.probe = [threads] {
            gpu::DeviceCapabilities capabilities = gpu::system_capabilities();
            capabilities.threads = threads;
            return capabilities;
        };
    }
    return options;
}

struct Setup {
    explicit Setup(unsigned threads) : rig(device_options(threads)) {
        picture =
            rig.add_values(graph, palomir::testing::image_descriptor(k_size.width, k_size.height),
                           noisy_picture(), CachePolicy::checkpoint);
        executor.emplace(must(pipeline::GpuExecutor::create(rig.device(), rig.kernels(),
                                                            palomir::testing::roomy_budgets()),
                              "executor"));
        destination.emplace(must(rig.device().create_texture(
                                     {k_size.width, k_size.height, gpu::PixelFormat::rgba32_float,
                                      gpu::StorageMode::shared,
                                      gpu::TextureUsage::shader_read_write, "bench destination"}),
                                 "destination"));
    }

    // A denoise subgraph whose camera matrix differs from every earlier one
    // by a hair, so none of its steps is found in the node cache.
    NodeId add_fresh_denoise(BandLevels levels = BandLevels::flat_blocks) {
        color::Matrix3 camera = color::Matrix3::identity();
        camera.elements[0] += std::ldexp(static_cast<double>(++generation), -20);
        const DenoiseData data =
            must(denoise_data({0.6, 0.4, 0.7, 0.4}, camera, CameraGains{}), "data");
        return must(add_denoise(graph, picture, std::nullopt, data, levels), "denoise");
    }

    void render(NodeId sink, std::uint32_t tile) {
        const CancellationToken token;
        if (Status status = executor->render_into(graph, sink, pipeline::bounds(k_size),
                                                  *destination, {tile}, token);
            !status) {
            fail("render", status.error());
        }
    }

    palomir::testing::OperatorRig rig;
    Graph graph;
    NodeId picture;
    std::uint32_t generation = 0;
    std::optional<pipeline::GpuExecutor> executor;
    std::optional<gpu::Texture> destination;
};

Setup& setup() {
    static Setup instance(0);
    return instance;
}

Setup& one_thread_setup() {
    static Setup instance(1);
    return instance;
}

BandLevels band_levels(std::int64_t argument) {
    switch (argument) {
        case 0:
            return BandLevels::flat_blocks;
        case 2:
            return BandLevels::stabilized_step;
        default:
            return BandLevels::level_steps;
    }
}

// Every step computed: the measurements of a new picture or new settings of
// the camera matrix.
void BM_Denoise(benchmark::State& state) {
    Setup& s = setup();
    const auto tile = static_cast<std::uint32_t>(state.range(0));
    const BandLevels levels = band_levels(state.range(1));
    s.render(s.add_fresh_denoise(levels), tile);  // fills the node cache with the source
    Usage used;
    for (auto _ : state) {
        state.PauseTiming();
        const NodeId denoised = s.add_fresh_denoise(levels);
        const Usage before = Usage::now();
        state.ResumeTiming();
        s.render(denoised, tile);
        used += Usage::now() - before;
    }
    report(state, used);
}
BENCHMARK(BM_Denoise)
    ->Args({512, 0})
    ->Args({1024, 0})
    ->Args({1024, 2})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The same subgraph again: the noise measurements, flat tiles, blurred levels
// and band noise come from the node cache, as they do while a slider moves.
void BM_DenoiseMeasured(benchmark::State& state) {
    Setup& s = setup();
    const auto tile = static_cast<std::uint32_t>(state.range(0));
    const NodeId denoised = s.add_fresh_denoise();
    s.render(denoised, tile);
    const Usage before = Usage::now();
    for (auto _ : state) s.render(denoised, tile);
    report(state, Usage::now() - before);
}
BENCHMARK(BM_DenoiseMeasured)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Every step computed as in BM_Denoise/1024, on all threads or (argument 1)
// on one, each band statistics path (second argument as in BM_Denoise), with the executor
// submitting after each node: a counter per node type gives its milliseconds per iteration (the
// time of its submissions). On one thread, a step's milliseconds divided by 17.9 are its
// nanoseconds per picture pixel.
void BM_DenoiseSteps(benchmark::State& state) {
    Setup& s = state.range(0) == 1 ? one_thread_setup() : setup();
    const BandLevels levels = band_levels(state.range(1));
    pipeline::GpuExecutorOptions options = palomir::testing::roomy_budgets();
    options.profile = true;
    pipeline::GpuExecutor profiled =
        must(pipeline::GpuExecutor::create(s.rig.device(), s.rig.kernels(), options),
             "profiled executor");
    const auto render = [&](NodeId sink) {
        const CancellationToken token;
        if (Status status = profiled.render_into(s.graph, sink, pipeline::bounds(k_size),
                                                 *s.destination, {1024}, token);
            !status) {
            fail("render", status.error());
        }
    };
    render(s.add_fresh_denoise(levels));
    for (auto _ : state) {
        state.PauseTiming();
        const NodeId denoised = s.add_fresh_denoise(levels);
        state.ResumeTiming();
        render(denoised);
        for (const pipeline::ProfileRecord& record : profiled.statistics().profile) {
            state.counters[record.type] += record.gpu_seconds * 1e3;
        }
    }
    for (auto& entry : state.counters) {
        entry.second = benchmark::Counter(entry.second.value, benchmark::Counter::kAvgIterations);
    }
}
BENCHMARK(BM_DenoiseSteps)
    ->Args({0, 0})
    ->Args({0, 2})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 2})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace palomir::operators
