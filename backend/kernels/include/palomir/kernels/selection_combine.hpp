#pragma once

// The joins of selection weights, the local blend that mixes an adjusted
// image into the unadjusted one by a weight, and the steps of the guided
// filter that refines a weight along the image's edges. Shared by the
// kernels and by the nodes' CPU twins, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "palomir/kernels/color_matrix.hpp"
#include "palomir/kernels/exposure.hpp"
#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/interleaved.hpp"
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

// "local_blend_stack", 76 bytes: a run of local adjustments, each a luminance
// range with colour steps, blended one after the other over input 0 by the
// ranges' weights of the lightness of the picture at input 1. The entries
// follow at buffer 1, and at buffer 2 the `zone_count` intervals of
// lightness (pairs of floats, the ends included) where some entry's weight is
// not simply 0 or 1: a pixel's lightness is measured exactly only when an
// estimate of it falls into one of them. "local_blend_stack_lightness" takes
// the same block with the picture's lightness at input 1 (one channel, as
// "selection_lightness" makes it) and reads neither the zones nor the matrix.
struct LocalStackParameters {
    TileGeometry geometry;
    std::uint32_t input1_x;
    std::uint32_t input1_y;
    std::uint32_t count;
    std::uint32_t zone_count;
    float to_xyz[9];  // Rec.2020 to XYZ, row-major
};
static_assert(sizeof(LocalStackParameters) == 76);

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

// The lanes of `v` in the order I...: one permutation, the same on every
// compiler (GCC's __builtin_shuffle takes the indices as a vector, clang's
// __builtin_shufflevector as constants).
template <int... I, typename V>
inline V permuted(V v) {
#if defined(__clang__)
    return __builtin_shufflevector(v, v, I...);
#else
    return __builtin_shuffle(v, fastmath::IntOf<V>{I...});
#endif
}

inline void combine_row(const shared::SelectionCombineParameters& p, const float* a, const float* b,
                        float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float m = p.subtract != 0 ? a[i] * (1.0f - b[i]) : a[i] + b[i] - a[i] * b[i];
        out[i] = finish(m, p.invert, p.amount);
    }
}

