/*
 * Builds a PNG file in memory from the inside out. The pixel rows are wrapped as an uncompressed
 * zlib stream, and that stream and the header are wrapped as chunks with a length and a checksum.
 * Numbers in the chunks and the closing Adler-32 are written with the highest byte first, while
 * the block lengths inside the deflate stream have the lowest byte first.
 */
#include "tiny_png.hpp"

#include <algorithm>
#include <array>

namespace palomir::testing {
namespace {

void append_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        // Subtracting the low bit from zero gives all ones or zero, so the polynomial is applied
        // only when the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::string& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char byte : bytes) {
        a = (a + static_cast<std::uint8_t>(byte)) % 65521u;
        b = (b + a) % 65521u;
    }
    return (b << 16) | a;
}

void append_chunk(std::string& out, const char* type, const std::string& data) {
    append_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    // The checksum covers the type and the data but not the length.
    append_be32(out, crc32(typed));
}

// A zlib stream of stored deflate blocks.
std::string stored_zlib(const std::string& raw) {
    std::string out = "\x78\x01";
    std::size_t at = 0;
    do {
        // A stored block has a 16-bit length, so longer input is split: 70000 bytes become blocks
        // of 65535 and 4465.
        const std::size_t length = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(length & 0xFF));
        out.push_back(static_cast<char>(length >> 8));
        out.push_back(static_cast<char>(~length & 0xFF));
        out.push_back(static_cast<char>((~length >> 8) & 0xFF));
        out.append(raw, at, length);
        at += length;
    } while (at < raw.size());
    append_be32(out, adler32(raw));
    return out;
}

}  // namespace

std::string tiny_png(std::uint32_t width, std::uint32_t height) {
    std::string rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);  // no filter
        for (std::uint32_t x = 0; x < width; ++x) {
            // The maximum avoids a division by zero for a width of 1; a width of 3 gives 0, 127
            // and 255.
            rows.push_back(static_cast<char>(x * 255 / std::max(width - 1, 1u)));
            rows.push_back(static_cast<char>(y * 255 / std::max(height - 1, 1u)));
            rows.push_back(static_cast<char>(96));
        }
    }
    std::string header;
    append_be32(header, width);
    append_be32(header, height);
    header +=
        std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", stored_zlib(rows));
    append_chunk(png, "IEND", "");
    return png;
}

}  // namespace palomir::testing
