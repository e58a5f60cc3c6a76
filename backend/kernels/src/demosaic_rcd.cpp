/*
 * Runs five stages of Bayer demosaicing as row kernels that pass images between them as textures.
 * A stage's rows checks the parameter block, then hands demosaic_rows two callbacks: one computes
 * a single pixel, the other as many pixels as V has lanes. Both call the same rcd function, once
 * with scalars and once with vectors, so a change to the arithmetic reaches the border and the
 * interior alike. run_stage in each description picks V from what the processor supports.
 */
#include "palomir/kernels/demosaic_rcd.hpp"

#include <cmath>

#include "demosaic_rows.hpp"
#include "kernels.hpp"

namespace palomir::kernels {

namespace {

using shared::DemosaicParameters;

// The order is fixed by demosaic_rows, which takes its N inputs from textures 0 to N - 1 and its
// output from texture N; with one input the output must be 1.
constexpr BindingDeclaration k_bindings_1[] = {
    texture_binding(0, BindingAccess::read_only, "mosaic"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DemosaicParameters), "parameters"),
};

// The input names are neutral because two stages with different images share this table: the green
// stage reads one channel from the first, the red-blue-at-green stage four.
constexpr BindingDeclaration k_bindings_2[] = {
    texture_binding(0, BindingAccess::read_only, "first"),
    texture_binding(1, BindingAccess::read_only, "second"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DemosaicParameters), "parameters"),
};

// The three inputs stand in the order of w[0], w[1] and w[2] in RedBlue, and of its reaches.
constexpr BindingDeclaration k_bindings_3[] = {
    texture_binding(0, BindingAccess::read_only, "mosaic"),
    texture_binding(1, BindingAccess::read_only, "green"),
    texture_binding(2, BindingAccess::read_only, "diagonal_directions"),
    texture_binding(3, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DemosaicParameters), "parameters"),
};

// The block, checked: a Bayer pattern of red, green and blue, an image of at
// least the stages' reach on a side and a finite scale.
bool read_parameters(const DispatchRecord& dispatch, DemosaicParameters& p) {
    if (!read_argument(dispatch, 0, p)) return false;
    for (const std::uint32_t c : p.colors) {
        if (c > 2) return false;
    }
    // Both sides must be strictly longer than k_rcd_reach: a side equal to it is refused. The
    // finite test also stops an infinite scale, which would pass the comparison with 1.
    return p.width > k_rcd_reach && p.height > k_rcd_reach && std::isfinite(p.scale) &&
           p.scale >= 1.0f && std::isfinite(p.inverse_scale);
}

// The colour of pixel x of row y.
std::uint32_t color_at(const DemosaicParameters& p, std::int64_t x, std::int64_t y) {
    return rcd::site_color(p, x, y);
}

// The colours of pixels x to x + lanes - 1 of row y.
template <typename V>
LaneInts<V> colors_at(const DemosaicParameters& p, std::int64_t x, std::int64_t y) {
    // A Bayer row repeats every two pixels, so two lookups give the colours of a run of any width.
    // They start at x itself, so the run may begin on an odd column: with colours 0, 1, 0, 1 along
    // a row, four lanes from column 5 get 1, 0, 1, 0.
    const auto a = static_cast<std::int32_t>(rcd::site_color(p, x, y));
    const auto b = static_cast<std::int32_t>(rcd::site_color(p, x + 1, y));
    LaneInts<V> colors;
    for (std::uint32_t k = 0; k < pixels_of<V>; ++k) colors[k] = k % 2 == 0 ? a : b;
    return colors;
}

// The stages with interior runs of V (Float4, Float8 or Float16).
struct Directions {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        DemosaicParameters p;
        // Refusing here, before the row loop, leaves the output untouched when the block is bad.
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        // After V come the output's channels, then those of each input. The reach of 4 decides
        // which pixels mirror: in a row of 100 pixels taken whole, columns 0 to 3 and 96 to 99 do.
        // With eight lanes, columns 4 to 91 go in eleven runs, and 92 to 95 one at a time through
        // the first callback with direct reads.
        return demosaic_rows<V, 1, 1>(
            dispatch, first, last, p.geometry, p.origins, edge_axes(p.width, p.height), {4},
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                *out = rcd::directions(p, w[0]);
            },
            [&](std::int64_t, std::int64_t, const auto& w, float* out) {
                const V v = rcd::directions(p, w[0]);
                // One channel means the lanes are already the output's consecutive floats, so they
                // are copied as they lie.
                store_lanes(out, &v, 1);
            });
    }
};

