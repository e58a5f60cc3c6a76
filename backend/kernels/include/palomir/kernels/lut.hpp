#pragma once

// "lut" and "lut_blend": a user's lookup table applied in the colour
// encoding it was made for. The pixel goes from linear Rec.2020 into the
// table's input encoding (display-referred input scaled below 1 first, the
// headroom restored at the end), is looked up (curves linearly, a cube
// tetrahedrally), mixed by the amount with the base colour in the output
// encoding, and brought back to linear Rec.2020. "lut_blend" takes the base
// colour from input 1 (the pipeline's own rendering); "lut" from input 0.
// Shared by the kernels and by the node's CPU twin, so both compute the same
// bits; the curves are those of lut_transfer.hpp, eight pixels at a time.
//
// Pure functions; any thread.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/lut_transfer.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernels' block at buffer index 0: 244 bytes. The entries, four floats
// each (red, green, blue, 0), are buffer 1. "lut_blend" reads the rendering
// at its own origin, which differs from the image's where the rendering comes
// from the node cache's cells.
struct LutParameters {
    TileGeometry geometry;
    float rec2020_to_input[9];
    float output_to_rec2020[9];
    float rec2020_to_output[9];
    std::uint32_t input_curve;
    std::uint32_t output_curve;
    std::uint32_t dimension;  // 1 curves, 3 cube
    std::uint32_t size;       // entries per axis, at least 2
    std::uint32_t input_display;
    float domain_min[3];
    float inverse_range[3];
    float amount;
    InputOrigins origins;
};
static_assert(sizeof(LutParameters) == 244);

}  // namespace shared

// Entries a table of `dimension` and `size` holds.
inline std::uint64_t lut_entry_count(std::uint32_t dimension, std::uint32_t size) {
    return dimension == 1 ? std::uint64_t{size} : std::uint64_t{size} * size * size;
}

