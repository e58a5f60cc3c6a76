#pragma once

// Camera RAW files read through LibRaw from memory: metadata without decoding
// the pixels, the sensor data as a RawImage, and the embedded previews.
// LibRaw itself stays behind this header.
//
// Free functions without state: each call builds its own LibRaw object and
// stream, so calls on different threads do not interfere. The caller's bytes
// must stay valid for the call; nothing returned refers to them.
//
// Errors carry the details "decoder" ("libraw"), "stage" ("open", "identify",
// "unpack" or "convert") and "reason"; errors from a LibRaw return code also
// carry "libraw_code" and LibRaw's own text as the reason.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/raw_image.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::io {

// One embedded preview as listed.
struct RawPreviewInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The preview comes out as 8-bit RGB samples rather than a JPEG file.
    bool bitmap = false;
    Orientation orientation = Orientation::upright;
    std::uint32_t size = 0;  // the bytes the file records for it

    friend bool operator==(const RawPreviewInfo&, const RawPreviewInfo&) = default;
};

// Where a listed preview is found: LibRaw's own thumbnail, or a directory of
// the file's TIFF structure that the module's TIFF reader found (LibRaw 0.20
// knows only one thumbnail a file).
struct RawPreviewSource {
    enum class Kind : std::uint8_t { libraw_thumbnail, tiff_jpeg, tiff_rgb };
    Kind kind = Kind::libraw_thumbnail;
    // For TIFF previews: the JPEG's bytes, or the first strip of RGB samples
    // (the strips of an RGB preview are checked to follow one another).
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    friend bool operator==(const RawPreviewSource&, const RawPreviewSource&) = default;
};

struct RawPreviews {
    // Sorted by pixel count, largest first.
    std::vector<RawPreviewInfo> previews;
    std::vector<RawPreviewSource> sources;  // parallel to previews
};

// One extracted preview: a whole JPEG file, or width × height × 3 bytes of RGB
// (rows top first, no padding).
struct RawPreview {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool bitmap = false;
    Orientation orientation = Orientation::upright;
    std::vector<std::uint8_t> bytes;
};

// The metadata of the RAW file in `bytes`, without decoding its pixels.
Result<RawMetadata> read_libraw_metadata(std::span<const std::byte> bytes);

// The sensor data of the visible area, copied once into page-aligned memory,
// with everything the rendering needs to develop them. `bytes_done`, when
// given, is called once the decoder reads `bytes` no more: before the copy's
// memory is taken when LibRaw decoded the samples into memory of its own,
// after the copy when plain uncompressed samples are read from `bytes`
// themselves; from then on the caller may free or reuse them.
Result<RawImage> decode_with_libraw(std::span<const std::byte> bytes,
                                    const std::function<void()>& bytes_done = {});

// The embedded previews the file holds, largest first.
Result<RawPreviews> read_raw_previews(std::span<const std::byte> bytes);

// The preview at `index` of read_raw_previews' list. An index beyond the list
// is invalid_argument (argument "index").
Result<RawPreview> read_raw_preview(std::span<const std::byte> bytes, std::size_t index);

// The Error of a non-zero LibRaw return code at `stage`.
Error libraw_error(int code, std::string_view stage);

// The Error of a failure the wrapper finds itself.
Error libraw_failure(ErrorCode code, std::string_view stage, std::string reason);

// `error` with the details decoder "libraw", `stage` and `reason` added.
Error with_libraw_details(Error error, std::string_view stage, std::string reason);

}  // namespace palomir::io
