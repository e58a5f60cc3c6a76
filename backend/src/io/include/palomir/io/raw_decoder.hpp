#pragma once

// The entry to RAW reading: per file, LibRaw decodes the sensor data when it
// can and has colour data for the camera; otherwise the fallback develops the
// file from its largest embedded preview (this system has no RAW engine of its
// own behind LibRaw). LibRaw always opens the file and supplies the metadata.
//
// Free functions without state: any thread, several at once. The caller's
// bytes must stay valid for the call.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "palomir/foundation/error.hpp"
#include "palomir/io/raw_image.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::io {

// The metadata with the choice of decoder applied: decoder core_image (the
// fallback) with the preview's size and developed set, or decodable false when
// neither can decode the pixels. `extension` (with or without its leading
// dot) is a type hint only.
Result<RawMetadata> read_raw_metadata(std::span<const std::byte> bytes, std::string_view extension);

// The RawImage of the file by the decoder read_raw_metadata chooses.
// `bytes_done`, when given, is called if and once the decoder reads `bytes` no
// more before it has made the image (LibRaw's path does, before it copies the
// samples); from then on the caller may free or reuse them.
Result<RawImage> decode_raw(std::span<const std::byte> bytes, std::string_view extension,
                            const std::function<void()>& bytes_done = {});

// decode_unsupported "the fallback RAW reader does not read the file", with the details
// "decoder" "core_image", "needs" "system_raw_support" and "reason".
Error undecodable_reason(const RawMetadata& metadata);

}  // namespace palomir::io
