/*
 * Builds CIFF files byte by byte and checks that detail::ciff_recorded_text finds the make and
 * model in them, or reports nothing when the structure is damaged. Writer lays down integers in
 * either byte order, heap packs records and their directory, and ciff_file puts the header in
 * front of a root heap. Heaps nest by passing one finished heap as the value of a record in
 * another. The last test decodes a real camera file and compares the recorded names with the
 * decoder's own.
 */
#include "raw/ciff_camera_names.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/io/raw_decoder.hpp"
#include "raw_fixtures.hpp"

namespace palomir::io {
namespace {

// Writes integers in one byte order.
struct Writer {
    bool big_endian = false;
    std::vector<std::uint8_t> bytes;

    void u16(std::uint16_t v) {
        if (big_endian) {
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
            bytes.push_back(static_cast<std::uint8_t>(v));
        } else {
            bytes.push_back(static_cast<std::uint8_t>(v));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    // Splits the value into two halves and leaves the order inside each half to u16, so both
    // levels must agree on big_endian. The value 26 becomes 00 00 00 1A in big-endian and 1A 00 00
    // 00 in little-endian order.
    void u32(std::uint32_t v) {
        if (big_endian) {
            u16(static_cast<std::uint16_t>(v >> 16));
            u16(static_cast<std::uint16_t>(v));
        } else {
            u16(static_cast<std::uint16_t>(v));
            u16(static_cast<std::uint16_t>(v >> 16));
        }
    }
    void text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
};

// The tag decides which members heap uses: value for a record stored in the heap, or the two
// fields for one stored in the directory entry. The other members are ignored.
struct Record {
    std::uint16_t tag;
    std::vector<std::uint8_t> value;                 // for a record kept in its heap
    std::uint32_t size_field = 0, offset_field = 0;  // for one kept in the record
};

// A heap: the values of its records, their directory, the directory's offset.
std::vector<std::uint8_t> heap(bool big_endian, const std::vector<Record>& records) {
    Writer w{big_endian, {}};
    std::vector<std::uint32_t> offsets;
    for (const Record& r : records) {
        // Offsets count from the start of this heap, because the writer begins empty. That is what
        // lets a finished heap be placed inside another one without adjusting it.
        offsets.push_back(static_cast<std::uint32_t>(w.bytes.size()));
        w.bytes.insert(w.bytes.end(), r.value.begin(), r.value.end());
    }
    const auto directory = static_cast<std::uint32_t>(w.bytes.size());
    w.u16(static_cast<std::uint16_t>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        w.u16(r.tag);
        // The top two bits of the tag tell where the value is. 0x5029 masked with 0xC000 gives
        // 0x4000, so its two fields go straight into the entry; 0x300A and 0x080A give 0, so their
        // size and offset are written instead.
        const bool in_record = (r.tag & 0xC000) == 0x4000;
        w.u32(in_record ? r.size_field : static_cast<std::uint32_t>(r.value.size()));
        w.u32(in_record ? r.offset_field : offsets[i]);
    }
    // The directory's offset must be the last four bytes, since a reader finds the directory from
    // the end of the heap.
    w.u32(directory);
    return w.bytes;
}

std::vector<std::uint8_t> names_value(const std::string& make, const std::string& model) {
    std::vector<std::uint8_t> value(make.begin(), make.end());
    value.push_back(0);
    value.insert(value.end(), model.begin(), model.end());
    value.push_back(0);
    // Pads with zeros to a fixed 32 bytes. Canon and Canon EOS D30 with their terminators take 5 +
    // 1 + 13 + 1 = 20 bytes, leaving 12 of padding; a pair longer than 32 would be cut here.
    value.resize(32, 0);
    return value;
}

// A CIFF file: byte order, header length, signature, version, then the root heap.
std::vector<std::byte> ciff_file(bool big_endian, const std::vector<std::uint8_t>& root) {
    Writer w{big_endian, {}};
    w.text(big_endian ? "MM" : "II");
    // The header length is also where the root heap starts, so it must match what is written here:
    // 2 + 4 + 8 + 4 + 4 + 4 = 26 bytes.
    w.u32(26);
    w.text("HEAPCCDR");
    w.u32(0x00010002);
    w.u32(0);
    w.u32(0);
    w.bytes.insert(w.bytes.end(), root.begin(), root.end());
    std::vector<std::byte> file(w.bytes.size());
    std::memcpy(file.data(), w.bytes.data(), w.bytes.size());
    return file;
}

// The camera's names in the image properties' heap, after a record kept in
// its directory entry, as cameras write them.
std::vector<std::byte> camera_file(bool big_endian) {
    const std::vector<std::uint8_t> properties =
        heap(big_endian, {{0x080A, names_value("Canon", "Canon EOS D30")}});
    return ciff_file(big_endian, heap(big_endian, {{0x5029, {}, 2, 0}, {0x300A, properties}}));
}

TEST(CiffCameraNames, ReadsTheMakeAndModelAsTheCameraWritesThem) {
    struct Case {
        const char* name;
        std::vector<std::byte> file;
        std::optional<std::string> make, model;  // nothing: no names
    };
    std::vector<std::byte> cut = camera_file(false);
    // Removes the root heap's directory offset and most of its directory. The last four bytes left
    // are 29 50 02 00, which read as an offset give 151593, far beyond the 54 bytes of heap that
    // remain.
    cut.resize(cut.size() - 20);
    std::vector<std::byte> not_ciff = camera_file(false);
    // Byte 6 is the first letter of the signature, after two bytes of byte order and four of
    // header length.
    not_ciff[6] = std::byte{'X'};
    // A heap whose only record is the heap itself, over and over.
    Writer looping{false, {}};
    looping.u16(1);
    looping.u16(0x300A);
    // The record claims 16 bytes from offset 0, which is this heap again. The first zero after the
    // entry ends that 16-byte view and the second ends the whole 20 bytes, so both views find
    // their directory at 0 and a reader without a limit would descend forever.
    looping.u32(16);
    looping.u32(0);
    looping.u32(0);
    looping.u32(0);  // the directory starts the heap
    // A directory said to lie past its heap's end.
    Writer astray{false, {}};
    astray.u16(0);
    // The heap is only 6 bytes long, so this offset points well outside it.
    astray.u32(4096);

    const Case cases[] = {
        {"little-endian", camera_file(false), "Canon", "Canon EOS D30"},
        {"big-endian", camera_file(true), "Canon", "Canon EOS D30"},
        {"in the root heap",
         ciff_file(false, heap(false, {{0x080A, names_value("Canon", "Canon PowerShot Pro70")}})),
         "Canon", "Canon PowerShot Pro70"},
        {"no names record",
         ciff_file(false, heap(false, {{0x300A, heap(false, {{0x0805, {'a', 0}}})}})), std::nullopt,
         std::nullopt},
        {"a heap that holds itself", ciff_file(false, looping.bytes), std::nullopt, std::nullopt},
        {"a directory past its heap", ciff_file(false, astray.bytes), std::nullopt, std::nullopt},
        {"cut short", cut, std::nullopt, std::nullopt},
        {"not CIFF", not_ciff, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<RecordedText> names = detail::ciff_recorded_text(c.file);
        if (!c.make) {
            EXPECT_FALSE(names.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(names.has_value()) << c.name;
        EXPECT_EQ(names->make, *c.make) << c.name;
        EXPECT_EQ(names->model, *c.model) << c.name;
        EXPECT_TRUE(names->description.empty()) << c.name;
    }
}

TEST(CiffCameraNames, TheD30KeepsTheModelItsFileWrites) {
    constexpr const char* k_name = "canon_eos_d30.crw";
    PALOMIR_SKIP_WITHOUT_RAW_FIXTURE(k_name);
    std::ifstream in(palomir::testing::raw_fixture_path(k_name), std::ios::binary);
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    const Result<RawImage> image = decode_raw(std::as_bytes(std::span(chars)), "crw");
    ASSERT_TRUE(image) << describe_error(image.error());
    // LibRaw's cleaned name is "EOS D30".
    EXPECT_EQ(image->recorded.make, "Canon");
    // The recorded text and the decoder's cleaned name are kept side by side; checking both shows
    // that neither has overwritten the other.
    EXPECT_EQ(image->recorded.model, "Canon EOS D30");
    EXPECT_EQ(image->camera.model, "EOS D30");
}

}  // namespace
}  // namespace palomir::io
