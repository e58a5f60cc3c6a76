#pragma once

// The kernel "grain": film-like grain as an exposure change in stops, two
// octaves of seeded gradient noise over cells of a fixed fraction of the long
// edge, strongest in the mid-tones and nothing in pure black or white. The
// noise depends only on the image coordinates and the seeds, so every tile
// and every render of a picture gets the same grain. grain_row is shared by
// the kernel and the node's CPU twin, so both compute the same bits;
// grain_noise is the noise at one point, the definition its lanes follow
// (they differ at most in the sign of a zero).
//
// Pure functions; any thread.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// "grain", buffer index 0: 48 bytes.
struct GrainParameters {
    TileGeometry geometry;
    float cell_px;
    float weight_coarse;
    float weight_fine;
    float amount;
    std::uint32_t hash_coarse;
    std::uint32_t hash_fine;
};
static_assert(sizeof(GrainParameters) == 48);

}  // namespace shared

// The 32-bit integer mixer that seeds rows and picks gradients.
inline constexpr std::uint32_t grain_hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// The dot product of gradient `index` (0 to 7) with the offset (du, dv).
inline float grain_gradient(std::uint32_t index, float du, float dv) {
    constexpr float k = 0.70710677f;
    switch (index & 7u) {
        case 0:
            return du;
        case 1:
            return -du;
        case 2:
            return dv;
        case 3:
            return -dv;
        case 4:
            return (du + dv) * k;
        case 5:
            return (dv - du) * k;
        case 6:
            return (du - dv) * k;
        default:
            return -((du + dv) * k);
    }
}

inline float grain_fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Two-dimensional gradient noise of `seed` at (u, v).
inline float grain_noise(std::uint32_t seed, float u, float v) {
    const float fi = std::floor(u);
    const float fj = std::floor(v);
    const auto i = static_cast<std::int32_t>(fi);
    const auto j = static_cast<std::int32_t>(fj);
    const float fu = u - fi;
    const float fv = v - fj;
    const std::uint32_t r0 = grain_hash(seed ^ static_cast<std::uint32_t>(j));
    const std::uint32_t r1 = grain_hash(seed ^ static_cast<std::uint32_t>(j + 1));
    const auto i0 = static_cast<std::uint32_t>(i);
    const auto i1 = static_cast<std::uint32_t>(i + 1);
    const float v00 = grain_gradient(grain_hash(i0 ^ r0), fu, fv);
    const float v10 = grain_gradient(grain_hash(i1 ^ r0), fu - 1.0f, fv);
    const float v01 = grain_gradient(grain_hash(i0 ^ r1), fu, fv - 1.0f);
    const float v11 = grain_gradient(grain_hash(i1 ^ r1), fu - 1.0f, fv - 1.0f);
    const float su = grain_fade(fu);
    const float lower = v00 + su * (v10 - v00);
    const float upper = v01 + su * (v11 - v01);
    return lower + grain_fade(fv) * (upper - lower);
}

