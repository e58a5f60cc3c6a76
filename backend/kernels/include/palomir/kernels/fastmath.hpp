#pragma once

// Single-precision logarithm, exponential, power, arc tangent, sine and
// cosine on eight lanes at once, for the per-pixel kernels that need dozens of
// them per pixel. Written with GCC vector extensions and without branches, so
// they run as SIMD code under any optimisation level: one 256-bit register per
// value where the caller is compiled for AVX, two 128-bit ones elsewhere.
// Lanes never mix and no operation is fused, so a kernel and its CPU twin that
// share them compute the same bits whichever instructions each runs.
//
// Accuracy against the exact functions (checked by the kernels' tests over
// every float of the ranges that matter):
//   log2(x):    absolute error below 6e-8 plus one ulp of the result;
//   exp2(y):    relative error below 1.2e-7 for y in [-126, 127.5]; below
//               -126.5 the result is 0 (the exact one is below 2^-126), above
//               127.5 infinity;
//   exp2_up_to_127(y): relative error below 2.7e-7 for y in [-126, 127];
//   pow(x, p):  exp2(p * log2(x)), so the log's absolute error times |p|
//               adds to the relative error;
//   atan2(y, x): absolute error below 3e-7 radians, result in [-pi, pi];
//   sincos(a):  absolute error below 8e-7 for |a| <= 3.2 (most near |a| = pi).
// log2 gives -infinity at 0 and at subnormals, NaN below 0, infinity at
// infinity; every function passes NaN on.
//
// Pure functions; any thread.

#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace palomir::kernels::fastmath {

using Lanes = float __attribute__((vector_size(32)));
using IntLanes = std::int32_t __attribute__((vector_size(32)));
using Mask = IntLanes;  // a comparison's result: all bits set where true

inline constexpr int k_lanes = 8;

// Sixteen lanes, one 512-bit register where the caller is compiled for
// AVX-512: the lane functions below take them as they take Lanes, each lane
// computing the same bits, so only the row functions chosen on such
// processors use them (interleaved.hpp).
using WideLanes = float __attribute__((vector_size(64)));

// The integer (and comparison) vector of a float vector, and its lanes.
template <typename V>
using IntOf = decltype(V{} < V{});
template <typename V>
inline constexpr int lanes_of = static_cast<int>(sizeof(V) / sizeof(float));

// v in every lane (v - 0 is v for every float, so this is a plain broadcast).
template <typename V = Lanes>
inline V splat(float v) {
    return v - V{};
}

// Values made of several registers (interleaved.hpp) say how many they hold.
template <typename V>
concept Parted = requires {
    V::parts;
};

template <typename V>
inline V select(IntOf<V> m, V a, V b) {
    if constexpr (Parted<V>) {
        V r;
        for (int k = 0; k < V::parts; ++k) r.part[k] = m.part[k] ? a.part[k] : b.part[k];
        return r;
    } else {
        return m ? a : b;
    }
}

// The integer lanes `i` as floats.
template <typename V, typename I>
inline V to_float(I i) {
    if constexpr (Parted<V>) {
        V r;
        for (int k = 0; k < V::parts; ++k) r.part[k] = to_float<typename V::Part>(i.part[k]);
        return r;
    } else {
        return __builtin_convertvector(i, V);
    }
}

// Whether the comparison held in any lane.
template <typename M>
inline bool any(M m) {
    if constexpr (Parted<M>) {
        bool found = false;
        for (int k = 0; k < M::parts; ++k) found = found || any(m.part[k]);
        return found;
    } else {
        std::int32_t bits = 0;
        for (int lane = 0; lane < lanes_of<M>; ++lane) bits |= m[lane];
        return bits != 0;
    }
}

template <typename V>
inline V abs(V v) {
    return std::bit_cast<V>(std::bit_cast<IntOf<V>>(v) & 0x7fffffff);
}

// The larger and the smaller of two lanes, in the manner of std::max and
// std::min: `a` when the comparison fails (a NaN in `a` stays).
template <typename V>
inline V max(V a, V b) {
    return select(a < b, b, a);
}
template <typename V>
inline V min(V a, V b) {
    return select(b < a, b, a);
}

// v clamped to [lo, hi] in the manner of std::clamp: NaN stays NaN.
template <typename V>
inline V clamp(V v, float lo, float hi) {
    return select(v < lo, splat<V>(lo), select(hi < v, splat<V>(hi), v));
}