// Eight pixels' weights, each spread over its pixel's four lanes: two RGBA
// pixels a register.
inline void spread_pixel_weights(const float* weight, fastmath::Lanes (&spread)[4]) {
    using fastmath::Lanes;
    Lanes weights;
    std::memcpy(&weights, weight, sizeof weights);
    spread[0] = permuted<0, 0, 0, 0, 1, 1, 1, 1>(weights);
    spread[1] = permuted<2, 2, 2, 2, 3, 3, 3, 3>(weights);
    spread[2] = permuted<4, 4, 4, 4, 5, 5, 5, 5>(weights);
    spread[3] = permuted<6, 6, 6, 6, 7, 7, 7, 7>(weights);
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
        Lanes spread[4];
        spread_pixel_weights(weight + i, spread);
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
        Lanes spread[4];
        spread_pixel_weights(weight + i, spread);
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

// The relative error an estimate of the lightness may have beside the exact
// one, and the floor of the margin: far above the power's and the formula's
// few units in the last place.
inline constexpr float k_lightness_margin = 1e-4f;
inline constexpr float k_lightness_margin_floor = 1e-6f;

// The zones of one range: where its weight may be other than 0 or 1, or
// where an estimate could fall on the other side of a bound than the exact
// lightness, given as (low, high) pairs appended to `zones`; returns how many
// it added (0 to 2). A lightness outside them gets the range's weight of 0
// or 1 from any estimate within the margin.
inline std::uint32_t luminance_zones(const shared::LuminanceSelectionParameters& p, float* zones) {
    const auto margin = [](float end) {
        return k_lightness_margin * std::fabs(end) + k_lightness_margin_floor;
    };
    std::uint32_t added = 0;
    if (p.open_below == 0) {
        const float far = p.low - p.falloff;
        zones[2 * added] = far - margin(far);
        zones[2 * added + 1] = p.low + margin(p.low);
        ++added;
    }
    if (p.open_above == 0) {
        const float far = p.high + p.falloff;
        zones[2 * added] = p.high - margin(p.high);
        zones[2 * added + 1] = far + margin(far);
        ++added;
    }
    return added;
}

// The luminance zones of a stack: where a pixel's luminance falls into one,
// the stack measures its exact lightness; between two of them (and below the
// first, above the last) its exact lightness lies outside every range's
// zones, where each range gives one weight whatever the lightness, so the
// stack gives the pixel the gap's stand-in lightness, which every range
// weighs alike.
struct StackLuminances {
    std::uint32_t count = 0;
    const float* ends = nullptr;       // count (low, high) pairs, ascending, apart, ends included
    const float* stand_ins = nullptr;  // count + 1 lightness values, the gaps' from below
};

// The luminance whose lightness (lightness_of, without its roundings) is
// `j`: 0 for j <= 0, infinity where the lightness never reaches j.
inline double luminance_of_lightness(double j) {
    if (!(j > 0.0)) return 0.0;
    const double t = j * static_cast<double>(0.98805058f) / static_cast<double>(2.0988839f);
    if (!(t < 1.0)) return std::numeric_limits<double>::infinity();
    const double a = static_cast<double>(1.1242677f) * t / (1.0 - t);
    return std::pow(a, 1.0 / static_cast<double>(0.63165134f));
}

// The luminance zones of `zone_count` lightness zones ((low, high) pairs in
// any order, as luminance_zones gives them), written to `ends` (2 *
// zone_count floats) and `stand_ins` (zone_count + 1). Each zone is widened
// by a relative 2^-20 of its ends before it is turned into luminances, far
// above the few units in the last place by which lightness_of's roundings
// stray from the formula, and its luminances are rounded outwards: a normal
// luminance below a zone's low end has a lightness below the lightness zone,
// one above its high end a lightness above it.
inline StackLuminances stack_luminances(const float* zones, std::uint32_t zone_count, float* ends,
                                        float* stand_ins) {
    constexpr double widen = 0x1p-20;
    // The widened lightness zones, rounded outwards so that the float zone
    // holds the widened one, sorted by their low ends.
    std::vector<std::pair<float, float>> widened;
    widened.reserve(zone_count);
    for (std::uint32_t z = 0; z < zone_count; ++z) {
        const double low = zones[2 * z];
        const double high = zones[2 * z + 1];
        const double l = low - std::fabs(low) * widen;
        const double h = high + std::fabs(high) * widen;
        float fl = static_cast<float>(l);
        if (static_cast<double>(fl) > l) fl = std::nextafter(fl, -INFINITY);
        float fh = static_cast<float>(h);
        if (static_cast<double>(fh) < h) fh = std::nextafter(fh, INFINITY);
        widened.emplace_back(fl, fh);
    }
    std::sort(widened.begin(), widened.end());
    // Joined where they meet, in lightness and then in luminance; each gap's
    // stand-in is the middle of the lightness between the zones beside it.
    std::uint32_t kept = 0;
    float last_high = 0.0f;
    for (const auto& [low, high] : widened) {
        const double y_low = luminance_of_lightness(low);
        const double y_high = luminance_of_lightness(high);
        float fy_low = static_cast<float>(y_low);
        if (static_cast<double>(fy_low) > y_low) fy_low = std::nextafter(fy_low, -INFINITY);
        float fy_high = static_cast<float>(y_high);
        if (static_cast<double>(fy_high) < y_high) fy_high = std::nextafter(fy_high, INFINITY);
        if (kept > 0 && (low <= last_high || fy_low <= ends[2 * kept - 1])) {
            ends[2 * kept - 1] = std::max(ends[2 * kept - 1], fy_high);
            last_high = std::max(last_high, high);
            continue;
        }
        stand_ins[kept] = kept == 0
                              ? low - 1.0f - std::fabs(low)
                              : static_cast<float>(0.5 * (static_cast<double>(last_high) + low));
        ends[2 * kept] = fy_low;
        ends[2 * kept + 1] = fy_high;
        last_high = high;
        ++kept;
    }
    stand_ins[kept] = kept == 0 ? 0.0f : last_high + 1.0f + std::fabs(last_high);
    return StackLuminances{kept, ends, stand_ins};
}

// Whether any lane of a comparison held, the lanes joined in registers
// (fastmath::any takes them one by one); sixteen lanes are folded to eight
// first.
template <typename M>
inline bool any_lane(M m) {
    if constexpr (fastmath::lanes_of<M> == 16) {
        const fastmath::IntLanes low = __builtin_shufflevector(m, m, 0, 1, 2, 3, 4, 5, 6, 7);
        const fastmath::IntLanes high = __builtin_shufflevector(m, m, 8, 9, 10, 11, 12, 13, 14, 15);
        return any_lane(low | high);
    } else {
        m |= permuted<4, 5, 6, 7, 0, 1, 2, 3>(m);
        m |= permuted<2, 3, 0, 1, 6, 7, 4, 5>(m);
        m |= permuted<1, 0, 3, 2, 5, 4, 7, 6>(m);
        return m[0] != 0;
    }
}

// The pixels of a run of the stack: eight groups of a register's lanes, so
// that one register holds the kinds of all the run's groups for a range
// (uniform_luminance_groups).
template <typename V>
inline constexpr std::size_t k_stack_run = 8 * fastmath::lanes_of<V>;

// The lightness the stack reads for `n` (a multiple of the lanes, at most
// k_stack_run<V>) pixels whose channels are held apart: the exact
// lightness_of() where the luminance falls into a luminance zone, or is not a
// normal positive finite number (0 where it is not positive); the stand-in of
// its gap elsewhere. The luminance is luminance()'s, lane by lane.
template <typename V = fastmath::Lanes>
inline void stack_lightness(const shared::LocalStackParameters& p, const StackLuminances& zones,
                            const float* red, const float* green, const float* blue, float* out,
                            std::size_t n) {
    using fastmath::select;
    using fastmath::splat;
    using fastmath::detail::held;
    using Mask = fastmath::IntOf<V>;
    constexpr std::size_t lanes = fastmath::lanes_of<V>;
    constexpr std::size_t run = k_stack_run<V>;
    // The luminances, then lightness_of's powers where they are measured;
    // which are, and the groups that hold one.
    alignas(64) float power[run];
    alignas(64) std::int32_t measured[run];
    bool group_measured[run / lanes];
    bool any_measured = false;
    const float* m = p.to_xyz;
    for (std::size_t i = 0; i < n; i += lanes) {
        V r;
        V g;
        V b;
        std::memcpy(&r, red + i, sizeof r);
        std::memcpy(&g, green + i, sizeof g);
        std::memcpy(&b, blue + i, sizeof b);
        V y = m[3] * r + m[4] * g;
        y = y + m[5] * b;
        // Each comparison held before the joins (fastmath::detail::held),
        // which GCC makes lane by lane at sixteen lanes otherwise.
        const Mask positive = held(y > 0.0f);
        const Mask normal = held(y >= FLT_MIN) & held(y < std::numeric_limits<float>::infinity());
        Mask exact = positive & ~normal;
        V j = splat<V>(zones.stand_ins[0]);
        for (std::uint32_t z = 0; z < zones.count; ++z) {
            const float low = zones.ends[2 * z];
            const float high = zones.ends[2 * z + 1];
            exact |= held(y >= low) & held(y <= high);
            j = select(y > high, splat<V>(zones.stand_ins[z + 1]), j);
        }
        j = select(positive, j, splat<V>(0.0f));
        std::memcpy(out + i, &j, sizeof j);
        // lightness_of gives 0 where the luminance is not positive, as j
        // already holds.
        const Mask lit = exact & positive;
        std::memcpy(power + i, &y, sizeof y);
        std::memcpy(measured + i, &lit, sizeof lit);
        group_measured[i / lanes] = any_lane(lit);
        any_measured = any_measured || group_measured[i / lanes];
    }
    if (!any_measured) return;
    // lightness_of's power pixel by pixel where it is measured: the places
    // of those pixels gathered, without a branch a pixel, from the groups
    // that hold one, then a loop of calls alone, which spills no lanes
    // around each call and mispredicts nothing.
    static_assert(run <= 256, "a run's places fit a byte");
    std::uint8_t places[run];
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; i += lanes) {
        if (!group_measured[i / lanes]) continue;
        for (std::size_t k = i; k < i + lanes; ++k) {
            places[count] = static_cast<std::uint8_t>(k);
            count += measured[k] != 0 ? 1 : 0;
        }
    }
    for (std::size_t c = 0; c < count; ++c) {
        power[places[c]] = std::pow(power[places[c]], 0.63165134f);
    }
    // Its quotient on all lanes at once: the same operations on each.
    for (std::size_t i = 0; i < n; i += lanes) {
        if (!group_measured[i / lanes]) continue;
        V a;
        V j;
        Mask lit;
        std::memcpy(&a, power + i, sizeof a);
        std::memcpy(&j, out + i, sizeof j);
        std::memcpy(&lit, measured + i, sizeof lit);
        j = select(lit, a * 2.0988839f / (a + 1.1242677f) / 0.98805058f, j);
        std::memcpy(out + i, &j, sizeof j);
    }
}

