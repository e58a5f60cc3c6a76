#include "palomir/kernels/resample.hpp"

#include <algorithm>
#include <cstring>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ResampleParameters), "parameters"),
    constant_binding(1, sizeof(shared::ResampleTap), "taps"),
    constant_binding(2, sizeof(float), "weights"),
    constant_binding(3, sizeof(ResampleLobe), "lobes"),
};

using ResampleTexel = float __attribute__((vector_size(16)));

// The most taps a vertical row span takes at once (a reduction to a 300th).
constexpr std::uint32_t k_row_span_taps = 2048;

// Four neighbouring output pixels of a horizontal pass, pixel i the sum of
// its `counts[i]` taps read unclamped from `v[i]` on with the weights `w[i]`.
// The four sums are in flight together, so the additions of one pixel no
// longer wait on each other's latency alone; each pixel still adds its taps
// one by one in tap order, as resample_pixel does, so the bits are the same.
void resample_four(const float* const* v, const float* const* w, const std::uint32_t* counts,
                   float* out) {
    const auto load = [](const float* q) {
        ResampleTexel t;
        std::memcpy(&t, q, sizeof t);
        return t;
    };
    const std::uint32_t shared = std::min({counts[0], counts[1], counts[2], counts[3]});
    ResampleTexel s[4] = {};
    for (std::uint32_t k = 0; k < shared; ++k) {
        s[0] += w[0][k] * load(v[0] + 4 * k);
        s[1] += w[1][k] * load(v[1] + 4 * k);
        s[2] += w[2][k] * load(v[2] + 4 * k);
        s[3] += w[3][k] * load(v[3] + 4 * k);
    }
    for (int i = 0; i < 4; ++i) {
        for (std::uint32_t k = shared; k < counts[i]; ++k) s[i] += w[i][k] * load(v[i] + 4 * k);
        std::memcpy(out + 4 * i, &s[i], sizeof s[i]);
    }
}

// hold_to_lobe of one pixel whose tap k is at v + 4 k, the four channels as
// one vector: each lane makes std::min's, std::max's and std::clamp's
// comparisons with their operands in the same places (a NaN is kept or passed
// over as they keep or pass it), so the same bits, without a branch a channel.
void hold_texel_to_lobe(const ResampleLobe& lobe, const float* v, float* out) {
    if (lobe.count == 0) return;
    const auto load = [](const float* q) {
        ResampleTexel t;
        std::memcpy(&t, q, sizeof t);
        return t;
    };
    ResampleTexel low = load(v + 4 * lobe.first);
    ResampleTexel high = low;
    for (std::uint32_t k = lobe.first + 1; k < lobe.first + lobe.count; ++k) {
        const ResampleTexel t = load(v + 4 * k);
        low = t < low ? t : low;
        high = high < t ? t : high;
    }
    ResampleTexel held = load(out);
    held = held < low ? low : held;
    held = high < held ? high : held;
    std::memcpy(out, &held, sizeof held);
}

// The pixels of a vertical pass's output row span, `n` pixels: every pixel
// of the row takes the same taps, so the sums run along the row, tap after
// tap, each pixel's channels adding their taps in tap order as
// resample_pixel does (the same bits). `rows[k]` is the row that tap k reads,
// from the span's first column.
void resample_row_span(const float* const* rows, const float* w, std::uint32_t count,
                       std::uint64_t n, float* out) {
    std::fill(out, out + 4 * n, 0.0f);
    for (std::uint32_t k = 0; k < count; ++k) {
        const float weight = w[k];
        const float* row = rows[k];
        for (std::uint64_t i = 0; i < 4 * n; ++i) out[i] += weight * row[i];
    }
}

