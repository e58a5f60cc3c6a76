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
        Lanes lr = vr, lg = vg, lb = vb;
        for (std::size_t j = 0; j < n; ++j) {
            const float u[3] = {ur[j], ug[j], ub[j]};
            float found[3];
            lut::look_up(p, entries, u, found);
            lr[j] = found[0];
            lg[j] = found[1];
            lb[j] = found[2];
        }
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
