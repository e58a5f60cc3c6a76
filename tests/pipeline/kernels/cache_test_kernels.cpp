// A tiny kernel library for the kernel cache tests: one kernel that declares an
// optional function constant of each supported type, and one without any. The
// kernels do nothing; the cache only compiles them.

#include "palomir/kernels/kernel_table.hpp"

namespace {

using namespace palomir::kernels;

int do_nothing(const DispatchRecord&, std::uint64_t, std::uint64_t) { return 0; }

constexpr ConstantDeclaration k_constants[] = {
    {0, DataType::boolean, false, "enabled"},
    {1, DataType::float32, false, "scale"},
    {2, DataType::int32, false, "offset"},
    {3, DataType::uint32, false, "count"},
};

constexpr KernelDescription k_kernels[] = {
    {"cache_test_plain", FunctionType::kernel, nullptr, 0, nullptr, 0, 1, 1024, &do_nothing},
    {"cache_test_specialised", FunctionType::kernel, k_constants, 4, nullptr, 0, 1, 1024,
     &do_nothing},
};

constexpr KernelTable k_table{k_table_version, 2, k_kernels, nullptr};

}  // namespace

PALOMIR_KERNELS_EXPORT const KernelTable* palomir_kernel_table() { return &k_table; }
