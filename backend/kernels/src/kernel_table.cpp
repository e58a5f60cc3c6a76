#include "kernels.hpp"

namespace palomir::kernels {
namespace {

const KernelDescription k_kernels[] = {
    k_copy_convert,
};

const KernelTable k_table = {k_table_version, std::size(k_kernels), k_kernels};

}  // namespace
}  // namespace palomir::kernels

PALOMIR_KERNELS_EXPORT const palomir::kernels::KernelTable* palomir_kernel_table() {
    return &palomir::kernels::k_table;
}
