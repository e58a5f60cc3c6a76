/*
 * Gathers the kernel descriptions, each defined in a source of its own, into one array and hands
 * out a view of it. A description declared in kernels.hpp enters the table only by being listed
 * here.
 */
#include "kernels.hpp"

namespace palomir::kernels {

std::span<const KernelDescription> library_kernels() {
    // Static, so the returned span stays valid after the call. The array is filled once, on the
    // first call, with copies of the descriptions.
    static const KernelDescription kernels[] = {
        k_copy_convert,
        k_color_matrix,
        k_analysis_block_sum,
        k_analysis_partial_reduce,
        k_filters_gaussian,
        k_raw_source_uint16,
        k_half4_source,
        k_lens_vignetting,
        k_exposure,
        k_color_balance,
        k_curves,
        k_hsl,
        k_dither,
        k_raw_prepare,
        k_hot_pixels,
        k_highlight_cells,
        k_highlight_spread,
        k_highlight_estimates,
        k_highlight_chrominance,
        k_highlight_colour_partials,
        k_highlight_colour_sums,
        k_highlight_local_colour,
        k_highlight_reconstruction,
        k_demosaic_rcd_directions,
        k_demosaic_rcd_green,
        k_demosaic_rcd_diagonal_directions,
        k_demosaic_rcd_red_blue,
        k_demosaic_rcd_red_blue_at_green,
        k_demosaic_xtrans_green,
        k_demosaic_xtrans_solitary,
        k_demosaic_xtrans_red_blue,
        k_demosaic_xtrans_green_blocks,
        k_demosaic_xtrans_derivatives,
        k_demosaic_xtrans_homogeneity,
        k_demosaic_xtrans_combine,
    };
    return kernels;
}

}  // namespace palomir::kernels
