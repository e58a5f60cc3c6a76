#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "palomir/map/world_map.hpp"

namespace palomir::map {

namespace {

constexpr std::uint64_t kSignedLimit = std::uint64_t{1} << 63;
// The fewest body bytes a place takes: two coordinates, zoom, population and
// three name lengths.
constexpr std::size_t kSmallestPlace = 7;

// The payload inflated whole, or none when it is not a raw DEFLATE stream.
// Bytes after the end of the stream are ignored.
std::optional<QByteArray> inflateRaw(QByteArrayView payload) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
    QByteArray body;
    qsizetype size = 0;
    qsizetype capacity = std::max<qsizetype>(4096, payload.size() * 4);
    body.resize(capacity);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    int status = Z_OK;
    qsizetype remaining = payload.size();
    while (true) {
        const uInt input = static_cast<uInt>(std::min<qsizetype>(remaining, 1 << 30));
        stream.avail_in = input;
        const uInt room = static_cast<uInt>(std::min<qsizetype>(capacity - size, 1 << 30));
        stream.next_out = reinterpret_cast<Bytef*>(body.data() + size);
        stream.avail_out = room;
        status = inflate(&stream, Z_NO_FLUSH);
        size += room - stream.avail_out;
        remaining -= input - stream.avail_in;
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) break;
        if (stream.avail_out == 0) {
            capacity *= 2;
            body.resize(capacity);
        } else if (remaining == 0) {
            // Out of input before the end of the stream.
            status = Z_DATA_ERROR;
            break;
        }
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    body.resize(size);
    return body;
}

// Reads the body with one position; every read stays inside it.
class BodyReader {
  public:
    explicit BodyReader(const QByteArray& body)
        : data_(reinterpret_cast<const std::uint8_t*>(body.constData())),
          size_(static_cast<std::size_t>(body.size())) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return size_ - position_; }
    void moveTo(std::size_t position) { position_ = position; }

    std::optional<std::uint8_t> byte() {
        if (position_ >= size_) return std::nullopt;
        return data_[position_++];
    }

