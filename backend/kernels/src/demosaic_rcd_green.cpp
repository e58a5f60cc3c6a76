/*
 * Computes the green stage, one float per pixel from two one-channel inputs. Border and leftover
 * pixels go singly through rcd::green, while interior runs go whole to rcd::by_site_color, which
 * calls it with vectors.
 */
#include "demosaic_rcd_stages.hpp"

namespace palomir::kernels {

namespace {

using namespace rcd_stages;
using shared::DemosaicParameters;

struct Green {
    template <typename V>
    static int rows(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
        DemosaicParameters p;
        if (!read_parameters(dispatch, p)) return k_bad_arguments;
        // Named once because the row loop's checks and by_site_color must work with the same
        // reaches.
        constexpr std::array<std::int32_t, 2> reaches{4, 1};
        // Lives for the whole call, so successive runs share it, while separate calls of rows each
        // have their own.
        rcd::SiteRows copies;
        return demosaic_rows<V, 1, 1, 1>(
            dispatch, first, last, p.geometry, p.origins, edge_axes(p.width, p.height),
            both_axes(reaches),
            [&](std::int64_t x, std::int64_t y, const auto& w, float* out) {
                *out = rcd::green(p, color_at(p, x, y), w[0], w[1]);
            },
            whole_runs(
                [&](std::int64_t x, std::int64_t y, const auto& w, std::int64_t count, float* out) {
                    rcd::by_site_color<V, 1>(p, x, y, w, reaches, count, out, copies,
                                             [&](const auto& colors, const auto& s, V* v) {
                                                 v[0] = rcd::green(p, colors, s[0], s[1]);
                                             });
                }));
    }
};

}  // namespace

const KernelDescription k_demosaic_rcd_green = {
    "demosaic_rcd_green", FunctionType::kernel,    nullptr,           0,
    k_bindings_2,         std::size(k_bindings_2), k_execution_width, k_max_threads_per_group,
    run_stage<Green>};

}  // namespace palomir::kernels