// The smallest and the largest lightness of each group of a register's lanes
// of `n` (a multiple of the lanes, at most k_stack_run<V>) values, at low[g]
// and high[g]; both NaN for a group that holds a NaN, and for the groups past
// the last up to eight. Sixteen lanes are folded to eight first.
template <typename V = fastmath::Lanes>
inline void group_bounds(const float* lightness, float* low, float* high, std::size_t n) {
    using fastmath::Lanes;
    constexpr std::size_t lanes = fastmath::lanes_of<V>;
    std::size_t g = 0;
    for (std::size_t k = 0; k < n; k += lanes, ++g) {
        V j;
        std::memcpy(&j, lightness + k, sizeof j);
        Lanes smallest;
        Lanes largest;
        if constexpr (lanes == 16) {
            const Lanes a = __builtin_shufflevector(j, j, 0, 1, 2, 3, 4, 5, 6, 7);
            const Lanes b = __builtin_shufflevector(j, j, 8, 9, 10, 11, 12, 13, 14, 15);
            smallest = fastmath::select(b < a, b, a);
            largest = fastmath::select(b > a, b, a);
        } else {
            smallest = j;
            largest = j;
        }
        const auto narrow = [&](Lanes s, Lanes l) {
            smallest = fastmath::select(s < smallest, s, smallest);
            largest = fastmath::select(l > largest, l, largest);
        };
        narrow(permuted<4, 5, 6, 7, 0, 1, 2, 3>(smallest),
               permuted<4, 5, 6, 7, 0, 1, 2, 3>(largest));
        narrow(permuted<2, 3, 0, 1, 6, 7, 4, 5>(smallest),
               permuted<2, 3, 0, 1, 6, 7, 4, 5>(largest));
        narrow(permuted<1, 0, 3, 2, 5, 4, 7, 6>(smallest),
               permuted<1, 0, 3, 2, 5, 4, 7, 6>(largest));
        const bool ordered = !any_lane(j != j);
        low[g] = ordered ? smallest[0] : NAN;
        high[g] = ordered ? largest[0] : NAN;
    }
    for (; g < 8; ++g) low[g] = high[g] = NAN;
}

