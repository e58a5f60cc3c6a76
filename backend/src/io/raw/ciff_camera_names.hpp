#pragma once

// The camera's names as a Canon CIFF file (CRW) writes them. The file is a
// heap of records rather than a TIFF structure, so the TIFF reader finds
// nothing in it, and LibRaw hands over only its cleaned names ("EOS D30" for
// the "Canon EOS D30" the camera writes). Internal to the io module; a pure
// function over the caller's bytes, any thread.

#include <cstddef>
#include <optional>
#include <span>

#include "palomir/io/raw_image.hpp"

namespace palomir::io::detail {

// The make and model of the file's make-and-model record (two texts, each
// ending in a zero byte), found in the root heap or the heaps within it; its
// description is left empty. Nothing for a file that is not CIFF, or whose
// heaps hold no such record.
std::optional<RecordedText> ciff_recorded_text(std::span<const std::byte> file);

}  // namespace palomir::io::detail
