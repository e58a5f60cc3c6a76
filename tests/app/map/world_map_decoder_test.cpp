/*
 * Feeds hand-built files to WorldMap::decode and checks what comes out. One parameterized test
 * takes files that break the format in a single place and expects a null map; the other tests
 * decode valid files and compare paths, places and lookups. Sections of kind 1, 2 and 3 hold the
 * rings of land, lakes and rivers, and kind 4 holds places. Paths are compared element by element
 * in the world plane, where x and y run from 0 to 1 across one world and y grows southwards.
 */
#include <gtest/gtest.h>

#include <QPainterPath>
#include <cmath>
#include <limits>
#include <vector>

#include "palomir/map/world_map.hpp"
#include "world_map_bodies.hpp"

namespace palomir::map {
namespace {

using namespace testing;
using Layer = WorldMap::Layer;

struct Element {
    QPainterPath::ElementType type;
    double x;
    double y;
};

std::vector<Element> elements(const QPainterPath& path) {
    std::vector<Element> out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto element = path.elementAt(i);
        out.push_back({element.type, element.x, element.y});
    }
    return out;
}

// The size is asserted first, so that the loop never reads past the shorter list. A failed
// assertion leaves only this helper, and the calling test goes on.
void expectElements(const QPainterPath& path, const std::vector<Element>& expected) {
    const auto actual = elements(path);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].type, expected[i].type) << "element " << i;
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-7) << "element " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-7) << "element " << i;
    }
}

constexpr auto moveTo = QPainterPath::MoveToElement;
constexpr auto lineTo = QPainterPath::LineToElement;

// Each pair is a step from the point before it, so the third one, (-100, 100), leads from (100, 0)
// to (0, 100). A step of 100 is 0.01 degree, which is 0.01 / 360 = 0.0000277778 of the plane's
// width.
const std::string triangle = varint(1) + ring({{0, 0}, {100, 0}, {-100, 100}});
// The triangle (0, 0), (0.01, 0), (0, 0.01) degrees in the world plane.
const std::vector<Element> trianglePoints = {
    {moveTo, 0.5, 0.5}, {lineTo, 0.5000277778, 0.5}, {lineTo, 0.5, 0.4999722}};

// Nine bytes of 0x80 carry no set bits but ask for another byte, so the last byte's lowest bit
// becomes bit 63: a last byte of 1 encodes 2^63.
std::string tenByteVarint(std::uint8_t last) {
    return std::string(9, '\x80') + std::string(1, static_cast<char>(last));
}