// A row span's sums held, element by element, within the range of the lobe's
// rows (hold_to_lobe along a vertical pass's row).
void hold_row_span(const float* const* rows, const ResampleLobe& lobe, std::uint64_t n,
                   float* out) {
    if (lobe.count == 0) return;
    for (std::uint64_t i = 0; i < 4 * n; ++i) {
        float low = rows[lobe.first][i];
        float high = low;
        for (std::uint32_t k = lobe.first + 1; k < lobe.first + lobe.count; ++k) {
            low = std::min(low, rows[k][i]);
            high = std::max(high, rows[k][i]);
        }
        out[i] = std::clamp(out[i], low, high);
    }
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ResampleParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    if (p.axis > 1 || p.input_length == 0 || p.max_taps == 0) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    const BufferArgument& tap_buffer = dispatch.buffers[1];
    const BufferArgument& weight_buffer = dispatch.buffers[2];
    const BufferArgument& lobe_buffer = dispatch.buffers[3];
    if (tap_buffer.address == nullptr || weight_buffer.address == nullptr ||
        lobe_buffer.address == nullptr) {
        return k_bad_arguments;
    }
    const std::uint64_t positions = tap_buffer.size / sizeof(shared::ResampleTap);
    if (weight_buffer.size / sizeof(float) / p.max_taps < positions ||
        lobe_buffer.size / sizeof(ResampleLobe) < positions) {
        return k_bad_arguments;
    }
    const auto* taps = reinterpret_cast<const shared::ResampleTap*>(tap_buffer.address);
    const auto* weights = reinterpret_cast<const float*>(weight_buffer.address);
    const auto* lobes = reinterpret_cast<const ResampleLobe*>(lobe_buffer.address);
    // A lobe that leaves its position's taps is refused where it is read.
    const auto lobe_inside = [&](std::uint64_t position) {
        const ResampleLobe& lobe = lobes[position];
        return lobe.first <= taps[position].count &&
               lobe.count <= taps[position].count - lobe.first;
    };
    const bool horizontal = p.axis == 0;
    // From the tile's output coordinates to the input texture's.
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    const std::int64_t origin = horizontal ? p.geometry.input_x : p.geometry.input_y;

    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            if (status != 0) return;
            if (!texels_inside(out, static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y),
                               x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            // A vertical pass's row span at once, when its taps' rows lie
            // inside the input; false leaves the span to the pixel-by-pixel
            // path below.
            const auto whole_row = [&] {
                if (horizontal || y >= positions) return false;
                const shared::ResampleTap& tap = taps[y];
                if (tap.count == 0 || tap.count > p.max_taps || !lobe_inside(y)) return false;
                const std::int64_t ix = dx + static_cast<std::int64_t>(x0);
                const float* rows[k_row_span_taps];
                if (tap.count > k_row_span_taps) return false;
                for (std::uint32_t k = 0; k < tap.count; ++k) {
                    const std::int64_t iy =
                        resample_source(std::int64_t{tap.first} + k, p.input_length) - origin;
                    if (!texels_inside(in, ix, iy, x1 - x0)) return false;
                    rows[k] = float_texel(in, ix, iy);
                }
                float* target = writable_texel(out, static_cast<std::int64_t>(x0),
                                               static_cast<std::int64_t>(y));
                resample_row_span(rows, weights + y * p.max_taps, tap.count, x1 - x0, target);
                hold_row_span(rows, lobes[y], x1 - x0, target);
                return true;
            };
            if (whole_row()) return;
            // Output pixels x .. x + 3 of a horizontal pass at once when
            // their taps lie inside the input row unclamped; false leaves
            // pixel x to the pixel-by-pixel path below.
            const auto four = [&](std::uint64_t x) {
                if (!horizontal || x + 4 > x1 || x + 4 > positions) return false;
                const std::int64_t iy = dy + static_cast<std::int64_t>(y);
                const float* v[4];
                const float* w[4];
                std::uint32_t counts[4];
                for (std::uint64_t i = 0; i < 4; ++i) {
                    const shared::ResampleTap& tap = taps[x + i];
                    if (tap.count == 0 || tap.count > p.max_taps || tap.first < 0 ||
                        std::int64_t{tap.first} + tap.count > p.input_length ||
                        !lobe_inside(x + i)) {
                        return false;
                    }
                    const std::int64_t lo = std::int64_t{tap.first} - origin;
                    if (!texels_inside(in, lo, iy, tap.count)) return false;
                    v[i] = float_texel(in, lo, iy);
                    w[i] = weights + (x + i) * p.max_taps;
                    counts[i] = tap.count;
                }
                float* target =
                    writable_texel(out, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
                resample_four(v, w, counts, target);
                for (std::uint64_t i = 0; i < 4; ++i) {
                    hold_texel_to_lobe(lobes[x + i], v[i], target + 4 * i);
                }
                return true;
            };
            for (std::uint64_t x = x0; x < x1; ++x) {
                if (four(x)) {
                    x += 3;
                    continue;
                }
                const std::uint64_t position = horizontal ? x : y;
                if (position >= positions) {
                    status = k_bad_arguments;
                    return;
                }
                const shared::ResampleTap& tap = taps[position];
                if (tap.count == 0 || tap.count > p.max_taps || !lobe_inside(position)) {
                    status = k_bad_arguments;
                    return;
                }
                const std::int64_t lo = resample_source(tap.first, p.input_length) - origin;
                const std::int64_t hi =
                    resample_source(std::int64_t{tap.first} + tap.count - 1, p.input_length) -
                    origin;
                const std::int64_t ix = dx + static_cast<std::int64_t>(x);
                const std::int64_t iy = dy + static_cast<std::int64_t>(y);
                const bool inside =
                    horizontal ? texels_inside(in, lo, iy, hi - lo + 1)
                               : texels_inside(in, ix, lo, 1) && texels_inside(in, ix, hi, 1);
                if (!inside) {
                    status = k_bad_arguments;
                    return;
                }
                const float* row_weights = weights + position * p.max_taps;
                float* target =
                    writable_texel(out, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
                if (horizontal) {
                    resample_pixel(
                        tap, row_weights, lobes[position], p.input_length,
                        [&](std::int64_t i) { return float_texel(in, i - origin, iy); }, target);
                } else {
                    resample_pixel(
                        tap, row_weights, lobes[position], p.input_length,
                        [&](std::int64_t i) { return float_texel(in, ix, i - origin); }, target);
                }
            }
        });
    return status;
}

}  // namespace

const KernelDescription k_resample = {
    "resample",        FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