// For each of eight groups of pixels, where every lane lies for the range:
// 1 inside it, 2 beyond its edges, 0 neither (where the weights are computed
// lane by lane); the groups' smallest and largest lightness are `low` and
// `high` (NaN compares false, so such a group is neither). Inside, every
// lane's weight is 1; below the lower edge's far end, (low - j) / falloff is
// at least 1 for each lane, as low - high is (subtraction and division round
// monotonically), so smooth_steps gives 1 and the edge 0; the same above.
// Each lane's weight is thus its own whatever the group's size.
inline void uniform_luminance_groups(const shared::LuminanceSelectionParameters& p,
                                     fastmath::Lanes low, fastmath::Lanes high,
                                     std::int32_t* where) {
    using Mask = fastmath::IntOf<fastmath::Lanes>;
    const Mask all = ~Mask{};
    const Mask not_below = p.open_below != 0 ? all : Mask(low >= p.low);
    const Mask inside = not_below & (p.open_above != 0 ? all : Mask(high <= p.high));
    Mask outside{};
    if (p.open_below == 0) {
        outside |= p.falloff > 0.0f ? Mask(p.low - high >= p.falloff) : Mask(high < p.low);
    }
    if (p.open_above == 0) {
        outside |=
            not_below & (p.falloff > 0.0f ? Mask(low - p.high >= p.falloff) : Mask(low > p.high));
    }
    const Mask kind = (inside & 1) | (~inside & outside & 2);
    std::memcpy(where, &kind, sizeof kind);
}

