#pragma once

// The row loop of the demosaicing kernels. Each output pixel is computed from
// windows over the kernel's inputs: in the interior of the image, where no
// read leaves the image, a row's run of pixels reads through DirectWindows
// (one indexed load per sample, checked once per run against the textures);
// near the border each pixel reads through MirroredWindows whose every sample
// is checked. A read outside a bound texture fails the dispatch instead of
// touching memory.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kernels.hpp"
#include "palomir/kernels/demosaic_lanes.hpp"
#include "palomir/kernels/demosaic_window.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "palomir/kernels/shared/geometry.hpp"
#include "pixel_pass.hpp"

namespace palomir::kernels {

// The pixels of V of `channels` floats each, from one V per channel.
template <typename V>
inline void store_lanes(float* out, const V* values, std::uint32_t channels) {
    if (channels == 1) {
        std::memcpy(out, &values[0], sizeof(V));
        return;
    }
    if (channels == 4) {
        lanes::store_four_channels(values, out);
        return;
    }
    for (std::uint32_t k = 0; k < pixels_of<V>; ++k) {
        for (std::uint32_t c = 0; c < channels; ++c) out[channels * k + c] = values[c][k];
    }
}

// One input texture read at image coordinates; a read outside it marks the
// dispatch failed and gives 0.
struct CheckedPlane {
    const TextureArgument* texture = nullptr;
    std::int64_t origin_x = 0;
    std::int64_t origin_y = 0;
    bool* failed = nullptr;

