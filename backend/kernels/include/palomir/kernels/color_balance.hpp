#pragma once

// "color_balance": vibrance, saturation and brilliance worked in the
// perceptual space and held inside the working space's gamut, then the four
// colour wheels (global, shadows, midtones, highlights) applied in log RGB
// through soft luminance masks. Shared by the kernel and by the colour
// balance node's CPU twin, so both compute the same bits. The kernels work
// eight pixels at a time in the perceptual space's lane functions, with the
// gamut's saturation from the solution table below; max_saturation() is the
// scalar definition they follow.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/gather.hpp"
#include "palomir/kernels/interleaved.hpp"
#include "palomir/kernels/perceptual.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

// Squared colourfulness of the gamut boundary at 512 hues from -pi.
inline constexpr std::size_t k_gamut_bins = 512;

namespace shared {

// One wheel's tint: ln r, ln g, ln b relative to luminance, then the wheel's
// luminance change.
struct WheelTint {
    float log_red;
    float log_green;
    float log_blue;
    float luminance;
};
static_assert(sizeof(WheelTint) == 16);

// The kernel's block at buffer index 0: 196 bytes. The gamut table follows at
// buffer index 1, k_gamut_bins floats.
struct ColorBalanceParameters {
    TileGeometry geometry;
    float rgb_to_xyz[9];  // row-major
    float xyz_to_rgb[9];  // row-major
    float white_lightness;
    std::uint32_t adjust;  // vibrance, saturation or brilliance is non-zero
    std::uint32_t wheels;  // some wheel has a saturation or luminance
    float vibrance;
    float saturation;
    float brilliance;
    float minus_twice_balance;
    float mask_offset;  // EV
    float mask_width;
    WheelTint global;
    WheelTint shadows;
    WheelTint midtones;
    WheelTint highlights;
};
static_assert(sizeof(ColorBalanceParameters) == 196);

}  // namespace shared