// The entries `first` to `last` of a stack over `G` groups of a register's
// lanes, from group `group` of the run on, given each entry's weights over
// the run (`weights`, a run's lanes an entry): the channels stay in
// registers through all the entries, each pixel going through them in order
// as its colour steps and blend compute it (color_matrix_row, exposure_row,
// then local_blend_row: the same operations on each channel in the same
// order), while the groups, independent of each other, overlap in the
// processor.
template <typename V, std::size_t G>
inline void stack_entries_block(const shared::LocalStackEntry* entries, std::uint32_t first,
                                std::uint32_t last, const float (*weights)[k_stack_run<V>],
                                float* red, float* green, float* blue, std::size_t group) {
    constexpr std::size_t lanes = fastmath::lanes_of<V>;
    const std::size_t at = group * lanes;
    V r[G];
    V g[G];
    V b[G];
#pragma GCC unroll 8
    for (std::size_t q = 0; q < G; ++q) {
        std::memcpy(&r[q], red + at + q * lanes, sizeof(V));
        std::memcpy(&g[q], green + at + q * lanes, sizeof(V));
        std::memcpy(&b[q], blue + at + q * lanes, sizeof(V));
    }
    for (std::uint32_t e = first; e < last; ++e) {
        const shared::LocalColorBlendParameters& c = entries[e].color;
        const float* weight = weights[e - first] + at;
        // The groups through the entry, its colour steps chosen once.
        const auto through = [&]<bool matrix, bool scale>() {
#pragma GCC unroll 8
            for (std::size_t q = 0; q < G; ++q) {
                V adjusted_r = r[q];
                V adjusted_g = g[q];
                V adjusted_b = b[q];
                if constexpr (matrix) {
                    const float* m = c.matrix;
                    adjusted_r = m[0] * r[q] + m[1] * g[q];
                    adjusted_r = adjusted_r + m[2] * b[q];
                    adjusted_g = m[3] * r[q] + m[4] * g[q];
                    adjusted_g = adjusted_g + m[5] * b[q];
                    adjusted_b = m[6] * r[q] + m[7] * g[q];
                    adjusted_b = adjusted_b + m[8] * b[q];
                }
                if constexpr (scale) {
                    adjusted_r = adjusted_r * c.scale;
                    adjusted_g = adjusted_g * c.scale;
                    adjusted_b = adjusted_b * c.scale;
                }
                V w;
                std::memcpy(&w, weight + q * lanes, sizeof w);
                r[q] = r[q] + w * (adjusted_r - r[q]);
                g[q] = g[q] + w * (adjusted_g - g[q]);
                b[q] = b[q] + w * (adjusted_b - b[q]);
            }
        };
        if (c.has_matrix != 0) {
            if (c.has_scale != 0) {
                through.template operator()<true, true>();
            } else {
                through.template operator()<true, false>();
            }
        } else if (c.has_scale != 0) {
            through.template operator()<false, true>();
        } else {
            through.template operator()<false, false>();
        }
    }
#pragma GCC unroll 8
    for (std::size_t q = 0; q < G; ++q) {
        std::memcpy(red + at + q * lanes, &r[q], sizeof(V));
        std::memcpy(green + at + q * lanes, &g[q], sizeof(V));
        std::memcpy(blue + at + q * lanes, &b[q], sizeof(V));
    }
}