    float value(std::int64_t x, std::int64_t y, std::int32_t channel) const {
        const std::int64_t tx = x - origin_x;
        const std::int64_t ty = y - origin_y;
        if (!texels_inside(*texture, tx, ty, 1)) {
            *failed = true;
            return 0.0f;
        }
        return float_texel(*texture, tx, ty)[channel];
    }
};

// Calls pixel(x, y, windows, out) for every output pixel of the threadgroups
// [first, last), at image coordinates (x, y), with `windows` an array of one
// window per input, centred on (x, y), and `out` the pixel's `Out` floats.
// Input i has `Channels[i]` floats per pixel and is read up to `reaches[i]`
// pixels from the centre along each axis.
//
// With `lanes`, interior runs go as many pixels at a time as V has lanes
// (Float4, Float8 or Float16) through lanes(x, y, windows, out): DirectLanes
// of pixels x to x + lanes - 1 and their lanes * Out floats. With
// `whole_runs(run)` instead, each interior run's whole number of lanes goes
// at once through run(x, y, windows, count, out): DirectLanes of pixels x on,
// count pixels and their count * Out floats.
struct NoLanes {};

template <typename Run>
struct WholeRuns {
    Run run;
};

template <typename Run>
WholeRuns<std::decay_t<Run>> whole_runs(Run&& run) {
    return {std::forward<Run>(run)};
}

template <typename Lanes>
inline constexpr bool k_whole_runs = false;
template <typename Run>
inline constexpr bool k_whole_runs<WholeRuns<Run>> = true;

// Reaches of as many pixels along both axes.
template <std::size_t N>
constexpr std::array<WindowReach, N> both_axes(const std::array<std::int32_t, N>& reaches) {
    std::array<WindowReach, N> both;
    for (std::size_t i = 0; i < N; ++i) both[i] = WindowReach{reaches[i]};
    return both;
}

template <typename V, std::uint32_t Out, std::uint32_t... Channels, typename Pixel,
          typename Lanes = NoLanes>
int demosaic_rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                  const shared::TileGeometry& geometry, const shared::InputOrigins& origins,
                  const MirrorAxes& axes,
                  const std::array<WindowReach, sizeof...(Channels)>& reaches, Pixel&& pixel,
                  Lanes&& lanes = {}) {
    constexpr std::size_t N = sizeof...(Channels);
    constexpr std::array<std::uint32_t, N> k_channels{Channels...};
    constexpr std::uint32_t out_channels = Out;
    const TextureArgument& out = dispatch.textures[N];
    if (float_channels(out) != out_channels) return k_bad_arguments;
    std::int32_t reach = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (float_channels(dispatch.textures[i]) != k_channels[i]) return k_bad_arguments;
        if (reaches[i].x < 0 || reaches[i].y < 0) return k_bad_arguments;
        reach = std::max({reach, reaches[i].x, reaches[i].y});
    }
    bool failed = false;
    std::array<CheckedPlane, N> planes;
    for (std::size_t i = 0; i < N; ++i) {
        planes[i] = {&dispatch.textures[i], origins.x[i], origins.y[i], &failed};
    }
    const auto mirrored = [&](std::int64_t x, std::int64_t y, float* target) {
        std::array<MirroredWindow<CheckedPlane>, N> windows;
        for (std::size_t i = 0; i < N; ++i) windows[i] = {&planes[i], &axes, x, y};
        pixel(x, y, windows, target);
    };
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            if (status != 0) return;
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(y);
            if (!texels_inside(out, ox, oy, x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            float* target = writable_texel(out, ox, oy);
            const std::int64_t row = geometry.y + oy;
            const std::int64_t begin = geometry.x + ox;
            const std::int64_t end = begin + static_cast<std::int64_t>(x1 - x0);
            // The run [a, b) whose every read stays inside the image.
            std::int64_t a = end;
            std::int64_t b = end;
            if (row >= reach && row + reach < axes.height) {
                a = std::clamp<std::int64_t>(reach, begin, end);
                b = std::clamp<std::int64_t>(axes.width - reach, a, end);
            }
            std::array<const float*, N> bases{};
            std::array<std::ptrdiff_t, N> strides{};
            for (std::size_t i = 0; a < b && i < N; ++i) {
                const TextureArgument& in = dispatch.textures[i];
                const std::int64_t rx = reaches[i].x;
                const std::int64_t ry = reaches[i].y;
                const std::int64_t tx = a - rx - origins.x[i];
                for (std::int64_t ty = row - ry - origins.y[i]; ty <= row + ry - origins.y[i];
                     ++ty) {
                    if (!texels_inside(in, tx, ty, static_cast<std::uint64_t>(b - a + 2 * rx))) {
                        status = k_bad_arguments;
                        return;
                    }
                }
                bases[i] = float_texel(in, a - origins.x[i], row - origins.y[i]);
                strides[i] = static_cast<std::ptrdiff_t>(in.bytes_per_row / sizeof(float));
            }
            for (std::int64_t x = begin; x < a; ++x)
                mirrored(x, row, target + out_channels * (x - begin));
            std::int64_t x4 = a;
            if constexpr (k_whole_runs<std::decay_t<Lanes>>) {
                constexpr std::int64_t k_lanes = pixels_of<V>;
                const std::int64_t count = std::max<std::int64_t>(b - a, 0) / k_lanes * k_lanes;
                if (count > 0) {
                    std::array<DirectLanes<V>, N> windows;
                    for (std::size_t i = 0; i < N; ++i) {
                        windows[i] = {bases[i], strides[i],
                                      static_cast<std::ptrdiff_t>(k_channels[i])};
                    }
                    lanes.run(a, row, windows, count, target + out_channels * (a - begin));
                    x4 = a + count;
                }
            } else if constexpr (!std::is_same_v<std::decay_t<Lanes>, NoLanes>) {
                constexpr std::int64_t k_lanes = pixels_of<V>;
                for (; x4 + k_lanes <= b; x4 += k_lanes) {
                    std::array<DirectLanes<V>, N> windows;
                    for (std::size_t i = 0; i < N; ++i) {
                        windows[i] = {bases[i] + k_channels[i] * (x4 - a), strides[i],
                                      static_cast<std::ptrdiff_t>(k_channels[i])};
                    }
                    lanes(x4, row, windows, target + out_channels * (x4 - begin));
                }
            }
            for (std::int64_t x = x4; x < b; ++x) {
                std::array<DirectWindow, N> windows;
                for (std::size_t i = 0; i < N; ++i) {
                    windows[i] = {bases[i] + k_channels[i] * (x - a), strides[i],
                                  static_cast<std::ptrdiff_t>(k_channels[i])};
                }
                pixel(x, row, windows, target + out_channels * (x - begin));
            }
            for (std::int64_t x = std::max(b, a); x < end; ++x) {
                mirrored(x, row, target + out_channels * (x - begin));
            }
            if (failed) status = k_bad_arguments;
        });
    return status;
}

// A stage's kernel entry point: Stage::rows<V>(dispatch, first, last) with
// interior runs of sixteen pixels (Float16) where the processor has AVX-512,
// eight (Float8) with AVX2, else four, every call inlined into the row of its
// width; every width gives the same bits.
template <typename Stage>
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) int stage_rows_avx512(
    const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return Stage::template rows<Float16>(dispatch, first, last);
}

template <typename Stage>
__attribute__((target("avx2"), flatten)) int stage_rows_avx2(const DispatchRecord& dispatch,
                                                             std::uint64_t first,
                                                             std::uint64_t last) {
    return Stage::template rows<Float8>(dispatch, first, last);
}

template <typename Stage>
int run_stage(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    return has_avx512() ? stage_rows_avx512<Stage>(dispatch, first, last)
           : has_avx2() ? stage_rows_avx2<Stage>(dispatch, first, last)
                        : Stage::template rows<Float4>(dispatch, first, last);
}

}  // namespace palomir::kernels
