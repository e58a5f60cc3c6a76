#pragma once

// The seventeen steps of classical denoising, shared by the kernels
// ("denoise_camera_levels" ... "denoise_apply") and by the nodes' CPU twins,
// so both compute the same bits.
//
// Coordinates are absolute image coordinates: pixel (x, y) of the step's
// W x H image, block (bx, by) of its 16 x 16 blocks, super-tile (sx, sy) of
// its 16 x 16 blocks of blocks. Inputs are read through callables:
// `pixel(x, y)` returns the four floats of a pixel of an input image and must
// hold every pixel the step reads.
//
// All arithmetic is single precision. Pure functions; any thread.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "palomir/kernels/denoise_wavelet.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

// Pixels per side of a block, blocks per side of a super-tile.
inline constexpr std::uint32_t k_denoise_block = 16;
inline constexpr std::uint32_t k_denoise_super = 16;
// Level buckets and coarse and fine variance bins.
inline constexpr std::uint32_t k_level_buckets = 30;
inline constexpr std::uint32_t k_variance_bins = 96;
inline constexpr std::uint32_t k_fine_bins = 64;
// Rows of one super-tile's area in the camera histograms, camera parts, band
// histograms and band parts; every area is 8 pixels wide.
inline constexpr std::uint32_t k_area_columns = 8;
inline constexpr std::uint32_t k_camera_histogram_rows = 91;
inline constexpr std::uint32_t k_camera_parts_rows = 60;
inline constexpr std::uint32_t k_band_histogram_rows = 36;
inline constexpr std::uint32_t k_band_parts_rows = 12;
// The six band statistics (three luminance, three chroma bands).
inline constexpr std::uint32_t k_band_statistics = 6;
// Fewest whole blocks that make a bucket or a histogram usable.
inline constexpr float k_usable_blocks = 16.0f;

namespace shared {

// The block every denoise kernel reads at buffer index 0: 252 bytes. The
// levels, statistics, stabilising and apply kernels read the camera gains
// (three floats per grid point, row-major) at buffer index 1.
struct DenoiseParameters {
    TileGeometry geometry;
    InputOrigins origins;
    std::uint32_t width;  // the step's image
    std::uint32_t height;
    std::uint32_t full_width;  // the full-resolution picture
    std::uint32_t full_height;
    std::uint32_t full_block_columns;
    std::uint32_t full_block_rows;
    std::uint32_t margin;  // pixels around a tile when the sizes differ
    std::uint32_t super_columns;
    std::uint32_t super_rows;
    std::uint32_t cells;
    std::uint32_t levels_width;  // of the blurred levels (stabilising, apply)
    std::uint32_t levels_height;
    std::uint32_t scale;  // pixels per side of a level
    std::uint32_t level;  // wavelet level 1 to 5
    float working_to_camera[9];
    float camera_to_working[9];
    std::uint32_t gains_width;
    std::uint32_t gains_height;
    float luminance_weights[3];
    float luminance;
    float luminance_factor;
    float color;
    float color_factor;
};
static_assert(sizeof(DenoiseParameters) == 252);

}  // namespace shared

inline std::uint32_t denoise_blocks(std::uint32_t n) {
    return n / k_denoise_block + (n % k_denoise_block != 0 ? 1 : 0);
}
inline std::uint32_t denoise_super_tiles(std::uint32_t n) {
    const std::uint32_t b = denoise_blocks(n);
    return b / k_denoise_super + (b % k_denoise_super != 0 ? 1 : 0);
}

// The camera gains grid.
struct DenoiseGains {
    const float* values;
    std::uint32_t width;
    std::uint32_t height;
};

// Bilinear sample of a grid of `gw` x `gh` points at (gx, gy), already
// clamped; `at(i, j)` gives the point's three values.
template <typename At>
void bilinear3(At&& at, std::uint32_t gw, std::uint32_t gh, float gx, float gy, float* out) {
    const auto i0 = static_cast<std::uint32_t>(gx);
    const auto j0 = static_cast<std::uint32_t>(gy);
    const std::uint32_t i1 = i0 + 1 < gw ? i0 + 1 : i0;
    const std::uint32_t j1 = j0 + 1 < gh ? j0 + 1 : j0;
    const float fx = gx - static_cast<float>(i0);
    const float fy = gy - static_cast<float>(j0);
    const float* a = at(i0, j0);
    const float* b = at(i1, j0);
    const float* c = at(i0, j1);
    const float* d = at(i1, j1);
    for (int k = 0; k < 3; ++k) {
        const float top = a[k] + (b[k] - a[k]) * fx;
        const float bottom = c[k] + (d[k] - c[k]) * fx;
        out[k] = top + fy * (bottom - top);
    }
}

// The grid position of pixel coordinate x over n pixels and g points.
inline float grid_position(std::uint32_t x, std::uint32_t n, std::uint32_t g) {
    const float p =
        (static_cast<float>(x) + 0.5f) / static_cast<float>(n) * static_cast<float>(g) - 0.5f;
    const float low = p > 0.0f ? p : 0.0f;
    const float high = static_cast<float>(g - 1);
    return low < high ? low : high;
}

// The camera gains at pixel (x, y) of a W x H image.
inline void camera_gain(const DenoiseGains& gains, std::uint32_t W, std::uint32_t H,
                        std::uint32_t x, std::uint32_t y, float* g) {
    if (gains.width == 1 && gains.height == 1) {
        g[0] = gains.values[0];
        g[1] = gains.values[1];
        g[2] = gains.values[2];
        return;
    }
    bilinear3(
        [&](std::uint32_t i, std::uint32_t j) {
            return gains.values + (std::uint64_t{j} * gains.width + i) * 3;
        },
        gains.width, gains.height, grid_position(x, W, gains.width),
        grid_position(y, H, gains.height), g);
}

// The camera gains of pixels [x, x + n) of row y of the step's image, as
// three runs: runs[c][k] for pixel x + k.
template <std::size_t N>
void gain_runs(const shared::DenoiseParameters& p, const DenoiseGains& gains, std::uint32_t x,
               std::uint32_t y, std::uint32_t n, float (*runs)[N]) {
    if (gains.width == 1 && gains.height == 1) {
        for (int c = 0; c < 3; ++c) std::fill(runs[c], runs[c] + n, gains.values[c]);
        return;
    }
    for (std::uint32_t k = 0; k < n; ++k) {
        float g[3];
        camera_gain(gains, p.width, p.height, x + k, y, g);
        for (int c = 0; c < 3; ++c) runs[c][k] = g[c];
    }
}

// The reciprocals of uniform gains that are powers of two whose reciprocals
// are normal numbers: dividing by such a gain and multiplying by its
// reciprocal give the same bits (both round the same exact quotient), and a
// multiplication costs a fraction of a division. False, leaving `reciprocal`
// unset, for a grid or any other gain.
inline bool exact_reciprocals(const DenoiseGains& gains, float* reciprocal) {
    if (gains.width != 1 || gains.height != 1) return false;
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(gains.values[c]);
        const std::uint32_t exponent = bits >> 23;  // with the sign, which must be 0
        if ((bits & 0x7fffffu) != 0 || exponent < 1 || exponent > 253) return false;
    }
    for (int c = 0; c < 3; ++c) reciprocal[c] = 1.0f / gains.values[c];
    return true;
}

// Camera value M r of a working-space colour.
inline void to_camera(const float* M, const float* r, float* a) {
    for (int c = 0; c < 3; ++c) a[c] = M[3 * c] * r[0] + M[3 * c + 1] * r[1] + M[3 * c + 2] * r[2];
}

// The normalized camera value of working colour r at (x, y): camera value over
// the camera gain; `g` receives the gains.
inline void normalized_camera(const shared::DenoiseParameters& p, const DenoiseGains& gains,
                              std::uint32_t x, std::uint32_t y, const float* r, float* n,
                              float* g) {
    float a[3];
    to_camera(p.working_to_camera, r, a);
    camera_gain(gains, p.width, p.height, x, y, g);
    for (int c = 0; c < 3; ++c) n[c] = a[c] / g[c];
}

// Level bucket of a mean level, or -1 when it has none.
inline int level_bucket(float level) {
    if (!(level > 0.0f)) return -1;
    const float t = 2.0f * (std::log2(level) + 13.0f);
    if (!(t >= 0.0f && t < 30.0f)) return -1;
    return static_cast<int>(t);
}

// The unrounded variance position of a variance (0 to 95.999).
inline float variance_position(float variance) {
    const float v = variance > 1e-30f ? variance : 1e-30f;
    float p = 2.0f * (std::log2(v) + 44.0f);
    p = p > 0.0f ? p : 0.0f;
    return p < 95.999f ? p : 95.999f;
}

inline std::uint32_t fine_bin(float position) {
    const float v = std::floor(position);
    float f = (position - v) * 64.0f;
    f = f > 0.0f ? f : 0.0f;
    f = f < 63.0f ? f : 63.0f;
    return static_cast<std::uint32_t>(f);
}

// The variance a position (coarse bin plus fraction) stands for.
inline float position_variance(float q) { return std::exp2(q / 2.0f - 44.0f); }

// Adds a table of 256 entries of N numbers pairwise, halving it at every step;
// entry 0 ends up holding the sums. With a smaller first half (a power of 2),
// the steps before it are taken as done: the table holds their 2 x first_half
// entries.
template <int N>
void pairwise_sum(float (*table)[N], std::uint32_t first_half = 128) {
    // Entries [0, half) and [half, 2 half) are each one run of floats, so
    // every step adds two runs element by element.
    float* values = table[0];
    for (std::uint32_t half = first_half; half >= 1; half /= 2) {
        const std::uint32_t count = half * N;
        for (std::uint32_t i = 0; i < count; ++i) values[i] += values[count + i];
    }
}

// The same sums with number k of entry i at runs[k][i]: entry i takes entry
// i + half for i < half at every step, as above, and every step adds two runs
// of floats element by element. Runs of L < 256 entries hold the table after
// its first steps, as pairwise_sum's first_half.
template <int N, std::size_t L = 256>
void pairwise_sum_runs(float (*runs)[L]) {
    for (std::uint32_t half = L / 2; half >= 1; half /= 2) {
        for (int k = 0; k < N; ++k) {
            for (std::uint32_t i = 0; i < half; ++i) runs[k][i] += runs[k][half + i];
        }
    }
}

// Four pixels of four floats, or four runs of four floats, turned one into the
// other: texel k's lane c becomes texel c's lane k.
using DenoiseTexel = float __attribute__((vector_size(16)));