struct Green {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        DemosaicParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        // The reaches belong to w[0] and w[1] in turn, and the larger, 4, sets the mirrored border
        // for both. They must cover what rcd::green reads: interior samples are not checked one by
        // one, only the rectangle that these reaches span around a run.
        return demosaic_rows<V, 1, 1, 1>(
            dispatch, first, last, p.geometry, p.origins, edge_axes(p.width, p.height), {4, 1},
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                *out = rcd::green(p, color_at(p, x, y), w[0], w[1]);
            },
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                // Neighbouring lanes lie on sites of different colours, so the vector call takes a
                // colour per lane where the scalar call takes one.
                const V v = rcd::green(p, colors_at<V>(p, x, y), w[0], w[1]);
                store_lanes(out, &v, 1);
            });
    }
};

// Takes the same input shape and reach as Directions, but its result also depends on the site's
// colour, so its callbacks use x and y.
struct DiagonalDirections {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        DemosaicParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        return demosaic_rows<V, 1, 1>(
            dispatch, first, last, p.geometry, p.origins, edge_axes(p.width, p.height), {4},
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                *out = rcd::diagonal_directions(p, color_at(p, x, y), w[0]);
            },
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                const V v = rcd::diagonal_directions(p, colors_at<V>(p, x, y), w[0]);
                store_lanes(out, &v, 1);
            });
    }
};

struct RedBlue {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        DemosaicParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        // Four floats go out per pixel, from three one-channel inputs. The widest reach, 3, sets
        // the border, so columns 3 and width - 4 are the first and last that read directly.
        return demosaic_rows<V, 4, 1, 1, 1>(
            dispatch, first, last, p.geometry, p.origins, edge_axes(p.width, p.height), {3, 2, 1},
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                rcd::red_blue(p, color_at(p, x, y), w[0], w[1], w[2], out);
            },
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                // One vector per channel, not per pixel: lane k of the four vectors together makes
                // pixel k, and store_lanes interleaves them into out[4k] to out[4k + 3].
                V v[4];
                rcd::red_blue(p, colors_at<V>(p, x, y), w[0], w[1], w[2], v);
                store_lanes(out, v, 4);
            });
    }
};

struct RedBlueAtGreen {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        DemosaicParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        // The first 4 is the output's channel count, the second that of the first input; the
        // second input has one channel.
        return demosaic_rows<V, 4, 4, 1>(
            dispatch, first, last, p.geometry, p.origins, edge_axes(p.width, p.height), {3, 1},
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                rcd::red_blue_at_green(p, color_at(p, x, y), w[0], w[1], out);
            },
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                V v[4];
                rcd::red_blue_at_green(p, colors_at<V>(p, x, y), w[0], w[1], v);
                store_lanes(out, v, 4);
            });
    }
};

}  // namespace

const KernelDescription k_demosaic_rcd_directions = {"demosaic_rcd_directions",
                                                     FunctionType::kernel,
                                                     nullptr,
                                                     0,
                                                     k_bindings_1,
                                                     std::size(k_bindings_1),
                                                     k_execution_width,
                                                     k_max_threads_per_group,
                                                     run_stage<Directions>};
// Both inputs have one channel, so the channel check in demosaic_rows cannot tell them apart if
// they are bound in the wrong order.
const KernelDescription k_demosaic_rcd_green = {
    "demosaic_rcd_green", FunctionType::kernel,    nullptr,           0,
    k_bindings_2,         std::size(k_bindings_2), k_execution_width, k_max_threads_per_group,
    run_stage<Green>};
const KernelDescription k_demosaic_rcd_diagonal_directions = {"demosaic_rcd_diagonal_directions",
                                                              FunctionType::kernel,
                                                              nullptr,
                                                              0,
                                                              k_bindings_1,
                                                              std::size(k_bindings_1),
                                                              k_execution_width,
                                                              k_max_threads_per_group,
                                                              run_stage<DiagonalDirections>};
const KernelDescription k_demosaic_rcd_red_blue = {"demosaic_rcd_red_blue",
                                                   FunctionType::kernel,
                                                   nullptr,
                                                   0,
                                                   k_bindings_3,
                                                   std::size(k_bindings_3),
                                                   k_execution_width,
                                                   k_max_threads_per_group,
                                                   run_stage<RedBlue>};
// Here the inputs differ in channels, four then one, so binding them in the wrong order ends in
// k_bad_arguments.
const KernelDescription k_demosaic_rcd_red_blue_at_green = {"demosaic_rcd_red_blue_at_green",
                                                            FunctionType::kernel,
                                                            nullptr,
                                                            0,
                                                            k_bindings_2,
                                                            std::size(k_bindings_2),
                                                            k_execution_width,
                                                            k_max_threads_per_group,
                                                            run_stage<RedBlueAtGreen>};

}  // namespace palomir::kernels
