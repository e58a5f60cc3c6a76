// A kernel library built against another version of the kernel table, as a
// library left over from an older build would be: the layer must refuse it
// when it loads.

#include "palomir/kernels/kernel_table.hpp"

namespace {

const palomir::kernels::KernelTable k_table = {palomir::kernels::k_table_version + 1, 0, nullptr,
                                               nullptr};

}  // namespace

PALOMIR_KERNELS_EXPORT const palomir::kernels::KernelTable* palomir_kernel_table() {
    return &k_table;
}
