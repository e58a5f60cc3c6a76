/*
 * Checks how shoreline pieces, cut along the edges of a grid of bins, become rings on the map, and
 * how place listings in three languages become one ordered list. Pieces go through joinPieces,
 * which chains them into rings of grid points or returns an error text; finishRing then unwraps
 * the longitudes, drops repeats and closes rings that run round the globe. Listings go through
 * parseListing and then mergePlaces, which report trouble in an error text too. The tests share no
 * state, and the joining tests use a coarse grid so that coordinates read as degrees.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "places.hpp"
#include "rings.hpp"

namespace palomir::world_map {
namespace {

// Four bins of 90 degrees round the globe, two from pole to pole; a unit is one
// degree. Bin 0 spans longitudes 0 to 90 in the northern row, bin 3 270 to 360.
BinGrid grid() {
    // With 90 units and 5400 minutes to a bin, one unit is 60 minutes, so whole degrees convert
    // without rounding. Grid latitudes count up from the south pole, which is why at() adds 90.
    BinGrid grid;
    grid.columns = 4;
    grid.rows = 2;
    grid.unitsPerBin = 90;
    grid.binMinutes = 90 * 60;
    return grid;
}

// A grid point at (longitude, latitude) in degrees.
GridPoint at(std::int64_t longitude, std::int64_t latitude) { return {longitude, latitude + 90}; }

// Map units are ten-thousandths of a degree, longitude first: 20 degrees become 200000. The cast
// cuts off instead of rounding, which suits the whole degrees passed here.
MapUnits degrees(double longitude, double latitude) {
    return {static_cast<std::int64_t>(longitude * unitsPerDegree),
            static_cast<std::int64_t>(latitude * unitsPerDegree)};
}

// A ring that finishRing turns down comes back empty, so it shows as a mismatch with the expected
// points.
Ring finished(const std::vector<GridPoint>& points) {
    Ring ring;
    for (const GridPoint& point : points) ring.push_back(toMapUnits(grid(), point));
    return finishRing(ring, true).value_or(Ring{});
}

// A piece holds its bin, its polygon, the side it enters by, the side it leaves by and its points
// in order. Bin 3 is the last column, so its eastern neighbour is bin 0, and the end at (360, 10)
// has to match the start at (0, 10).
TEST(ShorelineJoining, JoinsPiecesAcrossTheZeroMeridian) {
    // A square from 10 W to 10 E, 10 N to 20 N: one piece in the bin west of
    // longitude 0 (as 350 to 360), one east of it.
    const std::vector<Piece> pieces = {
        {3, 7, east, east, {at(360, 20), at(350, 20), at(350, 10), at(360, 10)}},
        {0, 7, west, west, {at(0, 10), at(10, 10), at(10, 20), at(0, 20)}},
    };
    const Joined joined = joinPieces(grid(), pieces);
    ASSERT_EQ(joined.error, "");
    ASSERT_EQ(joined.rings.size(), 1u);
    // Eight points go in and six come out: (0, 10) repeats (360, 10), and the end at (0, 20)
    // repeats the start. Unwrapped, the longitudes run 360, 350, 350, 360, 370, 370; a turn west
    // makes them 0, -10, -10, 0, 10, 10.
    EXPECT_EQ(finished(joined.rings[0]), (Ring{degrees(0, 20), degrees(-10, 20), degrees(-10, 10),
                                               degrees(0, 10), degrees(10, 10), degrees(10, 20)}));
}

// The first piece leaves bin 0 eastwards, so its successor is sought in bin 1 among the pieces
// that enter from the west. That one leaves westwards, back to the first piece, which closes the
// ring.
TEST(ShorelineJoining, TellsPiecesThatMeetAtOnePointApartByBinAndSide) {
    // Two lobes of one polygon touching at (90, 30) on the edge between bins 0
    // and 1; both pieces start there, so the end point alone would not choose.
    const std::vector<Piece> pieces = {
        {0, 5, east, east, {at(90, 30), at(80, 20), at(80, 40), at(90, 30)}},
        {1, 5, west, west, {at(90, 30), at(100, 40), at(100, 20), at(90, 30)}},
        {2, 6, inside, inside, {at(100, 10), at(110, 10), at(110, 15), at(100, 10)}},
    };
    const Joined joined = joinPieces(grid(), pieces);
    ASSERT_EQ(joined.error, "");
    ASSERT_EQ(joined.rings.size(), 2u);
    // The touching point stays in twice, because the ring passes through it once for each lobe.
    EXPECT_EQ(joined.rings[0], (std::vector<GridPoint>{at(90, 30), at(80, 20), at(80, 40),
                                                       at(90, 30), at(100, 40), at(100, 20)}));
    // A whole ring loses its repeated last point.
    EXPECT_EQ(joined.rings[1], (std::vector<GridPoint>{at(100, 10), at(110, 10), at(110, 15)}));
}

// Bins are numbered row by row from the north, so 4 to 7 are the southern row, and bin 7 leads on
// to bin 4.
TEST(ShorelineJoining, ClosesAShoreRoundTheGlobeOverThePoleWithoutAGap) {
    // An ice front in the four southern bins, eastwards round the globe; the
    // last step, from 300 E back to where the first piece began, is shoreline
    // too and must not be left open.
    const std::vector<Piece> pieces = {
        {4, 9, west, east, {at(0, -70), at(90, -72)}},
        {5, 9, west, east, {at(90, -72), at(180, -70)}},
        {6, 9, west, east, {at(180, -70), at(270, -71)}},
        {7, 9, west, east, {at(270, -71), at(300, -73), at(360, -70)}},
    };
    const Joined joined = joinPieces(grid(), pieces);
    ASSERT_EQ(joined.error, "");
    ASSERT_EQ(joined.rings.size(), 1u);
    const Ring ring = finished(joined.rings[0]);
    // The ring makes a full turn, so its first point comes again at 360, and two corners at
    // latitude -90 lead back along the pole. Without them the polygon would close straight along
    // latitude -70.
    EXPECT_EQ(ring,
              (Ring{degrees(0, -70), degrees(90, -72), degrees(180, -70), degrees(270, -71),
                    degrees(300, -73), degrees(360, -70), degrees(360, -90), degrees(0, -90)}));
}

TEST(ShorelineJoining, FailsWhenAPieceHasNoSingleSuccessor) {
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
    };
    // This piece leaves bin 0 eastwards at (90, 10). Its successor must lie in bin 1, belong to
    // polygon 1, enter from the west and start at that very point. The last case leaves the
    // northern row northwards, where no bin follows.
    const Piece east0{0, 1, west, east, {at(0, 10), at(90, 10)}};
    const Case cases[] = {
        {"no piece across the exit", {east0}},
        {"the piece across belongs to another polygon",
         {east0, {1, 2, west, west, {at(90, 10), at(0, 10)}}}},
        {"the piece across starts elsewhere", {east0, {1, 1, west, west, {at(90, 11), at(0, 10)}}}},
        {"two pieces across",
         {east0,
          {1, 1, west, west, {at(90, 10), at(90, 12)}},
          {1, 1, west, west, {at(90, 10), at(90, 14)}}}},
        {"beyond the pole", {{0, 1, south, north, {at(10, 0), at(10, 90)}}}},
    };
    for (const Case& c : cases) {
        EXPECT_NE(joinPieces(grid(), c.pieces).error, "") << c.name;
    }
}

TEST(ShorelineJoining, FinishesRingsWestToEast) {
    struct Case {
        const char* name;
        Ring ring;
        bool closed;
        std::optional<Ring> expected;
    };
    // The westernmost longitude of each expected ring lies from -180 up to, but not at, 180: 200
    // becomes -160 and 350 becomes -10, while 170 stays although its ring reaches 190. The last
    // case unwraps to 20, -90, -180, -270, -338 and, closing, -340; a turn east gives 380 down to
    // 20.
    const Case cases[] = {
        {"a ring across 180 stays whole",
         {degrees(170, 0), degrees(190, 0), degrees(190, 5)},
         true,
         Ring{degrees(170, 0), degrees(190, 0), degrees(190, 5)}},
        {"a ring east of 180 moves a turn west",
         {degrees(200, 0), degrees(210, 0), degrees(210, 5)},
         true,
         Ring{degrees(-160, 0), degrees(-150, 0), degrees(-150, 5)}},
        {"steps are unwrapped along the ring",
         {degrees(350, 0), degrees(10, 0), degrees(10, 5)},
         true,
         Ring{degrees(-10, 0), degrees(10, 0), degrees(10, 5)}},
        {"repeated points go",
         {degrees(1, 1), degrees(1, 1), degrees(2, 1), degrees(2, 2), degrees(1, 1)},
         true,
         Ring{degrees(1, 1), degrees(2, 1), degrees(2, 2)}},
        {"a closed ring of two points is nothing",
         {degrees(1, 1), degrees(2, 1), degrees(1, 1)},
         true,
         std::nullopt},
        {"an open line of two points stays",
         {degrees(1, 1), degrees(2, 1)},
         false,
         Ring{degrees(1, 1), degrees(2, 1)}},
        {"an open line of one point is nothing",
         {degrees(1, 1), degrees(1, 1)},
         false,
         std::nullopt},
        // A ring round the globe keeps its closing step: its first point comes
        // again a turn on, so that it spans exactly 360 degrees.
        {"a ring round the globe closes over the pole",
         {degrees(0, -70), degrees(90, -72), degrees(180, -70), degrees(270, -71)},
         true,
         Ring{degrees(0, -70), degrees(90, -72), degrees(180, -70), degrees(270, -71),
              degrees(360, -70), degrees(360, -90), degrees(0, -90)}},
        {"and westwards round the northern one",
         {degrees(270, 80), degrees(180, 81), degrees(90, 80), degrees(0, 80)},
         true,
         Ring{degrees(270, 80), degrees(180, 81), degrees(90, 80), degrees(0, 80), degrees(-90, 80),
              degrees(-90, 90), degrees(270, 90)}},
        {"a short closing step westwards is not left open",
         {degrees(20, -70), degrees(270, -71), degrees(180, -70), degrees(90, -72),
          degrees(22, -70)},
         true,
         Ring{degrees(380, -70), degrees(270, -71), degrees(180, -70), degrees(90, -72),
              degrees(22, -70), degrees(20, -70), degrees(20, -90), degrees(380, -90)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finishRing(c.ring, c.closed), c.expected) << c.name;
    }
}

TEST(ShorelineJoining, RoundsGridPointsToTheNearestUnit) {
    BinGrid fine;
    fine.columns = 72;
    fine.rows = 36;
    fine.binMinutes = 300;  // 5 degrees over 65 535 units
    // 1 unit is 0.0000763 degree: 0.7630 units of 0.0001; 2 units 1.526.
    EXPECT_EQ(toMapUnits(fine, {1, 0}), (MapUnits{1, -900000}));
    // Eighteen bins of 5 degrees reach the equator. Two units south of it are -1.526 map units,
    // which must round to -2; cutting off would give -1.
    EXPECT_EQ(toMapUnits(fine, {2, 18 * 65535 - 2}), (MapUnits{2, -2}));
    EXPECT_EQ(toMapUnits(fine, {72 * 65535, 36 * 65535}), (MapUnits{3600000, 900000}));
}

TEST(PlaceListing, MinimumZoomsFollowPopulation) {
    struct Case {
        std::int64_t population;
        std::int64_t tenths;
    };
    // The result is a zoom in tenths, from 80 for the smallest places to 10 for the largest. Ten
    // times 700 000 people take 25 tenths off; ten times more again change nothing.
    for (const Case& c : {Case{0, 80}, Case{1, 80}, Case{15'000, 77}, Case{700'000, 35},
                          Case{7'000'000, 10}, Case{70'000'000, 10}}) {
        EXPECT_EQ(minimumZoomTenths(c.population), c.tenths) << c.population;
    }
}

TEST(PlaceListing, MergesLanguagesByIndexAndOrdersByZoomPopulationAndName) {
    // The columns are index, latitude, longitude, population and name, parted by tabs.
    const Listing english = parseListing(
        "0\t1.5\t2.25\t15000\tSmall\n1\t-3.0000625\t4\t9000000\tBig B\n"
        "2\t5\t6\t9000000\tBig A\n");
    const Listing chinese = parseListing(
        "0\t1.5\t2.25\t15000\t小\n1\t-3.0000625\t4\t9000000\tBig B\n"
        "2\t5\t6\t9000000\t\n");
    const Listing japanese = parseListing(
        "0\t1.5\t2.25\t15000\tSmall\n1\t-3.0000625\t4\t9000000\t大B\n"
        "2\t5\t6\t9000000\t大A\n");
    ASSERT_EQ(english.error, "");
    const Places places = mergePlaces(english, chinese, japanese);
    ASSERT_EQ(places.error, "");
    ASSERT_EQ(places.places.size(), 3u);
    // Names stand in the order English, Chinese, Japanese. The Chinese listing has no name at
    // index 2, so the English one fills in. Big A and Big B have equal populations, so the name
    // decides between them.
    EXPECT_EQ(places.places[0].names, (std::array<std::string, 3>{"Big A", "Big A", "大A"}));
    EXPECT_EQ(places.places[1].names, (std::array<std::string, 3>{"Big B", "Big B", "大B"}));
    // The location has longitude first, unlike the listing. -3.0000625 degrees are -30000.625
    // units, rounded to -30001.
    EXPECT_EQ(places.places[1].location, (MapUnits{40000, -30001}));
    EXPECT_EQ(places.places[2].names, (std::array<std::string, 3>{"Small", "小", "Small"}));
    EXPECT_EQ(places.places[2].location, (MapUnits{22500, 15000}));

    // Listings of different lengths cannot be matched by index and must fail as a whole.
    EXPECT_NE(mergePlaces(english, parseListing("0\t1.5\t2.25\t15000\tSmall\n"), japanese).error,
              "");
    // Indexes have to start at 0, so a listing that begins with 1 is an error.
    EXPECT_NE(parseListing("1\t1\t1\t1\tSkips the first\n").error, "");
    EXPECT_NE(parseListing("0\t1\t1\tmany\tNot a number\n").error, "");
}

}  // namespace
}  // namespace palomir::world_map
