// The row functions of the denoise kernels on one thread, without the
// executor: CPU time per output pixel, as the kernels run them on a processor
// with AVX-512 (width 512) or AVX (256) and as the CPU twins run them
// (baseline instructions, width 0). The rows read a strip of 512 columns of a
// 17.9-megapixel picture's noise, as the kernels do; the wavelet levels run at
// tap spacings 1 and 16.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "palomir/kernels/denoise.hpp"
#include "palomir/kernels/denoise_lanes.hpp"
#include "palomir/operators/denoise.hpp"

namespace palomir::operators {
namespace {

using kernels::BandNoise;
using kernels::ChannelNoise;
using kernels::DenoiseGains;
using kernels::shared::DenoiseParameters;

constexpr std::uint32_t k_columns = 512;
constexpr std::uint32_t k_rows = 96;
// Columns either side of the strip: the widest reach of a level, 2 x 16.
constexpr std::uint32_t k_margin = 32;
constexpr std::uint32_t k_width = k_columns + 2 * k_margin;

// The images the rows read: the picture, and the stabilised picture with its
// five levels, all four floats per pixel, k_rows + 2 k_margin rows of k_width.
struct Images {
    std::vector<float> picture;
    std::vector<float> levels[6];
    std::vector<float> blurred;  // the blurred camera levels, all alike
};

const Images& images() {
    static const Images values = [] {
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        const std::size_t count = std::size_t{4} * k_width * (k_rows + 2 * k_margin);
        Images i;
        i.picture.resize(count);
        for (std::size_t k = 0; k < count; ++k)
            i.picture[k] = k % 4 == 3 ? 1.0f : 0.2f + noise(random);
        for (auto& level : i.levels) {
            level.resize(count);
            for (std::size_t k = 0; k < count; ++k) level[k] = k % 4 == 3 ? 1.0f : noise(random);
        }
        i.blurred.assign(std::size_t{4} * 1024, 0.2f);
        return i;
    }();
    return values;
}

// `scale` pixels per side of a blurred level: 8, or 5 as a render of the
// picture has it.
DenoiseParameters parameters(std::uint32_t level, std::uint32_t scale = 8) {
    DenoiseSetup setup;
    setup.settings = {0.6, 0.4, 0.7, 0.4};
    setup.camera_to_working = color::Matrix3{{1.6, -0.4, -0.2, -0.2, 1.4, -0.2, 0.0, -0.5, 1.5}};
    setup.working_to_camera = *color::inverse(setup.camera_to_working);
    setup.size = {5184, 3456};
    setup.full_size = setup.size;
    setup.scale = scale;
    setup.level = level;
    setup.camera_gains = std::make_shared<const CameraGains>();
    DenoiseParameters p = detail::denoise_parameters(setup);
    p.levels_width = (setup.size.width + scale - 1) / scale;
    p.levels_height = (setup.size.height + scale - 1) / scale;
    return p;
}

ChannelNoise channel_noise() {
    ChannelNoise n{};
    const float alpha[3] = {2e-4f, 1e-4f, 3e-4f};
    const float beta[3] = {1e-5f, 5e-6f, 2e-5f};
    for (int c = 0; c < 3; ++c) {
        n.alpha[c] = alpha[c];
        n.beta[c] = beta[c];
        n.kappa[c] = 0.375f * alpha[c] * alpha[c] + beta[c];
    }
    n.found = true;
    return n;
}

BandNoise band_noise() {
    return {{4e-5f, 2e-5f, 1e-5f, 5e-6f, 2e-6f}, {6e-5f, 3e-5f, 1e-5f, 4e-6f, 1e-6f}, true};
}

const float k_unit_gains[3] = {1.0f, 1.0f, 1.0f};

// The camera levels a row reads: every level is the one blurred picture.
struct BlurredLevels {
    const float* blurred;
    const float* operator()(std::uint32_t, std::uint32_t, std::uint32_t) const { return blurred; }
};

// Pixel (x, y) of an image, column 0 and row 0 the strip's first.
const float* at(const std::vector<float>& image, std::int64_t x, std::int64_t y) {
    return image.data() + 4 * static_cast<std::size_t>((y + k_margin) * k_width + x + k_margin);
}

// The row functions at one width, everything they call inlined into them.
#define PALOMIR_DENOISE_ROWS(ATTRIBUTES, LANES)                                                   \
    ATTRIBUTES void stabilized(const DenoiseParameters& p, const ChannelNoise& noise,             \
                               std::uint32_t y, float* out) {                                     \
        const Images& i = images();                                                               \
        const BlurredLevels levels{i.blurred.data()};                                             \
        kernels::stabilized_row(p, {k_unit_gains, 1, 1}, noise, 0, k_columns, y,                  \
                                at(i.picture, 0, y), levels, out);                                \
    }                                                                                             \
    ATTRIBUTES void apply(const DenoiseParameters& p, const ChannelNoise& noise, std::uint32_t y, \
                          float* out) {                                                           \
        const Images& i = images();                                                               \
        const BlurredLevels levels{i.blurred.data()};                                             \
        kernels::apply_row(p, {k_unit_gains, 1, 1}, noise, 0, k_columns, y, at(i.picture, 0, y),  \
                           at(i.levels[0], 0, y), at(i.levels[1], 0, y), levels, out);            \
    }                                                                                             \
    ATTRIBUTES void stabilized_pixels(const DenoiseParameters& p, const ChannelNoise& noise,      \
                                      std::uint32_t y, float* out) {                              \
        const Images& i = images();                                                               \
        const BlurredLevels levels{i.blurred.data()};                                             \
        kernels::stabilized_row<true>(p, {k_unit_gains, 1, 1}, noise, 0, k_columns, y,            \
                                      at(i.picture, 0, y), levels, out);                          \
    }                                                                                             \
    ATTRIBUTES void apply_pixels(const DenoiseParameters& p, const ChannelNoise& noise,           \
                                 std::uint32_t y, float* out) {                                   \
        const Images& i = images();                                                               \
        const BlurredLevels levels{i.blurred.data()};                                             \
        kernels::apply_row<true>(p, {k_unit_gains, 1, 1}, noise, 0, k_columns, y,                 \
                                 at(i.picture, 0, y), at(i.levels[0], 0, y),                      \
                                 at(i.levels[1], 0, y), levels, out);                             \
    }                                                                                             \
    ATTRIBUTES void shrunk(const DenoiseParameters& p, const BandNoise& noise, std::uint32_t y,   \
                           float* out) {                                                          \
        const Images& i = images();                                                               \
        const float* rows[6];                                                                     \
        for (int k = 0; k < 6; ++k) rows[k] = at(i.levels[k], 0, y);                              \
        kernels::shrunk_row<LANES>(p, noise, rows, k_columns, out);                               \
    }                                                                                             \
    ATTRIBUTES void shrunk_pixels(const DenoiseParameters& p, const BandNoise& noise,             \
                                  std::uint32_t y, float* out) {                                  \
        const Images& i = images();                                                               \
        const float* rows[6];                                                                     \
        for (int k = 0; k < 6; ++k) rows[k] = at(i.levels[k], 0, y);                              \
        kernels::shrunk_pixels<LANES>(p, noise, rows, k_columns, out);                            \
    }                                                                                             \
    /* The levels of s x s blocks of the picture's rows s y to s y + s - 1. */                    \
    ATTRIBUTES void camera_levels(const DenoiseParameters& p, std::uint32_t y, float* out) {      \
        const Images& i = images();                                                               \
        kernels::camera_levels_row(                                                               \
            p, {k_unit_gains, 1, 1}, 0, k_columns / p.scale, y,                                   \
            [&](std::uint32_t row) { return at(i.picture, 0, std::int64_t{row}); }, out);         \
    }                                                                                             \
    /* The camera statistics of the 32 blocks of the picture's block row y, as the kernel */      \
    /* runs them at this width (folded, whole rows in fixed runs) or as the twin does. */         \
    ATTRIBUTES void camera_statistics(const DenoiseParameters& p, std::uint32_t y, float* out) {  \
        const Images& i = images();                                                               \
        const auto row = [&](std::uint32_t x, std::uint32_t r, std::uint32_t) {                   \
            return at(i.picture, std::int64_t{x}, std::int64_t{r});                               \
        };                                                                                        \
        for (std::uint32_t bx = 0; bx < k_columns / 16; ++bx) {                                   \
            kernels::camera_block_statistics<k_native_wavelet_rows, k_native_wavelet_rows>(       \
                p, {k_unit_gains, 1, 1}, bx, y, row, out + 8 * bx);                               \
        }                                                                                         \
    }                                                                                             \
    ATTRIBUTES void wavelet(const DenoiseParameters& p, std::uint32_t y, float* out) {            \
        const Images& i = images();                                                               \
        kernels::wavelet_level_row<LANES, k_native_wavelet_rows>(                                 \
            p, k_margin, k_margin + k_columns, y + k_margin, 0,                                   \
            [&](std::uint32_t row) {                                                              \
                return at(i.levels[0], -std::int64_t{k_margin}, std::int64_t{row} - k_margin);    \
            },                                                                                    \
            out);                                                                                 \
    }                                                                                             \
    /* The same level written packed, three floats a pixel, from the stabilised picture */        \
    /* (level 1) or a packed level (its rows' first three quarters), as the kernels run it. */    \
    ATTRIBUTES void packed_wavelet(const DenoiseParameters& p, std::uint32_t y, float* out) {     \
        const Images& i = images();                                                               \
        kernels::packed_wavelet_level_row<LANES>(                                                 \
            p, k_margin, k_margin + k_columns, y + k_margin, 0,                                   \
            [&](std::uint32_t row) {                                                              \
                return at(i.levels[0], -std::int64_t{k_margin}, std::int64_t{row} - k_margin);    \
            },                                                                                    \
            out);                                                                                 \
    }

// The stabilising and apply rows a few groups of pixels at a time, as the
// kernels run them: eight pixels a group on a processor with AVX2, sixteen
// with AVX-512.
#define PALOMIR_DENOISE_LANES_ROWS(ATTRIBUTES, LANES)                                             \
    ATTRIBUTES void stabilized(const DenoiseParameters& p, const ChannelNoise& noise,             \
                               std::uint32_t y, float* out) {                                     \
        const Images& i = images();                                                               \
        const BlurredLevels levels{i.blurred.data()};                                             \
        kernels::stabilized_lanes<LANES>(p, {k_unit_gains, 1, 1}, noise, 0, k_columns, y,         \
                                         at(i.picture, 0, y), levels, out);                       \
    }                                                                                             \
    ATTRIBUTES void apply(const DenoiseParameters& p, const ChannelNoise& noise, std::uint32_t y, \
                          float* out) {                                                           \
        const Images& i = images();                                                               \
        const BlurredLevels levels{i.blurred.data()};                                             \
        kernels::apply_lanes<LANES>(p, {k_unit_gains, 1, 1}, noise, 0, k_columns, y,              \
                                    at(i.picture, 0, y), at(i.levels[0], 0, y),                   \
                                    at(i.levels[1], 0, y), levels, out);                          \
    }
namespace wide_lanes {
PALOMIR_DENOISE_LANES_ROWS(__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)),
                           kernels::WideDenoiseLanes)
}  // namespace wide_lanes
#define PALOMIR_AVX2 __attribute__((target("avx2"), flatten))
namespace avx2 {
PALOMIR_DENOISE_LANES_ROWS(PALOMIR_AVX2, kernels::DenoiseLanes)
#undef PALOMIR_DENOISE_LANES_ROWS
// The shrinkage of packed levels (each level's rows read as three floats a
// pixel), eight pixels at a time.
PALOMIR_AVX2 void shrunk_lanes(const DenoiseParameters& p, const BandNoise& noise, std::uint32_t y,
                               float* out) {
    const Images& i = images();
    const float* rows[6] = {at(i.levels[0], 0, y)};
    for (int k = 1; k < 6; ++k) rows[k] = at(i.levels[k], -std::int64_t{k_margin}, y);
    kernels::shrunk_lanes(p, noise, rows, k_columns, out);
}
// The shrinkage of packed levels on whole pixels, as the kernels run it on a
// processor with AVX but not AVX2.
__attribute__((target("avx"), flatten)) void shrunk_packed_pixels(const DenoiseParameters& p,
                                                                  const BandNoise& noise,
                                                                  std::uint32_t y, float* out) {
    const Images& i = images();
    const float* rows[6] = {at(i.levels[0], 0, y)};
    for (int k = 1; k < 6; ++k) rows[k] = at(i.levels[k], -std::int64_t{k_margin}, y);
    kernels::shrunk_pixels<kernels::DenoiseLanes, true>(p, noise, rows, k_columns, out);
}
}  // namespace avx2
#undef PALOMIR_AVX2