namespace color_balance {

inline float luminance_of(const float* m, float r, float g, float b) {
    return m[3] * r + m[4] * g + m[5] * b;
}

template <typename V>
inline V luminance_of(const float* m, V r, V g, V b) {
    return m[3] * r + m[4] * g + m[5] * b;
}

// The largest saturation a colour of hue `hue` and brightness `b` has inside
// the gamut whose boundary `gamut` tabulates.
inline float max_saturation(const float* gamut, float hue, float b, float white_lightness) {
    if (b <= 0.0f) return 0.0f;
    const float t = (hue + 3.14159265f) * 81.4873276f;
    // A hue from atan2 gives t in [0, 512]; only a NaN pixel gives no hue, and
    // it must not reach the integer conversion.
    if (!(t >= 0.0f && t <= 1024.0f)) return std::numeric_limits<float>::quiet_NaN();
    const float floor_t = std::floor(t);
    const auto i = static_cast<std::int32_t>(floor_t);
    const float low = gamut[static_cast<std::uint32_t>(i) & (k_gamut_bins - 1)];
    const float high = gamut[static_cast<std::uint32_t>(i + 1) & (k_gamut_bins - 1)];
    const float boundary = low + (t - floor_t) * (high - low);
    const float k =
        15.9329939f * std::pow(boundary, 0.600755692f) * std::pow(white_lightness, -0.347600222f);
    float c = k * std::pow(b, 0.652399778f);
    for (int step = 0; step < 4; ++step) {
        const float lift = std::pow(c, 1.33654225f) + 1.0f;
        const float g = k * std::pow(b / lift, 0.652399778f);
        c = c -
            (c - g) / (std::pow(c, 0.336542249f) * g * 0.652399778f * 1.33654225f / lift + 1.0f);
    }
    return c / b;
}

// The gamut's largest chroma C at brightness B solves
// C = k (B / (C^1.33654225 + 1))^0.652399778, and max_saturation's four Newton
// steps from C = k B^0.652399778 depend on k and B only through
// K = k B^0.652399778: log2 C is a smooth function of log2 K. The solution
// table holds it for the kernels, computed in double precision, as
// log2 C - log2 K on 16 segments of three octaves of log2 K from -16 to 32,
// each a polynomial of degree 6 that interpolates it at the segment's
// Chebyshev points: log2 C within 1.5e-6 of the four steps in double
// precision (C within 1.1e-6, relative), below the 4e-5 by which
// max_saturation's single-precision steps scatter for large K. Below -16 the
// offset is below 3.4e-7 and taken as at -16. A lane's coefficients come from
// the table by permutations of registers, where a finer table of values would
// have to be read lane by lane.
inline constexpr float k_solution_first = -16.0f;
inline constexpr float k_solution_last = 32.0f;
inline constexpr int k_solution_segments = 16;
inline constexpr float k_solution_octaves_per_segment = 3.0f;
inline constexpr int k_solution_degree = 6;

struct SolutionTable {
    // coefficient[j][s]: of t^j on segment s, for t from -1 to 1 across it.
    float coefficient[k_solution_degree + 1][k_solution_segments];
};

namespace detail {

// C after the four Newton steps from C = K.
inline double four_newton_steps(double k) {
    constexpr double a = 1.33654225;
    constexpr double b = 0.652399778;
    double c = k;
    for (int step = 0; step < 4; ++step) {
        const double lift = std::pow(c, a) + 1.0;
        const double g = k * std::pow(lift, -b);
        c = c - (c - g) / (std::pow(c, a - 1.0) * g * b * a / lift + 1.0);
    }
    return c;
}

inline double solution_offset(double log2_k) {
    return std::log2(four_newton_steps(std::exp2(log2_k))) - log2_k;
}

inline SolutionTable make_solution_table() {
    constexpr int n = k_solution_degree + 1;
    const double pi = std::acos(-1.0);
    SolutionTable table{};
    for (int s = 0; s < k_solution_segments; ++s) {
        const double centre =
            k_solution_first + (s + 0.5) * static_cast<double>(k_solution_octaves_per_segment);
        const double half = 0.5 * k_solution_octaves_per_segment;
        // The interpolating polynomial in Chebyshev form, from the values at
        // the n Chebyshev points.
        double values[n];
        for (int k = 0; k < n; ++k) {
            values[k] = solution_offset(centre + half * std::cos(pi * (k + 0.5) / n));
        }
        double chebyshev[n];
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < n; ++k) sum += values[k] * std::cos(pi * j * (k + 0.5) / n);
            chebyshev[j] = (j == 0 ? 1.0 : 2.0) * sum / n;
        }
        // Then in powers of t: T0 = 1, T1 = t, T(j+1) = 2 t Tj - T(j-1).
        double power[n] = {};
        double before[n] = {};
        double now[n] = {};
        before[0] = 1.0;
        now[1] = 1.0;
        power[0] = chebyshev[0];
        for (int i = 0; i < n; ++i) power[i] += chebyshev[1] * now[i];
        for (int j = 2; j < n; ++j) {
            double next[n] = {};
            for (int i = 0; i < n; ++i) next[i] = (i > 0 ? 2.0 * now[i - 1] : 0.0) - before[i];
            for (int i = 0; i < n; ++i) {
                before[i] = now[i];
                now[i] = next[i];
                power[i] += chebyshev[j] * next[i];
            }
        }
        for (int i = 0; i < n; ++i) table.coefficient[i][s] = static_cast<float>(power[i]);
    }
    return table;
}

// table[index] in each lane for a table of 16 floats: one register permuted
// where lanes are sixteen (one instruction in code built for AVX-512), two
// rows of eight permuted one by one elsewhere.
template <typename V>
inline V lookup_16(const float* table, fastmath::IntOf<V> index) {
#if !defined(__clang__)
    if constexpr (fastmath::lanes_of<V> == 2 * fastmath::k_lanes) {
        V all;
        std::memcpy(&all, table, sizeof all);
        return __builtin_shuffle(all, index);
    }
#endif
    return fastmath::lookup<V>(table, index, 2);
}

}  // namespace detail

// Made on first use.
inline const SolutionTable& solution_table() {
    static const SolutionTable table = detail::make_solution_table();
    return table;
}

