#pragma once

// Big-endian numbers appended to a byte vector, as the segments and boxes of
// picture containers store them. Internal to the io module.

#include <cstdint>
#include <vector>

namespace palomir::io::detail {

inline void append_big_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void append_big_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

}  // namespace palomir::io::detail
