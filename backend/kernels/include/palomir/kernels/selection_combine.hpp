#pragma once

// The joins of selection weights, the local blend that mixes an adjusted
// image into the unadjusted one by a weight, and the steps of the guided
// filter that refines a weight along the image's edges. Shared by the
// kernels and by the nodes' CPU twins, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "palomir/kernels/color_matrix.hpp"
#include "palomir/kernels/exposure.hpp"
#include "palomir/kernels/selection.hpp"

namespace palomir::kernels {

namespace shared {

// "selection_combine", 44 bytes: the running weight is input 0, the part's
// weight input 1.
struct SelectionCombineParameters {
    TileGeometry geometry;
    std::uint32_t input1_x;
    std::uint32_t input1_y;
    std::uint32_t subtract;
    std::uint32_t invert;
    float amount;
};
static_assert(sizeof(SelectionCombineParameters) == 44);

// "local_blend", 40 bytes: the unadjusted image, the adjusted one, the weight.
struct LocalBlendParameters {
    TileGeometry geometry;
    std::uint32_t input1_x;
    std::uint32_t input1_y;
    std::uint32_t input2_x;
    std::uint32_t input2_y;
};
static_assert(sizeof(LocalBlendParameters) == 40);

// "local_blend_color", 80 bytes: the blend of a local adjustment whose
// adjusted image is the unadjusted one (input 0) through a colour matrix, an
// exposure factor or both, made in the blend itself; the weight is input 1.
struct LocalColorBlendParameters {
    TileGeometry geometry;
    std::uint32_t input1_x;
    std::uint32_t input1_y;
    std::uint32_t has_matrix;
    float matrix[9];  // row-major
    std::uint32_t has_scale;
    float scale;
};
static_assert(sizeof(LocalColorBlendParameters) == 80);

// "local_blend_stack", 36 bytes: a run of local adjustments, each a luminance
// range with colour steps, blended one after the other over input 0 by the
// ranges' weights of the lightness at input 1; the ranges follow at buffer 1.
struct LocalStackParameters {
    TileGeometry geometry;
    std::uint32_t input1_x;
    std::uint32_t input1_y;
    std::uint32_t count;
};
static_assert(sizeof(LocalStackParameters) == 36);

// One adjustment of the stack: its range's block and its colour steps (their
// geometries unused).
struct LocalStackEntry {
    LuminanceSelectionParameters range;
    LocalColorBlendParameters color;
};
static_assert(sizeof(LocalStackEntry) == 132);

// "selection_guided_statistics", 68 bytes: the image, then the weight.
struct GuidedStatisticsParameters {
    TileGeometry geometry;
    float to_xyz[9];
    std::uint32_t input1_x;
    std::uint32_t input1_y;
};
static_assert(sizeof(GuidedStatisticsParameters) == 68);

// "selection_guided_coefficients", 28 bytes.
struct GuidedCoefficientsParameters {
    TileGeometry geometry;
    float epsilon;
};
static_assert(sizeof(GuidedCoefficientsParameters) == 28);

// "selection_guided_apply", 76 bytes: the image, then the blurred coefficients.
struct GuidedApplyParameters {
    TileGeometry geometry;
    float to_xyz[9];
    std::uint32_t invert;
    float amount;
    std::uint32_t input1_x;
    std::uint32_t input1_y;
};
static_assert(sizeof(GuidedApplyParameters) == 76);

}  // namespace shared

namespace selection {

inline void combine_row(const shared::SelectionCombineParameters& p, const float* a,
                        const float* b, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float m = p.subtract != 0 ? a[i] * (1.0f - b[i]) : a[i] + b[i] - a[i] * b[i];
        out[i] = finish(m, p.invert, p.amount);
    }
}

// RGBA pixels: colour A + w (B - A), alpha from A. Eight pixels at a time
// take their eight weights in one register and spread each over its pixel's
// four lanes; every lane is computed as the single pixels are.
inline void local_blend_row(const float* unadjusted, const float* adjusted, const float* weight,
                            float* out, std::size_t count) {
    using fastmath::Lanes;
    using Indices = fastmath::IntOf<Lanes>;
    const Indices alpha = {0, 0, 0, -1, 0, 0, 0, -1};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Lanes weights;
        std::memcpy(&weights, weight + i, sizeof weights);
        const Lanes spread[4] = {
            __builtin_shuffle(weights, Indices{0, 0, 0, 0, 1, 1, 1, 1}),
            __builtin_shuffle(weights, Indices{2, 2, 2, 2, 3, 3, 3, 3}),
            __builtin_shuffle(weights, Indices{4, 4, 4, 4, 5, 5, 5, 5}),
            __builtin_shuffle(weights, Indices{6, 6, 6, 6, 7, 7, 7, 7}),
        };
        for (std::size_t k = 0; k < 4; ++k) {
            Lanes a;
            Lanes b;
            std::memcpy(&a, unadjusted + 4 * (i + 2 * k), sizeof a);
            std::memcpy(&b, adjusted + 4 * (i + 2 * k), sizeof b);
            const Lanes o = fastmath::select(alpha, a, a + spread[k] * (b - a));
            std::memcpy(out + 4 * (i + 2 * k), &o, sizeof o);
        }
    }
    for (; i < count; ++i) {
        const float* a = unadjusted + 4 * i;
        const float* b = adjusted + 4 * i;
        float* o = out + 4 * i;
        for (int c = 0; c < 3; ++c) o[c] = a[c] + weight[i] * (b[c] - a[c]);
        o[3] = a[3];
    }
}

