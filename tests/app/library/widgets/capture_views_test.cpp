// The capture table's rows over version details, the capture place's
// coordinates and nearest place over a small world map, the map spot's camera
// and its requests, and grabs of the place day and night.

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <memory>

#include "event_loop.hpp"
#include "library_scene.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/library/capture_place.hpp"
#include "palomir/library/capture_table.hpp"
#include "palomir/library/map_spot.hpp"
#include "palomir/map/map_point.hpp"
#include "palomir/map/world_map_source.hpp"
#include "small_world.hpp"

namespace palomir::library {
namespace {

using palomir::v1::GetVersionResponse;

// Sets TZ for one test and puts back what was there.
class ZoneScope {
  public:
    // The initializer list reads the old value before the body overwrites it.
    explicit ZoneScope(const char* zone)
        : had_(qEnvironmentVariableIsSet("TZ")), saved_(qgetenv("TZ")) {
        qputenv("TZ", zone);
    }
    // Runs also when a fatal assertion leaves the test early. A variable that was unset is removed
    // again, because an empty TZ is not the same as none: it is commonly read as UTC.
    ~ZoneScope() {
        if (had_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
    }

  private:
    bool had_;
    QByteArray saved_;
};

const QLocale english(QStringLiteral("en_US"));

// The keys in row order, so one comparison checks both which rows exist and how they are sorted.
QStringList keys(const std::vector<CaptureRow>& rows) {
    QStringList out;
    for (const CaptureRow& row : rows) out << row.key;
    return out;
}

// The text of the first row with this key. A missing row gives a marker that no expected value
// uses, so the comparison fails and shows why.
QString value(const std::vector<CaptureRow>& rows, const QString& key) {
    for (const CaptureRow& row : rows)
        if (row.key == key) return row.value;
    return QStringLiteral("(none)");
}

// Details with every fact the table has a row for. Tests start from this and clear or replace
// single facts, so a row that disappears can be traced to the one change.
GetVersionResponse full() {
    GetVersionResponse details;
    auto& capture = *details.mutable_capture();
    capture.set_camera("Palomir Sample One");
    capture.set_lens("Sample 35mm F2");
    capture.set_exposure_time(1.0 / 250);
    capture.set_aperture(2.8);
    capture.set_iso(400);
    capture.set_focal_length(35);
    capture.set_capture_clock("2024-06-01T23:30:00");
    capture.set_width(6000);
    capture.set_height(4000);
    return details;
}

TEST(CaptureTable, RowsComeInTheirOrderAndMissingFactsLeaveThemOut) {
    // A response without a capture and one whose capture is present but empty both give no rows,
    // rather than rows with blank values.
    EXPECT_TRUE(CaptureTable::rows(GetVersionResponse(), english).empty());
    GetVersionResponse empty;
    empty.mutable_capture();
    EXPECT_TRUE(CaptureTable::rows(empty, english).empty());

    const std::vector<CaptureRow> rows = CaptureTable::rows(full(), english);
    EXPECT_EQ(keys(rows), QStringList({"library.capture.camera", "library.capture.lens",
                                       "library.capture.exposure", "library.capture.taken",
                                       "library.capture.size"}));
    EXPECT_EQ(value(rows, "library.capture.camera"), "Palomir Sample One");
    EXPECT_EQ(value(rows, "library.capture.exposure"), "1/250 s  f/2.8\nISO 400  35 mm");
    EXPECT_EQ(value(rows, "library.capture.size"), QString::fromUtf8("6000 \u00D7 4000"));

    // A zero width counts as unknown and drops the whole size row, even though the height is still
    // 4000. The other rows keep their order.
    GetVersionResponse noLens = full();
    noLens.mutable_capture()->clear_lens();
    noLens.mutable_capture()->set_width(0);
    EXPECT_EQ(keys(CaptureTable::rows(noLens, english)),
              QStringList(
                  {"library.capture.camera", "library.capture.exposure", "library.capture.taken"}));
}

// Two spaces part the facts on a line and a line break parts the pairs. An odd last fact stands
// alone without trailing spaces, and no facts give an empty text.
TEST(CaptureTable, ExposureFactsComeTwoToALine) {
    const struct {
        QStringList facts;
        const char* expected;
    } cases[] = {
        {{"a", "b", "c", "d"}, "a  b\nc  d"},
        {{"a", "b", "c"}, "a  b\nc"},
        {{"a"}, "a"},
        {{}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureTable::pairedLines(c.facts), QString::fromUtf8(c.expected));
}

TEST(CaptureTable, TheCameraClockStaysAsWrittenAndABadOneFallsBackToTheInstant) {
    // Tokyo is nine hours ahead of UTC, so the two sources cannot be confused: the clock's 23:30
    // stays 11:30 PM, while the instant at noon UTC reads 9 PM.
    const ZoneScope zone("Asia/Tokyo");
    // The rejected clocks cover hour 24, a day the month lacks, and a character that is no digit.
    // The year 2000 was a leap year but 1900 was not, so 29 February is accepted in one and
    // refused in the other.
    const struct {
        const char* clock;
        const char* expected;
    } cases[] = {
        {"2024-06-01T23:30:00", "Jun 1, 2024, 11:30\u202FPM"},
        {"2000-02-29T10:00:00", "Feb 29, 2000, 10:00\u202FAM"},
        // Rejected clocks: the capture time (noon UTC) in the zone, 9 PM.
        {"2024-06-01T24:00:00", "Jun 1, 2024, 9:00\u202FPM"},
        {"2024-02-30T10:00:00", "Jun 1, 2024, 9:00\u202FPM"},
        {"1900-02-29T10:00:00", "Jun 1, 2024, 9:00\u202FPM"},
        {"2024-06-0xT10:00:00", "Jun 1, 2024, 9:00\u202FPM"},
    };
    for (const auto& c : cases) {
        GetVersionResponse details;
        details.mutable_capture()->set_capture_clock(c.clock);
        // Set for every case, so a valid clock also has to win over an instant that could be
        // shown.
        details.mutable_capture()->set_capture_time("2024-06-01T12:00:00Z");
        EXPECT_EQ(value(CaptureTable::rows(details, english), "library.capture.taken"),
                  QString::fromUtf8(c.expected))
            << c.clock;
    }
    // With a space in place of the T the clock is refused, and the capture time cannot be read
    // either. With nothing left to fall back on, the row is left out.
    GetVersionResponse neither;
    neither.mutable_capture()->set_capture_clock("2024-06-01 23:30");
    neither.mutable_capture()->set_capture_time("yesterday");
    EXPECT_TRUE(CaptureTable::rows(neither, english).empty());
}

TEST(CaptureTable, ShowsItsRowsAsPlainText) {
    GetVersionResponse details = full();
    // The camera name comes from the photo's own data, so it may hold markup. A label left to
    // detect the format would draw this name in bold and swallow the tags.
    details.mutable_capture()->set_camera("<b>Bold</b> & Co");
    CaptureTable table(details);
    table.setLocale(english);
    // Each row is a widget whose object name is the row's key, and its text sits in a child named
    // "value". Renaming either breaks this lookup.
    const QWidget* camera = table.findChild<QWidget*>("library.capture.camera");
    ASSERT_NE(camera, nullptr);
    const auto* shown = camera->findChild<design::TextLabel*>("value");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), "<b>Bold</b> & Co");
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
}

TEST(CapturePlace, CoordinatesHaveTwoDecimalsWithAPointInEveryLocale) {
    // A default-constructed QLocale copies the current default, so it has to be taken before the
    // next line changes it.
    const QLocale saved;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // German writes a decimal comma. Both Qt's default locale and the C library's number format
    // are switched, so formatting that goes through either one would show up as a comma.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // The hemisphere follows the sign before rounding: −0.004 is written as 0.00 but still S,
    // while an exact 0 counts as N and E.
    const struct {
        double latitude, longitude;
        const char* expected;
    } cases[] = {
        {-33.857, 151.213, "33.86\u00B0 S  151.21\u00B0 E"},
        {0, 0, "0.00\u00B0 N  0.00\u00B0 E"},
        {-0.004, -74.006, "0.00\u00B0 S  74.01\u00B0 W"},
        {48.8566, 2.3522, "48.86\u00B0 N  2.35\u00B0 E"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapturePlace::coordinatesText(c.latitude, c.longitude),
                  QString::fromUtf8(c.expected));
    std::setlocale(LC_NUMERIC, "C");
    // The default is shared by the whole process, so later tests would otherwise format in German.
    QLocale::setDefault(saved);
}

using testing::smallWorld;

TEST(CapturePlace, TheNearestPlaceWithinThreeDegreesInTheLocalesLanguage) {
    const std::shared_ptr<const map::WorldMap> world = smallWorld();
    const auto at = [](double latitude, double longitude) {
        palomir::v1::GeoLocation location;
        location.set_latitude(latitude);
        location.set_longitude(longitude);
        return location;
    };
    // At 10.4 and 9.9 degrees the two neighbouring places are told apart by distance alone. The
    // limit is strict, so a place exactly three degrees away is not named. An empty expected text
    // stands for no name.
    const struct {
        double latitude, longitude;
        const char* locale;
        const char* expected;
    } cases[] = {
        {10.4, 0, "en_US", "Nearer"},
        {9.9, 0, "de_DE", "Near"},
        {10.1, 2.5, "en_US", "Near"},  // the place of zoom 8 is never taken
        {0, 179.9, "zh_CN", "Dateline-zh"},
        {0, 179.9, "ja_JP", "Dateline-ja"},
        {-20, 10, "en_US", ""},  // exactly three degrees away
        {-40, 60, "en_US", ""},
    };
    for (const auto& c : cases) {
        const std::optional<QString> name = CapturePlace::placeName(
            world.get(), at(c.latitude, c.longitude), QLocale(QString::fromUtf8(c.locale)));
        EXPECT_EQ(name.value_or(QString()), QString::fromUtf8(c.expected))
            << c.latitude << " " << c.longitude;
    }
    // Without a map there is no name, and the call must accept the null pointer.
    EXPECT_EQ(CapturePlace::placeName(nullptr, at(10, 0), english), std::nullopt);
}

TEST(MapSpot, ClampsTheCameraAndAsksOnceForTheSameInputs) {
    testing::Scene scene;
    std::atomic<int> renders = 0;
    // Created without a parent; adding it to the column further down hands it to the scene's root
    // widget, which then deletes it.
    auto* spot = new map::MapSpot(map::GeoPoint(89, 180), map::MapStyle(), 0,
                                  [&](const map::MapCanvas::Drawing&) {
                                      ++renders;
                                      return QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
                                  });
    // Latitude 89 lies beyond the top of the map, so the centre is held at the edge, y = 0. Zoom 0
    // is raised to the lowest level, 1.
    EXPECT_EQ(spot->camera().center().y, 0.0);
    EXPECT_EQ(spot->camera().zoom(), 1.0);
    // Longitudes 180 and −180 are the same meridian, and 0.5 is raised to 1 as well, so the two
    // cameras must be equal.
    EXPECT_EQ(spot->camera(), map::MapSpot(map::GeoPoint(89, -180), map::MapStyle(), 0.5).camera());
    spot->setZoom(20);
    EXPECT_EQ(spot->camera().zoom(), 11.0);

    // Nothing is asked before it is shown, nor for an empty size.
    auto* column = new QVBoxLayout(&scene.root);
    column->addWidget(spot);
    // The spot is in the layout by now but not visible, which alone must hold the request back.
    EXPECT_EQ(spot->requests(), 0);
    scene.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
    EXPECT_EQ(spot->requests(), 1);
    ASSERT_TRUE(palomir::testing::runUntil([&] { return spot->canvas().drawn().has_value(); },
                                           std::chrono::minutes(1)));
    // Each setter gets a value it already holds. Zoom 20 is clamped to 11 again, so the comparison
    // has to be made on the clamped camera and not on the argument.
    spot->setZoom(20);
    spot->setLocation(map::GeoPoint(89, 180));
    spot->setMapStyle(map::MapStyle());
    EXPECT_EQ(spot->requests(), 1);
    // The new request is counted within the call, without waiting for the event loop or the
    // drawing.
    spot->setLocation(map::GeoPoint(10, 10));
    EXPECT_EQ(spot->requests(), 2);
    spot->setFixedHeight(0);
    // Applies the pending layout at once, so the zero height has reached the spot before the count
    // is read.
    column->activate();
    EXPECT_EQ(spot->requests(), 2);
}

// The parameter is the ground, day or night. The display scale belongs to the running process and
// is read through processScale().
class CapturePlaceShots : public ::testing::TestWithParam<style::Ground> {};

TEST_P(CapturePlaceShots, ShowsTheMapTheDotTheNameAndTheCoordinatesAtEachScale) {
    testing::Scene scene(GetParam());
    std::shared_ptr<const map::WorldMap> world = smallWorld();
    map::WorldMapSource source([world] { return world; });
    map::WorldMapReading reading(source);
    // The map is read in the background, so the place is built only after it has arrived.
    ASSERT_TRUE(palomir::testing::runUntil([&] { return reading.map() != nullptr; },
                                           std::chrono::minutes(1)));
    palomir::v1::GeoLocation location;
    location.set_latitude(10.4);
    location.set_longitude(0.2);
    auto* capturePlace =
        new CapturePlace(location, PlaceMap{&reading, testing::smallWorldRenderer(world)});
    capturePlace->setLocale(english);
    auto* column = new QVBoxLayout(&scene.root);
    column->setContentsMargins(14, 14, 14, 14);
    column->addWidget(capturePlace);
    column->addStretch(1);
    // The margins of 14 leave 284 − 28 = 256 points of width for the place.
    scene.root.resize(284, 170);
    scene.root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
    // Until the first image is there, a grab would show the place without its map.
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] { return !capturePlace->spot()->canvas().image().isNull(); }, std::chrono::minutes(1)));
    // The first word is the label's own wording and the second is the place called "Nearer" in the
    // small world.
    EXPECT_EQ(capturePlace->placeLabel()->text(), "Near Nearer");
    EXPECT_EQ(capturePlace->coordinatesLabel()->text(),
              QString::fromUtf8("10.40\u00B0 N  0.20\u00B0 E"));
    EXPECT_EQ(capturePlace->spot()->height(), int(CapturePlace::kMapHeight));
    const QImage shot =
        testing::saveShot(scene.root, "capture-place-" + testing::groundName(GetParam()));
    // The dot in the middle of the map is the accent yellow.
    const QPoint middle =
        capturePlace->spot()->mapTo(&scene.root, capturePlace->spot()->rect().center());
    // Widget positions are in points but the grab is in device pixels, so both coordinates are
    // multiplied by the scale: point 100 is pixel 200 at scale 2.
    const QColor dot = shot.pixelColor(int(middle.x() * testing::processScale()),
                                       int(middle.y() * testing::processScale()));
    // The margins allow for small differences in drawing, and the same yellow is expected on both
    // grounds.
    EXPECT_NEAR(dot.red(), 242, 12);
    EXPECT_NEAR(dot.green(), 207, 12);
    EXPECT_NEAR(dot.blue(), 29, 16);
}

INSTANTIATE_TEST_SUITE_P(AtEachScale, CapturePlaceShots,
                         ::testing::Values(style::Ground::day, style::Ground::night),
                         [](const auto& info) {
                             // Names each run after its ground instead of 0 and 1. GoogleTest
                             // requires these names to be unique and made of letters, digits and
                             // underscores.
                             return testing::groundName(info.param).toStdString();
                         });

}  // namespace
}  // namespace palomir::library