inline void transpose_texels(DenoiseTexel* t) {
    const DenoiseTexel t0 = __builtin_shufflevector(t[0], t[1], 0, 4, 1, 5);
    const DenoiseTexel t1 = __builtin_shufflevector(t[0], t[1], 2, 6, 3, 7);
    const DenoiseTexel t2 = __builtin_shufflevector(t[2], t[3], 0, 4, 1, 5);
    const DenoiseTexel t3 = __builtin_shufflevector(t[2], t[3], 2, 6, 3, 7);
    t[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    t[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    t[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    t[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// Channels 0 to `channels` - 1 of n four-float pixels as runs of floats, four
// pixels at a time through a transpose.
template <std::size_t N>
void gather_channels(const float* pixels, std::uint32_t n, int channels, float (*runs)[N]) {
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        DenoiseTexel t[4];
        std::memcpy(t, pixels + 4 * i, sizeof t);
        transpose_texels(t);
        for (int c = 0; c < channels; ++c) std::memcpy(runs[c] + i, &t[c], sizeof t[c]);
    }
    for (; i < n; ++i) {
        for (int c = 0; c < channels; ++c) runs[c][i] = pixels[4 * i + c];
    }
}

// Step 0: pixel (X, Y) of the camera levels: the mean normalized camera value
// of the picture's s x s block.
template <typename Pixel>
void camera_levels_pixel(const shared::DenoiseParameters& p, const DenoiseGains& gains,
                         std::uint32_t X, std::uint32_t Y, Pixel&& pixel, float* out) {
    const std::uint32_t s = p.scale;
    const std::uint32_t x1 = std::min((X + 1) * s, p.width);
    const std::uint32_t y1 = std::min((Y + 1) * s, p.height);
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float count = 0.0f;
    for (std::uint32_t y = Y * s; y < y1; ++y) {
        for (std::uint32_t x = X * s; x < x1; ++x) {
            float n[3];
            float g[3];
            normalized_camera(p, gains, x, y, pixel(x, y), n, g);
            for (int c = 0; c < 3; ++c) sum[c] += n[c];
            count += 1.0f;
        }
    }
    for (int c = 0; c < 3; ++c) out[c] = sum[c] / count;
    out[3] = 1.0f;
}

// Step 0 over pixels [X0, X0 + count) of row Y of the camera levels, each as
// camera_levels_pixel gives it: the picture's rows are taken one at a time,
// their normalized camera values computed in runs (which the compiler
// vectorises) and added to each block's sums in the block's order.
// `row(y)` returns the picture's row y from column X0 * s on; s is at most
// k_camera_levels_run.
inline constexpr std::uint32_t k_camera_levels_run = 256;

template <typename Row>
void camera_levels_row(const shared::DenoiseParameters& p, const DenoiseGains& gains,
                       std::uint32_t X0, std::uint32_t count, std::uint32_t Y, Row&& row,
                       float* out) {
    const std::uint32_t s = p.scale;
    const std::uint32_t y1 = std::min((Y + 1) * s, p.height);
    const float* M = p.working_to_camera;
    float reciprocal[3];
    const bool exact = exact_reciprocals(gains, reciprocal);
    // Blocks at a time whose columns fit a run.
    constexpr std::uint32_t k_run = k_camera_levels_run;
    const std::uint32_t blocks = std::max<std::uint32_t>(1, k_run / s);
    for (std::uint32_t first = 0; first < count; first += blocks) {
        const std::uint32_t m = std::min(blocks, count - first);
        const std::uint32_t x0 = (X0 + first) * s;
        const std::uint32_t x1 = std::min((X0 + first + m) * s, p.width);
        const std::uint32_t w = x1 - x0;
        float sum[3][k_run] = {};
        float value[3][k_run];
        float g[3][k_run];
        float r[3][k_run];
        for (std::uint32_t y = Y * s; y < y1; ++y) {
            gather_channels(row(y) + 4 * std::uint64_t{first * s}, w, 3, r);
            if (exact) {
                for (int c = 0; c < 3; ++c) {
                    for (std::uint32_t k = 0; k < w; ++k) {
                        const float a =
                            M[3 * c] * r[0][k] + M[3 * c + 1] * r[1][k] + M[3 * c + 2] * r[2][k];
                        value[c][k] = a * reciprocal[c];
                    }
                }
            } else {
                gain_runs(p, gains, x0, y, w, g);
                for (int c = 0; c < 3; ++c) {
                    for (std::uint32_t k = 0; k < w; ++k) {
                        const float a =
                            M[3 * c] * r[0][k] + M[3 * c + 1] * r[1][k] + M[3 * c + 2] * r[2][k];
                        value[c][k] = a / g[c][k];
                    }
                }
            }
            // Each block adds its columns in order; the whole blocks add
            // column k of every block at once. The scales of large pictures
            // (4 to 8) are known to the compiler, which then takes the
            // columns of several blocks apart in registers.
            const std::uint32_t whole = w / s;
            const auto add_blocks = [&](auto scale) {
                for (int c = 0; c < 3; ++c) {
                    for (std::uint32_t b = 0; b < whole; ++b) {
                        float total = sum[c][b];
                        for (std::uint32_t k = 0; k < scale; ++k) total += value[c][b * scale + k];
                        sum[c][b] = total;
                    }
                }
            };
            switch (s) {
                case 4:
                    add_blocks(std::integral_constant<std::uint32_t, 4>{});
                    break;
                case 5:
                    add_blocks(std::integral_constant<std::uint32_t, 5>{});
                    break;
                case 6:
                    add_blocks(std::integral_constant<std::uint32_t, 6>{});
                    break;
                case 7:
                    add_blocks(std::integral_constant<std::uint32_t, 7>{});
                    break;
                case 8:
                    add_blocks(std::integral_constant<std::uint32_t, 8>{});
                    break;
                default:
                    add_blocks(s);
                    break;
            }
            for (int c = 0; c < 3; ++c) {
                for (std::uint32_t k = whole * s; k < w; ++k) sum[c][whole] += value[c][k];
            }
        }
        for (std::uint32_t b = 0; b < m; ++b) {
            const std::uint32_t columns = std::min((b + 1) * s, w) - b * s;
            const float n = static_cast<float>(columns * (y1 - Y * s));
            float* o = out + 4 * (first + b);
            for (int c = 0; c < 3; ++c) o[c] = sum[c][b] / n;
            o[3] = 1.0f;
        }
    }
}

// The normalized camera values of one block of the camera statistics under
// way: pixel i of the block is entry i = 16 (y - y0) + (x - x0) of each run;
// entries outside the picture stay 0.
struct CameraBlockValues {
    float values[3][256];
};

// Readies `v` for block (bx, by): a block cut by the picture's edge leaves
// zeros in the entries of its missing pixels.
inline void camera_block_start(const shared::DenoiseParameters& p, std::uint32_t bx,
                               std::uint32_t by, CameraBlockValues& v) {
    if (k_denoise_block * (bx + 1) > p.width || k_denoise_block * (by + 1) > p.height) {
        std::memset(v.values, 0, sizeof v.values);
    }
}

// Enters row y of block (bx, by) into `v` from its picture pixels `pixels`.
// With FixedRuns, the row of a block the picture's edge does not cut is
// computed in registers of eight values (the same arithmetic, the same bits;
// the compiler leaves the general loops, whose stores might change the
// matrix, to one value at a time).
template <bool FixedRuns = false>
void camera_block_row(const shared::DenoiseParameters& p, const DenoiseGains& gains,
                      std::uint32_t bx, std::uint32_t by, std::uint32_t y, const float* pixels,
                      CameraBlockValues& v) {
    const std::uint32_t x0 = k_denoise_block * bx;
    const std::uint32_t y0 = k_denoise_block * by;
    const std::uint32_t w = std::min(x0 + k_denoise_block, p.width) - x0;
    const float* M = p.working_to_camera;
    const std::uint32_t first = (y - y0) * k_denoise_block;
    if (FixedRuns && w == k_denoise_block) {
        // The row as two registers of eight values per channel.
        using V = DenoiseLanes;
        constexpr std::uint32_t k_half = sizeof(V) / sizeof(float);
        static_assert(2 * k_half == k_denoise_block);
        const auto load = [](const float* q) {
            V x;
            std::memcpy(&x, q, sizeof x);
            return x;
        };
        float r[3][k_denoise_block];
        float g[3][k_denoise_block];
        gather_channels(pixels, k_denoise_block, 3, r);
        float reciprocal[3];
        const bool exact = exact_reciprocals(gains, reciprocal);
        if (!exact) gain_runs(p, gains, x0, y, k_denoise_block, g);
        for (int c = 0; c < 3; ++c) {
            for (std::uint32_t h = 0; h < 2; ++h) {
                const V a = M[3 * c] * load(r[0] + k_half * h) +
                            M[3 * c + 1] * load(r[1] + k_half * h) +
                            M[3 * c + 2] * load(r[2] + k_half * h);
                const V value = exact ? a * reciprocal[c] : a / load(g[c] + k_half * h);
                std::memcpy(v.values[c] + first + k_half * h, &value, sizeof value);
            }
        }
        return;
    }
    // The row's channels and gains as runs, then the normalized camera
    // values of normalized_camera, a run at a time.
    float r[3][k_denoise_block];
    float g[3][k_denoise_block];
    gather_channels(pixels, w, 3, r);
    float reciprocal[3];
    if (exact_reciprocals(gains, reciprocal)) {
        for (int c = 0; c < 3; ++c) {
            for (std::uint32_t k = 0; k < w; ++k) {
                const float a =
                    M[3 * c] * r[0][k] + M[3 * c + 1] * r[1][k] + M[3 * c + 2] * r[2][k];
                v.values[c][first + k] = a * reciprocal[c];
            }
        }
        return;
    }
    gain_runs(p, gains, x0, y, w, g);
    for (int c = 0; c < 3; ++c) {
        for (std::uint32_t k = 0; k < w; ++k) {
            const float a = M[3 * c] * r[0][k] + M[3 * c + 1] * r[1][k] + M[3 * c + 2] * r[2][k];
            v.values[c][first + k] = a / g[c][k];
        }
    }
}

// The block's two pixels out[0..3] and out[4..7] from its entered rows.
// With Folded, a whole block takes the first step of the terms' tree as it
// makes them (the same sums, half the terms stored).
template <bool Folded = false>
void camera_block_finish(const shared::DenoiseParameters& p, std::uint32_t bx, std::uint32_t by,
                         const CameraBlockValues& v, float* out) {
    const std::uint32_t x0 = k_denoise_block * bx;
    const std::uint32_t y0 = k_denoise_block * by;
    const std::uint32_t x1 = std::min(x0 + k_denoise_block, p.width);
    const std::uint32_t y1 = std::min(y0 + k_denoise_block, p.height);
    const std::uint32_t w = x1 - x0;
    const auto& values = v.values;
    // The tree's first step (entry i + 128 added to entry i) as the sums are
    // readied.
    float sums[3][128];
    for (int c = 0; c < 3; ++c) {
        for (std::uint32_t i = 0; i < 128; ++i) sums[c][i] = values[c][i] + values[c][i + 128];
    }
    pairwise_sum_runs<3, 128>(sums);
    const float n = static_cast<float>((x1 - x0) * (y1 - y0));
    float mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = sums[c][0] / n;
    const float cx = static_cast<float>(x0 + (x1 - 1)) / 2.0f;
    const float cy = static_cast<float>(y0 + (y1 - 1)) / 2.0f;
    // Per pixel: d_c^2, dx d_c, dy d_c for each channel, dx^2, dy^2.
    float sxx;
    float syy;
    float sum_terms[9];
    if (Folded && w == k_denoise_block && y1 - y0 == k_denoise_block) {
        // A whole block takes the tree's first step as its terms are made:
        // entry i (row i / 16) plus entry i + 128 (eight rows below).
        float terms[11][128];
        for (std::uint32_t r = 0; r < 8; ++r) {
            const float dy = static_cast<float>(y0 + r) - cy;
            const float dy_below = static_cast<float>(y0 + r + 8) - cy;
            for (std::uint32_t k = 0; k < k_denoise_block; ++k) {
                const std::uint32_t i = r * k_denoise_block + k;
                const float dx = static_cast<float>(x0 + k) - cx;
                for (int c = 0; c < 3; ++c) {
                    const float d = values[c][i] - mean[c];
                    const float d_below = values[c][i + 128] - mean[c];
                    terms[3 * c][i] = d * d + d_below * d_below;
                    terms[3 * c + 1][i] = dx * d + dx * d_below;
                    terms[3 * c + 2][i] = dy * d + dy_below * d_below;
                }
                terms[9][i] = dx * dx + dx * dx;
                terms[10][i] = dy * dy + dy_below * dy_below;
            }
        }
        pairwise_sum_runs<11, 128>(terms);
        sxx = terms[9][0];
        syy = terms[10][0];
        for (int q = 0; q < 9; ++q) sum_terms[q] = terms[q][0];
    } else {
        float terms[11][256] = {};
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::uint32_t first = (y - y0) * k_denoise_block;
            const float dy = static_cast<float>(y) - cy;
            for (std::uint32_t k = 0; k < w; ++k) {
                const std::uint32_t i = first + k;
                const float dx = static_cast<float>(x0 + k) - cx;
                for (int c = 0; c < 3; ++c) {
                    const float d = values[c][i] - mean[c];
                    terms[3 * c][i] = d * d;
                    terms[3 * c + 1][i] = dx * d;
                    terms[3 * c + 2][i] = dy * d;
                }
                terms[9][i] = dx * dx;
                terms[10][i] = dy * dy;
            }
        }
        pairwise_sum_runs<11>(terms);
        sxx = terms[9][0];
        syy = terms[10][0];
        for (int q = 0; q < 9; ++q) sum_terms[q] = terms[q][0];
    }
    const float dof = n > 3.0f ? n - 3.0f : 1.0f;
    for (int c = 0; c < 3; ++c) {
        const float sdd = sum_terms[3 * c];
        const float sxd = sum_terms[3 * c + 1];
        const float syd = sum_terms[3 * c + 2];
        const float r =
            sdd - (sxx > 0.0f ? sxd * sxd / sxx : 0.0f) - (syy > 0.0f ? syd * syd / syy : 0.0f);
        out[c] = mean[c];
        out[4 + c] = (r > 0.0f ? r : 0.0f) / dof;
    }
    out[3] = n;
    out[7] = n;
}

// Step 1: the two pixels of block (bx, by) of the full-resolution picture:
// out[0..3] = means and pixel count, out[4..7] = residual variances after the
// block's best plane and pixel count. `row(x, y, count)` returns the pixels
// [x, x + count) of row y of the picture (count at most 16); Folded as
// camera_block_finish takes it, FixedRuns as camera_block_row.
template <bool Folded = false, bool FixedRuns = false, typename Row>
void camera_block_statistics(const shared::DenoiseParameters& p, const DenoiseGains& gains,
                             std::uint32_t bx, std::uint32_t by, Row&& row, float* out) {
    CameraBlockValues v;
    camera_block_start(p, bx, by, v);
    const std::uint32_t x0 = k_denoise_block * bx;
    const std::uint32_t y0 = k_denoise_block * by;
    const std::uint32_t x1 = std::min(x0 + k_denoise_block, p.width);
    const std::uint32_t y1 = std::min(y0 + k_denoise_block, p.height);
    for (std::uint32_t y = y0; y < y1; ++y)
        camera_block_row<FixedRuns>(p, gains, bx, by, y, row(x0, y, x1 - x0), v);
    camera_block_finish<Folded>(p, bx, by, v, out);
}

// Where value i of an 8-pixel-wide area lies: its pixel (column, row) and
// channel. Areas are stored as `values[(row * 8 + column) * 4 + channel]`, so
// value i is simply values[i].
inline std::uint32_t area_value_count(std::uint32_t rows) { return rows * k_area_columns * 4; }

// Steps 2 and 4: the area of super-tile (sx, sy) for camera channel c, `area`
// holding area_value_count(rows) floats. `stats(x, y)` reads the camera
// statistics (2 B(W) x B(H) pixels). Without `bucket_bins` the histograms
// (30 x 96 bins, then 30 level sums); with it the parts (30 x 64 fine bins),
// bucket_bins[b] being the coarse bin of bucket b for channel c.
template <typename Stats>
void camera_area(std::uint32_t block_columns, std::uint32_t block_rows, std::uint32_t sx,
                 std::uint32_t sy, std::uint32_t c, Stats&& stats, const float* bucket_bins,
                 float* area, std::uint32_t rows) {
    std::fill(area, area + area_value_count(rows), 0.0f);
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t bx = k_denoise_super * sx + i % 16;
        const std::uint32_t by = k_denoise_super * sy + i / 16;
        if (bx >= block_columns || by >= block_rows) continue;
        const float* mean = stats(2 * bx, by);
        if (!(mean[3] >= 256.0f)) continue;
        const float level = mean[c];
        const int b = level_bucket(level);
        if (b < 0) continue;
        const float variance = stats(2 * bx + 1, by)[c];
        const float position = variance_position(variance);
        const auto v = static_cast<std::uint32_t>(position);
        if (bucket_bins == nullptr) {
            area[k_variance_bins * b + v] += 1.0f;
            area[k_level_buckets * k_variance_bins + b] += level;
        } else if (static_cast<float>(v) == bucket_bins[b]) {
            area[k_fine_bins * b + fine_bin(position)] += 1.0f;
        }
    }
}

// The first bin of `bins` whose cumulative count reaches `target`: (bin, count
// before it); bin `last` when none up to last - 1 does.
struct QuantileBin {
    std::uint32_t bin;
    float before;
};

template <typename Bin>
QuantileBin quantile_bin(Bin&& bin, std::uint32_t count, float target) {
    float cumulative = 0.0f;
    for (std::uint32_t v = 0; v + 1 < count; ++v) {
        const float next = cumulative + bin(v);
        if (next >= target) return {v, cumulative};
        cumulative = next;
    }
    return {count - 1, cumulative};
}

// The refined position within coarse bin `coarse`: walk the 64 fine bins from
// `before`, stop where the count reaches `target` (or at bin 63) and
// interpolate within it (0.5 in an empty bin).
template <typename Fine>
float refined_position(Fine&& fine, float coarse, float before, float target) {
    float cumulative = before;
    std::uint32_t f = 0;
    float count = 0.0f;
    for (f = 0; f < k_fine_bins; ++f) {
        count = fine(f);
        if (cumulative + count >= target || f == k_fine_bins - 1) break;
        cumulative += count;
    }
    float fraction = 0.5f;
    if (count > 0.0f) {
        fraction = (target - cumulative) / count;
        fraction = fraction > 0.0f ? fraction : 0.0f;
        fraction = fraction < 1.0f ? fraction : 1.0f;
    }
    return coarse + (static_cast<float>(f) + fraction) / 64.0f;
}

// Step 3: pixel (b, c) of the camera buckets from the summed histograms
// (`hist(x, y)` over the 24 x 91 image).
template <typename Hist>
void camera_bucket_pixel(std::uint32_t b, std::uint32_t c, Hist&& hist, float* out) {
    const auto value = [&](std::uint32_t i) {
        return hist(k_area_columns * c + (i / 4) % k_area_columns, i / 32)[i % 4];
    };
    const auto bin = [&](std::uint32_t v) { return value(k_variance_bins * b + v); };
    float total = 0.0f;
    for (std::uint32_t v = 0; v < k_variance_bins; ++v) total += bin(v);
    const QuantileBin q = quantile_bin(bin, k_variance_bins, 0.1f * total);
    out[0] = static_cast<float>(q.bin);
    out[1] = q.before;
    out[2] = total;
    out[3] = value(k_level_buckets * k_variance_bins + b);
}

// Step 5: pixel (c, 0) of the camera noise, the line variance = intercept +
// slope x level of channel c: (slope, intercept, found, 1). `buckets(b, c)`
// reads the camera buckets, `parts(x, y)` the summed 24 x 60 parts.
template <typename Buckets, typename Parts>
void camera_noise_pixel(std::uint32_t c, Buckets&& buckets, Parts&& parts, float* out) {
    float level[k_level_buckets] = {};
    float estimate[k_level_buckets] = {};
    float total[k_level_buckets] = {};
    bool usable[k_level_buckets] = {};
    bool any = false;
    for (std::uint32_t b = 0; b < k_level_buckets; ++b) {
        const float* bucket = buckets(b, c);
        total[b] = bucket[2];
        if (!(total[b] >= 1.0f)) continue;
        level[b] = bucket[3] / total[b];
        const auto fine = [&](std::uint32_t f) {
            const std::uint32_t i = k_fine_bins * b + f;
            return parts(k_area_columns * c + (i / 4) % k_area_columns, i / 32)[i % 4];
        };
        const float q = refined_position(fine, bucket[0], bucket[1], 0.1f * total[b]);
        estimate[b] = position_variance(q) / 0.888f;
        usable[b] = total[b] >= k_usable_blocks;
        any = any || usable[b];
    }
    if (!any) {
        out[0] = 0.0f;
        out[1] = 1.0f;
        out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    const auto cost = [&](float slope, float intercept) {
        float sum = 0.0f;
        for (std::uint32_t b = 0; b < k_level_buckets; ++b) {
            if (!usable[b]) continue;
            const float r = std::log2(estimate[b] / (intercept + slope * level[b]));
            const float w = r >= 0.0f ? 0.1f : -0.9f;
            const float term = r * w;
            sum += std::sqrt(std::min(total[b], 64.0f)) * (term < 3.0f ? term : 3.0f);
        }
        return sum;
    };
    bool have = false;
    float best_slope = 0.0f;
    float best_intercept = 1.0f;
    float best_cost = 0.0f;
    const auto consider = [&](float slope, float intercept) {
        const float k = cost(slope, intercept);
        if (!have || k < best_cost) {
            have = true;
            best_slope = slope;
            best_intercept = intercept;
            best_cost = k;
        }
    };
    for (std::uint32_t i = 0; i < k_level_buckets; ++i) {
        if (!usable[i]) continue;
        consider(0.0f, estimate[i]);
        for (std::uint32_t j = i + 1; j < k_level_buckets; ++j) {
            if (!usable[j] || !(level[j] > level[i])) continue;
            const float slope = (estimate[j] - estimate[i]) / (level[j] - level[i]);
            if (!(slope >= 0.0f)) continue;
            const float intercept = estimate[i] - level[i] * slope;
            if (!(intercept >= 0.0f)) continue;
            consider(slope, intercept);
        }
        consider(estimate[i] / level[i], 0.0f);
    }
    out[0] = best_slope;
    out[1] = best_intercept;
    out[2] = 1.0f;
    out[3] = 1.0f;
}

// The noise lines of the three camera channels.
struct ChannelNoise {
    float alpha[3];
    float beta[3];
    float kappa[3];
    bool found;
};

// `noise(c)` reads pixel (c, 0) of the camera noise.
template <typename Noise>
ChannelNoise channel_noise(Noise&& noise) {
    ChannelNoise n{};
    n.found = true;
    for (int c = 0; c < 3; ++c) {
        const float* line = noise(static_cast<std::uint32_t>(c));
        n.alpha[c] = line[0];
        n.beta[c] = line[1];
        n.kappa[c] = 0.375f * n.alpha[c] * n.alpha[c] + n.beta[c];
        n.found = n.found && line[2] > 0.0f;
    }
    return n;
}

// The span of full-resolution blocks [begin, end) that tile t of a picture
// of `extent` pixels covers, with `ratio` full-resolution pixels per pixel,
// `margin` pixels around the tile and `full_blocks` blocks in all.
struct BlockSpan {
    std::uint32_t begin;
    std::uint32_t end;
};

inline BlockSpan tile_block_span(std::uint32_t t, float ratio, std::uint32_t margin,
                                 std::uint32_t extent, std::uint32_t full_blocks) {
    const std::uint32_t first = k_denoise_block * t > margin ? k_denoise_block * t - margin : 0;
    const std::uint32_t last = std::min(k_denoise_block * t + k_denoise_block + margin, extent);
    const auto begin =
        static_cast<std::uint32_t>(std::floor(ratio * static_cast<float>(first) / 16.0f));
    const auto end =
        static_cast<std::uint32_t>(std::ceil(ratio * static_cast<float>(last) / 16.0f));
    return {begin, std::min(end, full_blocks)};
}

inline float size_ratio(std::uint32_t full, std::uint32_t size) {
    return static_cast<float>(full) / static_cast<float>(size);
}

// Whether a full-resolution block is flat: whole and every channel's residual
// variance within twice the noise line at its mean.
inline bool block_is_flat(const float* mean, const float* residual, const ChannelNoise& noise) {
    if (!(mean[3] >= 256.0f)) return false;
    for (int c = 0; c < 3; ++c) {
        if (!(residual[c] <= 2.0f * (mean[c] * noise.alpha[c] + noise.beta[c]))) return false;
    }
    return true;
}

// Step 6: pixel (X, Y) of the flat partials: 1 when every full-resolution
// block of the cell is flat.
template <typename Stats>
void flat_partial_pixel(const shared::DenoiseParameters& p, const ChannelNoise& noise,
                        std::uint32_t X, std::uint32_t Y, Stats&& stats, float* out) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!noise.found) return;
    const std::uint32_t k = p.cells;
    const BlockSpan columns = tile_block_span(X / k, size_ratio(p.full_width, p.width), p.margin,
                                              p.width, p.full_block_columns);
    const BlockSpan rows = tile_block_span(Y / k, size_ratio(p.full_height, p.height), p.margin,
                                           p.height, p.full_block_rows);
    const std::uint32_t bx0 = columns.begin + k_denoise_block * (X % k);
    const std::uint32_t by0 = rows.begin + k_denoise_block * (Y % k);
    const std::uint32_t bx1 = std::min(bx0 + k_denoise_block, columns.end);
    const std::uint32_t by1 = std::min(by0 + k_denoise_block, rows.end);
    for (std::uint32_t by = by0; by < by1; ++by) {
        for (std::uint32_t bx = bx0; bx < bx1; ++bx) {
            if (!block_is_flat(stats(2 * bx, by), stats(2 * bx + 1, by), noise)) return;
        }
    }
    out[0] = 1.0f;
}

// Step 7: pixel (X, Y) of the flat blocks: the least of the reduced partials'
// k' x k' cells of the tile; `width` x `height` the reduced image.
template <typename Partials>
void flat_block_pixel(std::uint32_t k, std::uint32_t width, std::uint32_t height, std::uint32_t X,
                      std::uint32_t Y, Partials&& partials, float* out) {
    float least = 3.4028235e38f;
    for (std::uint32_t y = Y * k; y < std::min(Y * k + k, height); ++y) {
        for (std::uint32_t x = X * k; x < std::min(X * k + k, width); ++x) {
            const float v = partials(x, y)[0];
            least = v < least ? v : least;
        }
    }
    out[0] = least;
    out[1] = out[2] = out[3] = 0.0f;
}

// The per-pixel basis of the stabilised space.
struct StabilisingBasis {
    float gain[3];
    float e[3];
    float gamma[3];
    float u[3];
    float v[3];
};

// The blurred levels at picture pixel (x, y); `levels(i, j)` reads a level.
template <typename Levels>
void levels_at(const shared::DenoiseParameters& p, std::uint32_t x, std::uint32_t y,
               Levels&& levels, float* out) {
    const auto position = [&](std::uint32_t at, std::uint32_t count) {
        const float q = (static_cast<float>(at) + 0.5f) / static_cast<float>(p.scale) - 0.5f;
        const float low = q > 0.0f ? q : 0.0f;
        const float high = static_cast<float>(count - 1);
        return low < high ? low : high;
    };
    bilinear3(levels, p.levels_width, p.levels_height, position(x, p.levels_width),
              position(y, p.levels_height), out);
}

// The generalized Anscombe transform of channel c and its inverse.
inline float stabilise(const ChannelNoise& noise, int c, float n) {
    const float alpha = noise.alpha[c];
    if (alpha > 0.0f) {
        const float kappa = noise.kappa[c];
        const float floor_value = -kappa / alpha;
        const float m = n > floor_value ? n : floor_value;
        const float inner = kappa + m * alpha;
        return 2.0f * m / (std::sqrt(kappa) + std::sqrt(inner > 0.0f ? inner : 0.0f));
    }
    return n / std::sqrt(noise.beta[c]);
}

inline float unstabilise(const ChannelNoise& noise, int c, float z) {
    const float alpha = noise.alpha[c];
    if (alpha > 0.0f) {
        const float I = 4.0f * std::sqrt(0.375f * alpha * alpha + noise.beta[c]) / alpha;
        return alpha / 4.0f * z * (z + I);
    }
    return std::sqrt(noise.beta[c]) * z;
}

// Pixels per chunk of the row functions of the stabilising and apply steps:
// each quantity of a chunk sits in an array of its own, so the loops over a
// chunk run as vector code (and compute per pixel what one pixel at a time
// would).
inline constexpr std::uint32_t k_denoise_chunk = 64;

// The local bases of up to k_denoise_chunk pixels from their levels and gains.
struct BasisChunk {
    float e[3][k_denoise_chunk];
    float gamma[3][k_denoise_chunk];
    float u[3][k_denoise_chunk];
    float v[3][k_denoise_chunk];
};

// With `uniform` (the three gains every pixel of the chunk has), each
// channel's row sum over its gain is taken once for the chunk.
inline void basis_chunk(const shared::DenoiseParameters& p, const ChannelNoise& noise,
                        std::uint32_t n, const float (*level)[k_denoise_chunk],
                        const float (*gain)[k_denoise_chunk], BasisChunk& b,
                        const float* uniform = nullptr) {
    const float* C = p.camera_to_working;
    const float* M = p.working_to_camera;
    const float* Y = p.luminance_weights;
    float sigma[3][k_denoise_chunk];
    float E[3][k_denoise_chunk];
    float F[k_denoise_chunk];
    for (int c = 0; c < 3; ++c) {
        const float lambda = Y[0] * C[c] + Y[1] * C[3 + c] + Y[2] * C[6 + c];
        const float alpha = noise.alpha[c];
        const float beta = noise.beta[c];
        for (std::uint32_t i = 0; i < n; ++i) {
            const float l = level[c][i] > 0.0001220703125f ? level[c][i] : 0.0001220703125f;
            sigma[c][i] = std::sqrt(l * alpha + beta);
            E[c][i] = gain[c][i] * sigma[c][i] * lambda;
        }
    }
    for (std::uint32_t i = 0; i < n; ++i)
        F[i] = std::sqrt(E[0][i] * E[0][i] + E[1][i] * E[1][i] + E[2][i] * E[2][i]);
    for (int c = 0; c < 3; ++c) {
        const float row_sum = M[3 * c] + M[3 * c + 1] + M[3 * c + 2];
        if (uniform != nullptr) {
            const float scaled = row_sum / uniform[c];
            for (std::uint32_t i = 0; i < n; ++i) {
                b.e[c][i] = E[c][i] / F[i];
                b.gamma[c][i] = scaled * F[i] / sigma[c][i];
            }
            continue;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            b.e[c][i] = E[c][i] / F[i];
            b.gamma[c][i] = row_sum / gain[c][i] * F[i] / sigma[c][i];
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const float e0 = b.e[0][i];
        const float e1 = b.e[1][i];
        const float e2 = b.e[2][i];
        // Both tests are made (no branch), so the loop runs as vector code.
        const bool tilted = (e0 != 0.0f) | (e2 != 0.0f);
        const float m = 1.0f / std::sqrt(e0 * e0 + e2 * e2);
        const float u0 = tilted ? e2 * m : 1.0f;
        const float u2 = tilted ? -e0 * m : 0.0f;
        b.u[0][i] = u0;
        b.u[1][i] = 0.0f;
        b.u[2][i] = u2;
        b.v[0][i] = e1 * u2 - e2 * 0.0f;
        b.v[1][i] = e2 * u0 - e0 * u2;
        b.v[2][i] = e0 * 0.0f - e1 * u0;
    }
}

// Channels 0 to 2 of n four-float pixels as three runs of floats.
inline void deinterleave3(const float* pixels, std::uint32_t n, float (*runs)[k_denoise_chunk]) {
    for (std::uint32_t i = 0; i < n; ++i) {
        runs[0][i] = pixels[4 * i];
        runs[1][i] = pixels[4 * i + 1];
        runs[2][i] = pixels[4 * i + 2];
    }
}

// n four-float pixels from runs of channels 0 to 2 and `fourth` (channel 3,
// or 1 without it), four pixels at a time through a transpose.
inline void scatter_channels(const float (*runs)[k_denoise_chunk], const float* fourth,
                             std::uint32_t n, float* out) {
    std::uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        DenoiseTexel t[4];
        for (int c = 0; c < 3; ++c) std::memcpy(&t[c], runs[c] + i, sizeof t[c]);
        if (fourth != nullptr) {
            std::memcpy(&t[3], fourth + i, sizeof t[3]);
        } else {
            t[3] = DenoiseTexel{1.0f, 1.0f, 1.0f, 1.0f};
        }
        transpose_texels(t);
        std::memcpy(out + 4 * i, t, sizeof t);
    }
    for (; i < n; ++i) {
        for (int c = 0; c < 3; ++c) out[4 * i + c] = runs[c][i];
        out[4 * i + 3] = fourth != nullptr ? fourth[i] : 1.0f;
    }
}

// The levels, gains and (when `value` is given) normalized camera values of
// pixels [x0, x0 + n) of row y, n from 1 to k_denoise_chunk: what levels_at,
// camera_gain and normalized_camera give, a chunk at a time.
// `levels(i, j, count)` returns the texels [i, i + count) of row j of the
// blurred levels (four floats each; count at most k_denoise_chunk + 1).
// With WholePixels, the pixels of each level column interpolate from its
// texels in runs and the picture's pixels are taken apart four at a time,
// instead of each pixel fetching its own, and exact reciprocals of the gains
// replace divisions (the same values).
template <bool WholePixels = false, typename Levels>
void chunk_inputs(const shared::DenoiseParameters& p, const DenoiseGains& gains, std::uint32_t x0,
                  std::uint32_t n, std::uint32_t y, const float* r, Levels&& levels,
                  float (*level)[k_denoise_chunk], float (*gain)[k_denoise_chunk],
                  float (*value)[k_denoise_chunk]) {
    const float s = static_cast<float>(p.scale);
    const float high_x = static_cast<float>(p.levels_width - 1);
    const float high_y = static_cast<float>(p.levels_height - 1);
    const float qy = (static_cast<float>(y) + 0.5f) / s - 0.5f;
    const float low_y = qy > 0.0f ? qy : 0.0f;
    const float ly = low_y < high_y ? low_y : high_y;
    const auto j0 = static_cast<std::uint32_t>(ly);
    const std::uint32_t j1 = j0 + 1 < p.levels_height ? j0 + 1 : j0;
    const float fy = ly - static_cast<float>(j0);
    float lx[k_denoise_chunk];
    for (std::uint32_t i = 0; i < n; ++i) {
        const float q = (static_cast<float>(x0 + i) + 0.5f) / s - 0.5f;
        const float low = q > 0.0f ? q : 0.0f;
        lx[i] = low < high_x ? low : high_x;
    }
    // The level columns the chunk reads (lx grows along the row), as two rows.
    const auto first = static_cast<std::uint32_t>(lx[0]);
    const auto last_column = static_cast<std::uint32_t>(lx[n - 1]);
    const std::uint32_t last = last_column + 1 < p.levels_width ? last_column + 1 : last_column;
    const float* top_row = levels(first, j0, last - first + 1);
    const float* bottom_row = levels(first, j1, last - first + 1);
    // Neighbouring pixels share their four level texels (a level spans
    // `scale` pixels), so each level column's texels and differences are
    // taken once, channel by channel, and then every pixel interpolates from
    // its column's, each lane as bilinear3 does it, as vector code.
    const std::uint32_t columns = last_column - first + 1;
    std::uint32_t column[k_denoise_chunk];
    // Eight spare floats, which the runs below read past the chunk's end.
    float fx[k_denoise_chunk + 8];
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto i0 = static_cast<std::uint32_t>(lx[i]);
        column[i] = i0 - first;
        fx[i] = lx[i] - static_cast<float>(i0);
    }
    if constexpr (WholePixels) {
        // Column by column, its pixels interpolate from its texels in runs of
        // eight lanes, each lane as bilinear3 does it; a run's lanes past
        // the column's pixels are written over by the next column's, and
        // those past the chunk's arrays are dropped.
        using Run = float __attribute__((vector_size(32)));
        constexpr std::uint32_t k_run = sizeof(Run) / sizeof(float);
        static_assert(sizeof fx >= sizeof(float) * (k_denoise_chunk + k_run));
        std::fill(fx + n, fx + n + k_run, 0.0f);
        std::uint32_t end = 0;
        for (std::uint32_t j = 0; j < columns; ++j) {
            const std::uint32_t begin = end;
            while (end < n && column[end] == j) ++end;
            const std::uint32_t i0 = first + j;
            const std::uint32_t i1 = (i0 + 1 < p.levels_width ? i0 + 1 : i0) - first;
            for (int k = 0; k < 3; ++k) {
                const float a = top_row[4 * j + k];
                const float c = bottom_row[4 * j + k];
                const float across_top = top_row[4 * i1 + k] - a;
                const float across_bottom = bottom_row[4 * i1 + k] - c;
                for (std::uint32_t i = begin; i < end; i += k_run) {
                    Run f;
                    std::memcpy(&f, fx + i, sizeof f);
                    const Run top = a + across_top * f;
                    const Run bottom = c + across_bottom * f;
                    const Run l = top + fy * (bottom - top);
                    if (i + k_run <= k_denoise_chunk) {
                        std::memcpy(level[k] + i, &l, sizeof l);
                    } else {
                        for (std::uint32_t q = 0; i + q < end; ++q) level[k][i + q] = l[q];
                    }
                }
            }
        }
    } else {
        float a[3][k_denoise_chunk];
        float c[3][k_denoise_chunk];
        float across_top[3][k_denoise_chunk];
        float across_bottom[3][k_denoise_chunk];
        for (std::uint32_t j = 0; j < columns; ++j) {
            const std::uint32_t i0 = first + j;
            const std::uint32_t i1 = (i0 + 1 < p.levels_width ? i0 + 1 : i0) - first;
            for (int k = 0; k < 3; ++k) {
                a[k][j] = top_row[4 * j + k];
                c[k][j] = bottom_row[4 * j + k];
                across_top[k][j] = top_row[4 * i1 + k] - a[k][j];
                across_bottom[k][j] = bottom_row[4 * i1 + k] - c[k][j];
            }
        }
        for (int k = 0; k < 3; ++k) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t j = column[i];
                const float top = a[k][j] + across_top[k][j] * fx[i];
                const float bottom = c[k][j] + across_bottom[k][j] * fx[i];
                level[k][i] = top + fy * (bottom - top);
            }
        }
    }
    gain_runs(p, gains, x0, y, n, gain);
    if (value == nullptr) return;
    // The picture's channels are gathered once, so the three camera channels
    // are computed from contiguous runs.
    float R[3][k_denoise_chunk];
    if constexpr (WholePixels) {
        gather_channels(r, n, 3, R);
    } else {
        deinterleave3(r, n, R);
    }
    const float* M = p.working_to_camera;
    float reciprocal[3];
    if (WholePixels && exact_reciprocals(gains, reciprocal)) {
        for (int c = 0; c < 3; ++c) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const float a =
                    M[3 * c] * R[0][i] + M[3 * c + 1] * R[1][i] + M[3 * c + 2] * R[2][i];
                value[c][i] = a * reciprocal[c];
            }
        }
        return;
    }
    for (int c = 0; c < 3; ++c) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const float a = M[3 * c] * R[0][i] + M[3 * c + 1] * R[1][i] + M[3 * c + 2] * R[2][i];
            value[c][i] = a / gain[c][i];
        }
    }
}

