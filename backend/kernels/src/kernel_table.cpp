/*
 * Exports the entry point that returns the kernel table, built from library_kernels on the first
 * call.
 */
#include "kernels.hpp"
#include "palomir/kernels/scratch_pool.hpp"

PALOMIR_KERNELS_EXPORT const palomir::kernels::KernelTable* palomir_kernel_table() {
    static const palomir::kernels::KernelTable table = [] {
        const std::span<const palomir::kernels::KernelDescription> kernels =
            palomir::kernels::library_kernels();
        return palomir::kernels::KernelTable{palomir::kernels::k_table_version,
                                             static_cast<std::uint32_t>(kernels.size()),
                                             kernels.data(), palomir::kernels::settle_scratch};
    }();
    // The table is static, so the pointer stays valid after the call.
    return &table;
}
