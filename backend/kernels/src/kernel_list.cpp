#include "kernels.hpp"

namespace palomir::kernels {

std::span<const KernelDescription> library_kernels() {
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
    };
    return kernels;
}

}  // namespace palomir::kernels
