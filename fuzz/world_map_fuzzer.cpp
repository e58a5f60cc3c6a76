// Decodes each input as a world map file. An input that starts with the magic
// "PMAP" is taken as a whole file; any other is taken as a body and deflated
// behind a valid header first, so that the mutations reach the sections rather
// than the DEFLATE stream. Beyond not crashing: a map that decodes holds only
// the three layers, details of one byte, and places with finite, non-negative
// zooms and populations.

#include <zlib.h>

#include <QByteArray>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "palomir/map/world_map.hpp"

namespace {

using palomir::map::WorldMap;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

QByteArray fileAround(const std::uint8_t* body, std::size_t size) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fail("deflateInit2");
    QByteArray file("PMAP\x01\x00", 6);
    file.resize(6 + static_cast<qsizetype>(deflateBound(&stream, size)));
    stream.next_in = const_cast<Bytef*>(body);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(file.data() + 6);
    stream.avail_out = static_cast<uInt>(file.size() - 6);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) fail("deflate");
    file.resize(6 + static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const bool whole = size >= 4 && std::memcmp(bytes, "PMAP", 4) == 0;
    const QByteArray file =
        whole ? QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size))
              : fileAround(bytes, size);
    const auto map = WorldMap::decode(file);
    if (!map) return 0;
    for (const auto& [layer, details] : map->paths()) {
        if (layer != WorldMap::Layer::land && layer != WorldMap::Layer::lakes &&
            layer != WorldMap::Layer::rivers) {
            fail("a path of no layer");
        }
        for (const auto& [detail, path] : details) {
            if (detail < 0 || detail > 255) fail("a detail beyond one byte");
            if (map->path(layer, detail) != &path) fail("the lookup misses a stored detail");
        }
    }
    for (const auto& place : map->places()) {
        if (!(place.minimumZoom >= 0) || !std::isfinite(place.minimumZoom)) fail("a zoom below 0");
        if (place.population < 0) fail("a negative population");
    }
    return 0;
}
