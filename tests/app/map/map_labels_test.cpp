/*
 * Checks which places of a world map get a label for a given camera, on which side of the point
 * the text runs, and which names a point or a box yields. Helpers build small maps from literal
 * places, and tables of cases run them through labels(), placeName() and placeNames(). Expected
 * positions rest on plain arithmetic: a character takes 6.5 or 12 points, a label adds 10 of
 * margin, and the world is 256 x 2^zoom points wide. The order of the places matters, since
 * earlier ones win room, ties and limits.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QRectF>
#include <QSet>
#include <cmath>
#include <optional>
#include <vector>

#include "palomir/map/map_label.hpp"
#include "palomir/map/map_language.hpp"
#include "palomir/map/world_map.hpp"

namespace palomir::map {
namespace {

// Script and territory make no difference: zh_TW, zh_Hant_HK and zh_CN all give Chinese, and a
// language without names of its own, such as French, falls back to English.
TEST(MapLanguage, FollowsTheLocalesLanguageAlone) {
    struct Case {
        const char* locale;
        MapLanguage expected;
    };
    const Case cases[] = {
        {"zh_TW", MapLanguage::chinese}, {"zh_Hant_HK", MapLanguage::chinese},
        {"zh_CN", MapLanguage::chinese}, {"ja_JP", MapLanguage::japanese},
        {"en_GB", MapLanguage::english}, {"fr_FR", MapLanguage::english},
        {"C", MapLanguage::english},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mapLanguage(QLocale(QString::fromLatin1(c.locale))), c.expected) << c.locale;
    }
    EXPECT_EQ(mapLanguage(QLocale::c()), MapLanguage::english);
    // The number matters as well as the name: 2 is the position, counted from 0, of the Japanese
    // name in the lists of names built below.
    EXPECT_EQ(static_cast<int>(MapLanguage::japanese), 2);
}

TEST(MapLabel, EstimatesWidthsByCodePoint) {
    struct Case {
        QString text;
        double width;
    };
    const Case cases[] = {
        {QStringLiteral("Paris"), 32.5},
        {QString::fromUtf8("东京"), 24},
        {QString::fromUtf8("東京都"), 36},
        // Kana and the ideographic space are at or above U+3000.
        {QString::fromUtf8("なごや"), 36},
        {QString::fromUtf8("\u3000"), 12},
        // Below U+3000: the CJK radical supplement is ideographic by ICU only
        // when a radical is one; U+2FFF is neither.
        {QString::fromUtf8("\u2fff"), 6.5},
        // One character beyond the first plane (two UTF-16 units) counts once:
        // an ideograph of extension B, and a Latin letter of the mathematical block.
        {QString::fromUtf8("\U00020000"), 12},
        {QString::fromUtf8("\U0001D400"), 12},
        {QString::fromUtf8("Zürich"), 39},
        {QString(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(MapLabel::estimatedWidth(c.text), c.width) << c.text.toStdString();
    }
}

TEST(MapLabel, IdTruncatesTowardZeroAndEqualityIsExact) {
    // The id drops the fractions rather than rounding: 120.7 gives 120, -3.9 gives -3, and -0.5
    // gives 0 without a minus sign.
    const MapLabel label{QStringLiteral("Paris"), QPointF(120.7, 48.2), false, true};
    EXPECT_EQ(label.id(), QStringLiteral("Paris@120,48"));
    EXPECT_EQ((MapLabel{QStringLiteral("Nuuk"), QPointF(-3.9, -0.5), true, false}).id(),
              QStringLiteral("Nuuk@-3,0"));

    MapLabel nudged = label;
    nudged.position.rx() += 1e-9;  // QPointF's fuzzy comparison would call these equal
    EXPECT_NE(nudged, label);
    // Equal ids do not mean equal labels: both positions cut to 120,48 although they differ by
    // 1e-9.
    EXPECT_EQ(nudged.id(), label.id());
    MapLabel flipped = label;
    flipped.leading = true;
    EXPECT_NE(flipped, label);
    MapLabel plain = label;
    plain.prominent = false;
    EXPECT_NE(plain, label);

    const MapLabel copy = label;  // NOLINT(performance-unnecessary-copy-initialization): tested
    EXPECT_EQ(copy, label);
    EXPECT_EQ(qHash(copy), qHash(label));
    // The copy must hash and compare like the label for the set to drop it; the flipped one
    // differs in one flag and stays, which leaves 2.
    QSet<MapLabel> set{label, copy, flipped};
    EXPECT_EQ(set.size(), 2);
}

// A place at a plane point, with its three names made from one.
MapPlace place(const char* name, double x, double y, double minimumZoom) {
    // The location is derived from the plane point, so the two agree and a case needs to give
    // plane coordinates only. The names stand in the order English, Chinese, Japanese.
    MapPlace place;
    place.point = MapPoint(x, y);
    place.location = GeoPoint(place.point);
    place.minimumZoom = minimumZoom;
    const QString english = QString::fromUtf8(name);
    place.names = {english, english + QString::fromUtf8("市"), english + QString::fromUtf8("都")};
    return place;
}

// The first argument stays empty, since labels and names are expected from the places alone.
WorldMap mapOf(std::vector<MapPlace> places) { return WorldMap({}, std::move(places)); }

struct Expected {
    const char* name;
    double x;
    double y;
    bool leading;
    bool prominent;
};

// At zoom 1 the world is 512 points wide; the view is 400 x 300 about the
// plane's middle, so a place at plane (0.5 + a/512, 0.5 + b/512) shows at
// (200 + a, 150 + b).
constexpr double at(double points) { return 0.5 + points / 512; }

// A label's box is the text width plus 10 points, 18 high. Trailing, it starts 4 points left of
// the place: "Paris" at (200, 150) covers x 196 to 238.5 and y 141 to 159. If that box leaves the
// bounds or overlaps something taken, the leading side is tried, and if that fails too the place
// is skipped.
TEST(WorldMapLabels, PlacesByTheRules) {
    struct Case {
        const char* what;
        std::vector<MapPlace> places;
        // Rectangles already taken before the first label is placed, in view points.
        std::vector<QRectF> avoiding;
        double zoom;
        int limit;
        MapPoint center;
        // The area a box must lie in, which can be narrower than the 400 x 300 view that positions
        // are computed for.
        QRectF bounds;
        std::vector<Expected> expected;
    };
    const QRectF view(0, 0, 400, 300);
    // Some numbers behind the cases: at x 370 a trailing "Paris" would end at 408.5, past 400. The
    // long name has 21 letters, so its box is 146.5 wide and cannot fit bounds of 100. A place
    // qualifies up to 0.2 above the zoom and is prominent up to 1.3 below it, so zoom 2 gives 2.2
    // and 0.7. The eastern place is 0.9 - 1 = -0.1 worlds from the centre, which is -51.2 points
    // at zoom 1.
    const Case cases[] = {
        {"a name runs right of its point: 5 letters, 42.5 wide",
         {place("Paris", at(0), at(0), 0.5)},
         {},
         1,
         40,
         {0.5, 0.5},
         view,
         {{"Paris", 200, 150, false, false}}},
        {"the trailing box would cross the right edge: leading",
         {place("Paris", at(170), at(0), 0)},
         {},
         1,
         40,
         {0.5, 0.5},
         view,
         {{"Paris", 370, 150, true, false}}},
        {"neither box fits the bounds: no label, the next place still gets one",
         {place("Averyveryverylongname", at(0), at(-140), 0), place("Oslo", at(0), at(0), 0)},
         {},
         1,
         40,
         {0.5, 0.5},
         QRectF(150, 0, 100, 300),
         {{"Oslo", 200, 150, false, false}}},
        {"a taken rectangle pushes the label leading",
         {place("Paris", at(0), at(0), 0)},
         {QRectF(210, 145, 5, 5)},
         1,
         40,
         {0.5, 0.5},
         view,
         {{"Paris", 200, 150, true, false}}},
        {"both boxes overlap an earlier label: skipped, the pass goes on",
         {place("Paris", at(0), at(0), 0), place("Lyon", at(10), at(5), 0),
          place("Nice", at(0), at(40), 0)},
         {},
         1,
         40,
         {0.5, 0.5},
         view,
         {{"Paris", 200, 150, false, false}, {"Nice", 200, 190, false, false}}},
        {"rectangles that only touch do not overlap",
         {place("Paris", at(0), at(0), 0)},
         {QRectF(238.5, 141, 10, 18), QRectF(196, 159, 42.5, 10), QRectF(100, 100, 96, 100)},
         1,
         40,
         {0.5, 0.5},
         view,
         {{"Paris", 200, 150, false, false}}},
        {"a box wholly inside the bounds may touch their edges",
         {place("Paris", at(0), at(0), 0)},
         {},
         1,
         40,
         {0.5, 0.5},
         QRectF(196, 141, 42.5, 18),
         {{"Paris", 200, 150, false, false}}},
        {"the pass stops at the first place above zoom + 0.2",
         {place("One", at(0), at(0), 1), place("Three", at(0), at(40), 3),
          place("Two", at(0), at(80), 2)},
         {},
         1.5,
         40,
         {0.5, 0.5},
         view,
         {{"One", 200, 150, false, false}}},
        {"zoom 2 looks up to 2.2; prominent up to 0.7",
         {place("Half", 0.5, 0.5, 0.5), place("One", 0.5, 0.5 + 40.0 / 1024, 1.0),
          place("Dot", 0.5, 0.5 + 80.0 / 1024, 2.2), place("Far", 0.5, 0.5, 2.21)},
         {},
         2,
         40,
         {0.5, 0.5},
         view,
         {{"Half", 200, 150, false, true},
          {"One", 200, 190, false, false},
          {"Dot", 200, 230, false, false}}},
        {"a place 0.9 worlds east shows 0.1 worlds west, on the nearest copy",
         {place("East", 0.95, 0.5, 0)},
         {},
         1,
         40,
         {0.05, 0.5},
         QRectF(0, 0, 400, 300),
         {{"East", 200 - 51.2, 150, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WorldMap map = mapOf(c.places);
        const std::vector<QRectF> avoiding = c.avoiding;
        const auto labels = map.labels(avoiding, MapLanguage::english, c.limit, c.center, c.zoom,
                                       QSizeF(400, 300), c.bounds);
        EXPECT_EQ(avoiding, c.avoiding);
        // A fatal check, because the loop below indexes both lists by the same i; a mismatch ends
        // the whole test, later cases included.
        ASSERT_EQ(labels.size(), c.expected.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            SCOPED_TRACE(i);
            const Expected& e = c.expected[i];
            EXPECT_EQ(labels[i].name, QString::fromUtf8(e.name));
            // Positions pass through floating-point scaling by the world size, hence a tolerance;
            // the flags and the name must match exactly.
            EXPECT_NEAR(labels[i].position.x(), e.x, 1e-9);
            EXPECT_NEAR(labels[i].position.y(), e.y, 1e-9);
            EXPECT_EQ(labels[i].leading, e.leading);
            EXPECT_EQ(labels[i].prominent, e.prominent);
        }
    }
}

// 48 places in 8 rows 20 points apart, 60 points between columns, whatever
// the zoom: every one fits, so only the caps decide.
WorldMap gridAt(double zoom) {
    // Dividing by the world size cancels the zoom: 60 points are 60 / 512 of the plane at zoom 1
    // and 60 / 1024 at zoom 2, so the grid looks the same in the view.
    const double worldSize = 256 * std::exp2(zoom);
    std::vector<MapPlace> places;
    for (int i = 0; i < 48; ++i) {
        const double x = 20 + 60.0 * (i % 6);
        const int row = i / 6;
        const double y = 10 + 20.0 * row;
        // Three digits make each box 3 x 6.5 + 10 = 29.5 wide and 18 high, inside its cell of 60 x
        // 20. The array is named because constData() points into it and must outlive the call.
        const QByteArray name = QByteArray::number(100 + i);
        places.push_back(
            place(name.constData(), 0.5 + (x - 200) / worldSize, 0.5 + (y - 150) / worldSize, 0));
    }
    return mapOf(std::move(places));
}

TEST(WorldMapLabels, CapsByZoomAndLimit) {
    struct Case {
        double zoom;
        int limit;
        std::size_t count;
    };
    // The counts fit a cap of 6 + 4 x zoom, rounded down, and the limit if that is lower: zoom 1.9
    // gives 13.6, so 13, and zoom 11 gives 50, more than the 48 places there are. A negative limit
    // yields nothing, like 0.
    const Case cases[] = {
        {1, 40, 10}, {1.9, 40, 13}, {2, 40, 14},    {3, 4, 4},     {1, 0, 0},
        {1, -3, 0},  {8.5, 40, 40}, {8.5, 100, 40}, {11, 100, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " limit " << c.limit);
        const WorldMap map = gridAt(c.zoom);
        const auto labels = map.labels({}, MapLanguage::english, c.limit, {0.5, 0.5}, c.zoom,
                                       QSizeF(400, 300), QRectF(0, 0, 400, 300));
        ASSERT_EQ(labels.size(), c.count);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // The caps keep the first places in the map's order, so label i is place i with no
            // gaps.
            EXPECT_EQ(labels[i].name, QString::number(100 + int(i)));
            EXPECT_NEAR(labels[i].position.x(), 20 + 60.0 * (i % 6), 1e-9);
            const std::size_t row = i / 6;
            EXPECT_NEAR(labels[i].position.y(), 10 + 20.0 * double(row), 1e-9);
            // The places have minimum zoom 0, so they turn prominent once the zoom reaches 1.3:
            // not at 1, but at 1.9.
            EXPECT_EQ(labels[i].prominent, c.zoom >= 1.3);
        }
    }
}

TEST(WorldMapLabels, NameAndWidthInTheLanguage) {
    // "Paris市" is 5 x 6.5 + 12 = 44.5 points: 54.5 with the margin, so a place
    // 54.5 - 4 points from the right edge just fits trailing.
    const WorldMap map = mapOf({place("Paris", at(400 - 50.5 - 200), at(0), 0)});
    struct Case {
        MapLanguage language;
        const char* name;
        bool leading;
    };
    const Case cases[] = {
        {MapLanguage::english, "Paris", false},
        {MapLanguage::chinese, "Paris市", false},
        {MapLanguage::japanese, "Paris都", false},
    };
    for (const Case& c : cases) {
        const auto labels =
            map.labels({}, c.language, 40, {0.5, 0.5}, 1, QSizeF(400, 300), QRectF(0, 0, 400, 300));
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0].name, QString::fromUtf8(c.name));
        EXPECT_EQ(labels[0].leading, c.leading);
    }
    // One point further right, the Chinese and Japanese boxes no longer fit trailing.
    const WorldMap nudged = mapOf({place("Paris", at(400 - 49.5 - 200), at(0), 0)});
    // At x 350.5 the English box still ends at 389, while the 54.5 wide Chinese one would end at
    // 401 and has to run left.
    EXPECT_FALSE(nudged
                     .labels({}, MapLanguage::english, 40, {0.5, 0.5}, 1, QSizeF(400, 300),
                             QRectF(0, 0, 400, 300))[0]
                     .leading);
    EXPECT_TRUE(nudged
                    .labels({}, MapLanguage::chinese, 40, {0.5, 0.5}, 1, QSizeF(400, 300),
                            QRectF(0, 0, 400, 300))[0]
                    .leading);
}

TEST(WorldMapPlaceNames, NearestWithinThreeDegrees) {
    // Hides the at() above and works the other way round from place(): latitude and longitude are
    // given and the plane point is derived from them.
    auto at = [](const char* name, double latitude, double longitude, double minimumZoom) {
        MapPlace p;
        p.location = GeoPoint(latitude, longitude);
        p.point = MapPoint(p.location);
        p.minimumZoom = minimumZoom;
        const QString english = QString::fromUtf8(name);
        p.names = {english, english + QString::fromUtf8("市"), english + QString::fromUtf8("都")};
        return p;
    };
    // Twin A stands before Twin B so that a tie between them shows that the earlier place wins.
    const WorldMap map({},
                       {at("Quito", 0, 10, 5), at("Deep", 20, 0, 7.5), at("Suva", 0, -179.5, 3),
                        at("Twin A", 40, 50, 2), at("Twin B", 40, 52, 2), at("Seven", 60, 100, 7)});
    struct Case {
        const char* what;
        GeoPoint near;
        MapLanguage language;
        std::optional<QString> expected;
    };
    // The distance must be below 3 degrees, with longitude scaled by the cosine of the latitude: 5
    // degrees at latitude 60 count as 5 x 0.5 = 2.5. From 179.5 to -179.5 is 1 degree, not 359.
    // "Deep" is asked for at its very location, so only its minimum zoom can rule it out.
    const Case cases[] = {
        {"2.9 degrees away", {2.9, 10}, MapLanguage::english, QStringLiteral("Quito")},
        {"in the language", {0, 12.9}, MapLanguage::japanese, QString::fromUtf8("Quito都")},
        {"3 degrees away is too far", {3, 10}, MapLanguage::english, std::nullopt},
        {"a place for zoom 7.5 is never named", {20, 0}, MapLanguage::english, std::nullopt},
        {"zoom 7 still counts", {60, 100}, MapLanguage::english, QStringLiteral("Seven")},
        {"across the 180th meridian", {0, 179.5}, MapLanguage::english, QStringLiteral("Suva")},
        // At latitude 60 a degree of longitude counts half: 5 degrees east is 2.5 away.
        {"longitudes shrink with the latitude",
         {60, 105},
         MapLanguage::english,
         QStringLiteral("Seven")},
        {"equally near: the earlier place",
         {40, 51},
         MapLanguage::chinese,
         QString::fromUtf8("Twin A市")},
        {"the nearer of two", {40, 51.2}, MapLanguage::english, QStringLiteral("Twin B")},
        {"nothing near", {-40, -60}, MapLanguage::english, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map.placeName(c.near, c.language), c.expected) << c.what;
    }
    // A map without places answers with no name rather than failing.
    EXPECT_EQ(mapOf({}).placeName({0, 0}, MapLanguage::english), std::nullopt);
}

TEST(WorldMapPlaceNames, FirstPlacesInABox) {
    auto at = [](const char* name, double latitude, double longitude) {
        MapPlace p;
        p.location = GeoPoint(latitude, longitude);
        p.point = MapPoint(p.location);
        const QString english = QString::fromUtf8(name);
        p.names = {english, english + QString::fromUtf8("市"), english + QString::fromUtf8("都")};
        return p;
    };
    const WorldMap map(
        {}, {at("Anadyr", 64.7, 177.5), at("Nome", 64.5, -165.4), at("Honolulu", 21.3, -157.9),
             at("Suva", -18.1, 178.4), at("Edge", 60, 170), at("Tokyo", 35.7, 139.7)});
    struct Case {
        const char* what;
        // No minimum zoom is set here, as these cases select by box and limit only.
        GeoBox box;
        int limit;
        QStringList expected;
    };
    // A box reads south, west, north, east, and a west greater than its east runs across the 180th
    // meridian: from 170 to -160 it holds 177.5 and -165.4 but not -157.9. "Edge" lies right on
    // the western side and counts. Results keep the map's order, so a limit of 2 gives the first
    // two matches.
    const Case cases[] = {
        {"across the 180th meridian, edges included",
         {-20, 170, 70, -160},
         10,
         {"Anadyr", "Nome", "Suva", "Edge"}},
        {"the first ones only", {-20, 170, 70, -160}, 2, {"Anadyr", "Nome"}},
        {"a limit of 0", {-20, 170, 70, -160}, 0, {}},
        {"an ordinary box", {20, 130, 40, 150}, 5, {"Tokyo"}},
        {"south to north", {0, -180, 90, 180}, 10, {"Anadyr", "Nome", "Honolulu", "Edge", "Tokyo"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map.placeNames(c.box, MapLanguage::english, c.limit), c.expected) << c.what;
    }
    EXPECT_EQ(map.placeNames({-20, 170, 70, -160}, MapLanguage::chinese, 1),
              QStringList{QString::fromUtf8("Anadyr市")});
}

}  // namespace
}  // namespace palomir::map