    // Unsigned LEB128 of at most 10 bytes; of the 10th only its lowest bit
    // counts, and it must end the number.
    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int index = 0; index < 10; ++index) {
            const auto next = byte();
            if (!next) return std::nullopt;
            if (index == 9) {
                if (*next & 0x80) return std::nullopt;
                return value | (std::uint64_t{*next} & 1) << 63;
            }
            value |= std::uint64_t{*next & 0x7fu} << (7 * index);
            if (!(*next & 0x80)) return value;
        }
        return std::nullopt;
    }

    std::optional<std::int64_t> zigzag() {
        const auto value = varint();
        if (!value) return std::nullopt;
        return static_cast<std::int64_t>((*value >> 1) ^ (std::uint64_t{0} - (*value & 1)));
    }

    // A varint below 2^63.
    std::optional<std::int64_t> signedCount() {
        const auto value = varint();
        if (!value || *value >= kSignedLimit) return std::nullopt;
        return static_cast<std::int64_t>(*value);
    }

    // A length-prefixed UTF-8 text; invalid sequences become U+FFFD.
    std::optional<QString> text() {
        const auto length = signedCount();
        if (!length || static_cast<std::uint64_t>(*length) > remaining()) return std::nullopt;
        const auto* start = reinterpret_cast<const char*>(data_ + position_);
        position_ += static_cast<std::size_t>(*length);
        return QString::fromUtf8(start, static_cast<qsizetype>(*length));
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

MapPoint projected(std::int64_t longitude, std::int64_t latitude) {
    return MapPoint(
        GeoPoint(static_cast<double>(latitude) / 10000, static_cast<double>(longitude) / 10000));
}

// One section's rings; false when the body ends early or a coordinate
// overflows. Nothing is reserved from the counts, which the data may not back.
bool readPath(BodyReader& reader, bool closed, QPainterPath& path) {
    const auto rings = reader.varint();
    if (!rings) return false;
    for (std::uint64_t ring = 0; ring < *rings; ++ring) {
        const auto points = reader.varint();
        if (!points) return false;
        std::int64_t longitude = 0;
        std::int64_t latitude = 0;
        for (std::uint64_t point = 0; point < *points; ++point) {
            const auto longitudeStep = reader.zigzag();
            if (!longitudeStep) return false;
            const auto latitudeStep = reader.zigzag();
            if (!latitudeStep) return false;
            if (__builtin_add_overflow(longitude, *longitudeStep, &longitude) ||
                __builtin_add_overflow(latitude, *latitudeStep, &latitude)) {
                return false;
            }
            const MapPoint at = projected(longitude, latitude);
            if (point == 0) {
                path.moveTo(at.x, at.y);
            } else {
                path.lineTo(at.x, at.y);
            }
        }
        if (closed) path.closeSubpath();
    }
    return true;
}

std::optional<std::vector<MapPlace>> readPlaces(BodyReader& reader) {
    const auto count = reader.signedCount();
    if (!count) return std::nullopt;
    std::vector<MapPlace> places;
    // Room for as many places as the rest of the body can hold, never more than
    // declared: a count alone must not make a large allocation.
    places.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
        static_cast<std::uint64_t>(*count), reader.remaining() / kSmallestPlace)));
    for (std::int64_t index = 0; index < *count; ++index) {
        const auto longitude = reader.zigzag();
        if (!longitude) return std::nullopt;
        const auto latitude = reader.zigzag();
        if (!latitude) return std::nullopt;
        const auto zoom = reader.varint();
        if (!zoom) return std::nullopt;
        const auto population = reader.signedCount();
        if (!population) return std::nullopt;
        MapPlace place;
        for (QString& name : place.names) {
            auto text = reader.text();
            if (!text) return std::nullopt;
            name = std::move(*text);
        }
        place.location = GeoPoint(static_cast<double>(*latitude) / 10000,
                                  static_cast<double>(*longitude) / 10000);
        place.point = MapPoint(place.location);
        place.minimumZoom = static_cast<double>(*zoom) / 10;
        place.population = *population;
        places.push_back(std::move(place));
    }
    return places;
}

}  // namespace

std::shared_ptr<const WorldMap> WorldMap::decode(QByteArrayView file) {
    if (file.size() < 7 || file.first(4) != QByteArrayView("PMAP") || file[4] != 1 ||
        file[5] != 0) {
        return nullptr;
    }
    const auto body = inflateRaw(file.sliced(6));
    if (!body || body->isEmpty()) return nullptr;

    BodyReader reader(*body);
    std::map<Layer, Details> paths;
    std::vector<MapPlace> places;
    const auto sections = reader.varint();
    if (!sections) return nullptr;
    for (std::uint64_t section = 0; section < *sections; ++section) {
        const auto kind = reader.byte();
        if (!kind) return nullptr;
        const auto detail = reader.byte();
        if (!detail) return nullptr;
        const auto length = reader.signedCount();
        if (!length || static_cast<std::uint64_t>(*length) > reader.remaining()) return nullptr;
        // Content is read from here, bounded by the body rather than the
        // section; the next section begins at the declared end whatever the
        // content used.
        const std::size_t end = reader.position() + static_cast<std::size_t>(*length);
        if (*kind >= 1 && *kind <= 3) {
            const auto layer = static_cast<Layer>(*kind);
            QPainterPath path;
            if (!readPath(reader, layer != Layer::rivers, path)) return nullptr;
            paths[layer][*detail] = std::move(path);
        } else if (*kind == 4) {
            auto read = readPlaces(reader);
            if (!read) return nullptr;
            places = std::move(*read);
        }
        reader.moveTo(end);
    }
    return std::make_shared<const WorldMap>(std::move(paths), std::move(places));
}

}  // namespace palomir::map
