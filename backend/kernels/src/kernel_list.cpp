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
    };
    return kernels;
}

}  // namespace palomir::kernels
