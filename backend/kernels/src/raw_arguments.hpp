#pragma once

// Reading the array bindings of the RAW kernels (black values, site colours,
// neighbour offsets, gain map entries and gains): each a bound buffer read as
// many elements, and the gain lookup checked against its header before any
// photosite's gain is computed.

#include <cstdint>

#include "palomir/kernels/gain_lookup.hpp"
#include "palomir/kernels/kernel_table.hpp"

namespace palomir::kernels {

template <typename T>
struct ArraysView {
    const T* data = nullptr;
    std::uint64_t count = 0;
};

// The buffer at `index` as whole elements of T; none when it is missing or
// not aligned for T (the command list aligns constant bytes to 16).
template <typename T>
ArraysView<T> array_argument(const DispatchRecord& dispatch, std::uint32_t index) {
    const BufferArgument& buffer = dispatch.buffers[index];
    if (buffer.address == nullptr ||
        reinterpret_cast<std::uintptr_t>(buffer.address) % alignof(T) != 0) {
        return {};
    }
    return {reinterpret_cast<const T*>(buffer.address), buffer.size / sizeof(T)};
}

// The lookup of `header` over the entries at buffer `entries` and the gains at
// buffer `gains`; false when they do not hold what the header promises.
inline bool gain_lookup_argument(const DispatchRecord& dispatch,
                                 const shared::GainLookupHeader& header, std::uint32_t entries,
                                 std::uint32_t gains, GainLookupView& lookup) {
    const ArraysView<shared::GainMapEntry> e =
        array_argument<shared::GainMapEntry>(dispatch, entries);
    const ArraysView<float> g = array_argument<float>(dispatch, gains);
    if (e.data == nullptr || g.data == nullptr) return false;
    lookup = {header, e.data, g.data};
    return gain_lookup_fits(lookup, e.count, g.count);
}

}  // namespace palomir::kernels