// The basis of one pixel (for tests and single pixels).
inline StabilisingBasis stabilising_basis(const shared::DenoiseParameters& p,
                                          const ChannelNoise& noise, const float* level,
                                          const float* gain) {
    float l[3][k_denoise_chunk];
    float g[3][k_denoise_chunk];
    for (int c = 0; c < 3; ++c) {
        l[c][0] = level[c];
        g[c][0] = gain[c];
    }
    BasisChunk chunk;
    basis_chunk(p, noise, 1, l, g, chunk);
    StabilisingBasis b{};
    for (int c = 0; c < 3; ++c) {
        b.gain[c] = gain[c];
        b.e[c] = chunk.e[c][0];
        b.gamma[c] = chunk.gamma[c][0];
        b.u[c] = chunk.u[c][0];
        b.v[c] = chunk.v[c][0];
    }
    return b;
}

// The three gains of every pixel when the grid has one point, else null.
inline const float* uniform_gains(const DenoiseGains& gains) {
    return gains.width == 1 && gains.height == 1 ? gains.values : nullptr;
}

// Step 8 over pixels [x0, x0 + n) of row y: `r` the picture's pixels (four
// floats each), `levels(i, j, count)` the blurred levels (as chunk_inputs
// reads them), `out` four floats per pixel. With WholePixels (the same bits),
// the inputs are taken as chunk_inputs<true> takes them, the pixels are
// written four at a time through a transpose and uniform gains' quotients
// are taken once.
template <bool WholePixels = false, typename Levels>
void stabilized_row(const shared::DenoiseParameters& p, const DenoiseGains& gains,
                    const ChannelNoise& noise, std::uint32_t x0, std::uint32_t n, std::uint32_t y,
                    const float* r, Levels&& levels, float* out) {
    if (!noise.found) {
        for (std::uint32_t i = 0; i < n; ++i) {
            out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = 0.0f;
            out[4 * i + 3] = 1.0f;
        }
        return;
    }
    for (std::uint32_t start = 0; start < n; start += k_denoise_chunk) {
        const std::uint32_t m = std::min(k_denoise_chunk, n - start);
        float level[3][k_denoise_chunk];
        float gain[3][k_denoise_chunk];
        float value[3][k_denoise_chunk];
        chunk_inputs<WholePixels>(p, gains, x0 + start, m, y, r + 4 * start, levels, level, gain,
                                  value);
        BasisChunk b;
        basis_chunk(p, noise, m, level, gain, b, WholePixels ? uniform_gains(gains) : nullptr);
        float z[3][k_denoise_chunk];
        for (int c = 0; c < 3; ++c) {
            const float alpha = noise.alpha[c];
            if (alpha > 0.0f) {
                const float kappa = noise.kappa[c];
                const float lowest = -kappa / alpha;
                const float root = std::sqrt(kappa);
                for (std::uint32_t i = 0; i < m; ++i) {
                    const float v = value[c][i] > lowest ? value[c][i] : lowest;
                    const float inner = kappa + v * alpha;
                    z[c][i] = 2.0f * v / (root + std::sqrt(inner > 0.0f ? inner : 0.0f));
                }
            } else {
                const float root = std::sqrt(noise.beta[c]);
                for (std::uint32_t i = 0; i < m; ++i) z[c][i] = value[c][i] / root;
            }
        }
        float* o = out + 4 * start;
        if constexpr (WholePixels) {
            float O[3][k_denoise_chunk];
            for (std::uint32_t i = 0; i < m; ++i) {
                const float L = b.e[0][i] * z[0][i] + b.e[1][i] * z[1][i] + b.e[2][i] * z[2][i];
                const float d0 = z[0][i] - L * b.gamma[0][i];
                const float d1 = z[1][i] - L * b.gamma[1][i];
                const float d2 = z[2][i] - L * b.gamma[2][i];
                O[0][i] = L;
                O[1][i] = b.u[0][i] * d0 + b.u[1][i] * d1 + b.u[2][i] * d2;
                O[2][i] = b.v[0][i] * d0 + b.v[1][i] * d1 + b.v[2][i] * d2;
            }
            scatter_channels(O, nullptr, m, o);
            continue;
        }
        for (std::uint32_t i = 0; i < m; ++i) {
            const float L = b.e[0][i] * z[0][i] + b.e[1][i] * z[1][i] + b.e[2][i] * z[2][i];
            const float d0 = z[0][i] - L * b.gamma[0][i];
            const float d1 = z[1][i] - L * b.gamma[1][i];
            const float d2 = z[2][i] - L * b.gamma[2][i];
            o[4 * i] = L;
            o[4 * i + 1] = b.u[0][i] * d0 + b.u[1][i] * d1 + b.u[2][i] * d2;
            o[4 * i + 2] = b.v[0][i] * d0 + b.v[1][i] * d1 + b.v[2][i] * d2;
            o[4 * i + 3] = 1.0f;
        }
    }
}

