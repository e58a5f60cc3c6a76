#pragma once

// The Exif and GPS directory entries of a written DNG file, from the capture
// facts. Internal to the DNG writer; free functions without state, any thread.

#include <vector>

#include "palomir/io/dng_writer.hpp"
#include "palomir/io/tiff_ifd_writer.hpp"

namespace palomir::io::detail {

// The Exif directory's entries; possibly none.
std::vector<IfdEntry> exif_entries(const DngDescription& description);

// The GPS directory's entries for a capture location.
std::vector<IfdEntry> gps_entries(const CaptureLocation& location);

}  // namespace palomir::io::detail
