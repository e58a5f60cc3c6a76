#pragma once

// The stabilising and apply steps of classical denoising eight or sixteen
// pixels at a time, every quantity of a pixel kept in registers from its level texels to
// its output: stabilized_row and apply_row pass each quantity of a chunk
// through an array of its own between a dozen loops, and those loads and
// stores, the broadcasts of the level texels and the shuffles cost more than
// the square roots and divisions. Each lane computes what those rows compute
// for its pixel, operation for operation in the same order, so the bits are
// the same (the tests hold both forms against the baseline rows).
//
// Built for AVX2 (eight lanes) and AVX-512 (sixteen): the level texels of a
// register's pixels are picked out of a table of the row's level columns
// with one permute per quantity, which AVX (without AVX2) and baseline code
// can only emulate lane by lane; they compile the eight lanes too, slower.
//
// Pure functions; any thread.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "palomir/kernels/denoise.hpp"

namespace palomir::kernels {

namespace denoise_lanes {

using Lanes = DenoiseLanes;
using Indices = std::int32_t __attribute__((vector_size(32)));
using Texel = float __attribute__((vector_size(16)));

inline constexpr std::uint32_t k_lanes = 8;

// The lanes of a register of L (DenoiseLanes, or WideDenoiseLanes in code
// built for AVX-512), its column indices, the pixel of a group each lane
// holds (`k_pixel_of_lane`) and a run of a group's values in that order
// (`in_lane_order`, from pixel order). Eight lanes hold their pixels in
// order; sixteen in the order a transpose within each 128 bits leaves them,
// pixel 4 j + k in lane 4 k + j (load_pixels), lane 0 the first pixel.
template <typename L>
struct LaneTraits;

template <>
struct LaneTraits<DenoiseLanes> {
    using Indices = std::int32_t __attribute__((vector_size(32)));
    static constexpr std::uint32_t k_lanes = 8;
    static constexpr Indices k_pixel_of_lane = {0, 1, 2, 3, 4, 5, 6, 7};
    static DenoiseLanes in_lane_order(DenoiseLanes v) { return v; }
};

template <>
struct LaneTraits<WideDenoiseLanes> {
    using Indices = std::int32_t __attribute__((vector_size(64)));
    static constexpr std::uint32_t k_lanes = 16;
    static constexpr Indices k_pixel_of_lane = {0, 4, 8,  12, 1, 5, 9,  13,
                                                2, 6, 10, 14, 3, 7, 11, 15};
    static WideDenoiseLanes in_lane_order(WideDenoiseLanes v) {
        return __builtin_shufflevector(v, v, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    }
};

template <typename L = Lanes>
inline L broadcast(float value) {
    L v;
    for (std::uint32_t k = 0; k < LaneTraits<L>::k_lanes; ++k) v[k] = value;
    return v;
}

// Each lane's square root (the compiler makes one instruction of it).
template <typename L>
inline L sqrt_lanes(L v) {
    L r;
    for (std::uint32_t k = 0; k < LaneTraits<L>::k_lanes; ++k) r[k] = std::sqrt(v[k]);
    return r;
}

template <typename L = Lanes>
inline L load(const float* q) {
    L v;
    std::memcpy(&v, q, sizeof v);
    return v;
}

// Lanes 0 to 3 of every 128 bits of v[0] to v[3] turned one into the other
// (texel k's lane c becomes texel c's lane k in each half): eight pixels held
// as [p0 | p4], [p1 | p5], [p2 | p6], [p3 | p7] become their four channels,
// pixels 0 to 7 in order, and back, with the in-lane shuffles AVX has.
inline void transpose_halves(Lanes* v) {
    const Lanes t0 = __builtin_shufflevector(v[0], v[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes t1 = __builtin_shufflevector(v[0], v[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Lanes t2 = __builtin_shufflevector(v[2], v[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes t3 = __builtin_shufflevector(v[2], v[3], 2, 10, 3, 11, 6, 14, 7, 15);
    v[0] = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    v[1] = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    v[2] = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    v[3] = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

// The four channels of eight four-float pixels at `q`.
inline void load_pixels(const float* q, Lanes* channels) {
    Texel t[8];
    std::memcpy(t, q, sizeof t);
    for (int k = 0; k < 4; ++k)
        channels[k] = __builtin_shufflevector(t[k], t[k + 4], 0, 1, 2, 3, 4, 5, 6, 7);
    transpose_halves(channels);
}

// Eight four-float pixels at `q` from their four channels.
inline void store_pixels(Lanes* channels, float* q) {
    transpose_halves(channels);
    Texel t[8];
    for (int k = 0; k < 4; ++k) {
        t[k] = __builtin_shufflevector(channels[k], channels[k], 0, 1, 2, 3);
        t[k + 4] = __builtin_shufflevector(channels[k], channels[k], 4, 5, 6, 7);
    }
    std::memcpy(q, t, sizeof t);
}

// The four channels of sixteen four-float pixels at `q`, in the lanes
// LaneTraits gives them: each four pixels' 128-bit blocks transposed in
// place, four loads and eight in-lane shuffles.
inline void transpose_blocks(WideDenoiseLanes* v) {
    using W = WideDenoiseLanes;
    const W t0 = __builtin_shufflevector(v[0], v[1], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12,
                                         28, 13, 29);
    const W t1 = __builtin_shufflevector(v[0], v[1], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14,
                                         30, 15, 31);
    const W t2 = __builtin_shufflevector(v[2], v[3], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25, 12,
                                         28, 13, 29);
    const W t3 = __builtin_shufflevector(v[2], v[3], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11, 27, 14,
                                         30, 15, 31);
    v[0] =
        __builtin_shufflevector(t0, t2, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
    v[1] =
        __builtin_shufflevector(t0, t2, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
    v[2] =
        __builtin_shufflevector(t1, t3, 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25, 12, 13, 28, 29);
    v[3] =
        __builtin_shufflevector(t1, t3, 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26, 27, 14, 15, 30, 31);
}

inline void load_pixels(const float* q, WideDenoiseLanes* channels) {
    std::memcpy(channels, q, 4 * sizeof(WideDenoiseLanes));
    transpose_blocks(channels);
}

// Sixteen four-float pixels at `q` from their channels in those lanes (the
// transpose undoes itself).
inline void store_pixels(WideDenoiseLanes* channels, float* q) {
    transpose_blocks(channels);
    std::memcpy(q, channels, 4 * sizeof(WideDenoiseLanes));
}

// What the pixels of a row share: the level row pair and its weight (as
// chunk_inputs takes them), the gains when uniform and the quantities of the
// basis and transforms that depend on the channel alone, each spread over
// the lanes once for the row.
template <typename L = Lanes>
struct RowConstants {
    float s;
    float high_x;
    std::uint32_t j0;
    std::uint32_t j1;
    bool uniform;
    bool exact;  // uniform gains whose reciprocals divide exactly
    L scale;
    L highest_column;
    L fy;
    L least_level;
    L one;
    L gain[3];        // the uniform gains
    L reciprocal[3];  // their reciprocals, when exact
    L lambda[3];      // the luminance weights of the camera channels
    L scaled[3];      // row sums over the uniform gains
    L row_sum[3];
    L alpha[3];
    L beta[3];
};

template <typename L = Lanes>
inline RowConstants<L> row_constants(const shared::DenoiseParameters& p, const DenoiseGains& gains,
                                     const ChannelNoise& noise, std::uint32_t y) {
    RowConstants<L> k{};
    k.s = static_cast<float>(p.scale);
    k.high_x = static_cast<float>(p.levels_width - 1);
    const float high_y = static_cast<float>(p.levels_height - 1);
    const float qy = (static_cast<float>(y) + 0.5f) / k.s - 0.5f;
    const float low_y = qy > 0.0f ? qy : 0.0f;
    const float ly = low_y < high_y ? low_y : high_y;
    k.j0 = static_cast<std::uint32_t>(ly);
    k.j1 = k.j0 + 1 < p.levels_height ? k.j0 + 1 : k.j0;
    k.scale = broadcast<L>(k.s);
    k.highest_column = broadcast<L>(k.high_x);
    k.fy = broadcast<L>(ly - static_cast<float>(k.j0));
    k.least_level = broadcast<L>(0.0001220703125f);
    k.one = broadcast<L>(1.0f);
    k.uniform = gains.width == 1 && gains.height == 1;
    float reciprocal[3];
    k.exact = exact_reciprocals(gains, reciprocal);
    const float* C = p.camera_to_working;
    const float* M = p.working_to_camera;
    const float* Y = p.luminance_weights;
    for (int c = 0; c < 3; ++c) {
        k.lambda[c] = broadcast<L>(Y[0] * C[c] + Y[1] * C[3 + c] + Y[2] * C[6 + c]);
        const float row_sum = M[3 * c] + M[3 * c + 1] + M[3 * c + 2];
        k.row_sum[c] = broadcast<L>(row_sum);
        if (k.uniform) {
            k.gain[c] = broadcast<L>(gains.values[c]);
            k.scaled[c] = broadcast<L>(row_sum / gains.values[c]);
        }
        if (k.exact) k.reciprocal[c] = broadcast<L>(reciprocal[c]);
        k.alpha[c] = broadcast<L>(noise.alpha[c]);
        k.beta[c] = broadcast<L>(noise.beta[c]);
    }
    return k;
}

// The unclamped level column of a pixel coordinate, as chunk_inputs has it.
template <typename L>
inline float level_column(const RowConstants<L>& k, std::uint32_t x) {
    const float q = (static_cast<float>(x) + 0.5f) / k.s - 0.5f;
    const float low = q > 0.0f ? q : 0.0f;
    return low < k.high_x ? low : k.high_x;
}

// Pixels of a row per level table. A table covers many groups, so that the
// groups' loads find it written to the cache instead of waiting on the
// stores that make it (a load that spans several pending stores cannot take
// its value from them).
inline constexpr std::uint32_t k_table_pixels = 512;

// The level texels of the columns [first, last] of a run of pixels (and once
// more the last, when it is the levels' last column) channel by channel, in
// the top and the bottom level row: entry j + 1 holds the texel column j
// interpolates towards, as chunk_inputs has it. Entries past them are zeros,
// read only by the lanes of a group that reach past the run.
template <typename L = Lanes>
struct LevelTable {
    static constexpr std::uint32_t k_entries = k_table_pixels + 1 + 2 * LaneTraits<L>::k_lanes;
    std::uint32_t first;
    float top[3][k_entries];
    float bottom[3][k_entries];
};

// Texels per read of the levels: chunk_inputs reads at most this many at a
// time, which is what `levels(i, j, count)` holds for (a failed read's zeros
// among them).
inline constexpr std::uint32_t k_level_read = k_denoise_chunk + 1;

// Fills `t` for pixels [x0, x0 + n) (n from 1 to k_table_pixels), reading the
// levels over the columns chunk_inputs reads, at most k_level_read texels a
// read (`levels(i, j, count)`; the reads are all valid when chunk_inputs'
// are, since both cover the same columns).
template <typename L, typename Levels>
void level_table(const shared::DenoiseParameters& p, const RowConstants<L>& k, std::uint32_t x0,
                 std::uint32_t n, Levels&& levels, LevelTable<L>& t) {
    const auto first = static_cast<std::uint32_t>(level_column(k, x0));
    const auto last_column = static_cast<std::uint32_t>(level_column(k, x0 + n - 1));
    const std::uint32_t last = last_column + 1 < p.levels_width ? last_column + 1 : last_column;
    const std::uint32_t count = last - first + 1;
    t.first = first;
    // Zeros past the texels first (every entry a group can read), then the
    // texels, then the clamped column's own texel after it.
    constexpr std::uint32_t k_zeros = 2 * LaneTraits<L>::k_lanes;
    for (int c = 0; c < 3; ++c) {
        std::memset(t.top[c] + count, 0, sizeof(float) * k_zeros);
        std::memset(t.bottom[c] + count, 0, sizeof(float) * k_zeros);
    }
    // Texel by texel straight into the table: a row holds a few dozen, too
    // few for gathering them in a buffer and copying that to pay.
    for (std::uint32_t start = 0; start < count; start += k_level_read) {
        const std::uint32_t texels = std::min(k_level_read, count - start);
        const float* top = levels(first + start, k.j0, texels);
        for (std::uint32_t i = 0; i < texels; ++i) {
            for (int c = 0; c < 3; ++c) t.top[c][start + i] = top[4 * i + c];
        }
        const float* bottom = levels(first + start, k.j1, texels);
        for (std::uint32_t i = 0; i < texels; ++i) {
            for (int c = 0; c < 3; ++c) t.bottom[c][start + i] = bottom[4 * i + c];
        }
    }
    if (last == last_column) {
        for (int c = 0; c < 3; ++c) {
            t.top[c][count] = t.top[c][count - 1];
            t.bottom[c][count] = t.bottom[c][count - 1];
        }
    }
}

// Groups of pixels computed side by side: each step is taken for every group
// before the next, so that the processor overlaps the groups' long chains of
// square roots and divisions instead of waiting on one group's.
inline constexpr std::uint32_t k_groups = 2;
template <typename L = Lanes>
inline constexpr std::uint32_t k_pixels_of = k_groups* LaneTraits<L>::k_lanes;
inline constexpr std::uint32_t k_pixels = k_pixels_of<Lanes>;

// The levels of the groups' pixels from x on, each lane as bilinear3 gives it.
template <typename L>
inline void levels_of(const RowConstants<L>& k, const LevelTable<L>& t, std::uint32_t x,
                      L (*level)[3]) {
    using I = typename LaneTraits<L>::Indices;
    constexpr std::uint32_t lanes = LaneTraits<L>::k_lanes;
    const L zero{};
    for (std::uint32_t g = 0; g < k_groups; ++g) {
        const I at = static_cast<std::int32_t>(x + lanes * g) + LaneTraits<L>::k_pixel_of_lane;
        const L q = (__builtin_convertvector(at, L) + 0.5f) / k.scale - 0.5f;
        const L low = q > zero ? q : zero;
        const L lx = low < k.highest_column ? low : k.highest_column;
        const I i0 = __builtin_convertvector(lx, I);
        const L fx = lx - __builtin_convertvector(i0, L);
        // Lane 0 has the group's first column; a group's pixels span at most
        // as many columns as it has lanes, since a column spans `scale`
        // pixels.
        const I column = i0 - static_cast<std::int32_t>(t.first);
        const std::int32_t base = column[0];
        const I pick = column - base;
        for (int c = 0; c < 3; ++c) {
            const L a = __builtin_shuffle(load<L>(t.top[c] + base), pick);
            const L b = __builtin_shuffle(load<L>(t.top[c] + base + 1), pick);
            const L cc = __builtin_shuffle(load<L>(t.bottom[c] + base), pick);
            const L d = __builtin_shuffle(load<L>(t.bottom[c] + base + 1), pick);
            const L top = a + (b - a) * fx;
            const L bottom = cc + (d - cc) * fx;
            level[g][c] = top + k.fy * (bottom - top);
        }
    }
}

// The local basis of a group's pixels from their levels and gains, as
// basis_chunk gives it.
template <typename L = Lanes>
struct Basis {
    L e[3];
    L gamma[3];
    L u[3];
    L v[3];
};

// The lanes of `tilted` where e0 or e2 is not zero, of `level` elsewhere.
template <typename L>
inline L where_tilted(L e0, L e2, L tilted, L level) {
    const L zero{};
    return (e0 != zero) | (e2 != zero) ? tilted : level;
}

#if defined(__x86_64__)
// The same for sixteen lanes through mask registers: GCC takes the
// conditional over the two comparisons apart lane by lane there.
__attribute__((target("avx512f"))) inline WideDenoiseLanes where_tilted(WideDenoiseLanes e0,
                                                                        WideDenoiseLanes e2,
                                                                        WideDenoiseLanes tilted,
                                                                        WideDenoiseLanes level) {
    __m512 v[4];
    std::memcpy(&v[0], &e0, sizeof e0);
    std::memcpy(&v[1], &e2, sizeof e2);
    std::memcpy(&v[2], &tilted, sizeof tilted);
    std::memcpy(&v[3], &level, sizeof level);
    const __m512 zero = _mm512_setzero_ps();
    // Unordered or unequal, as != compares.
    const __mmask16 mask = static_cast<__mmask16>(_mm512_cmp_ps_mask(v[0], zero, _CMP_NEQ_UQ) |
                                                  _mm512_cmp_ps_mask(v[1], zero, _CMP_NEQ_UQ));
    const __m512 picked = _mm512_mask_blend_ps(mask, v[3], v[2]);
    WideDenoiseLanes r;
    std::memcpy(&r, &picked, sizeof r);
    return r;
}
#endif

template <typename L>
inline void basis_of(const RowConstants<L>& k, const L (*level)[3], const L (*gain)[3],
                     Basis<L>* b) {
    const L least = k.least_level;
    const L zero{};
    const L one = k.one;
    L sigma[k_groups][3];
    L E[k_groups][3];
    L F[k_groups];
    for (std::uint32_t g = 0; g < k_groups; ++g) {
        for (int c = 0; c < 3; ++c) {
            const L l = level[g][c] > least ? level[g][c] : least;
            sigma[g][c] = sqrt_lanes(l * k.alpha[c] + k.beta[c]);
        }
    }
    for (std::uint32_t g = 0; g < k_groups; ++g) {
        for (int c = 0; c < 3; ++c) E[g][c] = gain[g][c] * sigma[g][c] * k.lambda[c];
        F[g] = sqrt_lanes(E[g][0] * E[g][0] + E[g][1] * E[g][1] + E[g][2] * E[g][2]);
    }
    for (std::uint32_t g = 0; g < k_groups; ++g) {
        for (int c = 0; c < 3; ++c) {
            b[g].e[c] = E[g][c] / F[g];
            const L scaled = k.uniform ? k.scaled[c] : k.row_sum[c] / gain[g][c];
            b[g].gamma[c] = scaled * F[g] / sigma[g][c];
        }
    }
    L m[k_groups];
    for (std::uint32_t g = 0; g < k_groups; ++g)
        m[g] = one / sqrt_lanes(b[g].e[0] * b[g].e[0] + b[g].e[2] * b[g].e[2]);
    for (std::uint32_t g = 0; g < k_groups; ++g) {
        const L e0 = b[g].e[0];
        const L e1 = b[g].e[1];
        const L e2 = b[g].e[2];
        const L u0 = where_tilted(e0, e2, e2 * m[g], one);
        const L u2 = where_tilted(e0, e2, -e0 * m[g], zero);
        b[g].u[0] = u0;
        b[g].u[1] = zero;
        b[g].u[2] = u2;
        b[g].v[0] = e1 * u2 - e2 * 0.0f;
        b[g].v[1] = e2 * u0 - e0 * u2;
        b[g].v[2] = e0 * 0.0f - e1 * u0;
    }
}

// The gain runs of a level table's pixels, with room for the groups that
// reach past them.
template <typename L = Lanes>
using GainRuns = float[3][k_table_pixels + k_pixels_of<L>];

// The gains of the groups' pixels from entry i of a table run's gain runs, or
// the uniform gains.
template <typename L>
inline void gains_of(const RowConstants<L>& k, const GainRuns<L>& runs, std::uint32_t i,
                     L (*gain)[3]) {
    for (std::uint32_t g = 0; g < k_groups; ++g) {
        for (int c = 0; c < 3; ++c) {
            gain[g][c] = k.uniform ? k.gain[c]
                                   : LaneTraits<L>::in_lane_order(
                                         load<L>(runs[c] + i + LaneTraits<L>::k_lanes * g));
        }
    }
}

// The four channels of the groups' four-float pixels at `q`, and back.
template <typename L>
inline void load_groups(const float* q, L (*channels)[4]) {
    for (std::uint32_t g = 0; g < k_groups; ++g)
        load_pixels(q + 4 * LaneTraits<L>::k_lanes * g, channels[g]);
}

template <typename L>
inline void store_groups(L (*channels)[4], float* q) {
    for (std::uint32_t g = 0; g < k_groups; ++g)
        store_pixels(channels[g], q + 4 * LaneTraits<L>::k_lanes * g);
}

// Runs `groups(i, in, out)` over a table run's pixels Pixels at a time, `in`
// and `out` pointing at the pixels of `sources` (each from pixel i on) and of
// `out_row`: the last groups' missing pixels are read as zeros from copies
// and never written.
template <std::uint32_t Pixels, std::size_t Sources, typename Groups>
void for_each_groups(const float* const (&sources)[Sources], std::uint32_t n, float* out_row,
                     Groups&& groups) {
    std::uint32_t i = 0;
    for (; i + Pixels <= n; i += Pixels) {
        const float* in[Sources];
        for (std::size_t s = 0; s < Sources; ++s) in[s] = sources[s] + 4 * i;
        groups(i, in, out_row + 4 * i);
    }
    if (i == n) return;
    const std::uint32_t count = n - i;
    float copies[Sources][4 * Pixels] = {};
    float written[4 * Pixels];
    const float* in[Sources];
    for (std::size_t s = 0; s < Sources; ++s) {
        std::memcpy(copies[s], sources[s] + 4 * i, sizeof(float) * 4 * count);
        in[s] = copies[s];
    }
    groups(i, in, written);
    std::memcpy(out_row + 4 * i, written, sizeof(float) * 4 * count);
}

}  // namespace denoise_lanes

// Step 8 over pixels [x0, x0 + n) of row y, as stabilized_row gives it (the
// same bits), a few groups of pixels at a time with every quantity in
// registers: L is DenoiseLanes (eight pixels a group), or WideDenoiseLanes
// (sixteen) in code built for AVX-512.
template <typename L = DenoiseLanes, typename Levels>
void stabilized_lanes(const shared::DenoiseParameters& p, const DenoiseGains& gains,
                      const ChannelNoise& noise, std::uint32_t x0, std::uint32_t n, std::uint32_t y,
                      const float* r, Levels&& levels, float* out) {
    using namespace denoise_lanes;
    if (!noise.found) {
        stabilized_row<true>(p, gains, noise, x0, n, y, r, levels, out);
        return;
    }
    const RowConstants<L> k = row_constants<L>(p, gains, noise, y);
    const float* M = p.working_to_camera;
    // The transform's constants of each channel.
    bool anscombe[3];
    L lowest[3];
    L root[3];
    L kappa[3];
    for (int c = 0; c < 3; ++c) {
        anscombe[c] = noise.alpha[c] > 0.0f;
        lowest[c] = broadcast<L>(anscombe[c] ? -noise.kappa[c] / noise.alpha[c] : 0.0f);
        root[c] = broadcast<L>(anscombe[c] ? std::sqrt(noise.kappa[c]) : std::sqrt(noise.beta[c]));
        kappa[c] = broadcast<L>(noise.kappa[c]);
    }
    constexpr std::uint32_t pixels = k_pixels_of<L>;
    LevelTable<L> table;
    GainRuns<L> runs;
    for (std::uint32_t start = 0; start < n; start += k_table_pixels) {
        const std::uint32_t m = std::min(k_table_pixels, n - start);
        level_table(p, k, x0 + start, m, levels, table);
        if (!k.uniform) {
            gain_runs(p, gains, x0 + start, y, m, runs);
            for (int c = 0; c < 3; ++c) std::fill(runs[c] + m, runs[c] + m + pixels, 1.0f);
        }
        const float* const sources[1] = {r + 4 * start};
        for_each_groups<pixels>(
            sources, m, out + 4 * start, [&](std::uint32_t i, const float* const* in, float* o) {
                L level[k_groups][3];
                levels_of(k, table, x0 + start + i, level);
                L gain[k_groups][3];
                gains_of(k, runs, i, gain);
                Basis<L> b[k_groups];
                basis_of(k, level, gain, b);
                L R[k_groups][4];
                load_groups(in[0], R);
                const L zero{};
                L z[k_groups][3];
                for (int c = 0; c < 3; ++c) {
                    for (std::uint32_t g = 0; g < k_groups; ++g) {
                        const L a =
                            M[3 * c] * R[g][0] + M[3 * c + 1] * R[g][1] + M[3 * c + 2] * R[g][2];
                        const L value = k.exact ? a * k.reciprocal[c] : a / gain[g][c];
                        if (anscombe[c]) {
                            const L v = value > lowest[c] ? value : lowest[c];
                            const L inner = kappa[c] + v * k.alpha[c];
                            z[g][c] =
                                2.0f * v / (root[c] + sqrt_lanes(inner > zero ? inner : zero));
                        } else {
                            z[g][c] = value / root[c];
                        }
                    }
                }
                L O[k_groups][4];
                for (std::uint32_t g = 0; g < k_groups; ++g) {
                    const Basis<L>& e = b[g];
                    const L L0 = e.e[0] * z[g][0] + e.e[1] * z[g][1] + e.e[2] * z[g][2];
                    const L d0 = z[g][0] - L0 * e.gamma[0];
                    const L d1 = z[g][1] - L0 * e.gamma[1];
                    const L d2 = z[g][2] - L0 * e.gamma[2];
                    O[g][0] = L0;
                    O[g][1] = e.u[0] * d0 + e.u[1] * d1 + e.u[2] * d2;
                    O[g][2] = e.v[0] * d0 + e.v[1] * d1 + e.v[2] * d2;
                    O[g][3] = k.one;
                }
                store_groups(O, o);
            });
    }
}

// Step 16 over pixels [x0, x0 + n) of row y, as apply_row gives it (the same
// bits), a few groups of pixels at a time with every quantity in registers;
// L as in stabilized_lanes.
template <typename L = DenoiseLanes, typename Levels>
void apply_lanes(const shared::DenoiseParameters& p, const DenoiseGains& gains,
                 const ChannelNoise& noise, std::uint32_t x0, std::uint32_t n, std::uint32_t y,
                 const float* r, const float* s, const float* t, Levels&& levels, float* out) {
    using namespace denoise_lanes;
    if (!noise.found) {
        apply_row<true>(p, gains, noise, x0, n, y, r, s, t, levels, out);
        return;
    }
    const RowConstants<L> k = row_constants<L>(p, gains, noise, y);
    const float* C = p.camera_to_working;
    bool anscombe[3];
    float quarter[3];
    float I[3];
    float root[3];
    for (int c = 0; c < 3; ++c) {
        const float alpha = noise.alpha[c];
        anscombe[c] = alpha > 0.0f;
        quarter[c] = alpha / 4.0f;
        I[c] =
            anscombe[c] ? 4.0f * std::sqrt(0.375f * alpha * alpha + noise.beta[c]) / alpha : 0.0f;
        root[c] = std::sqrt(noise.beta[c]);
    }
    constexpr std::uint32_t pixels = k_pixels_of<L>;
    LevelTable<L> table;
    GainRuns<L> runs;
    for (std::uint32_t start = 0; start < n; start += k_table_pixels) {
        const std::uint32_t m = std::min(k_table_pixels, n - start);
        level_table(p, k, x0 + start, m, levels, table);
        if (!k.uniform) {
            gain_runs(p, gains, x0 + start, y, m, runs);
            for (int c = 0; c < 3; ++c) std::fill(runs[c] + m, runs[c] + m + pixels, 1.0f);
        }
        const float* const sources[3] = {r + 4 * start, s + 4 * start, t + 4 * start};
        for_each_groups<pixels>(
            sources, m, out + 4 * start, [&](std::uint32_t i, const float* const* in, float* o) {
                L level[k_groups][3];
                levels_of(k, table, x0 + start + i, level);
                L gain[k_groups][3];
                gains_of(k, runs, i, gain);
                Basis<L> b[k_groups];
                basis_of(k, level, gain, b);
                L S[k_groups][4];
                L T[k_groups][4];
                load_groups(in[1], S);
                load_groups(in[2], T);
                L delta[k_groups][3];
                for (int c = 0; c < 3; ++c) {
                    for (std::uint32_t g = 0; g < k_groups; ++g) {
                        const Basis<L>& e = b[g];
                        const L z = S[g][0] * e.gamma[c] + S[g][1] * e.u[c] + S[g][2] * e.v[c];
                        const L zs = T[g][0] * e.gamma[c] + T[g][1] * e.u[c] + T[g][2] * e.v[c];
                        L back;
                        L front;
                        if (anscombe[c]) {
                            back = quarter[c] * zs * (zs + I[c]);
                            front = quarter[c] * z * (z + I[c]);
                        } else {
                            back = root[c] * zs;
                            front = root[c] * z;
                        }
                        delta[g][c] = gain[g][c] * (back - front);
                    }
                }
                L R[k_groups][4];
                load_groups(in[0], R);
                L O[k_groups][4];
                for (std::uint32_t g = 0; g < k_groups; ++g) {
                    for (int q = 0; q < 3; ++q) {
                        O[g][q] = R[g][q] + C[3 * q] * delta[g][0] + C[3 * q + 1] * delta[g][1] +
                                  C[3 * q + 2] * delta[g][2];
                    }
                    O[g][3] = R[g][3];
                }
                store_groups(O, o);
            });
    }
}

namespace denoise_lanes {

// The three channels of eight packed pixels (24 floats) at `q`, pixels 0 to
// 7 in order: each half of a register takes four pixels' twelve floats, which
// two blends and one in-lane permute per channel take apart.
inline void load_packed_pixels(const float* q, Lanes* channels) {
    Texel t[6];
    std::memcpy(t, q, sizeof t);
    const Lanes a = __builtin_shufflevector(t[0], t[3], 0, 1, 2, 3, 4, 5, 6, 7);
    const Lanes b = __builtin_shufflevector(t[1], t[4], 0, 1, 2, 3, 4, 5, 6, 7);
    const Lanes c = __builtin_shufflevector(t[2], t[5], 0, 1, 2, 3, 4, 5, 6, 7);
    // In each half a = [r0 g0 b0 r1], b = [g1 b1 r2 g2], c = [b2 r3 g3 b3].
    Lanes m = __builtin_shufflevector(a, b, 0, 1, 10, 3, 4, 5, 14, 7);
    m = __builtin_shufflevector(m, c, 0, 9, 2, 3, 4, 13, 6, 7);
    channels[0] = __builtin_shufflevector(m, m, 0, 3, 2, 1, 4, 7, 6, 5);
    m = __builtin_shufflevector(a, b, 8, 1, 2, 11, 12, 5, 6, 15);
    m = __builtin_shufflevector(m, c, 0, 1, 10, 3, 4, 5, 14, 7);
    channels[1] = __builtin_shufflevector(m, m, 1, 0, 3, 2, 5, 4, 7, 6);
    m = __builtin_shufflevector(a, b, 0, 9, 2, 3, 4, 13, 6, 7);
    m = __builtin_shufflevector(m, c, 8, 1, 2, 11, 12, 5, 6, 15);
    channels[2] = __builtin_shufflevector(m, m, 2, 1, 0, 3, 6, 5, 4, 7);
}

}  // namespace denoise_lanes

// Step 15 over n pixels as shrunk_row gives them with packed levels
// (levels[0] the stabilised pixels, four floats each; levels[1 ... 5] three
// floats a pixel), eight pixels at a time with every channel of every level
// in a register of its own: each lane computes what shrunk_row computes for
// its pixel, in the same order, so the bits are the same. The pixels after
// the last eight go through shrunk_row.
inline void shrunk_lanes(const shared::DenoiseParameters& p, const BandNoise& noise,
                         const float* const* levels, std::uint32_t n, float* out) {
    using namespace denoise_lanes;
    std::uint32_t i = 0;
    if (noise.usable) {
        const float fl = p.luminance_factor * p.luminance_factor;
        const float fc = p.color_factor * p.color_factor;
        const Lanes zero{};
        const Lanes one = broadcast(1.0f);
        const Lanes weight[3] = {broadcast(p.luminance), broadcast(p.color), broadcast(p.color)};
        Lanes tl[5];
        Lanes tc[5];
        for (int j = 0; j < 5; ++j) {
            tl[j] = noise.luminance[j] * fl - zero;
            tc[j] = noise.chroma[j] * fc - zero;
        }
        for (; i + k_lanes <= n; i += k_lanes) {
            Lanes v[6][4];
            load_pixels(levels[0] + 4 * i, v[0]);
            for (int k = 1; k < 6; ++k) load_packed_pixels(levels[k] + 3 * i, v[k]);
            Lanes s0 = v[5][0];
            Lanes s1 = v[5][1];
            Lanes s2 = v[5][2];
            for (int j = 5; j >= 1; --j) {
                const Lanes* fine = v[j - 1];
                const Lanes* coarse = v[j];
                const Lanes d0 = fine[0] - coarse[0];
                const Lanes d1 = fine[1] - coarse[1];
                const Lanes d2 = fine[2] - coarse[2];
                const Lanes e0 = d0 * d0;
                const Lanes gl = e0 > tl[j - 1] ? one - tl[j - 1] / e0 : zero;
                s0 = s0 + d0 * gl;
                const Lanes E = d1 * d1 + d2 * d2;
                const Lanes gc = E > tc[j - 1] ? one - tc[j - 1] / E : zero;
                s1 = s1 + d1 * gc;
                s2 = s2 + d2 * gc;
            }
            Lanes o[4];
            o[0] = v[0][0] + (s0 - v[0][0]) * weight[0];
            o[1] = v[0][1] + (s1 - v[0][1]) * weight[1];
            o[2] = v[0][2] + (s2 - v[0][2]) * weight[2];
            o[3] = one;
            store_pixels(o, out + 4 * i);
        }
    }
    if (i == n) return;
    const float* rest[6] = {levels[0] + 4 * i};
    for (int k = 1; k < 6; ++k) rest[k] = levels[k] + 3 * i;
    shrunk_row<DenoiseLanes, true>(p, noise, rest, n - i, out + 4 * i);
}

}  // namespace palomir::kernels