// v with the sign of s.
template <typename V>
inline V copysign(V v, V s) {
    return std::bit_cast<V>((std::bit_cast<IntOf<V>>(v) & 0x7fffffff) |
                            (std::bit_cast<IntOf<V>>(s) & static_cast<std::int32_t>(0x80000000)));
}

namespace detail {

template <std::size_t Bytes>
struct UnsignedLanesOf {
    typedef std::uint32_t type __attribute__((vector_size(Bytes)));
};

}  // namespace detail

// a - b lane by lane, modulo 2^32 as the processor subtracts. Integer lanes
// that hold a float's bits are negative where its sign is set, and there a
// subtraction in signed arithmetic can overflow, which is undefined.
template <typename I>
inline I wrapping_sub(I a, I b) {
    if constexpr (Parted<I>) {
        I r;
        for (int k = 0; k < I::parts; ++k) r.part[k] = wrapping_sub(a.part[k], b.part[k]);
        return r;
    } else {
        using U = typename detail::UnsignedLanesOf<sizeof(I)>::type;
        return std::bit_cast<I>(std::bit_cast<U>(a) - std::bit_cast<U>(b));
    }
}

namespace detail {

// log2 of the positive normal float with these bits: x = 2^e * m with m in
// [sqrt(1/2), sqrt(2)). Subtracting the bits of sqrt(1/2) before taking the
// exponent field centres m on 1, so log2(1) and the logarithms of powers of
// two are exact.
template <typename V>
inline V log2_of_bits(IntOf<V> bits) {
    using I = IntOf<V>;
    // Wrapping: log2_nonnegative hands over a negative argument's bits as they are.
    const I e = wrapping_sub(bits, I{} + 0x3f3504f3) >> 23;
    const V m = std::bit_cast<V>(wrapping_sub(bits, e << 23));
    // log2(m) = 2 atanh(s) / ln 2 with s = (m - 1) / (m + 1), |s| <= 0.1716,
    // as s times a polynomial in s^2 fitted to within 1.4e-8.
    const V s = (m - 1.0f) / (m + 1.0f);
    const V z = s * s;
    return to_float<V>(e) +
           s * (2.885390043e+00f +
                z * (9.617988467e-01f + z * (5.767144561e-01f + z * 4.317378700e-01f)));
}

}  // namespace detail

template <typename V>
inline V log2(V x) {
    using I = IntOf<V>;
    constexpr float inf = std::numeric_limits<float>::infinity();
    const V r = detail::log2_of_bits<V>(std::bit_cast<I>(x) & 0x7fffffff);
    // Subnormals count as 0.
    const V low =
        select(x >= 0.0f, splat<V>(-inf), splat<V>(std::numeric_limits<float>::quiet_NaN()));
    return select(x >= FLT_MIN, select(x < inf, r, x), low);
}

template <typename V>
inline V exp2(V y) {
    using I = IntOf<V>;
    // Clamped so that the integer part k fits a float's exponent field, from
    // 0 (k = -127, which flushes the result to 0) to 255 (k = 128, infinity);
    // a NaN passes the clamp and makes the polynomial NaN.
    V c = select(y < -127.0f, splat<V>(-127.0f), y);
    c = select(c > 128.0f, splat<V>(128.0f), c);
    // Round to the nearest integer k by the addition of 1.5 * 2^23, which
    // leaves k in the low bits of the sum; f = c - k is exact and lies in
    // [-0.5, 0.5].
    const V shifted = c + 0x1.8p23f;
    const V k = shifted - 0x1.8p23f;
    const V f = c - k;
    // 2^f = 1 + f * (a polynomial fitted to within 2.2e-8).
    const V p =
        1.0f +
        f * (6.931471825e-01f +
             f * (2.402265072e-01f +
                  f * (5.550356954e-02f +
                       f * (9.618083015e-03f + f * (1.339086331e-03f + f * 1.545316336e-04f)))));
    const I n = std::bit_cast<I>(shifted) - 0x4b400000;
    return p * std::bit_cast<V>((n + 127) << 23);
}

// log2(x) for x >= 0, for callers that never pass anything else on:
// log2() without its cases for negative, infinite and NaN arguments, which
// come out finite here. -infinity at 0 and at subnormals.
template <typename V>
inline V log2_nonnegative(V x) {
    using I = IntOf<V>;
    const V r = detail::log2_of_bits<V>(std::bit_cast<I>(x));
    return select(x < FLT_MIN, splat<V>(-std::numeric_limits<float>::infinity()), r);
}

