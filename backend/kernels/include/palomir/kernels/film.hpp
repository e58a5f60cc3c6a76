#pragma once

// The film simulation's per-pixel steps, shared by the kernels "film_exposure",
// "film_inhibition", "film_develop", "film_develop_diffused", "film_sum2" to
// "film_sum4" and "film_print" and by the film nodes' CPU twins, so both
// compute the same bits:
//
// - exposure: a scene colour (linear Rec.2020) to the exposure of the film's
//   three layers through the film's response table;
// - inhibition and development: log exposure to dye density through two
//   256-entry curves, with the interimage effect of each layer's density on
//   the others;
// - sums: two to four images weighted per channel (light spread, halation and
//   the mix with the ordinary rendering);
// - print: densities to light through 81 spectral samples, printed on a print
//   stock or seen directly.
//
// Channel 3 always carries the alpha of the first input (of the second for
// the print, which reads the film simulation's own input there).
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>

#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

inline constexpr std::size_t k_film_samples = 81;
inline constexpr std::size_t k_film_grid = 65;
inline constexpr std::size_t k_film_response_size = k_film_grid * k_film_grid * 3;  // 12 675
inline constexpr std::size_t k_film_curve_entries = 256;
inline constexpr std::size_t k_film_print_curve_entries = 1024;

namespace shared {

// "film_exposure", buffer 0 (76 bytes); the response table (12 675 floats) is
// buffer 1.
struct FilmExposureParameters {
    TileGeometry geometry;
    float matrix[9];   // linear Rec.2020 to the film's coordinates, row-major
    float weights[3];  // the weighted luminance of the film's coordinates
    float scale;       // 2^exposure
};
static_assert(sizeof(FilmExposureParameters) == 76);

// "film_inhibition", "film_develop" and "film_develop_diffused", buffer 0
// (140 bytes); buffer 1 is FilmDevelopCurves.
struct FilmDevelopParameters {
    TileGeometry geometry;
    InputOrigins origins;
    float interimage[9];  // M[r][c] at 3r + c: the inhibition of layer c by density r
    float dmax[3];
    std::uint32_t reversal;  // 1: the density runs down with exposure
};
static_assert(sizeof(FilmDevelopParameters) == 140);

// Entry i of either curve belongs to the log exposure 7i/255 - 3.
struct FilmDevelopCurves {
    float develop[k_film_curve_entries][3];    // density by log exposure
    float inhibited[k_film_curve_entries][3];  // density by inhibited log exposure
};
static_assert(sizeof(FilmDevelopCurves) == 6144);

// "film_sum2", "film_sum3" and "film_sum4", buffer 0 (136 bytes).
struct FilmSumParameters {
    TileGeometry geometry;
    InputOrigins origins;
    float weights[3][4];  // channel, then input (0 for inputs that do not exist)
};
static_assert(sizeof(FilmSumParameters) == 136);

// "film_print", buffer 0 (92 bytes); buffer 1 is FilmPrintTables.
struct FilmPrintParameters {
    TileGeometry geometry;
    InputOrigins origins;
    std::uint32_t printed;  // 1: printed on a print stock; 0: the film seen directly
};
static_assert(sizeof(FilmPrintParameters) == 92);

// The spectral tables of the print step (16 824 bytes); zeros where a stock
// has no data.
struct FilmPrintTables {
    float film_dye[k_film_samples][3];
    float film_base[k_film_samples];
    float printer[k_film_samples][3];  // printer light times the print's layer sensitivities
    float curves[k_film_print_curve_entries][3];  // entry i at log exposure 7i/1023 - 3
    float print_dye[k_film_samples][3];
    float print_base[k_film_samples];
    float viewer[k_film_samples][3];  // unit transmittance to linear Rec.2020
};
static_assert(sizeof(FilmPrintTables) == 16824);

}  // namespace shared

namespace film_detail {

// x with NaN taken to 0, then clamped to [0, 1].
inline float unit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

}  // namespace film_detail

// A curve of `entries` entries over log exposure -3 to 4, read at x for
// channel c by linear interpolation; x outside the range reads the end entry
// and NaN the first.
inline float film_curve(const float (*table)[3], std::size_t entries, float x, std::size_t c) {
    const float last = static_cast<float>(entries - 1);
    const float u = film_detail::unit((x + 3.0f) / 7.0f) * last;
    std::size_t i = static_cast<std::size_t>(u);
    if (i > entries - 2) i = entries - 2;
    const float f = u - static_cast<float>(i);
    return table[i][c] + f * (table[i + 1][c] - table[i][c]);
}