namespace lut {

using fastmath::Lanes;

inline void multiply(const float* m, Lanes& r, Lanes& g, Lanes& b) {
    const Lanes x = m[0] * r + m[1] * g + m[2] * b;
    const Lanes y = m[3] * r + m[4] * g + m[5] * b;
    const Lanes z = m[6] * r + m[7] * g + m[8] * b;
    r = x;
    g = y;
    b = z;
}

template <bool Encode>
inline void through_curve(std::uint32_t curve, Lanes& r, Lanes& g, Lanes& b) {
    with_lut_transfer(curve, [&](auto c) {
        using Curve = decltype(c);
        r = Encode ? Curve::encode(r) : Curve::decode(r);
        g = Encode ? Curve::encode(g) : Curve::decode(g);
        b = Encode ? Curve::encode(b) : Curve::decode(b);
    });
}

// The cell index and fraction of a table coordinate t in [0, size - 1].
inline std::uint32_t cell(float t, std::uint32_t size, float& fraction) {
    const auto i = std::min(static_cast<std::uint32_t>(t), size - 2);
    fraction = t - static_cast<float>(i);
    return i;
}

// One code value looked up: `entries` four floats per entry.
inline void look_up(const shared::LutParameters& p, const float* entries, const float u[3],
                    float out[3]) {
    float t[3];
    for (int c = 0; c < 3; ++c) {
        const float scaled = std::clamp((u[c] - p.domain_min[c]) * p.inverse_range[c], 0.0f, 1.0f);
        // NaN code values look up the first entry.
        t[c] = (scaled == scaled ? scaled : 0.0f) * static_cast<float>(p.size - 1);
    }
    if (p.dimension == 1) {
        for (int c = 0; c < 3; ++c) {
            float f;
            const std::uint32_t i = cell(t[c], p.size, f);
            const float a = entries[4 * i + c];
            const float b = entries[4 * (i + 1) + c];
            out[c] = a + f * (b - a);
        }
        return;
    }
    float fr, fg, fb;
    const std::uint32_t ir = cell(t[0], p.size, fr);
    const std::uint32_t ig = cell(t[1], p.size, fg);
    const std::uint32_t ib = cell(t[2], p.size, fb);
    const std::uint64_t n = p.size;
    const auto at = [&](std::uint32_t dr, std::uint32_t dg, std::uint32_t db) {
        return entries + 4 * ((ir + dr) + n * ((ig + dg) + n * (ib + db)));
    };
    const float* c000 = at(0, 0, 0);
    const float* c111 = at(1, 1, 1);
    for (int c = 0; c < 3; ++c) {
        float v;
        if (fr > fg) {
            if (fg > fb) {
                v = c000[c] + fr * (at(1, 0, 0)[c] - c000[c]) +
                    fg * (at(1, 1, 0)[c] - at(1, 0, 0)[c]) + fb * (c111[c] - at(1, 1, 0)[c]);
            } else if (fr > fb) {
                v = c000[c] + fr * (at(1, 0, 0)[c] - c000[c]) +
                    fb * (at(1, 0, 1)[c] - at(1, 0, 0)[c]) + fg * (c111[c] - at(1, 0, 1)[c]);
            } else {
                v = c000[c] + fb * (at(0, 0, 1)[c] - c000[c]) +
                    fr * (at(1, 0, 1)[c] - at(0, 0, 1)[c]) + fg * (c111[c] - at(1, 0, 1)[c]);
            }
        } else {
            if (fb > fg) {
                v = c000[c] + fb * (at(0, 0, 1)[c] - c000[c]) +
                    fg * (at(0, 1, 1)[c] - at(0, 0, 1)[c]) + fr * (c111[c] - at(0, 1, 1)[c]);
            } else if (fb > fr) {
                v = c000[c] + fg * (at(0, 1, 0)[c] - c000[c]) +
                    fb * (at(0, 1, 1)[c] - at(0, 1, 0)[c]) + fr * (c111[c] - at(0, 1, 1)[c]);
            } else {
                v = c000[c] + fg * (at(0, 1, 0)[c] - c000[c]) +
                    fr * (at(1, 1, 0)[c] - at(0, 1, 0)[c]) + fb * (c111[c] - at(1, 1, 0)[c]);
            }
        }
        out[c] = v;
    }
}

// The entries at eight entry indices, one lane per channel.
inline fastmath::Quad gather(const float* entries, fastmath::IntLanes index) {
    using fastmath::detail::Pixel;
    const auto at = [&](int lane) {
        Pixel entry;
        std::memcpy(&entry, entries + 4 * static_cast<std::size_t>(index[lane]), sizeof entry);
        return entry;
    };
    using fastmath::detail::join;
    return fastmath::detail::transpose_pairs(join(at(0), at(4)), join(at(1), at(5)),
                                             join(at(2), at(6)), join(at(3), at(7)));
}

// look_up on eight code values at once, the same bits in every lane: the
// cells and fractions as there, and the tetrahedron each lane's fractions
// choose taken by selections rather than branches, its four corners gathered
// and interpolated in the order look_up adds them.
inline void look_up_lanes(const shared::LutParameters& p, const float* entries, Lanes& r, Lanes& g,
                          Lanes& b) {
    using fastmath::IntLanes;
    using fastmath::select;
    const auto scale = [&](Lanes u, int c) {
        const Lanes scaled =
            fastmath::clamp((u - p.domain_min[c]) * p.inverse_range[c], 0.0f, 1.0f);
        return select(scaled == scaled, scaled, fastmath::splat(0.0f)) *
               static_cast<float>(p.size - 1);
    };
    const IntLanes last_cell = IntLanes{} + static_cast<std::int32_t>(p.size - 2);
    const auto cell_of = [&](Lanes t, Lanes& fraction) {
        const IntLanes i = fastmath::min(__builtin_convertvector(t, IntLanes), last_cell);
        fraction = t - fastmath::to_float<Lanes>(i);
        return i;
    };
    Lanes fr, fg, fb;
    const IntLanes ir = cell_of(scale(r, 0), fr);
    const IntLanes ig = cell_of(scale(g, 1), fg);
    const IntLanes ib = cell_of(scale(b, 2), fb);
    if (p.dimension == 1) {
        r = gather(entries, ir).r;
        g = gather(entries, ig).g;
        b = gather(entries, ib).b;
        r = r + fr * (gather(entries, ir + 1).r - r);
        g = g + fg * (gather(entries, ig + 1).g - g);
        b = b + fb * (gather(entries, ib + 1).b - b);
        return;
    }
    const auto n = static_cast<std::int32_t>(p.size);
    const std::int32_t step_r = 1;
    const std::int32_t step_g = n;
    const std::int32_t step_b = n * n;
    const IntLanes origin = ir + n * (ig + n * ib);
    const IntLanes none = IntLanes{};
    const auto offset = [&](std::int32_t v) { return none + v; };
    // The six tetrahedra as look_up chooses them, from the first comparison.
    const IntLanes r_over_g = fr > fg;
    const IntLanes g_over_b = fg > fb;
    const IntLanes r_over_b = fr > fb;
    const IntLanes b_over_g = fb > fg;
    const IntLanes b_over_r = fb > fr;
    // fr > fg: (r, g, b) where fg > fb, (r, b, g) where fr > fb, else (b, r, g).
    const IntLanes a_high = select(g_over_b | r_over_b, offset(step_r), offset(step_b));
    const IntLanes b_high = select(g_over_b, offset(step_r + step_g), offset(step_r + step_b));
    const Lanes f1_high = select(g_over_b | r_over_b, fr, fb);
    const Lanes f2_high = select(g_over_b, fg, select(r_over_b, fb, fr));
    const Lanes f3_high = select(g_over_b, fb, fg);
    // Otherwise: (b, g, r) where fb > fg, (g, b, r) where fb > fr, else (g, r, b).
    const IntLanes a_low = select(b_over_g, offset(step_b), offset(step_g));
    const IntLanes b_low =
        select(b_over_g | b_over_r, offset(step_g + step_b), offset(step_r + step_g));
    const Lanes f1_low = select(b_over_g, fb, fg);
    const Lanes f2_low = select(b_over_g, fg, select(b_over_r, fb, fr));
    const Lanes f3_low = select(b_over_g | b_over_r, fr, fb);
    const fastmath::Quad c000 = gather(entries, origin);
    const fastmath::Quad ca = gather(entries, origin + select(r_over_g, a_high, a_low));
    const fastmath::Quad cb = gather(entries, origin + select(r_over_g, b_high, b_low));
    const fastmath::Quad c111 = gather(entries, origin + (step_r + step_g + step_b));
    const Lanes f1 = select(r_over_g, f1_high, f1_low);
    const Lanes f2 = select(r_over_g, f2_high, f2_low);
    const Lanes f3 = select(r_over_g, f3_high, f3_low);
    r = c000.r + f1 * (ca.r - c000.r) + f2 * (cb.r - ca.r) + f3 * (c111.r - cb.r);
    g = c000.g + f1 * (ca.g - c000.g) + f2 * (cb.g - ca.g) + f3 * (c111.g - cb.g);
    b = c000.b + f1 * (ca.b - c000.b) + f2 * (cb.b - ca.b) + f3 * (c111.b - cb.b);
}

}  // namespace lut