// 2^y for y <= 127 (-infinity and anything below -127 give 0; y above 128.5,
// which callers must not pass, gives garbage): exp2() without its upper clamp
// and with a polynomial one degree lower, relative error within 2.7e-7.
template <typename V>
inline V exp2_up_to_127(V y) {
    using I = IntOf<V>;
    const V c = select(y < -127.0f, splat<V>(-127.0f), y);
    const V shifted = c + 0x1.8p23f;
    const V k = shifted - 0x1.8p23f;
    const V f = c - k;
    const V p =
        1.0f + f * (0.6931471806f +
                    f * (0.2402234904f +
                         f * (0.05550381014f + f * (0.009666368515f + f * 0.001338130254f))));
    const I n = std::bit_cast<I>(shifted) - 0x4b400000;
    return p * std::bit_cast<V>((n + 127) << 23);
}

// x^p for x >= 0 (0^p = 0 for p > 0).
template <typename V>
inline V pow(V x, float p) {
    return exp2(p * log2(x));
}

// e^y.
template <typename V>
inline V exp(V y) {
    return exp2(y * 1.44269504f);
}

template <typename V>
inline V atan2(V y, V x) {
    const V ax = abs(x);
    const V ay = abs(y);
    const V high = max(ax, ay);
    const V low = min(ax, ay);
    // atan(low / high) in [0, pi/4]; above tan(pi/8) through
    // atan(a) = pi/4 + atan((a - 1) / (a + 1)), so the argument stays within
    // tan(pi/8).
    const IntOf<V> reduce = low > 0.41421356f * high;
    const V numerator = select(reduce, low - high, low);
    const V denominator = select(reduce, low + high, high);
    const V a = select(denominator > 0.0f, numerator / denominator, splat<V>(0.0f));
    const V z = a * a;
    // atan(a) = a * (a polynomial in a^2 fitted to within 1.3e-9).
    V r = a * (1.0f +
               z * (-3.333330750e-01f +
                    z * (1.999817640e-01f + z * (-1.423941106e-01f +
                                                 z * (1.056892052e-01f + z * -6.023963168e-02f)))));
    r += select(reduce, splat<V>(0.785398163f), splat<V>(0.0f));
    r = select(ay > ax, 1.57079633f - r, r);
    r = select(x < 0.0f, 3.14159265f - r, r);
    r = select(y < 0.0f, -r, r);
    return select((x == x) & (y == y), r, x + y);
}

// Sine and cosine of a, |a| <= 3.2: the half angle's through polynomials
// fitted up to 1.62 to within 3.6e-8 and 6.4e-9, then the double-angle formulas.
template <typename V>
inline void sincos(V a, V& sine, V& cosine) {
    const V h = 0.5f * a;
    const V z = h * h;
    const V s =
        h * (1.0f + z * (-1.666665524e-01f +
                         z * (8.332993835e-03f + z * (-1.980486122e-04f + z * 2.595783599e-06f))));
    const V c =
        1.0f + z * (-5.000000000e-01f +
                    z * (4.166665673e-02f +
                         z * (-1.388860401e-03f + z * (2.477109047e-05f + z * -2.621922306e-07f))));
    sine = 2.0f * s * c;
    cosine = 1.0f - 2.0f * s * s;
}

// table[index] in each lane (Lanes or WideLanes), for indices in
// [0, 8 * rows) into a table of `rows` rows of eight floats: whole-register
// permutations (one instruction each under AVX2 or AVX-512) rather than one
// load per lane.
template <typename V = Lanes>
inline V lookup(const float* table, IntOf<V> index, int rows) {
#if defined(__clang__)
    // clang has no permutation by a variable index on these vectors; the
    // same values by comparisons.
    V result = splat<V>(table[0]);
    for (int k = 1; k < 8 * rows; ++k) result = select(index == k, splat<V>(table[k]), result);
    return result;
#else
    // A row of eight in every eight lanes, made in registers (a row stored
    // into part of a wider value and read back whole would stall).
    const auto row_at = [&](int k) {
        Lanes eight;
        std::memcpy(&eight, table + 8 * k, sizeof eight);
        if constexpr (lanes_of<V> == k_lanes) {
            return eight;
        } else {
            static_assert(lanes_of<V> == 2 * k_lanes);
            return V{__builtin_shufflevector(eight, eight, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5,
                                             6, 7)};
        }
    };
    V result = __builtin_shuffle(row_at(0), index & 7);
    for (int k = 1; k < rows; ++k) {
        result = select(index >= 8 * k, __builtin_shuffle(row_at(k), index & 7), result);
    }
    return result;
#endif
}

