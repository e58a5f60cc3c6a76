/*
 * Computes the green stage of the X-Trans demosaic, from the mosaic texture to a four-channel
 * output. The kernel description gives run_stage the Green type, whose rows method reads and
 * checks the arguments, then hands demosaic_rows two bodies: one for a single pixel, one for a
 * register of V.
 */
#include "demosaic_xtrans_stages.hpp"
#include "palomir/kernels/demosaic_xtrans_lanes.hpp"

namespace palomir::kernels {

namespace {

using namespace xtrans_stages;

// At red and blue sites the estimates reach twice e0 and e1 and three times
// e4 and e5: each at most one pixel in x and in y.
bool green_reach_holds(const XTransLayoutTable& t) {
    for (std::uint32_t site = 0; site < 36; ++site) {
        if (t.colors[site] == 1) continue;
        // The offsets repeat every 3 rows and columns though the colours span 6 by 6: site 22 is
        // row 3, column 4, so it uses entry 3 * 0 + 1 = 1.
        const auto& e = t.offsets[3 * ((site / 6) % 3) + (site % 6) % 3];
        for (const std::size_t k : {0u, 1u, 4u, 5u}) {
            if (e[k][0] < -1 || e[k][0] > 1 || e[k][1] < -1 || e[k][1] > 1) return false;
        }
    }
    return true;
}

struct Green {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        XTransParameters p;
        XTransLayoutTable t;
        // The order matters: t is filled by read_arguments, which admits offsets up to 2. Tripled,
        // that would reach 6 pixels, hence the tighter second check.
        if (!read_arguments(dispatch, p, t) || !green_reach_holds(t)) return k_bad_arguments;
        xtrans::RowSitesOf sites(p, t);
        return demosaic_rows<V, 4, 1>(
            dispatch, first, last, p.geometry, p.origins, xtrans::mirror_axes(p), {3},
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                xtrans::green(p, t, x, y, w[0], out);
            },
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                V v[4];
                xtrans::green_lanes(sites.at(y), x, w[0], v);
                store_lanes(out, v, 4);
            });
    }
};

}  // namespace

const KernelDescription k_demosaic_xtrans_green = {"demosaic_xtrans_green",
                                                   FunctionType::kernel,
                                                   nullptr,
                                                   0,
                                                   k_green_bindings,
                                                   std::size(k_green_bindings),
                                                   k_execution_width,
                                                   k_max_threads_per_group,
                                                   run_stage<Green>};

}  // namespace palomir::kernels