// The exposure of the film's three layers by the colour `rgb` (linear
// Rec.2020): the colour in the film's coordinates, pulled towards the grey of
// its weighted luminance when a coordinate is negative, looked up by its
// chromaticity in the 65 x 65 response table and scaled by its weighted
// luminance times p.scale.
inline void film_exposure_of(const shared::FilmExposureParameters& p, const float* table,
                             const float* rgb, float* exposure) {
    exposure[0] = exposure[1] = exposure[2] = 0.0f;
    const float* m = p.matrix;
    float v[3];
    for (int r = 0; r < 3; ++r) {
        v[r] = m[3 * r] * rgb[0] + m[3 * r + 1] * rgb[1] + m[3 * r + 2] * rgb[2];
    }
    const float* w = p.weights;
    const float weight = w[0] * v[0] + w[1] * v[1] + w[2] * v[2];
    if (!(weight > 0.0f)) return;
    float lowest = v[0] < v[1] ? v[0] : v[1];
    lowest = lowest < v[2] ? lowest : v[2];
    if (lowest < 0.0f) {
        const float t = weight / (weight - lowest);
        for (float& value : v) {
            const float pulled = weight + (value - weight) * t;
            value = pulled > 0.0f ? pulled : 0.0f;
        }
    }
    const float sum = v[0] + v[1] + v[2];
    if (!(sum > 0.0f)) return;
    const float ab = v[0] + v[1];
    const float u0 = film_detail::unit(ab / sum) * 64.0f;
    const float u1 = ab > 0.0f ? film_detail::unit(v[1] / ab) * 64.0f : 32.0f;
    std::size_t i = static_cast<std::size_t>(u0);
    std::size_t j = static_cast<std::size_t>(u1);
    if (i > 63) i = 63;
    if (j > 63) j = 63;
    const float fp = u0 - static_cast<float>(i);
    const float fq = u1 - static_cast<float>(j);
    const float luminance = (w[0] * v[0] + w[1] * v[1] + w[2] * v[2]) * p.scale;
    const float* p00 = table + (i * k_film_grid + j) * 3;
    const float* p01 = p00 + 3;
    const float* p10 = p00 + k_film_grid * 3;
    const float* p11 = p10 + 3;
    const float w00 = (1.0f - fp) * (1.0f - fq);
    const float w01 = (1.0f - fp) * fq;
    const float w10 = fp * (1.0f - fq);
    const float w11 = fp * fq;
    for (int l = 0; l < 3; ++l) {
        exposure[l] = luminance * (w00 * p00[l] + w01 * p01[l] + w10 * p10[l] + w11 * p11[l]);
    }
}

// `count` pixels of "film_exposure".
inline void film_exposure_row(const shared::FilmExposureParameters& p, const float* table,
                              const float* in, float* out, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const float alpha = in[4 * k + 3];
        film_exposure_of(p, table, in + 4 * k, out + 4 * k);
        out[4 * k + 3] = alpha;
    }
}

// How a develop pass reads its inputs and what it writes.
enum class FilmDevelopMode : std::uint32_t {
    inhibition = 0,  // one input (exposure); writes the inhibition
    develop = 1,     // one input (exposure); writes the density
    diffused = 2,    // exposure and blurred inhibition; writes the density
};

// `count` pixels of a develop pass. `inputs[0]` is the exposure image,
// `inputs[1]` the blurred inhibition in the diffused mode.
inline void film_develop_row(const shared::FilmDevelopParameters& p,
                             const shared::FilmDevelopCurves& curves, FilmDevelopMode mode,
                             const float* const* inputs, float* out, std::size_t count) {
    using fastmath::Lanes;
    const float* exposure = inputs[0];
    for (std::size_t k = 0; k < count; k += fastmath::k_lanes) {
        const std::size_t n = count - k < fastmath::k_lanes ? count - k : fastmath::k_lanes;
        const fastmath::Quad e = fastmath::load_quad(exposure + 4 * k, n);
        const Lanes floor = fastmath::splat(1e-10f);
        const Lanes x[3] = {fastmath::log2(fastmath::max(e.r, floor)) * 0.30103f,
                            fastmath::log2(fastmath::max(e.g, floor)) * 0.30103f,
                            fastmath::log2(fastmath::max(e.b, floor)) * 0.30103f};
        Lanes result[3] = {};
        for (std::size_t lane = 0; lane < n; ++lane) {
            float inhibition[3];
            if (mode == FilmDevelopMode::diffused) {
                const float* blurred = inputs[1] + 4 * (k + lane);
                inhibition[0] = blurred[0];
                inhibition[1] = blurred[1];
                inhibition[2] = blurred[2];
            } else {
                float density[3];
                for (std::size_t c = 0; c < 3; ++c) {
                    density[c] = film_curve(curves.develop, k_film_curve_entries, x[c][lane], c);
                    if (p.reversal != 0) density[c] = p.dmax[c] - density[c];
                }
                for (std::size_t c = 0; c < 3; ++c) {
                    inhibition[c] = p.interimage[c] * density[0] +
                                    p.interimage[3 + c] * density[1] +
                                    p.interimage[6 + c] * density[2];
                }
            }
            for (std::size_t c = 0; c < 3; ++c) {
                result[c][lane] = mode == FilmDevelopMode::inhibition
                                      ? inhibition[c]
                                      : film_curve(curves.inhibited, k_film_curve_entries,
                                                   x[c][lane] - inhibition[c], c);
            }
        }
        fastmath::store_quad({result[0], result[1], result[2], e.a}, out + 4 * k, n);
    }
}