struct Unreadable {
    const char* name;
    QByteArray file;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in messages
// instead of the struct's raw bytes.
void PrintTo(const Unreadable& unreadable, std::ostream* out) { *out << unreadable.name; }

class NoMap : public ::testing::TestWithParam<Unreadable> {};

TEST_P(NoMap, GivesNoMap) { EXPECT_EQ(WorldMap::decode(GetParam().file), nullptr); }

// A count of 2^62, although the section that uses it holds a single place. Multiplying such a
// count by an element size would overflow 64 bits, so it tests the count check itself.
const std::string twoPlacesCount = varint(std::uint64_t{1} << 62);

// The bad headers stand before a valid empty body, and the bad section lengths use kind 9, whose
// content is skipped when well framed, so each failure can come only from the intended fault. The
// last case has good land before its bad places: a map is given whole or not at all. The lambda
// turns the names into test name suffixes, which must be distinct and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    WorldMapDecoder, NoMap,
    ::testing::Values(
        Unreadable{"empty", QByteArray()}, Unreadable{"only_the_header", header()},
        Unreadable{"wrong_magic", QByteArray("PMAQ\x01\x00", 6) + deflated(body({}))},
        Unreadable{"version_2", QByteArray("PMAP\x02\x00", 6) + deflated(body({}))},
        Unreadable{"reserved_set", QByteArray("PMAP\x01\x01", 6) + deflated(body({}))},
        Unreadable{"payload_not_deflate", header() + QByteArray("\xff\xff\xff\xff", 4)},
        Unreadable{"payload_cut_short",
                   header() + deflated(body({section(1, 0, triangle)})).chopped(3)},
        Unreadable{"inflates_to_nothing", mapFile("")},
        Unreadable{"section_count_beyond_sections", mapFile(varint(2) + section(9, 0, ""))},
        Unreadable{"section_without_detail", mapFile(varint(1) + "\x01")},
        Unreadable{"section_without_length", mapFile(varint(1) + std::string("\x01\x00", 2))},
        Unreadable{"section_one_byte_past_the_end",
                   mapFile(varint(1) + std::string("\x09\x00", 2) + varint(3) + "ab")},
        Unreadable{"section_length_of_2_63", mapFile(varint(1) + std::string("\x09\x00", 2) +
                                                     varint(std::uint64_t{1} << 63))},
        Unreadable{"varint_of_11_bytes", mapFile(std::string(10, '\x80') + std::string(1, '\x00'))},
        Unreadable{"tenth_varint_byte_continues",
                   mapFile(tenByteVarint(0x81) + std::string(1, '\x00'))},
        Unreadable{"ring_cut_short",
                   mapFile(body({section(1, 0, varint(1) + varint(3) + zigzag(5))}))},
        Unreadable{"running_longitude_overflows",
                   mapFile(body({section(1, 0,
                                         varint(1) + ring({{std::int64_t{1} << 62, 0},
                                                           {std::int64_t{1} << 62, 0}}))}))},
        Unreadable{
            "running_latitude_overflows",
            mapFile(body({section(3, 0,
                                  varint(1) + ring({{0, std::numeric_limits<std::int64_t>::min()},
                                                    {0, -1}}))}))},
        Unreadable{"place_count_of_2_62_with_a_short_body",
                   mapFile(body({section(4, 0, twoPlacesCount + place(0, 0, 10, 5, "A"))}))},
        Unreadable{"place_count_of_2_63",
                   mapFile(body({section(4, 0, varint(std::uint64_t{1} << 63))}))},
        Unreadable{"population_of_2_63",
                   mapFile(body({section(4, 0,
                                         varint(1) + zigzag(0) + zigzag(0) + varint(10) +
                                             varint(std::uint64_t{1} << 63) + name("A") + name("") +
                                             name(""))}))},
        Unreadable{
            "name_past_the_end",
            mapFile(body({section(4, 0,
                                  varint(1) + zigzag(0) + zigzag(0) + varint(10) + varint(1) +
                                      name("A") + name("") + varint(4) + "ab")}))},
        Unreadable{"name_length_of_2_63",
                   mapFile(body({section(4, 0,
                                         varint(1) + zigzag(0) + zigzag(0) + varint(10) +
                                             varint(1) + varint(std::uint64_t{1} << 63))}))},
        Unreadable{"good_paths_then_bad_places",
                   mapFile(body({section(1, 0, triangle),
                                 section(4, 0, varint(2) + place(0, 0, 10, 1, "A"))}))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorldMapDecoder, ZeroSectionsGiveAnEmptyMap) {
    // Three bodies that yield nothing: a section count of zero, one section of the unknown kind 9,
    // and a count of zero followed by bytes that are left unread.
    for (const std::string& content :
         {std::string("\x00", 1), body({section(9, 0, "abcde")}), std::string("\x00garbage", 8)}) {
        const auto map = WorldMap::decode(mapFile(content));
        ASSERT_NE(map, nullptr);
        EXPECT_TRUE(map->paths().empty());
        EXPECT_TRUE(map->places().empty());
    }
}

TEST(WorldMapDecoder, ClosedLayersCloseTheirRingsAndRiversStayOpen) {
    struct Case {
        int kind;
        Layer layer;
        bool closed;
    };
    for (const Case& c :
         {Case{1, Layer::land, true}, Case{2, Layer::lakes, true}, Case{3, Layer::rivers, false}}) {
        SCOPED_TRACE(c.kind);
        const auto map = WorldMap::decode(mapFile(body({section(c.kind, 0, triangle)})));
        ASSERT_NE(map, nullptr);
        const QPainterPath* path = map->path(c.layer, 0);
        ASSERT_NE(path, nullptr);
        auto expected = trianglePoints;
        // A closed ring ends with a line back to its first point, so the triangle has four
        // elements as land or lake and three as a river.
        if (c.closed) expected.push_back({lineTo, 0.5, 0.5});
        expectElements(*path, expected);
    }
}

// Steps add up within a ring but not across rings. If the sum were carried over, the third ring
// would start at 2010 instead of 1000 units of longitude.
TEST(WorldMapDecoder, EveryRingStartsFromZeroAgain) {
    const std::string rings =
        varint(3) + ring({{1000, 2000}, {10, 0}}) + ring({}) + ring({{1000, 2000}});
    const auto map = WorldMap::decode(mapFile(body({section(3, 1, rings), section(1, 1, rings)})));
    ASSERT_NE(map, nullptr);
    // GeoPoint takes latitude first, while the ring steps give longitude first: (1000, 2000) is
    // latitude 0.2 and longitude 0.1.
    const MapPoint a(GeoPoint(0.2, 0.1));
    const MapPoint b(GeoPoint(0.2, 0.101));
    expectElements(*map->path(Layer::rivers, 1),
                   {{moveTo, a.x, a.y}, {lineTo, b.x, b.y}, {moveTo, a.x, a.y}});
    // A closed ring without points adds nothing visible.
    const auto land = elements(*map->path(Layer::land, 1));
    // Move, line and closing line from the first ring, then the move of the last. That ring has
    // one point, so closing it adds no line.
    ASSERT_EQ(land.size(), 4u);
    EXPECT_EQ(land[3].type, moveTo);
    EXPECT_NEAR(land[3].x, a.x, 1e-12);
}

TEST(WorldMapDecoder, LatitudesAreClampedOnlyInThePlaneAndLongitudesNeverWrap) {
    // The first point is 200 east, 90 north. The second step of -400 and -180 degrees leads to 200
    // west, 90 south, so both points lie outside the usual longitudes and at the poles.
    const std::string rings = varint(1) + ring({{2'000'000, 900'000}, {-4'000'000, -1'800'000}});
    const std::string places = varint(1) + place(2'000'000, 900'000, 0, 3, "North");
    const auto map = WorldMap::decode(mapFile(body({section(3, 0, rings), section(4, 0, places)})));
    ASSERT_NE(map, nullptr);
    const auto points = elements(*map->path(Layer::rivers, 0));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].x, 380.0 / 360, 1e-12);  // 200 degrees east
    EXPECT_NEAR(points[0].y, 0, 1e-9);
    EXPECT_NEAR(points[1].x, -20.0 / 360, 1e-12);  // 200 degrees west
    EXPECT_NEAR(points[1].y, 1, 1e-9);
    ASSERT_EQ(map->places().size(), 1u);
    const MapPlace& north = map->places()[0];
    // The place keeps its latitude of 90 here; only its point in the plane is clamped to the upper
    // edge.
    EXPECT_EQ(north.location, GeoPoint(90, 200));
    EXPECT_NEAR(north.point.x, 1.0555556, 1e-7);
    EXPECT_NEAR(north.point.y, 0, 1e-9);
    EXPECT_EQ(north.minimumZoom, 0);
}

TEST(WorldMapDecoder, TenByteVarintsKeepOnlyTheLowestBitOfTheirLastByte) {
    // 2^63 as a zigzag step is the longitude 2^62; the 10th byte's other bits are ignored.
    const auto decodeWith = [](std::uint8_t last) {
        // A rivers section with one ring of one point, whose longitude is the long varint. Both
        // last bytes used below have the high bit clear; one with it set, 0x81, is among the
        // unreadable files.
        return WorldMap::decode(mapFile(
            body({section(3, 0, varint(1) + varint(1) + tenByteVarint(last) + zigzag(0))})));
    };
    const auto one = decodeWith(0x01);
    const auto all = decodeWith(0x7f);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(all, nullptr);
    const double x = one->path(Layer::rivers, 0)->elementAt(0).x;
    // The expected x follows the usual path from file to plane: units to degrees by 10000, then
    // degrees shifted by 180 and divided by 360.
    EXPECT_DOUBLE_EQ(x, (std::ldexp(1.0, 62) / 10000 + 180) / 360);
    EXPECT_EQ(all->path(Layer::rivers, 0)->elementAt(0).x, x);
}

TEST(WorldMapDecoder, SectionsEndWhereTheirLengthSays) {
    // Six content bytes in a section of ten: the next kind byte follows the ten.
    const std::string content = varint(1) + ring({{1, 1}, {1, 1}}) + std::string(4, '\x03');
    // One byte for the ring count, one for the point count and four for the steps make six; the
    // padding makes ten. Its value 3 is also the kind of rivers, so a decoder that went on right
    // after the ring would take the padding for a section.
    ASSERT_EQ(content.size(), 10u);
    const std::string withPlaces =
        section(1, 0, content) + section(4, 0, varint(1) + place(10, 20, 25, 7, "A"));
    const auto map = WorldMap::decode(mapFile(varint(2) + withPlaces));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->places().size(), 1u);
    // The zoom is stored in tenths: 25 gives 2.5.
    EXPECT_EQ(map->places()[0].minimumZoom, 2.5);
    EXPECT_EQ(map->places()[0].location, GeoPoint(0.002, 0.001));
    // A length that ends exactly at the end of the body is accepted.
    EXPECT_NE(WorldMap::decode(mapFile(body({section(9, 0, "abc")}))), nullptr);
}

// Paths are replaced per layer and detail, but there is only one list of places: the places
// section with detail 3 replaces the one with detail 0.
TEST(WorldMapDecoder, KeepsTheLastOfRepeatedSectionsAndEveryDetail) {
    const std::string first = varint(1) + ring({{0, 0}});
    const std::string places1 = varint(2) + place(1, 1, 10, 1, "One") + place(2, 2, 10, 1, "Two");
    const std::string places2 = varint(1) + place(3, 3, 80, 0, "Three", "三", "\xff\xfe");
    const auto map = WorldMap::decode(
        mapFile(body({section(1, 0, first), section(4, 0, places1), section(1, 0, varint(0)),
                      section(1, 7, triangle), section(4, 3, places2)})));
    ASSERT_NE(map, nullptr);
    // The empty second section replaced the first; detail 7 is kept.
    EXPECT_TRUE(map->path(Layer::land, 0)->isEmpty());
    // Details 0 and 7: an emptied path still has its entry.
    EXPECT_EQ(map->paths().at(Layer::land).size(), 2u);
    EXPECT_EQ(map->path(Layer::land, 7)->elementCount(), 4);
    ASSERT_EQ(map->places().size(), 1u);
    const MapPlace& three = map->places()[0];
    EXPECT_EQ(three.population, 0);
    EXPECT_EQ(three.minimumZoom, 8);
    EXPECT_EQ(three.names[0], "Three");
    EXPECT_EQ(three.names[1], QString::fromUtf8("三"));
    // The two bytes 0xff and 0xfe are not valid UTF-8. Each becomes a replacement character, and
    // the file is still accepted.
    EXPECT_EQ(three.names[2], QString(2, QChar::ReplacementCharacter));
}

// A lookup gives the highest stored detail that is not above the one asked for, and null when the
// layer has none.
TEST(WorldMapDecoder, PathLookupFallsBackToLowerDetails) {
    const auto map = WorldMap::decode(mapFile(
        body({section(1, 0, triangle), section(1, 2, varint(0)), section(3, 0, triangle)})));
    ASSERT_NE(map, nullptr);
    // Addresses are compared, not contents, so the lookup has to return the map's own path rather
    // than an equal one.
    const QPainterPath* detail0 = &map->paths().at(Layer::land).at(0);
    const QPainterPath* detail2 = &map->paths().at(Layer::land).at(2);
    struct Case {
        Layer layer;
        std::int64_t detail;
        const QPainterPath* expected;
    };
    // Land has details 0 and 2, so 1 falls back to 0 and 5 to 2. Detail 2 is empty but still
    // chosen over the filled detail 0. Nothing lies below -1, and lakes have no section at all.
    for (const Case& c : {Case{Layer::land, 0, detail0}, Case{Layer::land, 1, detail0},
                          Case{Layer::land, 2, detail2}, Case{Layer::land, 5, detail2},
                          Case{Layer::land, -1, nullptr}, Case{Layer::lakes, 2, nullptr},
                          Case{Layer::rivers, 2, &map->paths().at(Layer::rivers).at(0)}}) {
        EXPECT_EQ(map->path(c.layer, c.detail), c.expected) << int(c.layer) << " at " << c.detail;
    }
}

}  // namespace
}  // namespace palomir::map
