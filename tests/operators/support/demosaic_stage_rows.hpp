#pragma once

// The demosaicing stages that run several pixels of a row at once, over a
// strip of random inputs, at each number of pixels the kernels choose from:
// sixteen (code built for AVX-512), eight (AVX2), four, and one at a time as
// the CPU twins compute them. For the widths test and the rows benchmark.

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "palomir/kernels/demosaic_rcd.hpp"
#include "palomir/kernels/demosaic_rcd_sites.hpp"
#include "palomir/kernels/demosaic_xtrans.hpp"

namespace palomir::operators::testing {

using kernels::DirectLanes;
using kernels::DirectWindow;
using kernels::Float16;
using kernels::Float4;
using kernels::Float8;
using kernels::LaneInts;

constexpr std::int32_t k_stage_width = 88;
constexpr std::int32_t k_stage_height = 20;
constexpr std::int32_t k_stage_reach = 4;

// One image of `channels` floats per pixel.
struct Plane {
    std::uint32_t channels;
    std::vector<float> values;

    const float* at(std::int32_t x, std::int32_t y) const {
        return values.data() + channels * (static_cast<std::size_t>(y) * k_stage_width + x);
    }
};

// Values in [low, high), with now and then one that takes the arithmetic's
// special cases (zeros of both signs, subnormals, a huge value, NaN).
inline Plane random_plane(std::uint32_t channels, float low, float high, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float special[] = {0.0f, -0.0f, FLT_MIN / 4.0f, 1e30f,
                             std::numeric_limits<float>::quiet_NaN()};
    Plane plane{channels,
                std::vector<float>(std::size_t{channels} * k_stage_width * k_stage_height)};
    for (float& v : plane.values)
        v = unit(random) < 0.02f ? special[random() % std::size(special)] : value(random);
    return plane;
}

// The inputs of every stage: the mosaic, the directions, green and diagonal
// directions (one channel each), the red-blue image and the X-Trans
// direction images, derivatives and homogeneity (four channels each).
struct Inputs {
    kernels::shared::DemosaicParameters rcd;
    Plane mosaic = random_plane(1, -0.05f, 1.2f, 1);
    Plane directions = random_plane(1, 0.0f, 1.0f, 2);
    Plane green = random_plane(1, 0.0f, 1.2f, 3);
    Plane diagonal = random_plane(1, 0.0f, 1.0f, 4);
    Plane red_blue = random_plane(4, 0.0f, 1.2f, 5);
    Plane images[4] = {random_plane(4, 0.0f, 1.0f, 6), random_plane(4, 0.0f, 1.0f, 7),
                       random_plane(4, 0.0f, 1.0f, 8), random_plane(4, 0.0f, 1.0f, 9)};
    Plane derivatives = random_plane(4, 0.0f, 0.01f, 10);
    // Whole counts of 0 to 9, as the homogeneity stage gives them.
    Plane homogeneity = [] {
        Plane p = random_plane(4, 0.0f, 10.0f, 11);
        for (float& v : p.values)
            v = std::isfinite(v) && v >= 0.0f && v < 10.0f ? std::floor(v) : 9.0f;
        return p;
    }();
};

enum class Stage {
    directions,
    green,
    diagonal_directions,
    red_blue,
    red_blue_at_green,
    derivatives,
    homogeneity,
    combine
};

constexpr Stage k_stages[] = {
    Stage::directions,        Stage::green,       Stage::diagonal_directions, Stage::red_blue,
    Stage::red_blue_at_green, Stage::derivatives, Stage::homogeneity,         Stage::combine};

inline const char* name_of(Stage stage) {
    switch (stage) {
        case Stage::directions:
            return "rcd directions";
        case Stage::green:
            return "rcd green";
        case Stage::diagonal_directions:
            return "rcd diagonal directions";
        case Stage::red_blue:
            return "rcd red and blue";
        case Stage::red_blue_at_green:
            return "rcd red and blue at green";
        case Stage::derivatives:
            return "x-trans derivatives";
        case Stage::homogeneity:
            return "x-trans homogeneity";
        case Stage::combine:
            return "x-trans combine";
    }
    return "";
}

inline std::uint32_t out_channels(Stage stage) {
    return stage == Stage::directions || stage == Stage::green ||
                   stage == Stage::diagonal_directions
               ? 1
               : 4;
}

// Pixels [x, x + count of V) of row y of a stage (one pixel for V = float),
// written from `out` on.
template <typename V>
inline void stage_pixels(const Inputs& in, Stage stage, std::int32_t x, std::int32_t y,
                         float* out) {
    constexpr bool single = std::is_same_v<V, float>;
    using Window = std::conditional_t<single, DirectWindow, DirectLanes<V>>;
    const auto window = [&](const Plane& plane) {
        return Window{plane.at(x, y), static_cast<std::ptrdiff_t>(plane.channels) * k_stage_width,
                      static_cast<std::ptrdiff_t>(plane.channels)};
    };
    const auto colors = [&] {
        if constexpr (single) {
            return kernels::rcd::site_color(in.rcd, x, y);
        } else {
            LaneInts<V> c;
            for (std::uint32_t k = 0; k < kernels::pixels_of<V>; ++k) {
                c[k] = static_cast<std::int32_t>(kernels::rcd::site_color(in.rcd, x + k, y));
            }
            return c;
        }
    }();
    V v[4];
    const auto& p = in.rcd;
    switch (stage) {
        case Stage::directions:
            v[0] = kernels::rcd::directions(p, window(in.mosaic));
            break;
        case Stage::green:
            v[0] = kernels::rcd::green(p, colors, window(in.mosaic), window(in.directions));
            break;
        case Stage::diagonal_directions:
            v[0] = kernels::rcd::diagonal_directions(p, colors, window(in.mosaic));
            break;
        case Stage::red_blue:
            kernels::rcd::red_blue(p, colors, window(in.mosaic), window(in.green),
                                   window(in.diagonal), v);
            break;
        case Stage::red_blue_at_green:
            kernels::rcd::red_blue_at_green(p, colors, window(in.red_blue), window(in.directions),
                                            v);
            break;
        case Stage::derivatives:
            kernels::xtrans::derivatives(window(in.images[0]), window(in.images[1]),
                                         window(in.images[2]), window(in.images[3]), v);
            break;
        case Stage::homogeneity:
            kernels::xtrans::homogeneity(window(in.derivatives), v);
            break;
        case Stage::combine:
            kernels::xtrans::combine(window(in.homogeneity), window(in.images[0]),
                                     window(in.images[1]), window(in.images[2]),
                                     window(in.images[3]), v);
            break;
    }
    const std::uint32_t channels = out_channels(stage);
    for (std::uint32_t k = 0; k < kernels::pixels_of<V>; ++k) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            if constexpr (single) {
                out[c] = v[c];
            } else {
                out[channels * k + c] = v[c][k];
            }
        }
    }
}

