/*
 * Turns rings and places into section contents, packs the sections into one body and compresses it
 * behind a short uncompressed header. Counts, lengths and coordinates are written as
 * variable-length integers, so small values take few bytes. The encoders report no errors; a zlib
 * failure aborts the program.
 */
#include "map_file.hpp"

#include <zlib.h>

#include <cstdlib>

namespace palomir::world_map {

// Writes seven bits per byte, lowest first, with the top bit set on all but the last: 300 becomes
// AC 02, and 0 is one zero byte.
void appendVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3.
void appendZigzag(std::string& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    appendVarint(out, (bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
}

std::string encodePaths(const PathSection& section) {
    std::string out;
    appendVarint(out, section.rings.size());
    for (const Ring& ring : section.rings) {
        appendVarint(out, ring.size());
        // Restarts for each ring, so a ring decodes without the one before it. Longitudes 100,
        // 103, 101 store their second and third values as 3 and -2.
        MapUnits running;
        for (const MapUnits& point : ring) {
            appendZigzag(out, point.longitude - running.longitude);
            appendZigzag(out, point.latitude - running.latitude);
            running = point;
        }
    }
    return out;
}

std::string encodePlaces(const std::vector<Place>& places) {
    std::string out;
    appendVarint(out, places.size());
    for (const Place& place : places) {
        appendZigzag(out, place.location.longitude);
        appendZigzag(out, place.location.latitude);
        appendVarint(out, static_cast<std::uint64_t>(place.minimumZoomTenths));
        appendVarint(out, static_cast<std::uint64_t>(place.population));
        // The number of names is not written, so a reader has to know it.
        for (const std::string& name : place.names) {
            appendVarint(out, name.size());
            out += name;
        }
    }
    return out;
}

std::string encodeBody(const std::vector<Section>& sections) {
    std::string body;
    appendVarint(body, sections.size());
    for (const Section& section : sections) {
        body.push_back(static_cast<char>(section.kind));
        body.push_back(static_cast<char>(section.detail));
        // The byte length ahead of the content lets a reader step over a section.
        appendVarint(body, section.content.size());
        body += section.content;
    }
    return body;
}

std::string deflateRaw(const std::string& body) {
    z_stream stream{};
    // The negative window size asks for raw deflate, without zlib's header and checksum.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::abort();
    }
    // With room for the worst case, a single deflate call with Z_FINISH can complete the stream.
    std::string out(deflateBound(&stream, body.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) std::abort();
    return out;
}

std::string mapFile(const std::string& body) {
    std::string file = "PMAP";
    file.push_back('\x01');
    // push_back stores the zero byte, which appending a C string would lose.
    file.push_back('\x00');
    file += deflateRaw(body);
    return file;
}

}  // namespace palomir::world_map