#define PALOMIR_WIDE __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten))
#define PALOMIR_AVX __attribute__((target("avx"), flatten))

// Whether each width's code holds a register of its lanes in one register
// of the processor, as the kernels tell their wavelet rows.
namespace wide {
constexpr bool k_native_wavelet_rows = true;
PALOMIR_DENOISE_ROWS(PALOMIR_WIDE, kernels::WideDenoiseLanes)
}  // namespace wide
namespace avx {
constexpr bool k_native_wavelet_rows = true;
PALOMIR_DENOISE_ROWS(PALOMIR_AVX, kernels::DenoiseLanes)
}  // namespace avx
namespace baseline {
constexpr bool k_native_wavelet_rows = false;
PALOMIR_DENOISE_ROWS(, kernels::DenoiseLanes)
}  // namespace baseline

#undef PALOMIR_WIDE
#undef PALOMIR_AVX
#undef PALOMIR_DENOISE_ROWS

// Whether the rows of this benchmark's width (its first argument) cannot run
// here: the AVX-512 rows would stop the whole benchmark with an illegal
// instruction on a processor without every subset they are built for.
bool lacks_width(benchmark::State& state) {
    if (state.range(0) != 512) return false;
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw")) {
        return false;
    }
    state.SkipWithError("this processor lacks AVX-512");
    return true;
}