// The blend of an exposure alone: the exposure's lanes (exposure_row) and the
// blend's (local_blend_row) in one register, eight pixels at a time, the
// same arithmetic in the same order.
inline void local_exposure_blend_row(float scale, const float* unadjusted, const float* weight,
                                     float* out, std::size_t count) {
    using fastmath::Lanes;
    using Indices = fastmath::IntOf<Lanes>;
    const Indices alpha = {0, 0, 0, -1, 0, 0, 0, -1};
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Lanes weights;
        std::memcpy(&weights, weight + i, sizeof weights);
        const Lanes spread[4] = {
            __builtin_shuffle(weights, Indices{0, 0, 0, 0, 1, 1, 1, 1}),
            __builtin_shuffle(weights, Indices{2, 2, 2, 2, 3, 3, 3, 3}),
            __builtin_shuffle(weights, Indices{4, 4, 4, 4, 5, 5, 5, 5}),
            __builtin_shuffle(weights, Indices{6, 6, 6, 6, 7, 7, 7, 7}),
        };
        for (std::size_t k = 0; k < 4; ++k) {
            Lanes a;
            std::memcpy(&a, unadjusted + 4 * (i + 2 * k), sizeof a);
            const Lanes b = fastmath::select(alpha, a, a * scale);
            const Lanes o = fastmath::select(alpha, a, a + spread[k] * (b - a));
            std::memcpy(out + 4 * (i + 2 * k), &o, sizeof o);
        }
    }
    for (; i < count; ++i) {
        float adjusted[4];
        exposure_row(scale, unadjusted + 4 * i, adjusted, 1);
        local_blend_row(unadjusted + 4 * i, adjusted, weight + i, out + 4 * i, 1);
    }
}

// The pixels of the colour blend: the adjusted colours made by the colour
// matrix's and the exposure's own rows, a run of pixels at a time on the
// stack, then blended as local_blend_row blends them. `out` may be
// `unadjusted`.
inline void local_color_blend_row(const shared::LocalColorBlendParameters& p,
                                  const float* unadjusted, const float* weight, float* out,
                                  std::size_t count) {
    if (p.has_matrix == 0 && p.has_scale != 0) {
        local_exposure_blend_row(p.scale, unadjusted, weight, out, count);
        return;
    }
    constexpr std::size_t run = 64;
    alignas(64) float adjusted[4 * run];
    for (std::size_t i = 0; i < count; i += run) {
        const std::size_t n = std::min(run, count - i);
        const float* from = unadjusted + 4 * i;
        if (p.has_matrix != 0) {
            color_matrix_row(p.matrix, from, adjusted, n);
            from = adjusted;
        }
        if (p.has_scale != 0) {
            exposure_row(p.scale, from, adjusted, n);
            from = adjusted;
        }
        local_blend_row(unadjusted + 4 * i, from, weight + i, out + 4 * i, n);
    }
}

// The pixels of a stack: a run of pixels at a time on the stack, through every
// entry in order, each as its own range, colour steps and blend compute it
// (luminance_row, local_color_blend_row), in place. `out` may be `unadjusted`.
inline void local_stack_row(const shared::LocalStackEntry* entries, std::uint32_t count,
                            const float* unadjusted, const float* lightness, float* out,
                            std::size_t pixels) {
    constexpr std::size_t run = 64;
    alignas(64) float running[4 * run];
    alignas(64) float weight[run];
    for (std::size_t i = 0; i < pixels; i += run) {
        const std::size_t n = std::min(run, pixels - i);
        std::memcpy(running, unadjusted + 4 * i, 4 * n * sizeof(float));
        for (std::uint32_t e = 0; e < count; ++e) {
            luminance_row(entries[e].range, lightness + i, weight, n);
            local_color_blend_row(entries[e].color, running, weight, running, n);
        }
        std::memcpy(out + 4 * i, running, 4 * n * sizeof(float));
    }
}

// The guide: perceptual lightness clamped to [0, 2].
inline float guide(const float* to_xyz, const float* pixel) {
    return std::clamp(lightness(to_xyz, pixel[0], pixel[1], pixel[2]), 0.0f, 2.0f);
}

inline void guided_statistics_row(const shared::GuidedStatisticsParameters& p, const float* image,
                                  const float* weight, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float g = guide(p.to_xyz, image + 4 * i);
        const float w = weight[i];
        float* o = out + 4 * i;
        o[0] = g;
        o[1] = w;
        o[2] = g * g;
        o[3] = w * g;
    }
}

inline void guided_coefficients_row(const shared::GuidedCoefficientsParameters& p,
                                    const float* statistics, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* s = statistics + 4 * i;
        const float variance = std::max(s[2] - s[0] * s[0], 0.0f);
        const float a = (s[3] - s[0] * s[1]) / (variance + p.epsilon);
        float* o = out + 4 * i;
        o[0] = a;
        o[1] = s[1] - s[0] * a;
        o[2] = 0.0f;
        o[3] = 0.0f;
    }
}

inline void guided_apply_row(const shared::GuidedApplyParameters& p, const float* image,
                             const float* coefficients, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* c = coefficients + 4 * i;
        const float q = std::clamp(c[0] * guide(p.to_xyz, image + 4 * i) + c[1], 0.0f, 1.0f);
        out[i] = finish(q, p.invert, p.amount);
    }
}

}  // namespace selection

}  // namespace palomir::kernels
