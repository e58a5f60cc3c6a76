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
// log2 C - log2 K (0 for small K) and its derivative at 8 points per octave
// of log2 K from -32 to 32, for cubic Hermite interpolation: C within 3e-6
// (relative) of the four steps in double precision, below the 4e-5 by which
// max_saturation's single-precision steps scatter for large K.
inline constexpr int k_solution_steps_per_octave = 8;
inline constexpr float k_solution_first = -32.0f;
inline constexpr float k_solution_last = 32.0f;
inline constexpr std::size_t k_solution_points = 64 * k_solution_steps_per_octave + 1;

struct SolutionTable {
    float value[k_solution_points];
    float slope[k_solution_points];  // derivative times the step, 1/8 octave
    // Row i: value and slope at points i and i + 1 (the last row repeats its
    // point), what one interpolation reads, for fastmath::load_rows().
    float rows[k_solution_points][4];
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
    constexpr double step = 1.0 / k_solution_steps_per_octave;
    constexpr double h = 1e-4;
    SolutionTable table{};
    for (std::size_t i = 0; i < k_solution_points; ++i) {
        const double x = k_solution_first + static_cast<double>(i) * step;
        table.value[i] = static_cast<float>(solution_offset(x));
        table.slope[i] = static_cast<float>((solution_offset(x + h) - solution_offset(x - h)) /
                                            (2.0 * h) * step);
    }
    for (std::size_t i = 0; i < k_solution_points; ++i) {
        const std::size_t next = i + 1 < k_solution_points ? i + 1 : i;
        table.rows[i][0] = table.value[i];
        table.rows[i][1] = table.slope[i];
        table.rows[i][2] = table.value[next];
        table.rows[i][3] = table.slope[next];
    }
    return table;
}

}  // namespace detail

// Made on first use.
inline const SolutionTable& solution_table() {
    static const SolutionTable table = detail::make_solution_table();
    return table;
}

// log2 C of eight values of log2 K.
inline fastmath::Lanes log2_solution(const SolutionTable& table, fastmath::Lanes log2_k) {
    using fastmath::Lanes;
    // NaN takes the lower end here and comes back through log2_k below.
    Lanes x =
        fastmath::select(log2_k > k_solution_first, log2_k, fastmath::splat(k_solution_first));
    x = fastmath::min(x, fastmath::splat(k_solution_last));
    const Lanes position = (x - k_solution_first) * static_cast<float>(k_solution_steps_per_octave);
    const fastmath::IntLanes index =
        fastmath::min(__builtin_convertvector(position, fastmath::IntLanes),
                      fastmath::IntLanes{} + static_cast<int>(k_solution_points - 2));
    const Lanes t = position - __builtin_convertvector(index, Lanes);
    const fastmath::Quad row = fastmath::load_rows(&table.rows[0][0], index);
    const Lanes v0 = row.r;
    const Lanes d0 = row.g;
    const Lanes v1 = row.b;
    const Lanes d1 = row.a;
    const Lanes u = 1.0f - t;
    const Lanes offset = (1.0f + 2.0f * t) * u * u * v0 + t * u * u * d0 +
                         t * t * (3.0f - 2.0f * t) * v1 - t * t * u * d1;
    return log2_k + offset;
}

template <int N, typename P>
inline fastmath::Interleaved<N, P> log2_solution(const SolutionTable& table,
                                                 const fastmath::Interleaved<N, P>& log2_k) {
    return fastmath::each_group(log2_k,
                                [&](fastmath::Lanes group) { return log2_solution(table, group); });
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

// log2 k of eight hues: the gamut table interpolated as max_saturation() does;
// NaN for a hue outside [-pi, pi] (only a NaN pixel has one).
inline fastmath::Lanes log2_boundary_factor(const float* gamut, fastmath::Lanes hue,
                                            float log2_white) {
    using fastmath::Lanes;
    const Lanes t = (hue + 3.14159265f) * 81.4873276f;
    const fastmath::Mask inside = (t >= 0.0f) & (t <= 1024.0f);
    const Lanes clamped = fastmath::select(inside, t, fastmath::splat(0.0f));
    // Truncation is the floor here: clamped >= 0.
    const fastmath::IntLanes i = __builtin_convertvector(clamped, fastmath::IntLanes);
    const Lanes fraction = clamped - __builtin_convertvector(i, Lanes);
    Lanes low;
    Lanes high;
    for (int lane = 0; lane < fastmath::k_lanes; ++lane) {
        low[lane] = gamut[static_cast<std::uint32_t>(i[lane]) & (k_gamut_bins - 1)];
        high[lane] = gamut[static_cast<std::uint32_t>(i[lane] + 1) & (k_gamut_bins - 1)];
    }
    const Lanes boundary = low + fraction * (high - low);
    const Lanes log2_k = perceptual::detail::k_log2_chroma_scale +
                         0.600755692f * fastmath::log2_nonnegative(boundary) -
                         0.347600222f * log2_white;
    return fastmath::select(inside, log2_k,
                            fastmath::splat(std::numeric_limits<float>::quiet_NaN()));
}

template <int N, typename P>
inline fastmath::Interleaved<N, P> log2_boundary_factor(const float* gamut,
                                                        const fastmath::Interleaved<N, P>& hue,
                                                        float log2_white) {
    return fastmath::each_group(
        hue, [&](fastmath::Lanes group) { return log2_boundary_factor(gamut, group, log2_white); });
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
