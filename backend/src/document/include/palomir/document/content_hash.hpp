#pragma once

// Content identifiers of the resources that edit documents name (lookup
// tables, lens profiles, mask images), and the bytes that local adjustments
// and retouch spots add to a document's render key.
//
// An identifier is the unseeded XXH3-128 of a fixed encoding of the content,
// written as 32 lower-case hexadecimal digits, high word first, without a
// prefix. Every multi-byte piece is little-endian; counts and lengths are
// unsigned 64-bit. The catalog stores these identifiers and checks loaded
// resources against them, so changing any encoding here changes stored data.
//
// Every function is pure and never fails. The content hashes use a hasher of
// their own and may run on any thread; hash_local_adjustments and
// hash_retouch_spots add to the caller's hasher, which only one thread may use
// while they run. Arguments are borrowed for the call only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "palomir/document/local_adjustment.hpp"
#include "palomir/foundation/hash.hpp"

namespace palomir::io {
struct Lut3D;
}  // namespace palomir::io

namespace palomir::color {
enum class LutEncoding : std::uint8_t;
}  // namespace palomir::color

namespace palomir::document {

// The profile file's bytes exactly as imported.
std::string lens_profile_content_hash(std::span<const std::byte> profile);

// The table with the encodings it converts from and to: the same values made
// for other encodings are another table.
std::string lut_content_hash(const io::Lut3D& table, color::LutEncoding input,
                             color::LutEncoding output);

// One weight byte per pixel, row by row.
std::string mask_image_content_hash(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::byte> weights);

// Everything that changes how the items look; identifiers and names are left
// out, and so are local settings at their default, which hash like absent ones.
void hash_local_adjustments(Hasher& hasher, std::span<const LocalAdjustment> adjustments);
void hash_retouch_spots(Hasher& hasher, std::span<const RetouchSpot> spots);

}  // namespace palomir::document
