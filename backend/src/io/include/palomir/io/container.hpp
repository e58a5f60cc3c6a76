#pragma once

// What kind of container a photo file is, decided from its first bytes, and
// whether, with its extension, it is a camera RAW file or an ordinary picture.
// Callers read at most the first 16 bytes of a file and pass them in.
//
// Pure functions over plain values, without state or allocation: any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace palomir::io {

enum class ContainerKind : std::uint8_t {
    unknown = 0,
    tiff = 1,
    big_tiff = 2,
    olympus_orf = 3,
    panasonic_rw2 = 4,
    fujifilm_raf = 5,
    iso_bmff = 6,
    jpeg = 7,
    png = 8,
    openexr = 9,
    jpeg_xl_codestream = 10,
    jpeg_xl_container = 11,
    webp = 12,
    // A Canon CIFF file (CRW): byte order, then "HEAPCCDR" at offset 6. Its
    // name, "crw", is the format text of RAW files of that kind.
    canon_crw = 13,
};

struct Container {
    ContainerKind kind = ContainerKind::unknown;
    // The major brand of an ISO base media file (bytes 8 to 11, in file order);
    // all zero for every other kind.
    std::array<std::uint8_t, 4> brand{};

    friend bool operator==(const Container&, const Container&) = default;
};

enum class FileKind : std::uint8_t {
    none = 0,     // not a photo the system reads
    raw = 1,      // a camera RAW file
    picture = 2,  // an ordinary picture
};

// The container of a file from its first bytes (any number, only the first 16
// are looked at). Never fails: unrecognised heads are `unknown`.
Container detect_container(std::span<const std::byte> head);

// The kind's name ("tiff", "olympus_orf" ...): static text, "unknown" for 0 and
// for values outside the enumeration.
std::string_view container_kind_name(ContainerKind kind);

// RAW, picture or neither. `extension` may carry its leading dot and any letter
// case; it only decides between RAW and picture for TIFF and BigTIFF containers.
FileKind file_kind_of(const Container& container, std::string_view extension);

// The 29 format texts (lower-case extensions and kind names) that denote a RAW
// photo, as static text.
std::span<const std::string_view> raw_format_names();

// True when `format` is exactly (byte for byte) one of raw_format_names().
bool is_raw_format(std::string_view format);

}  // namespace palomir::io