// How many groups of a register's lanes stack_entries_block holds at once:
// as many as keep their channels, the weight and the colour steps'
// temporaries in the registers (32 at sixteen lanes, 16 at eight).
template <typename V>
inline constexpr std::size_t k_stack_block = fastmath::lanes_of<V> == 16 ? 4 : 2;

// The entries of a stack over a run of pixels whose lightness and channels
// are held apart, `n` (a multiple of the lanes, at most k_stack_run<V>) of
// them, a span of entries at a time: first each entry's weights over the
// run, as luminance_row computes them, which do not depend on the channels
// and so need not wait for them; then the run's blocks of groups through all
// of the span's entries (stack_entries_block). A group whose lightness lies
// wholly where a range gives one weight takes that weight without computing
// it lane by lane. Where the weight is exactly 1 the blend's multiplication
// changes nothing (w * d is d for every float d), so every group blends alike.
template <typename V = fastmath::Lanes>
inline void stack_entries_run(const shared::LocalStackParameters& p,
                              const shared::LocalStackEntry* entries, const float* lightness,
                              float* red, float* green, float* blue, std::size_t n) {
    using fastmath::Lanes;
    constexpr std::size_t lanes = fastmath::lanes_of<V>;
    constexpr std::size_t block = k_stack_block<V>;
    // A span's weights stay in the first-level cache: 8 KiB at sixteen lanes.
    constexpr std::uint32_t span = 16;
    alignas(32) float low[8];
    alignas(32) float high[8];
    group_bounds<V>(lightness, low, high, n);
    Lanes lows;
    Lanes highs;
    std::memcpy(&lows, low, sizeof lows);
    std::memcpy(&highs, high, sizeof highs);
    const std::size_t groups = n / lanes;
    alignas(64) float weights[span][k_stack_run<V>];
    for (std::uint32_t first = 0; first < p.count; first += span) {
        const std::uint32_t last = std::min(p.count, first + span);
        for (std::uint32_t e = first; e < last; ++e) {
            // A copy, which the weights' stores cannot alias: the loop below
            // keeps it in registers and its tests out of the loop.
            const shared::LuminanceSelectionParameters range = entries[e].range;
            alignas(32) std::int32_t where[8];
            uniform_luminance_groups(range, lows, highs, where);
            // The weights inside and beyond, as luminance_weights finishes
            // them.
            const auto finished = [&](float w) {
                return fastmath::splat<V>((range.invert != 0 ? 1.0f - w : w) * range.amount);
            };
            const V inside = finished(1.0f);
            const V beyond = finished(0.0f);
            float* weight = weights[e - first];
            for (std::size_t k = 0; k < n; k += lanes) {
                const std::int32_t kind = where[k / lanes];
                V w = inside;
                if (kind == 2) {
                    w = beyond;
                } else if (kind == 0) {
                    V j;
                    std::memcpy(&j, lightness + k, sizeof j);
                    w = luminance_weights(range, j);
                }
                std::memcpy(weight + k, &w, sizeof w);
            }
        }
        std::size_t group = 0;
        for (; group + block <= groups; group += block) {
            stack_entries_block<V, block>(entries, first, last, weights, red, green, blue, group);
        }
        // The groups left over, fewer than a block.
        [&]<std::size_t... Q>(std::index_sequence<Q...>) {
            ((groups - group == Q + 1 ? stack_entries_block<V, Q + 1>(entries, first, last, weights,
                                                                      red, green, blue, group)
                                      : void()),
             ...);
        }
        (std::make_index_sequence<block - 1>{});
    }
}