// `count` RGBA pixels of `in` with their base colours `base` (the same
// pointer as `in` for "lut"); alpha copied from `in`.
inline void lut_row(const shared::LutParameters& p, const float* entries, const float* in,
                    const float* base, float* out, std::size_t count) {
    using fastmath::Lanes;
    // A table that reads and writes one encoding over its own pixels (the
    // usual case) encodes the base colours exactly as it encodes its input:
    // the same values through the same matrix and curve, computed once.
    // The matrices are compared bit for bit: a zero of the other sign would
    // not give the same bits.
    const bool same_encoding =
        base == in && p.input_curve == p.output_curve &&
        std::equal(std::begin(p.rec2020_to_input), std::end(p.rec2020_to_input),
                   std::begin(p.rec2020_to_output), [](float a, float b) {
                       return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
                   });
    for (std::size_t i = 0; i < count; i += fastmath::k_lanes) {
        const std::size_t n = std::min<std::size_t>(fastmath::k_lanes, count - i);
        fastmath::Quad q = fastmath::load_quad(in + 4 * i, n);
        fastmath::Quad b = base == in ? q : fastmath::load_quad(base + 4 * i, n);
        Lanes k = fastmath::splat(1.0f);
        if (p.input_display != 0) {
            k = fastmath::max(fastmath::max(fastmath::max(q.r, q.g), q.b), fastmath::splat(1.0f));
        }
        Lanes ur = q.r / k, ug = q.g / k, ub = q.b / k;
        lut::multiply(p.rec2020_to_input, ur, ug, ub);
        lut::through_curve<true>(p.input_curve, ur, ug, ub);
        Lanes vr = ur, vg = ug, vb = ub;
        if (!same_encoding) {
            vr = b.r / k;
            vg = b.g / k;
            vb = b.b / k;
            lut::multiply(p.rec2020_to_output, vr, vg, vb);
            lut::through_curve<true>(p.output_curve, vr, vg, vb);
        }
        // Lanes past the row's end hold zeros, which look up a cell like any
        // other value.
        Lanes lr = ur, lg = ug, lb = ub;
        lut::look_up_lanes(p, entries, lr, lg, lb);
        Lanes mr = vr + (lr - vr) * p.amount;
        Lanes mg = vg + (lg - vg) * p.amount;
        Lanes mb = vb + (lb - vb) * p.amount;
        lut::through_curve<false>(p.output_curve, mr, mg, mb);
        lut::multiply(p.output_to_rec2020, mr, mg, mb);
        q.r = k * mr;
        q.g = k * mg;
        q.b = k * mb;
        fastmath::store_quad(q, out + 4 * i, n);
    }
}

}  // namespace palomir::kernels
