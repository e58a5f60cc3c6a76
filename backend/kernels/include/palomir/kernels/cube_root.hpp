#pragma once

// The cube root of eight positive floats at once, with the bits the C
// library's scalar cbrtf gives them: the same reduction to a mantissa in
// [0.5, 1) and an exponent, the same quadratic first guess rounded to float,
// the same Halley step in double precision, the same power of 2^(1/3) for
// the exponent's remainder, all as lanes without branches. The scalar
// function, called per pixel, took most of the sharpening's lightness pass
// (with its frexp and ldexp calls); the lanes let that pass vectorise and
// leave every lightness, and so every sharpened picture, as it was. Within
// one ulp of the exact root (checked over every float by the tests).
//
// Defined for positive finite floats (subnormals included) and +infinity;
// other lanes give some value the caller selects away.
//
// Pure functions; any thread.

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

#include "palomir/kernels/fastmath.hpp"

namespace palomir::kernels {

namespace detail {

using CubeRootDoubles = double __attribute__((vector_size(64)));

}  // namespace detail

inline fastmath::Lanes cube_root_lanes(fastmath::Lanes y) {
    using fastmath::IntLanes;
    using fastmath::Lanes;
    using Doubles = detail::CubeRootDoubles;
    // frexp: y = m · 2^e with m in [0.5, 1); a subnormal is scaled to a
    // normal float first.
    const IntLanes tiny = y < fastmath::splat(FLT_MIN);
    const Lanes scaled = tiny ? y * fastmath::splat(0x1p25f) : y;
    const IntLanes bits = std::bit_cast<IntLanes>(scaled);
    const IntLanes e = ((bits >> 23) & 0xff) - 126 - (tiny & 25);
    const Lanes m = std::bit_cast<Lanes>((bits & 0x007fffff) | 0x3f000000);
    const Doubles md = __builtin_convertvector(m, Doubles);
    const Lanes u = __builtin_convertvector(
        0.492659620528969547 + (0.697570460207922770 - 0.191502161678719066 * md) * md, Lanes);
    const Lanes t = u * u * u;
    const Doubles td = __builtin_convertvector(t, Doubles);
    // e / 3 rounded towards zero and its remainder, as C divides: e is
    // within [-148, 128], where e · 0.33333334f lies on the right side of
    // every integer, so the truncated product is the quotient.
    const IntLanes q = __builtin_convertvector(
        __builtin_convertvector(e, Lanes) * fastmath::splat(0.333333343f), IntLanes);
    const Doubles r = __builtin_convertvector(e - 3 * q, Doubles);
    constexpr double k_cbrt2 = 1.2599210498948731648;
    constexpr double k_sqr_cbrt2 = 1.5874010519681994748;
    const Doubles none = Doubles{} + 1.0;
    Doubles factor = r == -2.0 ? none * (1.0 / k_sqr_cbrt2) : none;
    factor = r == -1.0 ? none * (1.0 / k_cbrt2) : factor;
    factor = r == 1.0 ? none * k_cbrt2 : factor;
    factor = r == 2.0 ? none * k_sqr_cbrt2 : factor;
    const Doubles ud = __builtin_convertvector(u, Doubles);
    const Lanes root =
        __builtin_convertvector(ud * (td + 2.0 * md) / (2.0 * td + md) * factor, Lanes);
    // ldexp by the quotient: the root is a normal float, so a product with
    // 2^q is exact.
    const Lanes power = std::bit_cast<Lanes>((q + 127) << 23);
    const Lanes infinity = fastmath::splat(std::numeric_limits<float>::infinity());
    return y == infinity ? infinity : root * power;
}

}  // namespace palomir::kernels