// The pixels of a stack, a run at a time, given a function that writes the
// run's lightness (`padded` values, the lanes past the run's `n` pixels
// given zeros), handed the run's channels of `unadjusted` taken apart: every
// entry in order (stack_entries_run), alpha from `unadjusted`. `out` may be
// `unadjusted`.
template <typename V, typename Lightness>
inline void stack_runs(const shared::LocalStackParameters& p,
                       const shared::LocalStackEntry* entries, const float* unadjusted, float* out,
                       std::size_t pixels, Lightness&& lightness_of_run) {
    constexpr std::size_t run = k_stack_run<V>;
    constexpr std::size_t lanes = fastmath::lanes_of<V>;
    alignas(64) float red[run];
    alignas(64) float green[run];
    alignas(64) float blue[run];
    alignas(64) float lightness[run];
    for (std::size_t i = 0; i < pixels; i += run) {
        const std::size_t n = std::min(run, pixels - i);
        const float* from = unadjusted + 4 * i;
        // The next run's pixels, asked for while this run computes: read all
        // at once at a run's start, they would mostly be waited for. A
        // cache line holds four pixels.
        const std::size_t next = std::min(run, pixels - i - n);
        for (std::size_t k = 0; k < next; k += 4) __builtin_prefetch(from + 4 * (n + k));
        for (std::size_t k = 0; k < n; ++k) {
            red[k] = from[4 * k];
            green[k] = from[4 * k + 1];
            blue[k] = from[4 * k + 2];
        }
        // The lanes past the run's end compute on zeros and are not written.
        std::size_t padded = n;
        for (; padded % lanes != 0; ++padded) red[padded] = green[padded] = blue[padded] = 0.0f;
        lightness_of_run(i, red, green, blue, lightness, n, padded);
        stack_entries_run<V>(p, entries, lightness, red, green, blue, padded);
        float* to = out + 4 * i;
        for (std::size_t k = 0; k < n; ++k) {
            to[4 * k + 3] = from[4 * k + 3];
            to[4 * k] = red[k];
            to[4 * k + 1] = green[k];
            to[4 * k + 2] = blue[k];
        }
    }
}

// The pixels of a stack whose ranges measure `picture` (four channels): its
// lightness as stack_lightness reads it, exact where a luminance zone needs
// it. `picture` may be `unadjusted`, whose channels the run has taken apart
// already. V is the lanes of a register: every lane computes the same bits
// at either width.
template <typename V = fastmath::Lanes>
inline void local_stack_row(const shared::LocalStackParameters& p,
                            const shared::LocalStackEntry* entries, const StackLuminances& zones,
                            const float* unadjusted, const float* picture, float* out,
                            std::size_t pixels) {
    stack_runs<V>(p, entries, unadjusted, out, pixels,
                  [&](std::size_t i, const float* red, const float* green, const float* blue,
                      float* lightness, std::size_t n, std::size_t padded) {
                      if (picture == unadjusted) {
                          stack_lightness<V>(p, zones, red, green, blue, lightness, padded);
                          return;
                      }
                      constexpr std::size_t run = k_stack_run<V>;
                      alignas(64) float r[run];
                      alignas(64) float g[run];
                      alignas(64) float b[run];
                      const float* from = picture + 4 * i;
                      // The next run's, as stack_runs asks for the image's.
                      const std::size_t next = std::min(run, pixels - i - n);
                      for (std::size_t k = 0; k < next; k += 4) {
                          __builtin_prefetch(from + 4 * (n + k));
                      }
                      for (std::size_t k = 0; k < n; ++k) {
                          r[k] = from[4 * k];
                          g[k] = from[4 * k + 1];
                          b[k] = from[4 * k + 2];
                      }
                      for (std::size_t k = n; k < padded; ++k) r[k] = g[k] = b[k] = 0.0f;
                      stack_lightness<V>(p, zones, r, g, b, lightness, padded);
                  });
}

// The pixels of a stack given the exact lightness its ranges measure (one
// channel, as lightness_row makes it): the bits of local_stack_row over the
// picture that lightness was measured on, since wherever that row reads a
// stand-in every range weighs it as the exact lightness.
template <typename V = fastmath::Lanes>
inline void local_stack_lightness_row(const shared::LocalStackParameters& p,
                                      const shared::LocalStackEntry* entries,
                                      const float* unadjusted, const float* lightness, float* out,
                                      std::size_t pixels) {
    stack_runs<V>(p, entries, unadjusted, out, pixels,
                  [&](std::size_t i, const float*, const float*, const float*, float* run,
                      std::size_t n, std::size_t padded) {
                      std::memcpy(run, lightness + i, n * sizeof(float));
                      for (std::size_t k = n; k < padded; ++k) run[k] = 0.0f;
                  });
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
