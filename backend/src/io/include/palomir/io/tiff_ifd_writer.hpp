#pragma once

// Building little-endian TIFF directories (IFDs) in memory: entries of each
// type, exact fractions for rational values, and a directory's bytes with its
// value area. The DNG writer uses them; test support builds other DNG layouts
// (mosaic files) with the same pieces.
//
// Free functions without state and plain values: any thread, any number at once.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::io::detail {

// One directory entry being built; its value already in little-endian bytes.
struct IfdEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;  // the TIFF field type
    std::uint32_t count = 0;
    std::vector<std::byte> value;
};

inline constexpr std::uint16_t k_tiff_byte = 1;
inline constexpr std::uint16_t k_tiff_ascii = 2;
inline constexpr std::uint16_t k_tiff_short = 3;
inline constexpr std::uint16_t k_tiff_long = 4;
inline constexpr std::uint16_t k_tiff_rational = 5;
inline constexpr std::uint16_t k_tiff_undefined = 7;
inline constexpr std::uint16_t k_tiff_srational = 10;

void append_byte_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                       std::span<const std::uint8_t> values);
// The text and a closing zero byte, which the count includes.
void append_ascii_entry(std::vector<IfdEntry>& entries, std::uint16_t tag, std::string_view text);
void append_short_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                        std::span<const std::uint16_t> values);
void append_long_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                       std::span<const std::uint32_t> values);
// Each value as nearest_fraction(value, false) / (value, true).
void append_rational_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                           std::span<const double> values);
void append_srational_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                            std::span<const double> values);
void append_undefined_entry(std::vector<IfdEntry>& entries, std::uint16_t tag,
                            std::span<const std::byte> bytes);

// A numerator and denominator close to `value` (continued fractions, both at
// most 2147483647). Unsigned (signed_ false): a negative value gives 0/1.
// Non-finite values and magnitudes of 2147483647 or more give 0/1.
std::pair<std::int64_t, std::uint32_t> nearest_fraction(double value, bool signed_);

// The bytes of a directory that starts at file offset `offset`: the entry
// count, the entries sorted by tag, a zero next-IFD offset, then the values
// longer than four bytes, each at an even offset. Contract: tags are unique.
// A directory that would end beyond 4 GiB (a value area too long for 32-bit
// offsets) is invalid_argument "the image is too large for a DNG file" with the
// argument "description".
Result<std::vector<std::byte>> ifd_bytes(std::uint32_t offset, std::vector<IfdEntry> entries);

}  // namespace palomir::io::detail