namespace grain_lanes {

using fastmath::IntLanes;
using fastmath::Lanes;
using UintLanes = std::uint32_t __attribute__((vector_size(32)));

inline UintLanes hash(UintLanes x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

inline UintLanes bits(IntLanes v) { return __builtin_convertvector(v, UintLanes); }

// Gradient `index` dotted with (du, dv), as grain_gradient: the pairs of
// opposite gradients share one product and differ in sign.
inline Lanes gradient(UintLanes index, Lanes du, Lanes dv) {
    constexpr float k = 0.70710677f;
    const IntLanes b0 = std::bit_cast<IntLanes>((index & 1u) != 0u);
    const IntLanes b1 = std::bit_cast<IntLanes>((index & 2u) != 0u);
    const IntLanes b2 = std::bit_cast<IntLanes>((index & 4u) != 0u);
    const Lanes axis = fastmath::select(b1, dv, du);
    const Lanes diagonal = fastmath::select(b0 ^ b1, (dv - du) * k, (du + dv) * k);
    const Lanes base = fastmath::select(b2, diagonal, axis);
    const IntLanes negate = b2 ? b1 : b0;
    return fastmath::select(negate, -base, base);
}

inline Lanes fade(Lanes t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// grain_noise on eight points.
inline Lanes noise(std::uint32_t seed, Lanes u, Lanes v) {
    const IntLanes tu = __builtin_convertvector(u, IntLanes);
    const IntLanes tv = __builtin_convertvector(v, IntLanes);
    // Truncation rounds negative values up; a true comparison is -1, which
    // steps those down to the floor.
    const IntLanes i = tu + ((__builtin_convertvector(tu, Lanes) > u));
    const IntLanes j = tv + ((__builtin_convertvector(tv, Lanes) > v));
    const Lanes fu = u - __builtin_convertvector(i, Lanes);
    const Lanes fv = v - __builtin_convertvector(j, Lanes);
    const UintLanes r0 = hash(seed ^ bits(j));
    const UintLanes r1 = hash(seed ^ bits(j + 1));
    const UintLanes i0 = bits(i);
    const UintLanes i1 = bits(i + 1);
    const Lanes v00 = gradient(hash(i0 ^ r0), fu, fv);
    const Lanes v10 = gradient(hash(i1 ^ r0), fu - 1.0f, fv);
    const Lanes v01 = gradient(hash(i0 ^ r1), fu, fv - 1.0f);
    const Lanes v11 = gradient(hash(i1 ^ r1), fu - 1.0f, fv - 1.0f);
    const Lanes su = fade(fu);
    const Lanes lower = v00 + su * (v10 - v00);
    const Lanes upper = v01 + su * (v11 - v01);
    return lower + fade(fv) * (upper - lower);
}

}  // namespace grain_lanes

// `count` RGBA pixels of row y from image column x on; alpha copied. Eight
// pixels at a time on fastmath lanes, so the kernel and its CPU twin compute
// the same bits.
inline void grain_row(const shared::GrainParameters& p, const float* in, float* out,
                      std::size_t count, std::uint32_t x, std::uint32_t y) {
    using fastmath::Lanes;
    const Lanes offsets = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f};
    const Lanes v = fastmath::splat((static_cast<float>(y) + 0.5f) / p.cell_px);
    for (std::size_t i = 0; i < count; i += fastmath::k_lanes) {
        const std::size_t n = std::min<std::size_t>(fastmath::k_lanes, count - i);
        fastmath::Quad q = fastmath::load_quad(in + 4 * i, n);
        const Lanes u =
            (static_cast<float>(x + static_cast<std::uint32_t>(i)) + offsets) / p.cell_px;
        const Lanes a = grain_lanes::noise(p.hash_coarse, u, v);
        const Lanes b = grain_lanes::noise(p.hash_fine, 2.0f * (0.8f * u - 0.6f * v),
                                           2.0f * (0.6f * u + 0.8f * v));
        const Lanes luminance =
            fastmath::clamp(0.2627f * q.r + 0.678f * q.g + 0.0593f * q.b, 0.0f, 1.0f);
        Lanes r = fastmath::pow(luminance, 1.0f / 3.0f);
        r = r + (r * r * r - luminance) / (-3.0f * r * r);
        // Black, and luminances too small for the root, have no grain; nor
        // has white, whose root is 1 exactly.
        Lanes c = fastmath::select(r > 0.0f, 2.0f * r - 1.0f, fastmath::splat(-1.0f));
        c = fastmath::select(luminance >= 1.0f, fastmath::splat(1.0f), c);
        const Lanes exponent =
            p.amount * (p.weight_coarse * a + p.weight_fine * b) * (1.0f - c * c);
        const Lanes g =
            fastmath::select(exponent == 0.0f, fastmath::splat(1.0f), fastmath::exp2(exponent));
        q.r = q.r * g;
        q.g = q.g * g;
        q.b = q.b * g;
        fastmath::store_quad(q, out + 4 * i, n);
    }
}

}  // namespace palomir::kernels
