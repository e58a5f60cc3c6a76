#pragma once

// The kernels of the library, each defined in a source of its own, and the
// threadgroup limits they share.

#include <iterator>

#include "palomir/kernels/kernel_table.hpp"

namespace palomir::kernels {

// A threadgroup of 64 x 16 threads covers 64 pixels of 16 rows: rows long
// enough for vector loops, groups small enough to share work evenly.
inline constexpr std::uint32_t k_execution_width = 64;
inline constexpr std::uint32_t k_max_threads_per_group = 1024;

extern const KernelDescription k_copy_convert;

}  // namespace palomir::kernels