// Eight RGBA pixels as one lane per channel. `count` (1 to 8) pixels are read
// or written; missing lanes read as 0.
struct Quad {
    Lanes r;
    Lanes g;
    Lanes b;
    Lanes a;
};

namespace detail {

using Pixel = float __attribute__((vector_size(16)));

inline Lanes join(Pixel low, Pixel high) {
    return __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

inline Pixel low_half(Lanes v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
inline Pixel high_half(Lanes v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }

}  // namespace detail

namespace detail {

// Pixels i and i + 4 of eight, side by side in one register.
inline Lanes load_pair(const float* in, int i) {
    Pixel low;
    Pixel high;
    std::memcpy(&low, in + 4 * i, sizeof low);
    std::memcpy(&high, in + 4 * (i + 4), sizeof high);
    return join(low, high);
}

inline void store_pair(Lanes pair, float* out, int i) {
    const Pixel low = low_half(pair);
    const Pixel high = high_half(pair);
    std::memcpy(out + 4 * i, &low, sizeof low);
    std::memcpy(out + 4 * (i + 4), &high, sizeof high);
}

}  // namespace detail

namespace detail {

// Four registers of pixel pairs (0 and 4, 1 and 5, 2 and 6, 3 and 7) as one
// lane per channel.
inline Quad transpose_pairs(Lanes p04, Lanes p15, Lanes p26, Lanes p37) {
    const Lanes rg01 = __builtin_shufflevector(p04, p15, 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes ba01 = __builtin_shufflevector(p04, p15, 2, 10, 3, 11, 6, 14, 7, 15);
    const Lanes rg23 = __builtin_shufflevector(p26, p37, 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes ba23 = __builtin_shufflevector(p26, p37, 2, 10, 3, 11, 6, 14, 7, 15);
    return {__builtin_shufflevector(rg01, rg23, 0, 1, 8, 9, 4, 5, 12, 13),
            __builtin_shufflevector(rg01, rg23, 2, 3, 10, 11, 6, 7, 14, 15),
            __builtin_shufflevector(ba01, ba23, 0, 1, 8, 9, 4, 5, 12, 13),
            __builtin_shufflevector(ba01, ba23, 2, 3, 10, 11, 6, 7, 14, 15)};
}

}  // namespace detail

inline Quad load_quad(const float* in, std::size_t count) {
    float pixels[4 * k_lanes];
    if (count < k_lanes) {
        // Only a row's last few pixels come here: zeroing and copying through
        // a buffer on every quad would cost more than the transposes.
        std::memset(pixels, 0, sizeof pixels);
        std::memcpy(pixels, in, count * 4 * sizeof(float));
        in = pixels;
    }
    // Pixels 0-3 in the low halves and 4-7 in the high halves, transposed
    // within each half.
    return detail::transpose_pairs(detail::load_pair(in, 0), detail::load_pair(in, 1),
                                   detail::load_pair(in, 2), detail::load_pair(in, 3));
}

inline void store_quad(const Quad& quad, float* out, std::size_t count) {
    const Lanes rg01 = __builtin_shufflevector(quad.r, quad.g, 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes rg23 = __builtin_shufflevector(quad.r, quad.g, 2, 10, 3, 11, 6, 14, 7, 15);
    const Lanes ba01 = __builtin_shufflevector(quad.b, quad.a, 0, 8, 1, 9, 4, 12, 5, 13);
    const Lanes ba23 = __builtin_shufflevector(quad.b, quad.a, 2, 10, 3, 11, 6, 14, 7, 15);
    float pixels[4 * k_lanes];
    float* to = count < k_lanes ? pixels : out;
    detail::store_pair(__builtin_shufflevector(rg01, ba01, 0, 1, 8, 9, 4, 5, 12, 13), to, 0);
    detail::store_pair(__builtin_shufflevector(rg01, ba01, 2, 3, 10, 11, 6, 7, 14, 15), to, 1);
    detail::store_pair(__builtin_shufflevector(rg23, ba23, 0, 1, 8, 9, 4, 5, 12, 13), to, 2);
    detail::store_pair(__builtin_shufflevector(rg23, ba23, 2, 3, 10, 11, 6, 7, 14, 15), to, 3);
    if (count < k_lanes) std::memcpy(out, pixels, count * 4 * sizeof(float));
}

}  // namespace palomir::kernels::fastmath
