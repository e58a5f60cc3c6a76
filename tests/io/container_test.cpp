/*
 * Checks how a file is recognised from its first bytes and then classed as RAW, picture or
 * neither. detect_container turns a head into a kind and, for ISO files, a brand; file_kind_of
 * combines that result with the file's extension. The tests feed literal heads to the first and
 * hand-made Container values to the second, so each step is checked apart from the other. The
 * names of kinds and of RAW formats are pinned as exact lists.
 */
#include "palomir/io/container.hpp"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

namespace palomir::io {
namespace {

using namespace std::string_literals;
using K = ContainerKind;
using Bytes = std::vector<std::byte>;

Bytes head(std::initializer_list<int> values) {
    Bytes bytes;
    for (const int v : values) bytes.push_back(static_cast<std::byte>(v));
    return bytes;
}

// Takes a std::string so that zero bytes inside the text survive. Callers with zeros in their
// literal need the s suffix: without it, the RIFF heads with a zero size would end after four
// characters. pad_to only lengthens a head, with zero bytes, and never cuts one.
Bytes text_head(const std::string& text, std::size_t pad_to = 0) {
    Bytes bytes;
    for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
    if (bytes.size() < pad_to) bytes.resize(pad_to);
    return bytes;
}

TEST(Container, DetectsEveryKindFromItsHead) {
    // The literal is split because f is a hexadecimal digit: joined to the text after it, \x18
    // would swallow the f of ftyp. The 12 bytes are then padded to 16.
    const Bytes ftyp_heic = text_head(
        "\0\0\0\x18"
        "ftypheic"s,
        16);
    const std::pair<Bytes, K> cases[] = {
        {{}, K::unknown},
        {head({0xFF}), K::unknown},
        {text_head("FUJIFILMCCD-RAW 0201FF383501"), K::fujifilm_raf},
        {text_head("FUJIFILMCCD-RAW"), K::unknown},  // 15 bytes: the signature is cut
        {head({0x49, 0x49, 0x2A, 0x00}), K::tiff},
        {head({0x4D, 0x4D, 0x00, 0x2A, 0, 0, 0, 8}), K::tiff},
        {head({0x49, 0x49, 0x2A, 0x01}), K::unknown},
        {head({0x49, 0x49, 0x2B, 0x00, 8, 0, 0, 0}), K::big_tiff},
        {head({0x4D, 0x4D, 0x00, 0x2B}), K::big_tiff},
        {text_head("IIRO\x08"), K::olympus_orf},
        {text_head("IIRS"), K::olympus_orf},
        {text_head("MMOR"), K::olympus_orf},
        {head({0x49, 0x49, 0x55, 0x00, 0x18}), K::panasonic_rw2},
        {text_head("II\x1a\0\0\0HEAPCCDR"s), K::canon_crw},
        {text_head("MM\0\0\0\x1aHEAPCCDR"s), K::canon_crw},
        {text_head("II\x1a\0\0\0HEAPCCD"s), K::unknown},  // the signature is cut
        {text_head("II\x1a\0\0\0HEAPJPGM"s), K::unknown},
        {ftyp_heic, K::iso_bmff},
        {head({0xFF, 0xD8, 0xFF}), K::jpeg},
        {head({0xFF, 0xD8, 0xFF, 0xE1, 0x12, 0x34}), K::jpeg},
        {head({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}), K::png},
        {head({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}), K::unknown},
        {head({0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0}), K::openexr},
        {head({0xFF, 0x0A}), K::jpeg_xl_codestream},
        {head({0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A}),
         K::jpeg_xl_container},
        {text_head("RIFF\xff\xff\xff\xffWEBPVP8 "), K::webp},
        {text_head("RIFF\0\0\0\0WAVE"s), K::unknown},
        {text_head("RIFF\0\0\0\0WEB"s), K::unknown},
        {text_head("GIF89a", 16), K::unknown},
    };
    for (const auto& [bytes, kind] : cases) {
        const Container container = detect_container(bytes);
        EXPECT_EQ(container.kind, kind)
            << "head of " << bytes.size() << " bytes, expected " << container_kind_name(kind);
        // The brand has a meaning for ISO files alone; for other kinds it must stay all zeros, so
        // that comparing two Container values does not depend on leftover bytes.
        if (kind != K::iso_bmff) {
            EXPECT_EQ(container.brand, (std::array<std::uint8_t, 4>{}));
        }
    }
}

TEST(Container, IsoFileNeedsTwelveBytesAndKeepsItsBrand) {
    const Bytes crx = text_head(
        "\0\0\0\x18"
        "ftypcrx \0\0\0\1"s);
    const Container whole = detect_container(crx);
    EXPECT_EQ(whole.kind, K::iso_bmff);
    EXPECT_EQ(whole.brand, (std::array<std::uint8_t, 4>{'c', 'r', 'x', ' '}));
    // Twelve bytes are the least that hold the box size, ftyp and the whole brand (4 + 4 + 4).
    // With eleven the brand lacks its last letter, and the answer is unknown rather than a partial
    // brand.
    EXPECT_EQ(detect_container(std::span(crx).first(12)), whole);
    EXPECT_EQ(detect_container(std::span(crx).first(11)).kind, K::unknown);
    // Bytes past the sixteenth are never looked at.
    Bytes long_head = text_head("FUJIFILMCCD-RAW ");
    long_head.resize(4096, std::byte{0xFF});
    EXPECT_EQ(detect_container(long_head).kind, K::fujifilm_raf);
}

TEST(Container, NamesEveryKind) {
    const char* names[] = {
        "unknown",  "tiff", "big_tiff", "olympus_orf", "panasonic_rw2",      "fujifilm_raf",
        "iso_bmff", "jpeg", "png",      "openexr",     "jpeg_xl_codestream", "jpeg_xl_container",
        "webp",     "crw"};
    // The position in the list is the numeric value of the kind, so the order here must follow the
    // enum: names[3] is the name expected for value 3. A kind added to the enum needs its name at
    // the same place and a higher bound here.
    for (int value = 0; value < 14; ++value) {
        EXPECT_EQ(container_kind_name(static_cast<K>(value)), names[value]);
    }
    // 14 is the first value past the list and 255 lies far past it; both must fall back to a name
    // instead of reading outside a table.
    EXPECT_EQ(container_kind_name(static_cast<K>(14)), "unknown");
    EXPECT_EQ(container_kind_name(static_cast<K>(255)), "unknown");
}

// The extension matters only for the TIFF kinds, where it separates RAW from picture. An ISO file
// is RAW by its crx brand even when called jpg, and a heic brand stays a picture even when called
// cr3. Letter case is ignored and one leading dot is dropped, so .DnG counts as dng but ..dng does
// not. An unknown container gives none whatever the extension.
TEST(Container, FileKindFromContainerAndExtension) {
    const Container tiff{K::tiff, {}};
    const Container big{K::big_tiff, {}};
    const Container crx{K::iso_bmff, {'c', 'r', 'x', ' '}};
    const Container heic{K::iso_bmff, {'h', 'e', 'i', 'c'}};
    struct Case {
        Container container;
        std::string extension;
        FileKind kind;
    };
    const Case cases[] = {
        {tiff, "NEF", FileKind::raw},
        {tiff, ".dng", FileKind::raw},
        {tiff, ".DnG", FileKind::raw},
        {big, "3FR", FileKind::raw},
        {tiff, "drf", FileKind::raw},
        {tiff, "tif", FileKind::picture},
        {tiff, ".tiff", FileKind::picture},
        {tiff, "", FileKind::picture},
        {tiff, ".", FileKind::picture},
        {tiff, "..dng", FileKind::picture},
        {tiff, "dngx", FileKind::picture},
        {tiff, "raf", FileKind::picture},
        {crx, "jpg", FileKind::raw},
        {crx, "", FileKind::raw},
        {heic, "cr3", FileKind::picture},
        {{K::fujifilm_raf, {}}, "jpg", FileKind::raw},
        {{K::olympus_orf, {}}, "", FileKind::raw},
        {{K::panasonic_rw2, {}}, "rw2", FileKind::raw},
        {{K::canon_crw, {}}, "", FileKind::raw},
        {{K::canon_crw, {}}, "CRW", FileKind::raw},
        {{K::jpeg, {}}, "dng", FileKind::picture},
        {{K::png, {}}, "", FileKind::picture},
        {{K::openexr, {}}, "exr", FileKind::picture},
        {{K::jpeg_xl_codestream, {}}, "jxl", FileKind::picture},
        {{K::jpeg_xl_container, {}}, "jxl", FileKind::picture},
        {{K::webp, {}}, "webp", FileKind::picture},
        {{K::unknown, {}}, "dng", FileKind::none},
        {{static_cast<K>(40), {}}, "dng", FileKind::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_kind_of(c.container, c.extension), c.kind)
            << container_kind_name(c.container.kind) << " with extension '" << c.extension << "'";
    }
}

TEST(Container, RawFormatListIsExactAndLowerCase) {
    const std::span<const std::string_view> names = raw_format_names();
    // Stops the test on a wrong size, because the checks at 21 and 22 index into the list. They
    // mark the border between its two parts: 22 extensions up to drf, then 7 names from raf on
    // that do not make a TIFF container RAW.
    ASSERT_EQ(names.size(), 29u);
    EXPECT_EQ(names.front(), "arw");
    EXPECT_EQ(names[21], "drf");
    EXPECT_EQ(names[22], "raf");
    EXPECT_EQ(names.back(), "panasonic_rw2");
    for (const std::string_view name : names) EXPECT_TRUE(is_raw_format(name)) << name;
    // This lookup is stricter than file_kind_of: it neither folds case nor strips a dot or a
    // space, so DNG and .dng fail here although file_kind_of accepts both spellings.
    for (const char* not_raw : {"DNG", "iso_bmff", "tif", "jpg", "", "dng ", ".dng"}) {
        EXPECT_FALSE(is_raw_format(not_raw)) << not_raw;
    }
    // Every RAW extension makes a TIFF container RAW, and only those 22.
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(file_kind_of({K::tiff, {}}, names[i]), i < 22 ? FileKind::raw : FileKind::picture)
            << names[i];
    }
}

}  // namespace
}  // namespace palomir::io
