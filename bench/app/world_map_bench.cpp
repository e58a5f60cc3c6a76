// Decoding the world map file the build makes (2.8 MB, 24 361 places, nine
// paths of 610 000 points in all), against inflating its payload alone with the
// same zlib calls: what building the paths and places adds to the inflating.
// The decode runs once per process, off the GUI thread, before the first map
// is drawn; aim: under 100 ms.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QFile>
#include <palomir/map/world_map.hpp>

namespace {

const QByteArray& mapFile() {
    static const QByteArray bytes = [] {
        QFile file(QStringLiteral(PALOMIR_WORLD_MAP_FILE));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

void WorldMapDecode(benchmark::State& state) {
    const QByteArray& file = mapFile();
    if (file.isEmpty()) {
        state.SkipWithError("no world map file: " PALOMIR_WORLD_MAP_FILE);
        return;
    }
    for (auto _ : state) {
        auto map = palomir::map::WorldMap::decode(file);
        if (!map) {
            state.SkipWithError("the world map file does not decode");
            return;
        }
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(WorldMapDecode)->Unit(benchmark::kMillisecond);

// The baseline: the payload inflated into one buffer grown as the decoder grows its own.
void WorldMapInflateOnly(benchmark::State& state) {
    const QByteArray& file = mapFile();
    if (file.size() < 7) {
        state.SkipWithError("no world map file: " PALOMIR_WORLD_MAP_FILE);
        return;
    }
    qsizetype inflated = 0;
    for (auto _ : state) {
        z_stream stream{};
        inflateInit2(&stream, -15);
        QByteArray body;
        body.resize((file.size() - 6) * 4);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.constData() + 6));
        stream.avail_in = static_cast<uInt>(file.size() - 6);
        int status = Z_OK;
        while (status == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef*>(body.data() + stream.total_out);
            stream.avail_out =
                static_cast<uInt>(body.size() - static_cast<qsizetype>(stream.total_out));
            status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_OK && stream.avail_out == 0) body.resize(body.size() * 2);
        }
        inflated = static_cast<qsizetype>(stream.total_out);
        inflateEnd(&stream);
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["body_bytes"] = static_cast<double>(inflated);
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(WorldMapInflateOnly)->Unit(benchmark::kMillisecond);

}  // namespace