// log2 C of eight or sixteen values of log2 K (Lanes or WideLanes).
template <typename V>
inline V log2_solution(const SolutionTable& table, V log2_k) {
    using I = fastmath::IntOf<V>;
    // NaN takes the lower end here and comes back through log2_k below.
    V x = fastmath::select(log2_k > k_solution_first, log2_k, fastmath::splat<V>(k_solution_first));
    x = fastmath::min(x, fastmath::splat<V>(k_solution_last));
    const V position = (x - k_solution_first) * (1.0f / k_solution_octaves_per_segment);
    const I segment =
        fastmath::min(__builtin_convertvector(position, I), I{} + (k_solution_segments - 1));
    // t from -1 to 1 across the segment (position - segment is exact).
    const V t = (position - fastmath::to_float<V>(segment)) * 2.0f - 1.0f;
    V offset = detail::lookup_16<V>(table.coefficient[k_solution_degree], segment);
    for (int j = k_solution_degree - 1; j >= 0; --j) {
        offset = offset * t + detail::lookup_16<V>(table.coefficient[j], segment);
    }
    return log2_k + offset;
}

template <int N, typename P>
inline fastmath::Interleaved<N, P> log2_solution(const SolutionTable& table,
                                                 const fastmath::Interleaved<N, P>& log2_k) {
    fastmath::Interleaved<N, P> r;
    for (int k = 0; k < N; ++k) r.part[k] = log2_solution(table, log2_k.part[k]);
    return r;
}

// max_saturation() of eight colours from log2 k (k = 15.9329939 T^0.600755692
// Lw^-0.347600222 of the gamut boundary T at their hue) and brightness b >= 0.
// A NaN pixel's NaN brightness gives a finite result here; the pixel comes out
// NaN through its hue and colourfulness all the same.
template <typename V>
inline V max_saturation(const SolutionTable& table, V log2_k, V b) {
    const V log2_b = fastmath::log2_nonnegative(b);
    const V log2_c = log2_solution(table, log2_k + 0.652399778f * log2_b);
    return fastmath::select(b <= 0.0f, fastmath::splat<V>(0.0f), fastmath::exp2(log2_c - log2_b));
}

// log2 k of eight or sixteen hues (Lanes or WideLanes): the gamut table
// interpolated as max_saturation() does; NaN for a hue outside [-pi, pi]
// (only a NaN pixel has one).
template <typename V>
inline V log2_boundary_factor(const float* gamut, V hue, float log2_white) {
    using I = fastmath::IntOf<V>;
    const V t = (hue + 3.14159265f) * 81.4873276f;
    const I inside = fastmath::detail::held(t >= 0.0f) & fastmath::detail::held(t <= 1024.0f);
    const V clamped = fastmath::select(inside, t, fastmath::splat<V>(0.0f));
    // Truncation is the floor here: clamped >= 0.
    const I i = __builtin_convertvector(clamped, I);
    const V fraction = clamped - fastmath::to_float<V>(i);
    constexpr int last_bin = static_cast<int>(k_gamut_bins - 1);
    const V low = fastmath::gather<V>(gamut, i & last_bin);
    const V high = fastmath::gather<V>(gamut, (i + 1) & last_bin);
    const V boundary = low + fraction * (high - low);
    const V log2_k = perceptual::detail::k_log2_chroma_scale +
                     0.600755692f * fastmath::log2_nonnegative(boundary) -
                     0.347600222f * log2_white;
    return fastmath::select(inside, log2_k,
                            fastmath::splat<V>(std::numeric_limits<float>::quiet_NaN()));
}

template <int N, typename P>
inline fastmath::Interleaved<N, P> log2_boundary_factor(const float* gamut,
                                                        const fastmath::Interleaved<N, P>& hue,
                                                        float log2_white) {
    fastmath::Interleaved<N, P> r;
    for (int k = 0; k < N; ++k) r.part[k] = log2_boundary_factor(gamut, hue.part[k], log2_white);
    return r;
}

