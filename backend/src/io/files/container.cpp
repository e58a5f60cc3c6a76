/*
 * Tells a file's container format from its first 16 bytes, and from that whether the file counts
 * as RAW, a picture or neither. detect_container matches signatures and yields a Container;
 * file_kind_of takes that result and, for TIFF containers, also the file's extension, since a TIFF
 * signature alone does not separate the two. The constant tables of names and extensions are the
 * only shared data, so calls do not affect one another.
 */
#include "palomir/io/container.hpp"

#include <algorithm>

#include "palomir/io/tiff_bytes.hpp"

namespace palomir::io {
namespace {

using detail::BoundedReader;

// Indexed by the numeric value of ContainerKind, so the order here has to follow the enum's; entry
// 0 doubles as the answer for a value past the end.
constexpr std::array<std::string_view, 14> k_kind_names = {
    "unknown",  "tiff", "big_tiff", "olympus_orf", "panasonic_rw2",      "fujifilm_raf",
    "iso_bmff", "jpeg", "png",      "openexr",     "jpeg_xl_codestream", "jpeg_xl_container",
    "webp",     "crw",
};

// The RAW extension list comes first: its 22 entries decide TIFF containers.
constexpr std::size_t k_raw_extension_count = 22;
constexpr std::array<std::string_view, 29> k_raw_formats = {
    "arw", "srf", "sr2", "nef", "nrw", "cr2", "crw",          "dng",         "pef",           "srw",
    "erf", "kdc", "dcr", "mos", "iiq", "3fr", "fff",          "mef",         "rwl",           "raw",
    "dcs", "drf", "raf", "orf", "rw2", "cr3", "fujifilm_raf", "olympus_orf", "panasonic_rw2",
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Drops one leading dot and lowers only the argument's letters, as the table is already lowercase:
// ".NEF" matches "nef". The search stops after the first 22 entries, so "orf" or "cr3" gives false
// here though is_raw_format accepts them.
bool is_raw_extension(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    const auto same = [extension](std::string_view entry) {
        return entry.size() == extension.size() &&
               std::equal(entry.begin(), entry.end(), extension.begin(),
                          [](char e, char x) { return ascii_lower(x) == e; });
    };
    return std::any_of(k_raw_formats.begin(), k_raw_formats.begin() + k_raw_extension_count, same);
}

}  // namespace

Container detect_container(std::span<const std::byte> head) {
    // The longest signature below takes 16 bytes, so nothing past that is looked at.
    const BoundedReader in(head.first(std::min<std::size_t>(head.size(), 16)));
    const auto kind = [](ContainerKind k) { return Container{k, {}}; };

    if (in.matches(0, {0x46, 0x55, 0x4A, 0x49, 0x46, 0x49, 0x4C, 0x4D, 0x43, 0x43, 0x44, 0x2D, 0x52,
                       0x41, 0x57, 0x20})) {
        return kind(ContainerKind::fujifilm_raf);
    }
    if (in.matches(0, {0x4D, 0x4D, 0x00, 0x2A}) || in.matches(0, {0x49, 0x49, 0x2A, 0x00})) {
        return kind(ContainerKind::tiff);
    }
    if (in.matches(0, {0x4D, 0x4D, 0x00, 0x2B}) || in.matches(0, {0x49, 0x49, 0x2B, 0x00})) {
        return kind(ContainerKind::big_tiff);
    }
    if (in.matches(0, {0x49, 0x49, 0x52, 0x4F}) || in.matches(0, {0x49, 0x49, 0x52, 0x53}) ||
        in.matches(0, {0x4D, 0x4D, 0x4F, 0x52})) {
        return kind(ContainerKind::olympus_orf);
    }
    if (in.matches(0, {0x49, 0x49, 0x55, 0x00})) return kind(ContainerKind::panasonic_rw2);
    // CIFF: the byte order, the header's length, then the heap's signature.
    if ((in.matches(0, {0x49, 0x49}) || in.matches(0, {0x4D, 0x4D})) &&
        in.matches(6, {0x48, 0x45, 0x41, 0x50, 0x43, 0x43, 0x44, 0x52})) {
        return kind(ContainerKind::canon_crw);
    }
    // The brand is read from bytes 8 to 11, so the size check has to pass before the results of u8
    // are dereferenced.
    if (in.size() >= 12 && in.matches(4, {0x66, 0x74, 0x79, 0x70})) {
        Container iso = kind(ContainerKind::iso_bmff);
        for (std::size_t i = 0; i < iso.brand.size(); ++i) iso.brand[i] = *in.u8(8 + i);
        return iso;
    }
    if (in.matches(0, {0xFF, 0xD8, 0xFF})) return kind(ContainerKind::jpeg);
    if (in.matches(0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) {
        return kind(ContainerKind::png);
    }
    if (in.matches(0, {0x76, 0x2F, 0x31, 0x01})) return kind(ContainerKind::openexr);
    if (in.matches(0, {0xFF, 0x0A})) return kind(ContainerKind::jpeg_xl_codestream);
    if (in.matches(0, {0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A})) {
        return kind(ContainerKind::jpeg_xl_container);
    }
    // The four bytes between the two signatures hold the RIFF size, which varies from file to file
    // and is not compared.
    if (in.matches(0, {0x52, 0x49, 0x46, 0x46}) && in.matches(8, {0x57, 0x45, 0x42, 0x50})) {
        return kind(ContainerKind::webp);
    }
    return kind(ContainerKind::unknown);
}

std::string_view container_kind_name(ContainerKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < k_kind_names.size() ? k_kind_names[index] : k_kind_names[0];
}

FileKind file_kind_of(const Container& container, std::string_view extension) {
    switch (container.kind) {
        case ContainerKind::olympus_orf:
        case ContainerKind::panasonic_rw2:
        case ContainerKind::fujifilm_raf:
        case ContainerKind::canon_crw:
            return FileKind::raw;
        case ContainerKind::tiff:
        case ContainerKind::big_tiff:
            // A TIFF without an extension, or with one outside the 22, is a picture: ".dng" gives
            // raw, ".tif" gives picture.
            return !extension.empty() && is_raw_extension(extension) ? FileKind::raw
                                                                     : FileKind::picture;
        case ContainerKind::iso_bmff: {
            constexpr std::array<std::uint8_t, 4> crx = {0x63, 0x72, 0x78, 0x20};
            return container.brand == crx ? FileKind::raw : FileKind::picture;
        }
        case ContainerKind::jpeg:
        case ContainerKind::png:
        case ContainerKind::openexr:
        case ContainerKind::jpeg_xl_codestream:
        case ContainerKind::jpeg_xl_container:
        case ContainerKind::webp:
            return FileKind::picture;
        // Unknown leaves the switch and ends as none, as does a value that matches no case.
        case ContainerKind::unknown:
            break;
    }
    return FileKind::none;
}

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const std::string_view> raw_format_names() { return k_raw_formats; }

// Unlike is_raw_extension this searches all 29 entries and compares exactly: "olympus_orf" is
// found, "NEF" and ".nef" are not.
bool is_raw_format(std::string_view format) {
    return std::find(k_raw_formats.begin(), k_raw_formats.end(), format) != k_raw_formats.end();
}

}  // namespace palomir::io