// The interior of row y of a stage, as many pixels at a time as V holds.
template <typename V>
inline void stage_row(const Inputs& in, Stage stage, std::int32_t y, float* out) {
    constexpr auto lanes = static_cast<std::int32_t>(kernels::pixels_of<V>);
    for (std::int32_t x = k_stage_reach; x + lanes <= k_stage_width - k_stage_reach; x += lanes) {
        stage_pixels<V>(in, stage, x, y, out + out_channels(stage) * (x - k_stage_reach));
    }
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) inline void sixteen(
    const Inputs& in, Stage stage, std::int32_t y, float* out) {
    stage_row<Float16>(in, stage, y, out);
}
__attribute__((target("avx2"), flatten)) inline void eight(const Inputs& in, Stage stage,
                                                           std::int32_t y, float* out) {
    stage_row<Float8>(in, stage, y, out);
}
inline void four(const Inputs& in, Stage stage, std::int32_t y, float* out) {
    stage_row<Float4>(in, stage, y, out);
}
inline void one(const Inputs& in, Stage stage, std::int32_t y, float* out) {
    stage_row<float>(in, stage, y, out);
}

// The stages that compute one colour of site at a time over a run
// (demosaic_rcd_sites.hpp).
inline bool by_sites(Stage stage) {
    return stage == Stage::green || stage == Stage::diagonal_directions ||
           stage == Stage::red_blue || stage == Stage::red_blue_at_green;
}

// One run by site colour, with the inputs' rows copied apart into `copies`
// (a SiteRows), or picked out of the planes (nullptr), or either as a
// SiteRows pointer says.
template <typename V, std::uint32_t Out, std::size_t N, typename Copies, typename Compute>
inline void sites_run(const kernels::shared::DemosaicParameters& p, std::int32_t x, std::int32_t y,
                      const std::array<DirectLanes<V>, N>& windows,
                      const std::array<std::int32_t, N>& reaches, std::int32_t count,
                      Copies&& copies, float* out, Compute&& compute) {
    using Given = std::remove_cvref_t<Copies>;
    if constexpr (std::is_same_v<Given, kernels::rcd::SiteRows>) {
        kernels::rcd::by_site_color<V, Out>(p, x, y, windows, reaches, count, out, copies, compute);
    } else if constexpr (std::is_null_pointer_v<Given>) {
        kernels::rcd::by_site_color<V, Out>(p, x, y, windows, count, out, compute);
    } else {
        if (copies != nullptr) {
            kernels::rcd::by_site_color<V, Out>(p, x, y, windows, reaches, count, out, *copies,
                                                compute);
        } else {
            kernels::rcd::by_site_color<V, Out>(p, x, y, windows, count, out, compute);
        }
    }
}