// Step 16 over pixels [x0, x0 + n) of row y: the picture `r` plus the
// back-transformed change from the stabilised `s` to the shrunk `t`; the
// levels as in stabilized_row, and WholePixels as there (the picture's
// fourth channel taken apart with the others).
template <bool WholePixels = false, typename Levels>
void apply_row(const shared::DenoiseParameters& p, const DenoiseGains& gains,
               const ChannelNoise& noise, std::uint32_t x0, std::uint32_t n, std::uint32_t y,
               const float* r, const float* s, const float* t, Levels&& levels, float* out) {
    if (!noise.found) {
        std::copy(r, r + 4 * std::uint64_t{n}, out);
        return;
    }
    const float* C = p.camera_to_working;
    for (std::uint32_t start = 0; start < n; start += k_denoise_chunk) {
        const std::uint32_t m = std::min(k_denoise_chunk, n - start);
        float level[3][k_denoise_chunk];
        float gain[3][k_denoise_chunk];
        chunk_inputs<WholePixels>(p, gains, x0 + start, m, y, r + 4 * start, levels, level, gain,
                                  nullptr);
        BasisChunk b;
        basis_chunk(p, noise, m, level, gain, b, WholePixels ? uniform_gains(gains) : nullptr);
        // The stabilised, shrunk and picture channels are gathered once into
        // runs of their own, so each loop below reads contiguous floats.
        float S[3][k_denoise_chunk];
        float T[3][k_denoise_chunk];
        float R[4][k_denoise_chunk];
        if constexpr (WholePixels) {
            gather_channels(s + 4 * start, m, 3, S);
            gather_channels(t + 4 * start, m, 3, T);
            gather_channels(r + 4 * start, m, 4, R);
        } else {
            deinterleave3(s + 4 * start, m, S);
            deinterleave3(t + 4 * start, m, T);
            deinterleave3(r + 4 * start, m, R);
        }
        float delta[3][k_denoise_chunk];
        for (int c = 0; c < 3; ++c) {
            const float alpha = noise.alpha[c];
            const bool anscombe = alpha > 0.0f;
            const float quarter = alpha / 4.0f;
            const float I =
                anscombe ? 4.0f * std::sqrt(0.375f * alpha * alpha + noise.beta[c]) / alpha : 0.0f;
            const float root = std::sqrt(noise.beta[c]);
            for (std::uint32_t i = 0; i < m; ++i) {
                const float z = S[0][i] * b.gamma[c][i] + S[1][i] * b.u[c][i] + S[2][i] * b.v[c][i];
                const float zs =
                    T[0][i] * b.gamma[c][i] + T[1][i] * b.u[c][i] + T[2][i] * b.v[c][i];
                const float back = anscombe ? quarter * zs * (zs + I) : root * zs;
                const float front = anscombe ? quarter * z * (z + I) : root * z;
                delta[c][i] = gain[c][i] * (back - front);
            }
        }
        float O[3][k_denoise_chunk];
        for (int k = 0; k < 3; ++k) {
            for (std::uint32_t i = 0; i < m; ++i) {
                O[k][i] = R[k][i] + C[3 * k] * delta[0][i] + C[3 * k + 1] * delta[1][i] +
                          C[3 * k + 2] * delta[2][i];
            }
        }
        float* o = out + 4 * start;
        if constexpr (WholePixels) {
            scatter_channels(O, R[3], m, o);
            continue;
        }
        const float* alpha_of = r + 4 * start + 3;
        for (std::uint32_t i = 0; i < m; ++i) {
            o[4 * i] = O[0][i];
            o[4 * i + 1] = O[1][i];
            o[4 * i + 2] = O[2][i];
            o[4 * i + 3] = alpha_of[4 * i];
        }
    }
}

