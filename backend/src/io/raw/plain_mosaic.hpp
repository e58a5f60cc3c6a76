#pragma once

// The module's own reading of plain mosaic samples (uncompressed, 16 bits,
// one sample a pixel, in one run of rows) beside LibRaw's loader, which
// decode_with_libraw uses for every other file: the two must give the same
// RawImage. Internal to the io module; free functions, any thread.

#include <cstddef>
#include <span>

#include "palomir/foundation/error.hpp"
#include "palomir/io/raw_image.hpp"

namespace palomir::io::detail {

// Whether decode_with_libraw reads the samples of the file in `bytes` itself.
bool reads_plain_mosaic(std::span<const std::byte> bytes);

// decode_with_libraw with LibRaw's loader for every file, plain ones too.
Result<RawImage> decode_with_libraw_loader(std::span<const std::byte> bytes);

}  // namespace palomir::io::detail