template <typename Row>
void run_rows(benchmark::State& state, Row&& row) {
    std::vector<float> out(std::size_t{4} * k_columns);
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < k_rows; ++y) row(y, out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(k_columns) * k_rows * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DenoiseStabilizedRow(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(1);
    const ChannelNoise noise = channel_noise();
    const auto row = state.range(0) == 512   ? &wide::stabilized
                     : state.range(0) == 256 ? &avx::stabilized
                                             : &baseline::stabilized;
    run_rows(state, [&](std::uint32_t y, float* out) { row(p, noise, y, out); });
}
BENCHMARK(BM_DenoiseStabilizedRow)->Arg(512)->Arg(256)->Arg(0);

void BM_DenoiseApplyRow(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(1);
    const ChannelNoise noise = channel_noise();
    const auto row = state.range(0) == 512   ? &wide::apply
                     : state.range(0) == 256 ? &avx::apply
                                             : &baseline::apply;
    run_rows(state, [&](std::uint32_t y, float* out) { row(p, noise, y, out); });
}
BENCHMARK(BM_DenoiseApplyRow)->Arg(512)->Arg(256)->Arg(0);

// The same two steps on whole pixels, as the kernels run them. Arguments:
// the width, then the scale.
void BM_DenoiseStabilizedPixels(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(1, static_cast<std::uint32_t>(state.range(1)));
    const ChannelNoise noise = channel_noise();
    const auto row = state.range(0) == 512   ? &wide::stabilized_pixels
                     : state.range(0) == 256 ? &avx::stabilized_pixels
                                             : &baseline::stabilized_pixels;
    run_rows(state, [&](std::uint32_t y, float* out) { row(p, noise, y, out); });
}
BENCHMARK(BM_DenoiseStabilizedPixels)->ArgsProduct({{512, 256, 0}, {8, 5}});

void BM_DenoiseApplyPixels(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(1, static_cast<std::uint32_t>(state.range(1)));
    const ChannelNoise noise = channel_noise();
    const auto row = state.range(0) == 512   ? &wide::apply_pixels
                     : state.range(0) == 256 ? &avx::apply_pixels
                                             : &baseline::apply_pixels;
    run_rows(state, [&](std::uint32_t y, float* out) { row(p, noise, y, out); });
}
BENCHMARK(BM_DenoiseApplyPixels)->ArgsProduct({{512, 256, 0}, {8, 5}});

// The same two steps a few groups of pixels at a time: sixteen pixels a
// group (AVX-512, first argument 512) or eight (AVX2, 256). Second argument:
// the scale.
void BM_DenoiseStabilizedLanes(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(1, static_cast<std::uint32_t>(state.range(1)));
    const ChannelNoise noise = channel_noise();
    const auto row = state.range(0) == 512 ? &wide_lanes::stabilized : &avx2::stabilized;
    run_rows(state, [&](std::uint32_t y, float* out) { row(p, noise, y, out); });
}
BENCHMARK(BM_DenoiseStabilizedLanes)->ArgsProduct({{512, 256}, {8, 5}});

void BM_DenoiseApplyLanes(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(1, static_cast<std::uint32_t>(state.range(1)));
    const ChannelNoise noise = channel_noise();
    const auto row = state.range(0) == 512 ? &wide_lanes::apply : &avx2::apply;
    run_rows(state, [&](std::uint32_t y, float* out) { row(p, noise, y, out); });
}
BENCHMARK(BM_DenoiseApplyLanes)->ArgsProduct({{512, 256}, {8, 5}});

void BM_DenoiseShrunkRow(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(1);
    const BandNoise noise = band_noise();
    const auto row = state.range(0) == 512   ? &wide::shrunk
                     : state.range(0) == 256 ? &avx::shrunk
                                             : &baseline::shrunk;
    run_rows(state, [&](std::uint32_t y, float* out) { row(p, noise, y, out); });
}
BENCHMARK(BM_DenoiseShrunkRow)->Arg(512)->Arg(256)->Arg(0);

// The same shrinkage on whole pixels, as the kernels run it.
void BM_DenoiseShrunkPixels(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(1);
    const BandNoise noise = band_noise();
    const auto row = state.range(0) == 512   ? &wide::shrunk_pixels
                     : state.range(0) == 256 ? &avx::shrunk_pixels
                                             : &baseline::shrunk_pixels;
    run_rows(state, [&](std::uint32_t y, float* out) { row(p, noise, y, out); });
}
BENCHMARK(BM_DenoiseShrunkPixels)->Arg(512)->Arg(256)->Arg(0);

// Per picture pixel: a row of levels reads `scale` rows. Arguments: the
// width, then the scale.
void BM_DenoiseCameraLevelsRow(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(1, static_cast<std::uint32_t>(state.range(1)));
    const auto row = state.range(0) == 512   ? &wide::camera_levels
                     : state.range(0) == 256 ? &avx::camera_levels
                                             : &baseline::camera_levels;
    std::vector<float> out(std::size_t{4} * k_columns);
    const std::uint32_t rows = k_rows / p.scale;
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < rows; ++y) row(p, y, out.data());
        benchmark::ClobberMemory();
    }
    // The columns a scale reads: whole blocks of it only.
    const std::uint32_t columns = k_columns / p.scale * p.scale;
    const double pixels = static_cast<double>(columns) * rows * p.scale;
    state.counters["ns_per_pixel"] =
        benchmark::Counter(pixels * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DenoiseCameraLevelsRow)->ArgsProduct({{512, 256, 0}, {8, 5}});