// Vibrance, saturation and brilliance on eight colours (Lanes) or several
// groups of eight (Interleaved) whose channels are >= 0; colours with Y <= 0
// are returned unchanged.
template <typename V>
inline void adjust_colour(const shared::ColorBalanceParameters& p, const float* gamut,
                          const SolutionTable& solution, float log2_white, V& r, V& g, V& b) {
    using Lanes = V;
    using Mask = fastmath::IntOf<V>;
    const float* m = p.rgb_to_xyz;
    const Lanes zero = fastmath::splat<V>(0.0f);
    const Lanes y = m[3] * r + m[4] * g + m[5] * b;
    const Mask dark = y <= 0.0f;
    const Lanes x_tri = fastmath::max(m[0] * r + m[1] * g + m[2] * b, zero);
    const Lanes z_tri = fastmath::max(m[6] * r + m[7] * g + m[8] * b, zero);
    const float lw = p.white_lightness;
    // Dark colours come out as garbage here and are left unchanged below.
    const perceptual::Perceived<V> colour = perceptual::perceive(x_tri, y, z_tri, lw, log2_white);
    const Lanes bright = colour.brightness;
    const Lanes s = colour.saturation;

    // The gamut's saturation at the pixel's brightness weighs vibrance only;
    // without vibrance it is not needed.
    const bool vibrance = p.vibrance != 0.0f;
    const Lanes log2_k = log2_boundary_factor(gamut, colour.hue, log2_white);
    const Lanes s_max = vibrance ? max_saturation(solution, log2_k, bright) : zero;
    const Lanes ratio = fastmath::select(s_max <= 0.0f, fastmath::splat<V>(1.0f),
                                         fastmath::clamp(s / s_max, 0.0f, 1.0f));
    const Lanes rest = 1.0f - ratio;
    Lanes s_new = (p.vibrance * (rest * rest) + 1.0f) * s * std::max(1.0f + p.saturation, 0.0f);
    const Lanes k = fastmath::clamp(s * (1.0f / 0.03f), 0.0f, 1.0f);
    const Lanes b_new =
        bright * fastmath::max(k * k * (3.0f - 2.0f * k) * p.brilliance + 1.0f, zero);

    // A soft knee towards the gamut boundary at the new brightness. The knee
    // is never below the old saturation, so a saturation that did not grow
    // passes without the boundary, and an unchanged brightness reuses it.
    const Mask grew = ~(s_new <= s);
    const Mask reuse = vibrance ? (b_new == bright) : Mask{};
    const Mask fresh = grew & ~reuse;
    Lanes n = fastmath::select(grew, s_max, zero);
    if (fastmath::any(fresh)) {
        n = fastmath::select(fresh, max_saturation(solution, log2_k, b_new), n);
    }
    const Lanes knee = fastmath::max(0.8f * n, s);
    const Lanes limit = fastmath::max(n, s);
    const Lanes soft = limit - (limit - knee) * fastmath::exp((knee - s_new) / (limit - knee));
    s_new = fastmath::select(s_new > knee, fastmath::select(limit > knee, soft, knee), s_new);

    const perceptual::XyzLanes<V> xyz = perceptual::xyz_of(b_new, s_new, colour, lw, log2_white);
    const float* inv = p.xyz_to_rgb;
    r = fastmath::select(dark, r, inv[0] * xyz.x + inv[1] * xyz.y + inv[2] * xyz.z);
    g = fastmath::select(dark, g, inv[3] * xyz.x + inv[4] * xyz.y + inv[5] * xyz.z);
    b = fastmath::select(dark, b, inv[6] * xyz.x + inv[7] * xyz.y + inv[8] * xyz.z);
}

// What the masks share: exp(mask_offset / mask_width) and 1 / mask_width.
struct MaskFactors {
    float offset;
    float per_width;
};

inline MaskFactors mask_factors(const shared::ColorBalanceParameters& p) {
    return {fastmath::exp(fastmath::splat(p.mask_offset / p.mask_width))[0], 1.0f / p.mask_width};
}

