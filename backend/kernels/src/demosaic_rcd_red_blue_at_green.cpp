/*
 * Computes four floats per pixel from a four-channel and a one-channel input. Single pixels call
 * rcd::red_blue_at_green directly, and whole interior runs reach it through rcd::by_site_color.
 */
#include "demosaic_rcd_stages.hpp"

namespace palomir::kernels {

namespace {

using namespace rcd_stages;
using shared::DemosaicParameters;

struct RedBlueAtGreen {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        DemosaicParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        // The larger reach, 3, sets the mirrored border for both inputs.
        return demosaic_rows<V, 4, 4, 1>(
            dispatch, first, last, p.geometry, p.origins, edge_axes(p.width, p.height), {3, 1},
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                rcd::red_blue_at_green(p, color_at(p, x, y), w[0], w[1], out);
            },
            whole_runs(
                [&](std::int64_t x, std::int64_t y, const auto& w, std::int64_t count, float* out) {
                    // The count is a multiple of V's lanes. A row of 100 pixels taken whole has 94
                    // interior ones, so eight lanes give a count of 88 and the last 6 go through
                    // the single-pixel callback.
                    rcd::by_site_color<V, 4>(p, x, y, w, count, out,
                                             [&](const auto& colors, const auto& s, V* v) {
                                                 // Fills v with one vector per output channel, for
                                                 // the sites whose colours and windows it is handed.
                                                 rcd::red_blue_at_green(p, colors, s[0], s[1], v);
                                             });
                }));
    }
};

}  // namespace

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
