// Floats compared bit for bit, as renders that must repeat exactly are:
// signed zeros and NaN payloads count, and NaN equals its own copy.

#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

namespace palomir::testing {

inline bool same_bits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

inline bool same_bits(std::span<const float> a, std::span<const float> b) {
    return std::ranges::equal(a, b, [](float x, float y) { return same_bits(x, y); });
}

}  // namespace palomir::testing