// Step 9: pixels [x0, x1) of row y of level j from the previous level
// (wavelet_row with the step's image and level).
template <typename Lanes = DenoiseLanes, bool native = false,
          bool stream = wavelet::k_streams_by_default<Lanes>, typename Row>
void wavelet_level_row(const shared::DenoiseParameters& p, std::uint32_t x0, std::uint32_t x1,
                       std::uint32_t y, std::uint32_t first, Row&& row, float* out) {
    wavelet_row<Lanes, native, stream>(p.level, p.width, p.height, x0, x1, y, first, row, out);
}

// wavelet_level_row writing packed pixels (packed_wavelet_row): the level
// images hold three floats a pixel from the start of each row.
template <typename Lanes = DenoiseLanes, bool stream = wavelet::k_streams_by_default<Lanes>,
          typename Row>
void packed_wavelet_level_row(const shared::DenoiseParameters& p, std::uint32_t x0,
                              std::uint32_t x1, std::uint32_t y, std::uint32_t first, Row&& row,
                              float* out) {
    packed_wavelet_row<Lanes, stream>(p.level, p.width, p.height, x0, x1, y, first, row, out);
}

// Pixels [0, n) of a packed level row as four floats each (channel 3 is 1),
// at `out`, for the steps that take whole pixels.
inline void unpacked_level_pixels(const float* packed, std::uint32_t n, float* out) {
    for (std::uint32_t i = 0; i < n; ++i) {
        out[4 * i] = packed[3 * i];
        out[4 * i + 1] = packed[3 * i + 1];
        out[4 * i + 2] = packed[3 * i + 2];
        out[4 * i + 3] = 1.0f;
    }
}

