/*
 * Runs the solitary stage of the X-Trans demosaic, which combines the mosaic with the greens
 * texture into a four-channel output. As in the green stage, rows checks its arguments, then gives
 * demosaic_rows a body for one pixel and one for a register of V.
 */
#include "demosaic_xtrans_stages.hpp"
#include "palomir/kernels/demosaic_xtrans_lanes.hpp"

namespace palomir::kernels {

namespace {

using namespace xtrans_stages;

struct Solitary {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        XTransParameters p;
        XTransLayoutTable t;
        if (!read_arguments(dispatch, p, t)) return k_bad_arguments;
        // Built only after the check has passed, as it takes both blocks; the lane body gets its
        // layout through it, row by row, instead of from t.
        xtrans::RowSitesOf sites(p, t);
        // The two margins follow the order of the input bindings: w[0] is the mosaic, w[1] the
        // greens.
        return demosaic_rows<V, 4, 1, 4>(
            dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p), {2, 2},
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                xtrans::solitary(p, t, x, y, w[0], w[1], out);
            },
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                V v[4];
                xtrans::solitary_lanes(p, sites.at(y), x, w[0], w[1], v);
                store_lanes(out, v, 4);
            });
    }
};

}  // namespace

const KernelDescription k_demosaic_xtrans_solitary = {"demosaic_xtrans_solitary",
                                                      FunctionType::kernel,
                                                      nullptr,
                                                      0,
                                                      k_solitary_bindings,
                                                      std::size(k_solitary_bindings),
                                                      k_execution_width,
                                                      k_max_threads_per_group,
                                                      run_stage<Solitary>};

}  // namespace palomir::kernels
