#pragma once

// Colour lookup tables read from files: Cube text files (three curves or a
// cube) and Hald CLUT pictures (a cube). The readers only parse and check the
// file's own structure; what the table means (its encodings, its hash, its
// storage) belongs to the caller.
//
// Free functions without state: any thread, any number of calls at once. They
// neither log nor touch the file system; the caller's bytes are only read
// during the call, and the returned table owns its values.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "palomir/foundation/error.hpp"
#include "palomir/io/lut3d.hpp"

namespace palomir::io {

// Larger files are refused before they are read: the largest tables (a cube of
// 65 entries a side written with long numbers, a Hald picture of level 8) stay
// far below it.
inline constexpr std::uint64_t k_max_lut_file_size = std::uint64_t{64} << 20;

// Refuses a file of `size` bytes above k_max_lut_file_size: decode_failed "the
// file is too large for a lookup table" (details "decoder" "lut" and "reason").
Status check_lut_file_size(std::uint64_t size);

// Chooses the reader by the extension of `file_name` (the text after its last
// ".", ASCII letters compared without case): "cube" reads a Cube file, "png",
// "tif" and "tiff" a Hald CLUT. Any other name is decode_unsupported "the file
// is not a lookup table" (details "decoder" "lut" and "reason"). The bytes are
// not sniffed; more than k_max_lut_file_size of them are refused first.
Result<Lut3D> read_lut_file(std::span<const std::byte> bytes, std::string_view file_name);

// A Cube text file: curves of 2 to 65536 entries or a cube of 2 to 65 entries a
// side. Errors: decode_failed "the Cube file cannot be read" with the details
// "decoder" "cube", "line" (the line where the error was found) and "reason".
Result<Lut3D> read_cube_lut(std::span<const std::byte> bytes);

// A Hald CLUT picture: square, with a side of level³ pixels for a level from 2
// to 8, giving a cube of level² entries a side, read in the picture's own
// colour space. Errors: those of the picture decoder, and decode_failed "the
// Hald CLUT cannot be read" with the details "decoder" "hald" and "reason".
Result<Lut3D> read_hald_clut(std::span<const std::byte> bytes);

}  // namespace palomir::io