// The sums of one block of the band statistics under way: per pixel the band
// differences d_j (j = 1 ... 3) of its four channels, then their squares,
// each quantity in entry order of its own table so that pairwise_sum adds
// every quantity over the same tree as one sum per channel would (channel 3
// is summed too and never read). A pixel's four channels stay together, so
// whole pixels are subtracted, squared and added at once.
// The first step of the tree, adding pixel row r + 8 of the block to row r,
// is taken as the rows arrive, so the table holds eight rows.
struct BandBlockTerms {
    float terms[6][128][4];
};

// The pixels [x0, x1) x [y0, y1) of block (bx, by).
struct BlockBounds {
    std::uint32_t x0;
    std::uint32_t y0;
    std::uint32_t x1;
    std::uint32_t y1;
};

inline BlockBounds block_bounds(const shared::DenoiseParameters& p, std::uint32_t bx,
                                std::uint32_t by) {
    const std::uint32_t x0 = k_denoise_block * bx;
    const std::uint32_t y0 = k_denoise_block * by;
    return {x0, y0, std::min(x0 + k_denoise_block, p.width),
            std::min(y0 + k_denoise_block, p.height)};
}

// Readies `t` for block (bx, by): a block cut by the picture's edge leaves
// zeros in the entries of its missing pixels.
inline void band_block_start(const shared::DenoiseParameters& p, std::uint32_t bx, std::uint32_t by,
                             BandBlockTerms& t) {
    const BlockBounds b = block_bounds(p, bx, by);
    if (b.x1 - b.x0 != k_denoise_block || b.y1 - b.y0 != k_denoise_block) {
        std::memset(t.terms, 0, sizeof t.terms);
    }
}

// Enters row y of block (bx, by) into `t` from the rows `rows[k]` (pixels
// [x0, x1) of row y of image k = 0 ... 3).
// Group is DenoiseLanes (two pixels at a time), or WideDenoiseLanes (four) in
// code built for AVX-512; each lane computes the same bits.
template <typename Group = DenoiseLanes>
void band_block_row(const BlockBounds& b, std::uint32_t y, const float* const* rows,
                    BandBlockTerms& t) {
    using Texel = float __attribute__((vector_size(16)));
    const std::uint32_t r = y - b.y0;
    const bool second_half = r >= 8;
    // Pixels [i, i + count of V) of the row, each entry's four floats
    // following the previous entry's.
    const auto enter = [&](auto lanes, std::uint32_t i) {
        using V = decltype(lanes);
        const auto load = [](const float* q) {
            V v;
            std::memcpy(&v, q, sizeof v);
            return v;
        };
        const std::uint32_t e = (r % 8) * k_denoise_block + i;
        V previous = load(rows[0] + 4 * i);
        for (int j = 0; j < 3; ++j) {
            const V next = load(rows[j + 1] + 4 * i);
            V d = previous - next;
            V square = d * d;
            previous = next;
            if (second_half) {
                d = load(t.terms[j][e]) + d;
                square = load(t.terms[3 + j][e]) + square;
            }
            std::memcpy(t.terms[j][e], &d, sizeof d);
            std::memcpy(t.terms[3 + j][e], &square, sizeof square);
        }
    };
    constexpr std::uint32_t k_pixels = sizeof(Group) / sizeof(Texel);
    const std::uint32_t w = b.x1 - b.x0;
    std::uint32_t i = 0;
    for (; i + k_pixels <= w; i += k_pixels) enter(Group{}, i);
    for (; i < w; ++i) enter(Texel{}, i);
}

// The block's two pixels out[0..3] and out[4..7] from its entered rows and
// the flat blocks (`flat(x, y)`, B(W) x B(H)); `t` is consumed.
template <typename Flat>
void band_block_finish(const shared::DenoiseParameters& p, std::uint32_t bx, std::uint32_t by,
                       BandBlockTerms& t, Flat&& flat, float* out);

