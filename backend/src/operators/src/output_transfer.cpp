/*
 * Translates the pipeline's transfer functions into the numbers shared with the kernels, so the
 * two enumerations can be numbered independently.
 */
#include "palomir/operators/output_transfer.hpp"

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/output_transform.hpp"

namespace palomir::operators::detail {

std::uint32_t output_transfer_constant(pipeline::TransferFunction transfer) {
    switch (transfer) {
        case pipeline::TransferFunction::linear:
            return kernels::shared::k_output_transfer_linear;
        case pipeline::TransferFunction::srgb:
            return kernels::shared::k_output_transfer_srgb;
        case pipeline::TransferFunction::adobe_rgb:
            return kernels::shared::k_output_transfer_adobe_rgb;
    }
    // A new TransferFunction value needs its own case above, or it ends up here.
    PALOMIR_CHECK(false, "every TransferFunction value has a kernel number");
    return 0;
}

}  // namespace palomir::operators::detail
