/*
 * Computes four floats per pixel from the mosaic, the green image and the diagonal directions,
 * through rcd::red_blue for single pixels and for vectors alike.
 */
#include "demosaic_rcd_stages.hpp"

namespace palomir::kernels {

namespace {

using namespace rcd_stages;
using shared::DemosaicParameters;

struct RedBlue {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        DemosaicParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        // The reaches 3, 2 and 1 follow the binding order. They must cover what rcd::red_blue
        // reads from each input, since interior reads are checked per run and not per sample.
        return demosaic_rows<V, 4, 1, 1, 1>(
            dispatch, first, last, p.geometry, p.origins, edge_axes(p.width, p.height), {3, 2, 1},
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                rcd::red_blue(p, color_at(p, x, y), w[0], w[1], w[2], out);
            },
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                V v[4];
                // The colours depend on where the run starts, so they are taken anew for each x.
                rcd::red_blue(p, rcd::site_colors<V>(p, x, y), w[0], w[1], w[2], v);
                // Turns four channel vectors into interleaved pixels, filling four floats for
                // every lane.
                store_lanes(out, v, 4);
            });
    }
};

}  // namespace

const KernelDescription k_demosaic_rcd_red_blue = {"demosaic_rcd_red_blue",
                                                   FunctionType::kernel,
                                                   nullptr,
                                                   0,
                                                   k_bindings_3,
                                                   std::size(k_bindings_3),
                                                   k_execution_width,
                                                   k_max_threads_per_group,
                                                   run_stage<RedBlue>};

}  // namespace palomir::kernels