// Step 10: block (bx, by) of the band statistics from the stabilised image and
// levels 1 to 3 (`band(k, x, y, count)` returns the pixels [x, x + count) of
// row y of image k = 0 ... 3, count at most 16) and the flat blocks
// (`flat(x, y)`, B(W) x B(H)). out[0..3] and out[4..7] are the block's two
// pixels.
template <typename Band, typename Flat>
void band_block_statistics(const shared::DenoiseParameters& p, std::uint32_t bx, std::uint32_t by,
                           Band&& band, Flat&& flat, float* out) {
    BandBlockTerms t;
    band_block_start(p, bx, by, t);
    const BlockBounds b = block_bounds(p, bx, by);
    for (std::uint32_t y = b.y0; y < b.y1; ++y) {
        const float* rows[4];
        for (int k = 0; k < 4; ++k) rows[k] = band(k, b.x0, y, b.x1 - b.x0);
        band_block_row(b, y, rows, t);
    }
    band_block_finish(p, bx, by, t, flat, out);
}

template <typename Flat>
void band_block_finish(const shared::DenoiseParameters& p, std::uint32_t bx, std::uint32_t by,
                       BandBlockTerms& t, Flat&& flat, float* out) {
    const BlockBounds b = block_bounds(p, bx, by);
    // Rows whose row r + 8 lies beyond the picture's edge still take its
    // zeros (which turns a -0 into 0, as the whole tree would).
    for (std::uint32_t r = b.y1 - b.y0 > 8 ? b.y1 - b.y0 - 8 : 0; r < 8; ++r) {
        for (int q = 0; q < 6; ++q) {
            float* row = &t.terms[q][0][0] + 4 * k_denoise_block * r;
            for (std::uint32_t k = 0; k < 4 * k_denoise_block; ++k) row[k] += 0.0f;
        }
    }
    for (int q = 0; q < 6; ++q) pairwise_sum(t.terms[q], 64);
    // The sum of one 1 per pixel over the same tree: whole numbers up to 256
    // add exactly.
    const float n = static_cast<float>((b.x1 - b.x0) * (b.y1 - b.y0));
    float var[3][3];
    for (int j = 0; j < 3; ++j) {
        for (int c = 0; c < 3; ++c) {
            const float mean = t.terms[j][0][c] / n;
            const float v = t.terms[3 + j][0][c] / n - mean * mean;
            var[j][c] = v > 0.0f ? v : 0.0f;
        }
    }
    const std::uint32_t columns = denoise_blocks(p.width);
    const std::uint32_t rows = denoise_blocks(p.height);
    const auto flat_at = [&](std::int64_t x, std::int64_t y) {
        if (x < 0 || y < 0 || x >= columns || y >= rows) return true;
        return flat(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))[0] > 0.0f;
    };
    float flatness = 5.0f;
    if (!flat_at(bx, by)) {
        flatness = 0.0f;
    } else {
        for (std::int64_t r = 1; r <= 4 && flatness == 5.0f; ++r) {
            for (std::int64_t dy = -r; dy <= r && flatness == 5.0f; ++dy) {
                for (std::int64_t dx = -r; dx <= r; ++dx) {
                    if ((dx == -r || dx == r || dy == -r || dy == r) &&
                        !flat_at(std::int64_t{bx} + dx, std::int64_t{by} + dy)) {
                        flatness = static_cast<float>(r);
                        break;
                    }
                }
            }
        }
    }
    out[0] = var[0][0];
    out[1] = var[1][0];
    out[2] = var[2][0];
    out[3] = var[0][1] + var[0][2];
    out[4] = var[1][1] + var[1][2];
    out[5] = var[2][1] + var[2][2];
    out[6] = flatness;
    out[7] = n;
}

// Statistic j of a block's two band-statistics pixels.
inline float band_statistic(const float* first, const float* second, std::uint32_t j) {
    return j < 4 ? first[j] : second[j - 4];
}

// Steps 11 and 13: the area of super-tile (sx, sy) of the band statistics
// (`stats(x, y)`); without `buckets` the strict and loose histograms, with it
// (`buckets[4 j + k]`, the six bucket pixels) the fine bins of the medians.
template <typename Stats>
void band_area(std::uint32_t block_columns, std::uint32_t block_rows, std::uint32_t sx,
               std::uint32_t sy, Stats&& stats, const float* buckets, float* area,
               std::uint32_t rows) {
    std::fill(area, area + area_value_count(rows), 0.0f);
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t bx = k_denoise_super * sx + i % 16;
        const std::uint32_t by = k_denoise_super * sy + i / 16;
        if (bx >= block_columns || by >= block_rows) continue;
        const float* first = stats(2 * bx, by);
        const float* second = stats(2 * bx + 1, by);
        if (!(second[3] >= 256.0f)) continue;
        const float flatness = second[2];
        for (std::uint32_t j = 0; j < k_band_statistics; ++j) {
            const float position = variance_position(band_statistic(first, second, j));
            const auto v = static_cast<std::uint32_t>(position);
            if (buckets == nullptr) {
                if (flatness >= 2.0f) area[2 * k_variance_bins * j + v] += 1.0f;
                if (flatness >= 1.0f) area[2 * k_variance_bins * j + k_variance_bins + v] += 1.0f;
            } else {
                const float* bucket = buckets + 4 * j;
                const float least = bucket[3] > 0.0f ? 1.0f : 2.0f;
                if (static_cast<float>(v) == bucket[0] && flatness >= least) {
                    area[k_fine_bins * j + fine_bin(position)] += 1.0f;
                }
            }
        }
    }
}

// Step 12: pixel (j, 0) of the band buckets from the summed 8 x 36 histograms.
template <typename Hist>
void band_bucket_pixel(std::uint32_t j, Hist&& hist, float* out) {
    const auto value = [&](std::uint32_t i) {
        return hist((i / 4) % k_area_columns, i / 32)[i % 4];
    };
    const auto total_of = [&](std::uint32_t first) {
        float total = 0.0f;
        for (std::uint32_t v = 0; v < k_variance_bins; ++v) total += value(first + v);
        return total;
    };
    const std::uint32_t strict = 2 * k_variance_bins * j;
    const bool loose = !(total_of(strict) >= k_usable_blocks);
    const std::uint32_t first = loose ? strict + k_variance_bins : strict;
    const float total = total_of(first);
    const QuantileBin q = quantile_bin([&](std::uint32_t v) { return value(first + v); },
                                       k_variance_bins, 0.5f * total);
    out[0] = static_cast<float>(q.bin);
    out[1] = q.before;
    out[2] = total;
    out[3] = loose ? 1.0f : 0.0f;
}

// Step 14: the three pixels of the band noise (`out` holds 12 floats) from the
// band buckets (`buckets(j)`) and the summed 8 x 12 parts.
template <typename Buckets, typename Parts>
void band_noise_pixels(Buckets&& buckets, Parts&& parts, float* out) {
    float w[k_band_statistics];
    float totals[k_band_statistics];
    for (std::uint32_t j = 0; j < k_band_statistics; ++j) {
        const float* bucket = buckets(j);
        totals[j] = bucket[2];
        w[j] = 0.0f;
        if (!(bucket[2] > 0.0f)) continue;
        const auto fine = [&](std::uint32_t f) {
            const std::uint32_t i = k_fine_bins * j + f;
            return parts((i / 4) % k_area_columns, i / 32)[i % 4];
        };
        w[j] = position_variance(refined_position(fine, bucket[0], bucket[1], 0.5f * bucket[2]));
    }
    const float l3 = w[2] / 0.9124f;
    const float c3 = w[5] / 0.9407f;
    out[0] = w[0] / 0.9963f;
    out[1] = w[1] / 0.9826f;
    out[2] = l3;
    out[3] = l3 * 0.2339f;
    out[4] = l3 * 0.05641f;
    out[5] = w[3] / 0.9987f;
    out[6] = w[4] / 0.9904f;
    out[7] = c3;
    out[8] = c3 * 0.2339f;
    out[9] = c3 * 0.05641f;
    const bool usable = totals[0] >= k_usable_blocks && totals[1] >= k_usable_blocks &&
                        totals[2] >= k_usable_blocks;
    out[10] = usable ? 1.0f : 0.0f;
    out[11] = 1.0f;
}

// Band variances in the order of the band noise image: luminance 1 ... 5,
// chroma 1 ... 5, usable.
struct BandNoise {
    float luminance[5];
    float chroma[5];
    bool usable;
};

// `pixel(i)` reads pixel (i, 0) of the band noise.
template <typename Pixel>
BandNoise band_noise(Pixel&& pixel) {
    float values[12];
    for (std::uint32_t i = 0; i < 3; ++i) {
        const float* v = pixel(i);
        for (int k = 0; k < 4; ++k) values[4 * i + k] = v[k];
    }
    BandNoise n{};
    for (int j = 0; j < 5; ++j) {
        n.luminance[j] = values[j];
        n.chroma[j] = values[5 + j];
    }
    n.usable = values[10] > 0.0f;
    return n;
}

// Step 15 over n pixels: `levels[0]` points at the stabilised pixels,
// levels[1 ... 5] at the same pixels of the wavelet levels (four floats each).
// A chunk's values are gathered channel by channel first, so the shrinkage
// runs on vectors, each lane with the operations of one pixel alone: Group
// is DenoiseLanes, or WideDenoiseLanes in code built for AVX-512 (the same
// bits). With Packed, levels[1 ... 5] hold three floats a pixel
// (packed_wavelet_row); the bits are the same.
template <typename Group = DenoiseLanes, bool Packed = false>
void shrunk_row(const shared::DenoiseParameters& p, const BandNoise& noise,
                const float* const* levels, std::uint32_t n, float* out) {
    const float* Z = levels[0];
    if (!noise.usable) {
        for (std::uint32_t i = 0; i < n; ++i) {
            out[4 * i] = Z[4 * i];
            out[4 * i + 1] = Z[4 * i + 1];
            out[4 * i + 2] = Z[4 * i + 2];
            out[4 * i + 3] = 1.0f;
        }
        return;
    }
    const float fl = p.luminance_factor * p.luminance_factor;
    const float fc = p.color_factor * p.color_factor;
    // A group of pixels at a time; a chunk's last group is padded with zeros,
    // whose results are not written.
    constexpr std::uint32_t k_group = sizeof(Group) / sizeof(float);
    const auto load = [](const float* q) {
        Group g;
        std::memcpy(&g, q, sizeof g);
        return g;
    };
    const Group zero{};
    const Group one = 1.0f - zero;
    for (std::uint32_t start = 0; start < n; start += k_denoise_chunk) {
        const std::uint32_t m = std::min(k_denoise_chunk, n - start);
        const std::uint32_t padded = (m + k_group - 1) / k_group * k_group;
        float v[6][3][k_denoise_chunk];
        for (int k = 0; k < 6; ++k) {
            const std::uint32_t stride = Packed && k > 0 ? 3 : 4;
            const float* row = levels[k] + stride * start;
            for (std::uint32_t i = 0; i < m; ++i) {
                v[k][0][i] = row[stride * i];
                v[k][1][i] = row[stride * i + 1];
                v[k][2][i] = row[stride * i + 2];
            }
            for (int c = 0; c < 3; ++c) std::fill(v[k][c] + m, v[k][c] + padded, 0.0f);
        }
        float s[3][k_denoise_chunk];
        for (int c = 0; c < 3; ++c) std::copy(v[5][c], v[5][c] + padded, s[c]);
        for (int j = 5; j >= 1; --j) {
            const float(*fine)[k_denoise_chunk] = v[j - 1];
            const float(*coarse)[k_denoise_chunk] = v[j];
            const Group tl = noise.luminance[j - 1] * fl - zero;
            const Group tc = noise.chroma[j - 1] * fc - zero;
            // The gains are computed whether kept or not (a division by 0
            // gives an infinity that is then dropped).
            for (std::uint32_t i = 0; i < padded; i += k_group) {
                const Group d0 = load(fine[0] + i) - load(coarse[0] + i);
                const Group d1 = load(fine[1] + i) - load(coarse[1] + i);
                const Group d2 = load(fine[2] + i) - load(coarse[2] + i);
                const Group e0 = d0 * d0;
                const Group gl = e0 > tl ? one - tl / e0 : zero;
                const Group s0 = load(s[0] + i) + d0 * gl;
                const Group E = d1 * d1 + d2 * d2;
                const Group gc = E > tc ? one - tc / E : zero;
                const Group s1 = load(s[1] + i) + d1 * gc;
                const Group s2 = load(s[2] + i) + d2 * gc;
                std::memcpy(s[0] + i, &s0, sizeof s0);
                std::memcpy(s[1] + i, &s1, sizeof s1);
                std::memcpy(s[2] + i, &s2, sizeof s2);
            }
        }
        float* o = out + 4 * start;
        for (std::uint32_t i = 0; i < m; ++i) {
            o[4 * i] = v[0][0][i] + (s[0][i] - v[0][0][i]) * p.luminance;
            o[4 * i + 1] = v[0][1][i] + (s[1][i] - v[0][1][i]) * p.color;
            o[4 * i + 2] = v[0][2][i] + (s[2][i] - v[0][2][i]) * p.color;
            o[4 * i + 3] = 1.0f;
        }
    }
}