// The four wheels, weighted by where the pixel's luminance sits between
// shadows and highlights; the pixel's luminance is restored, then raised by
// the wheels' luminance.
template <typename Q>
inline void apply_wheels(const shared::ColorBalanceParameters& p, const MaskFactors& mask, Q& q) {
    using Lanes = decltype(q.r);
    const float* m = p.rgb_to_xyz;
    const Lanes y = luminance_of(m, q.r, q.g, q.b);
    // Exposure relative to middle grey, 0.1845.
    // An infinite Y's logarithm comes out finite here, and large enough for
    // the clamp.
    Lanes e = fastmath::select(y > 0.0f, fastmath::log2_nonnegative(y) + 2.43830728f,
                               fastmath::splat<Lanes>(-16.0f));
    e = fastmath::clamp(e, -16.0f, 16.0f);
    const Lanes x = e - p.minus_twice_balance;
    // The two masks share one exponential: with E = exp(x / w) and
    // K = exp(o / w), exp(-(x - o) / w) = K / E and exp((x + o) / w) = E K,
    // so wh = E / (E + K) and ws = 1 / (1 + E K), over one reciprocal. x / w
    // is held to +-32, where the masks are 0 or 1 to far below a float's
    // precision, so that the product of the denominators stays finite.
    const Lanes e_x = fastmath::exp(fastmath::clamp(x * mask.per_width, -32.0f, 32.0f));
    const Lanes high_below = e_x + mask.offset;
    const Lanes shadow_below = 1.0f + e_x * mask.offset;
    const Lanes both = 1.0f / (high_below * shadow_below);
    const Lanes wh = e_x * shadow_below * both;
    const Lanes ws = high_below * both;
    const Lanes wm = 1.0f - ws - wh;
    const auto total = [&](float global, float shadows, float midtones, float highlights) {
        return global + ws * shadows + wm * midtones + wh * highlights;
    };
    const Lanes tr =
        total(p.global.log_red, p.shadows.log_red, p.midtones.log_red, p.highlights.log_red);
    const Lanes tg = total(p.global.log_green, p.shadows.log_green, p.midtones.log_green,
                           p.highlights.log_green);
    const Lanes tb =
        total(p.global.log_blue, p.shadows.log_blue, p.midtones.log_blue, p.highlights.log_blue);
    const Lanes tl = total(p.global.luminance, p.shadows.luminance, p.midtones.luminance,
                           p.highlights.luminance);
    const Lanes r2 = q.r * fastmath::exp(tr);
    const Lanes g2 = q.g * fastmath::exp(tg);
    const Lanes b2 = q.b * fastmath::exp(tb);
    const Lanes lift = fastmath::exp2(tl);
    const Lanes y2 = luminance_of(m, r2, g2, b2);
    const Lanes f = fastmath::select((y > 0.0f) & (y2 > 0.0f), y * lift / y2, lift);
    q.r = r2 * f;
    q.g = g2 * f;
    q.b = b2 * f;
}

}  // namespace color_balance

namespace color_balance {

// The colour adjust and the wheels, as the flags say, on eight pixels (a
// Quad) or several groups of eight (an InterleavedQuad).
template <typename Q>
inline void apply(const shared::ColorBalanceParameters& p, const float* gamut,
                  const SolutionTable* solution, float log2_white, const MaskFactors& mask, Q& q) {
    using Lanes = decltype(q.r);
    if (p.adjust != 0) {
        // The colour adjust sees only the positive part of each channel; the
        // negative part passes through.
        const Lanes zero = fastmath::splat<Lanes>(0.0f);
        const Lanes rp = fastmath::max(q.r, zero);
        const Lanes gp = fastmath::max(q.g, zero);
        const Lanes bp = fastmath::max(q.b, zero);
        Lanes r2 = rp;
        Lanes g2 = gp;
        Lanes b2 = bp;
        adjust_colour(p, gamut, *solution, log2_white, r2, g2, b2);
        q.r = q.r - rp + r2;
        q.g = q.g - gp + g2;
        q.b = q.b - bp + b2;
    }
    if (p.wheels != 0) apply_wheels(p, mask, q);
}

}  // namespace color_balance

// `count` RGBA pixels through the colour adjust and the wheels as the flags
// say; alpha copied. `in` and `out` may be the same pixels. Four interleaved
// groups of eight pixels at a time, or of sixteen with Group = WideLanes (for
// code built for AVX-512; the same bits).
template <typename Group = fastmath::Lanes>
inline void color_balance_row(const shared::ColorBalanceParameters& p, const float* gamut,
                              const float* in, float* out, std::size_t count) {
    const float log2_white = std::log2(p.white_lightness);
    const color_balance::SolutionTable* solution =
        p.adjust != 0 ? &color_balance::solution_table() : nullptr;
    const color_balance::MaskFactors mask = color_balance::mask_factors(p);
    fastmath::interleaved_row<4, Group>(in, out, count, [&](auto& q) {
        color_balance::apply(p, gamut, solution, log2_white, mask, q);
    });
}

}  // namespace palomir::kernels