// Pixels [x, x + count) of row y of stage S, one that goes by site colour
// (count a whole number of V's lanes), written from `out` on, with `copies`
// as sites_run takes them.
template <typename V, Stage S, typename Copies>
inline void stage_sites_of(const Inputs& in, std::int32_t x, std::int32_t y, std::int32_t count,
                           Copies&& copies, float* out) {
    const auto window = [&](const Plane& plane) {
        return DirectLanes<V>{plane.at(x, y),
                              static_cast<std::ptrdiff_t>(plane.channels) * k_stage_width,
                              static_cast<std::ptrdiff_t>(plane.channels)};
    };
    const auto& p = in.rcd;
    namespace rcd = kernels::rcd;
    if constexpr (S == Stage::green) {
        sites_run<V, 1>(p, x, y, std::array{window(in.mosaic), window(in.directions)}, {4, 1},
                        count, copies, out, [&](const auto& colors, const auto& s, V* v) {
                            v[0] = rcd::green(p, colors, s[0], s[1]);
                        });
    } else if constexpr (S == Stage::diagonal_directions) {
        sites_run<V, 1>(p, x, y, std::array{window(in.mosaic)}, {4}, count, copies, out,
                        [&](const auto& colors, const auto& s, V* v) {
                            v[0] = rcd::diagonal_directions(p, colors, s[0]);
                        });
    } else if constexpr (S == Stage::red_blue) {
        sites_run<V, 4>(
            p, x, y, std::array{window(in.mosaic), window(in.green), window(in.diagonal)},
            {3, 2, 1}, count, copies, out, [&](const auto& colors, const auto& s, V* v) {
                rcd::red_blue(p, colors, s[0], s[1], s[2], v);
            });
    } else if constexpr (S == Stage::red_blue_at_green) {
        sites_run<V, 4>(p, x, y, std::array{window(in.red_blue), window(in.directions)}, {3, 1},
                        count, copies, out, [&](const auto& colors, const auto& s, V* v) {
                            rcd::red_blue_at_green(p, colors, s[0], s[1], v);
                        });
    }
}

// The same for the stage named at run time (nothing for a stage that does not
// go by site colour).
template <typename V>
inline void stage_sites(const Inputs& in, Stage stage, std::int32_t x, std::int32_t y,
                        std::int32_t count, kernels::rcd::SiteRows* copies, float* out) {
    switch (stage) {
        case Stage::green:
            stage_sites_of<V, Stage::green>(in, x, y, count, copies, out);
            break;
        case Stage::diagonal_directions:
            stage_sites_of<V, Stage::diagonal_directions>(in, x, y, count, copies, out);
            break;
        case Stage::red_blue:
            stage_sites_of<V, Stage::red_blue>(in, x, y, count, copies, out);
            break;
        case Stage::red_blue_at_green:
            stage_sites_of<V, Stage::red_blue_at_green>(in, x, y, count, copies, out);
            break;
        default:
            break;
    }
}

using SitesRow = void (*)(const Inputs&, Stage, std::int32_t, std::int32_t, std::int32_t,
                          kernels::rcd::SiteRows*, float*);

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) inline void sixteen_sites(
    const Inputs& in, Stage stage, std::int32_t x, std::int32_t y, std::int32_t count,
    kernels::rcd::SiteRows* copies, float* out) {
    stage_sites<Float16>(in, stage, x, y, count, copies, out);
}
__attribute__((target("avx2"), flatten)) inline void eight_sites(const Inputs& in, Stage stage,
                                                                 std::int32_t x, std::int32_t y,
                                                                 std::int32_t count,
                                                                 kernels::rcd::SiteRows* copies,
                                                                 float* out) {
    stage_sites<Float8>(in, stage, x, y, count, copies, out);
}
inline void four_sites(const Inputs& in, Stage stage, std::int32_t x, std::int32_t y,
                       std::int32_t count, kernels::rcd::SiteRows* copies, float* out) {
    stage_sites<Float4>(in, stage, x, y, count, copies, out);
}

}  // namespace palomir::operators::testing