// Step 15 at one pixel: `levels[0]` the stabilised value, levels[1 ... 5] the
// wavelet levels (packed with Packed, as shrunk_row takes them).
template <bool Packed = false>
inline void shrunk_pixel(const shared::DenoiseParameters& p, const BandNoise& noise,
                         const float* const* levels, float* out) {
    shrunk_row<DenoiseLanes, Packed>(p, noise, levels, 1, out);
}

// Of the squared differences of whole pixels (four lanes each): lane 0 of
// each pixel its d0 d0 (plus 0, which changes no square), lanes 1 and 2 its
// chroma energy d1 d1 + d2 d2 (the same sum either way round).
template <typename V, std::size_t... K>
V shrunk_energy(V square, std::index_sequence<K...>) {
    constexpr std::size_t n = sizeof...(K);
    return square + __builtin_shufflevector(square, V{},
                                            (K % 4 == 0   ? n + K
                                             : K % 4 == 1 ? K + 1
                                             : K % 4 == 2 ? K - 1
                                                          : K)...);
}

// Lanes 0 and 1 (the luminance and chroma energies) of pixel k of `a` and
// then of pixel k of `b`, in the four lanes of pixel k: the energies of twice
// as many pixels in one vector, every value staying within its 128 bits.
template <typename V, std::size_t... K>
V shrunk_pack(V a, V b, std::index_sequence<K...>) {
    constexpr std::size_t n = sizeof...(K);
    return __builtin_shufflevector(
        a, b, (K % 4 < 2 ? 4 * (K / 4) + K % 4 : n + 4 * (K / 4) + K % 4 - 2)...);
}

// The inverse for the pixels of `a` (Half 0) or `b` (Half 1): a pixel's lane
// 0 from its luminance energy's place, lanes 1 to 3 from its chroma's.
template <std::size_t Half, typename V, std::size_t... K>
V shrunk_unpack(V packed, std::index_sequence<K...>) {
    return __builtin_shufflevector(packed, packed,
                                   (4 * (K / 4) + 2 * Half + (K % 4 == 0 ? 0 : 1))...);
}

// Step 15 over n pixels as shrunk_row gives them, on whole pixels: a pixel's
// four floats stay together in four lanes, so the rows are read and written
// as they lie, with no gathering of channels. The energies of two vectors of
// pixels are packed into one for the gains (each pixel has two: luminance
// and chroma), and each pixel's gains spread back over its lanes. Every lane
// computes what shrunk_row computes for its pixel and channel. Group is
// DenoiseLanes (two pixels a vector), or WideDenoiseLanes (four) in code built
// for AVX-512. With Packed, levels[1 ... 5] hold three floats a pixel, each
// spread over four lanes whose fourth, like channel 3 of whole pixels, never
// reaches a result. Each packed pixel is loaded as four floats, one past it:
// the last pixel's lies in the room a row of four-float texels leaves after
// its packed pixels.
template <typename Group = DenoiseLanes, bool Packed = false>
void shrunk_pixels(const shared::DenoiseParameters& p, const BandNoise& noise,
                   const float* const* levels, std::uint32_t n, float* out) {
    if (!noise.usable) {
        shrunk_row<Group, Packed>(p, noise, levels, n, out);
        return;
    }
    using Texel = float __attribute__((vector_size(16)));
    const float fl = p.luminance_factor * p.luminance_factor;
    const float fc = p.color_factor * p.color_factor;
    // Each level's thresholds, laid out as the energies (whole pixels) and as
    // the packed energies, and the weights as whole pixels; as wide as the
    // widest group.
    constexpr std::uint32_t k_widest = 16;
    float thresholds[5][k_widest];
    float packed_thresholds[5][k_widest];
    float weights[k_widest];
    for (std::uint32_t k = 0; k < k_widest; ++k) {
        for (int j = 0; j < 5; ++j) {
            thresholds[j][k] = k % 4 == 0 ? noise.luminance[j] * fl : noise.chroma[j] * fc;
            packed_thresholds[j][k] = k % 2 == 0 ? noise.luminance[j] * fl : noise.chroma[j] * fc;
        }
        weights[k] = k % 4 == 0 ? p.luminance : p.color;
    }
    const auto load_of = [](auto lanes, const float* q) {
        decltype(lanes) v;
        std::memcpy(&v, q, sizeof v);
        return v;
    };
    // Pixels [i, i + lanes / 4) of level k as whole pixels: a packed level's
    // floats are loaded as they lie and spread over four lanes a pixel, the
    // fourth a copy of the third.
    const auto level_of = [&](auto lanes, int k, std::uint32_t i) {
        using V = decltype(lanes);
        if constexpr (Packed) {
            if (k > 0) {
                const float* q = levels[k] + 3 * i;
                const Texel t0 = load_of(Texel{}, q);
                if constexpr (sizeof(V) == sizeof(Texel)) {
                    return __builtin_shufflevector(t0, t0, 0, 1, 2, 2);
                } else if constexpr (sizeof(V) == 2 * sizeof(Texel)) {
                    const Texel t1 = load_of(Texel{}, q + 3);
                    return __builtin_shufflevector(t0, t1, 0, 1, 2, 2, 4, 5, 6, 6);
                } else {
                    static_assert(sizeof(V) == 4 * sizeof(Texel));
                    using Pair = float __attribute__((vector_size(32)));
                    const Pair a = __builtin_shufflevector(t0, load_of(Texel{}, q + 3), 0, 1, 2, 2,
                                                           4, 5, 6, 6);
                    const Pair b = __builtin_shufflevector(
                        load_of(Texel{}, q + 6), load_of(Texel{}, q + 9), 0, 1, 2, 2, 4, 5, 6, 6);
                    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                   13, 14, 15);
                }
            }
        }
        return load_of(lanes, levels[k] + 4 * i);
    };
    // Whole pixels with channel 3 set to 1, blended in.
    const auto store = [](float* q, auto v) {
        using V = decltype(v);
        if constexpr (sizeof(V) == sizeof(Texel)) {
            v = __builtin_shufflevector(v, Texel{} + 1.0f, 0, 1, 2, 7);
        } else {
            v = wavelet::unit_alpha(v);
        }
        std::memcpy(q, &v, sizeof v);
    };
    // Two groups of pixels from i on.
    const auto groups = [&](std::uint32_t i) {
        using V = Group;
        constexpr std::uint32_t k_lanes = sizeof(V) / sizeof(float);
        static_assert(k_lanes <= k_widest);
        constexpr auto lanes = std::make_index_sequence<k_lanes>{};
        const auto load = [&](const float* q) { return load_of(V{}, q); };
        const V zero{};
        const V one = 1.0f - zero;
        const std::uint32_t second = i + k_lanes / 4;
        V coarse_a = level_of(V{}, 5, i);
        V coarse_b = level_of(V{}, 5, second);
        V shrunk_a = coarse_a;
        V shrunk_b = coarse_b;
        for (int j = 5; j >= 1; --j) {
            const V fine_a = level_of(V{}, j - 1, i);
            const V fine_b = level_of(V{}, j - 1, second);
            const V d_a = fine_a - coarse_a;
            const V d_b = fine_b - coarse_b;
            const V energy = shrunk_pack(shrunk_energy(d_a * d_a, lanes),
                                         shrunk_energy(d_b * d_b, lanes), lanes);
            const V t = load(packed_thresholds[j - 1]);
            const V gain = energy > t ? one - t / energy : zero;
            shrunk_a = shrunk_a + d_a * shrunk_unpack<0>(gain, lanes);
            shrunk_b = shrunk_b + d_b * shrunk_unpack<1>(gain, lanes);
            coarse_a = fine_a;
            coarse_b = fine_b;
        }
        const V w = load(weights);
        store(out + 4 * i, coarse_a + (shrunk_a - coarse_a) * w);
        store(out + 4 * second, coarse_b + (shrunk_b - coarse_b) * w);
    };
    // One pixel, its energies unpacked.
    const auto single = [&](std::uint32_t i) {
        using V = Texel;
        const auto load = [&](const float* q) { return load_of(V{}, q); };
        const V zero{};
        const V one = 1.0f - zero;
        V coarse = level_of(V{}, 5, i);
        V shrunk = coarse;
        for (int j = 5; j >= 1; --j) {
            const V fine = level_of(V{}, j - 1, i);
            const V d = fine - coarse;
            const V energy = shrunk_energy(d * d, std::make_index_sequence<4>{});
            const V t = load(thresholds[j - 1]);
            const V gain = energy > t ? one - t / energy : zero;
            shrunk = shrunk + d * gain;
            coarse = fine;
        }
        store(out + 4 * i, coarse + (shrunk - coarse) * load(weights));
    };
    constexpr std::uint32_t k_pixels = 2 * sizeof(Group) / sizeof(Texel);
    std::uint32_t i = 0;
    for (; i + k_pixels <= n; i += k_pixels) groups(i);
    for (; i < n; ++i) single(i);
}

}  // namespace palomir::kernels
