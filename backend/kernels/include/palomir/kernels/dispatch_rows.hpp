#pragma once

// The loop every per-pixel kernel runs: the threadgroups [first, last) of a
// dispatch turned into row spans of threads, so a kernel's inner loop walks
// one span with pointers and strides computed once. Threads outside the
// dispatch's grid are not visited.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "palomir/kernels/kernel_table.hpp"

namespace palomir::kernels {

// Calls row(x_begin, x_end, y, z) for every row span of the threads of
// threadgroups [first, last), numbered x fastest, then y, then z.
template <typename Row>
void for_each_row_span(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                       Row&& row) {
    const std::uint64_t groups_x = dispatch.groups.width;
    const std::uint64_t groups_xy = groups_x * dispatch.groups.height;
    const Size3 threads = dispatch.threads_per_group;
    std::uint64_t group = first;
    while (group < last) {
        const std::uint64_t gx = group % groups_x;
        const std::uint64_t gy = (group % groups_xy) / groups_x;
        const std::uint64_t gz = group / groups_xy;
        // The groups of this group row that the range covers.
        const std::uint64_t run_end = std::min(last, group - gx + groups_x);
        const std::uint64_t x_begin = gx * threads.width;
        const std::uint64_t x_end =
            std::min<std::uint64_t>((gx + run_end - group) * threads.width, dispatch.grid.width);
        const std::uint64_t y_end =
            std::min<std::uint64_t>((gy + 1) * threads.height, dispatch.grid.height);
        const std::uint64_t z_end =
            std::min<std::uint64_t>((gz + 1) * threads.depth, dispatch.grid.depth);
        if (x_begin < x_end) {
            for (std::uint64_t z = gz * threads.depth; z < z_end; ++z) {
                for (std::uint64_t y = gy * threads.height; y < y_end; ++y) {
                    row(x_begin, x_end, y, z);
                }
            }
        }
        group = run_end;
    }
}

// The value of the function constant at `index`, or `fallback` when the
// pipeline gave none. T is the constant's declared type (bool, int32_t,
// uint32_t or float).
template <typename T>
T constant_value(const DispatchRecord& dispatch, std::uint32_t index, T fallback) {
    for (std::uint32_t i = 0; i < dispatch.constant_count; ++i) {
        if (dispatch.constants[i].index != index) continue;
        if constexpr (sizeof(T) == 1) {
            return dispatch.constants[i].bits != 0;
        } else {
            T value;
            std::memcpy(&value, &dispatch.constants[i].bits, sizeof value);
            return value;
        }
    }
    return fallback;
}

// The bound buffer at `index` read as one T, or false when it holds fewer bytes.
template <typename T>
bool read_argument(const DispatchRecord& dispatch, std::uint32_t index, T& value) {
    const BufferArgument& buffer = dispatch.buffers[index];
    if (buffer.address == nullptr || buffer.size < sizeof(T)) return false;
    std::memcpy(&value, buffer.address, sizeof(T));
    return true;
}

}  // namespace palomir::kernels
