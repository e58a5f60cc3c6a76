#pragma once

// The rules that turn the facts a picture's metadata states into its
// PictureProperties, and the date texts of Exif read and written. Internal to
// the io module; pure functions (the local-time ones read the process's time
// zone), any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "metadata/exif_metadata.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/raw_image.hpp"

namespace palomir::io::detail {

// The properties of a picture of the given pixel size from its facts.
// `upright`: the decoder turned the pixels already, so the orientation is 1.
PictureProperties properties_from_facts(const PictureFacts& facts, std::uint32_t width,
                                        std::uint32_t height, bool upright);

// The facts of the metadata of a picture, or of a RAW file whose structure
// the picture decoders read (a TIFF-based RAW); empty facts for other files.
PictureFacts picture_facts_of(std::span<const std::byte> bytes);

// The camera names and description the facts write.
RecordedText recorded_text_of(const PictureFacts& facts);

// The cleaned lens name of the facts: the Exif lens model, else the XMP aux
// lens; empty when both clean to nothing.
std::string lens_of_facts(const PictureFacts& facts);

// Seconds since 1970 of "yyyy:MM:dd HH:mm:ss" with an optional zone offset
// "+hh:mm" or "-hh:mm" directly after it. Without an offset the text is read
// in the process's time zone, or as UTC when `utc` is set. Nothing when the
// text does not match exactly or names no valid date and time.
std::optional<std::int64_t> parse_exif_date(std::string_view text, bool utc);

// "yyyy:MM:dd HH:mm:ss" of a count of seconds read as UTC.
std::string format_exif_date(std::int64_t seconds);

// "+hh:mm" or "-hh:mm" of `clock - instant` when that is whole minutes and at
// most 14 hours either way; nothing otherwise.
std::optional<std::string> exif_offset_text(std::int64_t clock, std::int64_t instant);

}  // namespace palomir::io::detail