// Per picture pixel: a block row reads sixteen rows.
void BM_DenoiseCameraStatisticsRow(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(1);
    const auto row = state.range(0) == 512   ? &wide::camera_statistics
                     : state.range(0) == 256 ? &avx::camera_statistics
                                             : &baseline::camera_statistics;
    std::vector<float> out(std::size_t{8} * k_columns / 16);
    for (auto _ : state) {
        for (std::uint32_t y = 0; y < k_rows / 16; ++y) row(p, y, out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(
        static_cast<double>(k_columns) * k_rows * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DenoiseCameraStatisticsRow)->Arg(512)->Arg(256)->Arg(0);

// Arguments: the width, then the level.
void BM_DenoiseWaveletRow(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(static_cast<std::uint32_t>(state.range(1)));
    const auto row = state.range(0) == 512   ? &wide::wavelet
                     : state.range(0) == 256 ? &avx::wavelet
                                             : &baseline::wavelet;
    run_rows(state, [&](std::uint32_t y, float* out) { row(p, y, out); });
}
BENCHMARK(BM_DenoiseWaveletRow)->ArgsProduct({{512, 256, 0}, {1, 2, 3, 4, 5}});

// The same levels written packed, as the kernels write them.
void BM_DenoisePackedWaveletRow(benchmark::State& state) {
    if (lacks_width(state)) return;
    const DenoiseParameters p = parameters(static_cast<std::uint32_t>(state.range(1)));
    const auto row = state.range(0) == 512   ? &wide::packed_wavelet
                     : state.range(0) == 256 ? &avx::packed_wavelet
                                             : &baseline::packed_wavelet;
    run_rows(state, [&](std::uint32_t y, float* out) { row(p, y, out); });
}
BENCHMARK(BM_DenoisePackedWaveletRow)->ArgsProduct({{512, 256, 0}, {1, 2, 3, 4, 5}});

// The shrinkage of packed levels as the kernels run it on a processor with
// AVX2.
void BM_DenoiseShrunkLanes(benchmark::State& state) {
    const DenoiseParameters p = parameters(1);
    const BandNoise noise = band_noise();
    run_rows(state, [&](std::uint32_t y, float* out) { avx2::shrunk_lanes(p, noise, y, out); });
}
BENCHMARK(BM_DenoiseShrunkLanes);

void BM_DenoiseShrunkPackedPixels(benchmark::State& state) {
    const DenoiseParameters p = parameters(1);
    const BandNoise noise = band_noise();
    run_rows(state,
             [&](std::uint32_t y, float* out) { avx2::shrunk_packed_pixels(p, noise, y, out); });
}
BENCHMARK(BM_DenoiseShrunkPackedPixels);

}  // namespace
}  // namespace palomir::operators
