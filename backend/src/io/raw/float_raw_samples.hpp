#pragma once

// The samples of a raw image stored as IEEE floating point, read from the
// file's strips by the module itself: LibRaw 0.20 built without the DNG SDK
// and zlib has no reader for them. Internal to the io module; pure, any
// thread.

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "raw/tiff_directories.hpp"

namespace palomir::io::detail {

// width × height × components floats, row by row. Errors: decode_unsupported
// naming the layout for samples the module does not read (compressed, tiled,
// planar, 24-bit), decode_failed when the strips do not lie within the file;
// the buffer's own error when it cannot be allocated.
Result<PageAlignedBuffer> read_float_raw_samples(const FloatRawSamples& samples);

}  // namespace palomir::io::detail
