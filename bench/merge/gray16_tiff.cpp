/*
 * Builds a whole little-endian TIFF in memory (header, one directory, then the samples) and writes
 * it out in one go; the offsets in the header and directory hold only while the bytes are appended
 * in that order.
 */
#include "gray16_tiff.hpp"

#include <fstream>
#include <vector>

namespace palomir::merge::bench {
namespace {

// Shifting puts the low byte first on any host: 0x1234 goes out as 34 12.
void put16(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

bool write_gray16_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint16_t> samples) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;  // 3: SHORT, 4: LONG
        std::uint32_t value;
    };
    const std::uint32_t strip_bytes = width * height * 2;
    constexpr std::uint32_t kEntries = 10;
    // Header 8, entry count 2, ten entries of 12 and the closing offset 4 put the first sample at
    // byte 134.
    constexpr std::uint32_t kDataOffset = 8 + 2 + kEntries * 12 + 4;
    // TIFF requires the entries in ascending tag order.
    const Entry entries[kEntries] = {
        {256, 4, width},       {257, 4, height}, {258, 3, 16},     {259, 3, 1},  // no compression
        {262, 3, 1},                                                             // black is zero
        {273, 4, kDataOffset}, {277, 3, 1},      {278, 4, height}, {279, 4, strip_bytes},
        {339, 3, 1},  // unsigned integer samples
    };
    std::vector<unsigned char> bytes{'I', 'I', 42, 0};
    put32(bytes, 8);
    put16(bytes, kEntries);
    for (const Entry& entry : entries) {
        put16(bytes, entry.tag);
        put16(bytes, entry.type);
        put32(bytes, 1);
        // A SHORT takes the first two bytes of the four-byte value field, so its padding comes
        // after it.
        if (entry.type == 3) {
            put16(bytes, entry.value);
            put16(bytes, 0);
        } else {
            put32(bytes, entry.value);
        }
    }
    // A zero offset ends the chain of directories.
    put32(bytes, 0);
    bytes.reserve(bytes.size() + strip_bytes);
    for (const std::uint16_t sample : samples) {
        put16(bytes, sample);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace palomir::merge::bench