// `count` pixels of "film_sumN": channel c is the sum over the `inputs`
// (two to four) of weights[c][i] times that input's channel c.
inline void film_sum_row(const shared::FilmSumParameters& p, std::size_t input_count,
                         const float* const* inputs, float* out, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (std::size_t i = 0; i < input_count; ++i) {
            const float* pixel = inputs[i] + 4 * k;
            for (std::size_t c = 0; c < 3; ++c) sum[c] += p.weights[c][i] * pixel[c];
        }
        const float alpha = inputs[0][4 * k + 3];
        out[4 * k] = sum[0];
        out[4 * k + 1] = sum[1];
        out[4 * k + 2] = sum[2];
        out[4 * k + 3] = alpha;
    }
}

// The print tables in the form the per-pixel sums read: only the samples
// whose weights are not all 0, and each density spectrum multiplied by
// -log2(10), so that a transmittance 10^-(base + sum of dye x density) is one
// base-2 exponential. Made once per dispatch (kernel) or per run (CPU twin).
struct FilmPrintPrepared {
    struct Pass {
        std::uint32_t count = 0;
        float base[k_film_samples];
        float dye[3][k_film_samples];
        float weight[3][k_film_samples];
    };
    bool printed = false;
    Pass film;   // film transmittance to printer exposure (printed) or to colour
    Pass print;  // print transmittance to colour (printed only)
    const float (*curves)[3] = nullptr;
};

namespace film_detail {

inline void prepare_pass(FilmPrintPrepared::Pass& pass, const float (*dye)[3], const float* base,
                         const float (*weight)[3]) {
    constexpr float to_base2 = -3.32192809f;  // -log2(10)
    pass.count = 0;
    for (std::size_t k = 0; k < k_film_samples; ++k) {
        if (weight[k][0] == 0.0f && weight[k][1] == 0.0f && weight[k][2] == 0.0f) continue;
        const std::uint32_t s = pass.count++;
        pass.base[s] = base[k] * to_base2;
        for (std::size_t c = 0; c < 3; ++c) {
            pass.dye[c][s] = dye[k][c] * to_base2;
            pass.weight[c][s] = weight[k][c];
        }
    }
}

// The three weighted sums of the transmittances of four pixels' densities d.
inline void integrate(const FilmPrintPrepared::Pass& pass, const fastmath::Lanes (&d)[3],
                      fastmath::Lanes (&sums)[3]) {
    using fastmath::Lanes;
    Lanes s0 = fastmath::splat(0.0f);
    Lanes s1 = s0;
    Lanes s2 = s0;
    for (std::uint32_t k = 0; k < pass.count; ++k) {
        const Lanes t = fastmath::exp2(pass.base[k] + pass.dye[0][k] * d[0] +
                                       pass.dye[1][k] * d[1] + pass.dye[2][k] * d[2]);
        s0 += t * pass.weight[0][k];
        s1 += t * pass.weight[1][k];
        s2 += t * pass.weight[2][k];
    }
    sums[0] = s0;
    sums[1] = s1;
    sums[2] = s2;
}

}  // namespace film_detail

inline void prepare_film_print(const shared::FilmPrintTables& tables, bool printed,
                               FilmPrintPrepared& prepared) {
    prepared.printed = printed;
    prepared.curves = tables.curves;
    if (printed) {
        film_detail::prepare_pass(prepared.film, tables.film_dye, tables.film_base, tables.printer);
        film_detail::prepare_pass(prepared.print, tables.print_dye, tables.print_base,
                                  tables.viewer);
    } else {
        film_detail::prepare_pass(prepared.film, tables.film_dye, tables.film_base, tables.viewer);
        prepared.print.count = 0;
    }
}

// `count` pixels of "film_print": `densities` are the developed densities,
// `input` the film simulation's input (its alpha is kept).
inline void film_print_row(const FilmPrintPrepared& prepared, const float* densities,
                           const float* input, float* out, std::size_t count) {
    using fastmath::Lanes;
    for (std::size_t k = 0; k < count; k += fastmath::k_lanes) {
        const std::size_t n = count - k < fastmath::k_lanes ? count - k : fastmath::k_lanes;
        const fastmath::Quad q = fastmath::load_quad(densities + 4 * k, n);
        const fastmath::Quad original = fastmath::load_quad(input + 4 * k, n);
        const Lanes d[3] = {q.r, q.g, q.b};
        Lanes colour[3];
        film_detail::integrate(prepared.film, d, colour);
        if (prepared.printed) {
            const Lanes floor = fastmath::splat(1e-10f);
            Lanes printed[3];
            for (std::size_t l = 0; l < 3; ++l) {
                const Lanes x = fastmath::log2(fastmath::max(colour[l], floor)) * 0.30103f;
                for (std::size_t lane = 0; lane < n; ++lane) {
                    printed[l][lane] =
                        film_curve(prepared.curves, k_film_print_curve_entries, x[lane], l);
                }
                for (std::size_t lane = n; lane < fastmath::k_lanes; ++lane)
                    printed[l][lane] = 0.0f;
            }
            film_detail::integrate(prepared.print, printed, colour);
        }
        fastmath::store_quad({colour[0], colour[1], colour[2], original.a}, out + 4 * k, n);
    }
}

}  // namespace palomir::kernels
