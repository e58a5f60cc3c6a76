/*
 * Builds map files in memory out of small pieces. The encoders return plain byte strings that
 * nest: numbers make rings and places, these make a section's content, sections make a body, and
 * mapFile compresses the body and puts the header before it. No piece is checked against another,
 * so a test can join them in ways that break the format.
 */
#pragma once

// Bodies of world map files written byte by byte in the tests, and the file
// around them: "PMAP", version 1, reserved 0, the body as raw DEFLATE.

#include <zlib.h>

#include <QByteArray>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace palomir::map::testing {

inline std::string varint(std::uint64_t value) {
    std::string out;
    // Seven bits go out at a time, lowest first, with the high bit set while more follow: 300
    // becomes 0xAC 0x02.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
    return out;
}

inline std::string zigzag(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    // Puts the sign in the lowest bit so that small negative steps stay short: 1 gives 2, -1 gives
    // 1, -2 gives 3. The shift is done unsigned, so the smallest int64 is encoded too.
    return varint((bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
}

inline std::string section(int kind, int detail, const std::string& content) {
    return std::string{static_cast<char>(kind), static_cast<char>(detail)} +
           varint(content.size()) + content;
}

inline std::string body(std::initializer_list<std::string> sections) {
    std::string out = varint(sections.size());
    for (const std::string& part : sections) out += part;
    return out;
}

// One ring of (longitude, latitude) steps in 0.0001 degree.
inline std::string ring(std::initializer_list<std::pair<std::int64_t, std::int64_t>> steps) {
    std::string out = varint(steps.size());
    for (const auto& [longitude, latitude] : steps) out += zigzag(longitude) + zigzag(latitude);
    return out;
}

inline std::string name(const std::string& text) { return varint(text.size()) + text; }

inline std::string place(std::int64_t longitude, std::int64_t latitude, std::uint64_t zoomTenths,
                         std::uint64_t population, const std::string& english,
                         const std::string& chinese = "", const std::string& japanese = "") {
    return zigzag(longitude) + zigzag(latitude) + varint(zoomTenths) + varint(population) +
           name(english) + name(chinese) + name(japanese);
}

inline QByteArray deflated(const std::string& bytes) {
    z_stream stream{};
    // Negative window bits select raw DEFLATE, without zlib's header and checksum.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case lets the single Z_FINISH call below write everything; total_out then
    // trims the rest.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// The length is given because the literal holds a zero byte.
inline QByteArray header() { return QByteArray("PMAP\x01\x00", 6); }

inline QByteArray mapFile(const std::string& body) { return header() + deflated(body); }

}  // namespace palomir::map::testing
