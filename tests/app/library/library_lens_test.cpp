// The library lens on its own: its first state (the timeline on the current
// year in UTC of an injected wall time), taking in readings (what goes on the
// map, on the timeline, in neither; marker order; repeated and empty
// readings; what each reading tells), the needs-fit bookkeeping, the bins
// cache, the narrowing and outside tests (the 180th meridian included), the
// fits, and flights with their weak hold on the lens.

#include "palomir/library/library_lens.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeZone>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_clock_texts.hpp"
#include "event_loop.hpp"
#include "palomir/library/camera_clock.hpp"
#include "palomir/library/library_filter.hpp"

namespace palomir::library {
namespace {

using Kind = LibraryLens::Kind;
using namespace std::chrono_literals;

// One version of a scripted answer. An empty clock makes an undated photo. An absent location is
// kept apart from latitude 0, longitude 0, which is a real place that would go on the map.
struct Entry {
    std::string id;
    std::string clock;                      // capture_clock as sent
    std::optional<map::GeoPoint> location;  // none: not recorded
};

// Callers pass `answer(...).versions()` straight to `load`. That is a reference into a temporary,
// which lives until the end of the whole call expression, so it must not be kept in a variable;
// keep the response itself, as the tests that read it twice do.
palomir::v1::QueryWhereAndWhenResponse answer(const std::vector<Entry>& entries) {
    palomir::v1::QueryWhereAndWhenResponse response;
    for (const Entry& entry : entries) {
        palomir::v1::WhereAndWhen& version = *response.add_versions();
        version.set_version_id(entry.id);
        version.set_capture_clock(entry.clock);
        // `mutable_location()` marks the field as present merely by being called, so it may run
        // only for entries with a place. Otherwise a photo without one would arrive as lying at 0,
        // 0.
        if (entry.location) {
            version.mutable_location()->set_latitude(entry.location->latitude);
            version.mutable_location()->set_longitude(entry.location->longitude);
        }
    }
    return response;
}

// The sort order is fixed, so two queries made here differ only in their text. The tests on
// fitting rely on this: `queryOf("a")` twice is the same query, `queryOf("b")` a new one.
palomir::v1::Query queryOf(const std::string& text) {
    palomir::v1::Query query;
    query.set_text(text);
    query.set_sort(palomir::v1::SORT_ORDER_CAPTURE_TIME);
    return query;
}

using testing::clockOf;

// A fixed moment in UTC, so that a lens built with it starts on 2031 whatever the clock or time
// zone of the machine running the test.
QDateTime someWallTime() { return QDateTime(QDate(2031, 6, 1), QTime(12, 0), QTimeZone::utc()); }

// Every signal of the lens, counted.
struct Spies {
    // Counting starts when this is built, so the tests make it after the setup whose signals they
    // do not want to count.
    explicit Spies(LibraryLens& lens)
        : shown(&lens, &LibraryLens::shownChanged),
          mapCamera(&lens, &LibraryLens::mapCameraChanged),
          timelineCamera(&lens, &LibraryLens::timelineCameraChanged),
          mapNeedsFit(&lens, &LibraryLens::mapNeedsFitChanged),
          timelineNeedsFit(&lens, &LibraryLens::timelineNeedsFitChanged),
          markers(&lens, &LibraryLens::markersChanged),
          moments(&lens, &LibraryLens::momentsChanged),
          readQuery(&lens, &LibraryLens::readQueryChanged),
          readings(&lens, &LibraryLens::readingsChanged) {}
    // The expected vectors in the tests are written in this order, so a change here has to be made
    // in them too. For example, {0, 0, 0, 0, 1, 1, 1, 0, 1} means one signal each for the
    // timeline's needs-fit flag, the markers, the moments and the readings.
    std::vector<int> counts() const {
        return {
            int(shown.count()),       int(mapCamera.count()),        int(timelineCamera.count()),
            int(mapNeedsFit.count()), int(timelineNeedsFit.count()), int(markers.count()),
            int(moments.count()),     int(readQuery.count()),        int(readings.count())};
    }
    QSignalSpy shown, mapCamera, timelineCamera, mapNeedsFit, timelineNeedsFit, markers, moments,
        readQuery, readings;
};

// Needs a lens that has taken in at least one reading: before that `markers()` is null and this
// would dereference it.
QStringList markerIDs(const LibraryLens& lens) {
    QStringList ids;
    for (const map::MapMarker& marker : lens.markers()->markers()) ids.push_back(marker.id);
    return ids;
}

TEST(LibraryLens, StartsOnTheWorldAndOnTheCurrentYearInUTC) {
    client::VirtualClock clock;
    struct Case {
        QDateTime now;
        double year;
    };
    for (const Case& c :
         {Case{someWallTime(), 2031},
          // Already 2031 two hours east of Greenwich, still 2030 in UTC.
          Case{QDateTime(QDate(2031, 1, 1), QTime(1, 0), QTimeZone(2 * 3600)), 2030}}) {
        // The lambda holds `c` by reference. The case outlives the lens, which ends with each
        // round of the loop.
        LibraryLens lens(clock, [&] { return c.now; });
        // In the second case 01:00 two hours ahead of UTC is 23:00 on 31 December 2030 in UTC, so
        // taking the year from the local date would give 2031 here and fail.
        EXPECT_EQ(lens.timelineCamera(), (TimelineCamera{TimeUnit::year, c.year, 1}));
        EXPECT_FALSE(lens.shown());
        EXPECT_EQ(lens.mapCamera(), map::MapCamera::world());
        EXPECT_TRUE(lens.mapNeedsFit());
        EXPECT_TRUE(lens.timelineNeedsFit());
        // Null means that nothing has been read yet. A reading that finds no photos gives a set
        // that is present but empty instead.
        EXPECT_EQ(lens.markers(), nullptr);
        EXPECT_TRUE(lens.moments().empty());
        EXPECT_FALSE(lens.readQuery());
        EXPECT_EQ(lens.readings(), 0);
        // Each setter below is given the value the lens already has, and all nine counts must stay
        // at zero: setting an equal value tells nothing.
        Spies spies(lens);
        lens.setReadQuery(std::nullopt);  // two absent queries are equal
        lens.setShown(std::nullopt);
        lens.setMapCamera(map::MapCamera::world());
        lens.setMapNeedsFit(true);
        EXPECT_EQ(spies.counts(), std::vector<int>(9, 0));
    }
}

TEST(LibraryLens, AReadingPutsLocatedPhotosOnTheMapLatestFirstAndDatedOnesOnTheTimeline) {
    client::VirtualClock clock;
    LibraryLens lens(clock, someWallTime);
    Spies spies(lens);
    const map::GeoPoint rome(41.9, 12.5), lima(-12.0, -77.0), suva(-18.1, 178.4);
    // The nine entries mix located and unlocated with dated, undated and impossible clocks. Seven
    // have a location and become markers, five have a clock that names a real time and become
    // moments, and "neither" ends up in no collection at all.
    lens.load(answer({
                         {"early", "2020-01-01T09:00:00", rome},
                         {"undated-a", "", lima},
                         {"late", "2024-05-06T07:08:09", suva},
                         {"clock-only", "2022-02-02T02:02:02", std::nullopt},
                         {"same-a", "2021-03-03T03:03:03", rome},
                         {"neither", "", std::nullopt},
                         {"bad-clock", "2023-02-29T10:00:00", lima},  // no such day: undated
                         {"same-b", "2021-03-03T03:03:03", lima},
                         {"undated-b", "2021-13-01T00:00:00", suva},
                     })
                  .versions(),
              queryOf("a"), Kind::map);

    // Greatest clock first; equal clocks, and the undated, in answer order.
    EXPECT_EQ(markerIDs(lens), (QStringList{"late", "same-a", "same-b", "early", "undated-a",
                                            "bad-clock", "undated-b"}));
    // Checks that sorting moved the location along with its id: "late" came third in the answer
    // and must bring its own place to the front.
    EXPECT_EQ(lens.markers()->markers().front().location, suva);
    // Unlike the markers, the moments stay in the order of the answer. Code that wants the
    // earliest or the latest must therefore look through them all and not take the first and the
    // last.
    EXPECT_EQ(lens.moments(), (std::vector<Moment>{{"early", clockOf("2020-01-01T09:00:00")},
                                                   {"late", clockOf("2024-05-06T07:08:09")},
                                                   {"clock-only", clockOf("2022-02-02T02:02:02")},
                                                   {"same-a", clockOf("2021-03-03T03:03:03")},
                                                   {"same-b", clockOf("2021-03-03T03:03:03")}}));
    // The tables follow the same split as the markers and moments: a bad clock keeps a photo out
    // of `clocks()` but not out of `places()`, and a missing location does the reverse.
    EXPECT_EQ(lens.places().size(), 7);
    EXPECT_EQ(lens.places().value("bad-clock"), lima);
    EXPECT_FALSE(lens.places().contains("clock-only"));
    EXPECT_EQ(lens.clocks().size(), 5);
    EXPECT_FALSE(lens.clocks().contains("undated-a"));
    EXPECT_FALSE(lens.clocks().contains("neither"));
    // Each observed property told once; the map's flag was raised already.
    EXPECT_EQ(spies.counts(), (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1}));
    ASSERT_TRUE(lens.readQuery());
    EXPECT_EQ(lens.readQuery()->text(), "a");
    // The query is noted under its kind as soon as it is read, before any fit has been made. Only
    // the map's entry exists, since this reading was for the map.
    EXPECT_EQ(lens.fittedQueries().size(), 1u);
    EXPECT_TRUE(lens.fittedQueries().contains(Kind::map));
}

TEST(LibraryLens, ALaterEntryOfTheSameIdWinsTheTablesButBothStayMarkersAndMoments) {
    client::VirtualClock clock;
    LibraryLens lens(clock, someWallTime);
    lens.load(answer({{"v", "2020-01-01T00:00:00", map::GeoPoint(1, 2)},
                      {"v", "2021-01-01T00:00:00", map::GeoPoint(3, 4)}})
                  .versions(),
              queryOf(""), Kind::timeline);
    // The tables are keyed by id, so the second entry replaces the first, while the two lists take
    // one element per entry. Their sizes can therefore differ when an answer repeats an id.
    EXPECT_EQ(lens.places().value("v"), map::GeoPoint(3, 4));
    EXPECT_EQ(lens.clocks().value("v"), clockOf("2021-01-01T00:00:00"));
    EXPECT_EQ(lens.markers()->markers().size(), 2u);
    EXPECT_EQ(lens.moments().size(), 2u);
}

TEST(LibraryLens, EachKindAsksToBeFittedOnceForEachNewQuery) {
    client::VirtualClock clock;
    LibraryLens lens(clock, someWallTime);
    const auto entries = answer({{"v", "2020-01-01T00:00:00", map::GeoPoint(1, 2)}});
    // Both flags are up on a new lens. The two fits lower them, so the steps below start with both
    // down and a flag that rises can be put down to the step that raised it.
    lens.load(entries.versions(), queryOf("a"), Kind::map);
    lens.fitMap(QRectF(0, 0, 400, 300), QSizeF(400, 300));
    lens.fitTimeline(0, 400, 400);
    ASSERT_FALSE(lens.mapNeedsFit());
    ASSERT_FALSE(lens.timelineNeedsFit());

    Spies spies(lens);
    struct Step {
        const char* what;
        std::optional<palomir::v1::Query> query;
        Kind kind;
        bool load;  // a whole reading, else only noteReading
        bool mapNeedsFit;
        bool timelineNeedsFit;
        // The counts add up over all the steps, as the spies are made once before the loop. A step
        // that changes nothing repeats the vector of the step before it.
        std::vector<int> counts;  // the spies' counts after the step
    };
    // The query "a" has been noted for the map only, so reading it again for the map raises
    // nothing, while its first use for the timeline raises the timeline's flag. The last step
    // brings a query new to the map: the map's flag rises, and the timeline's is still up from the
    // third step and is not told again.
    const std::vector<Step> steps = {
        {"the same query read again",
         queryOf("a"),
         Kind::map,
         true,
         false,
         false,
         {0, 0, 0, 0, 0, 1, 1, 0, 1}},
        {"an absent query",
         std::nullopt,
         Kind::map,
         false,
         false,
         false,
         {0, 0, 0, 0, 0, 1, 1, 0, 1}},
        {"the timeline over the same data",
         queryOf("a"),
         Kind::timeline,
         false,
         false,
         true,
         {0, 0, 0, 0, 1, 1, 1, 0, 1}},
        {"again", queryOf("a"), Kind::timeline, false, false, true, {0, 0, 0, 0, 1, 1, 1, 0, 1}},
        {"a new query for the map",
         queryOf("b"),
         Kind::map,
         true,
         true,
         true,
         {0, 0, 0, 1, 1, 2, 2, 1, 2}},
    };
    for (const Step& step : steps) {
        if (step.load) {
            lens.load(entries.versions(), *step.query, step.kind);
        } else {
            // Does the bookkeeping of fits without taking in data: the counts for markers, moments
            // and readings stay as they were. With an absent query neither flag moves, and the
            // read query is left as it was.
            lens.noteReading(step.query, step.kind);
        }
        EXPECT_EQ(lens.mapNeedsFit(), step.mapNeedsFit) << step.what;
        EXPECT_EQ(lens.timelineNeedsFit(), step.timelineNeedsFit) << step.what;
        EXPECT_EQ(spies.counts(), step.counts) << step.what;
    }
    // Only whole readings are counted: the one before the spies were made and the two steps that
    // load, not the three that call `noteReading`.
    EXPECT_EQ(lens.readings(), 3);
}

TEST(LibraryLens, AnEmptyAnswerGivesAnEmptySetTheWorldCameraAndLeavesTheTimelineAlone) {
    client::VirtualClock clock;
    LibraryLens lens(clock, someWallTime);
    lens.load(answer({{"v", "2020-01-01T00:00:00", map::GeoPoint(40, 10)}}).versions(),
              queryOf("a"), Kind::map);
    lens.fitMap(QRectF(0, 0, 400, 300), QSizeF(400, 300));
    lens.fitTimeline(0, 400, 400);
    const TimelineCamera fitted = lens.timelineCamera();
    // Makes sure the map has really left the world camera, since otherwise its return there
    // further down would prove nothing.
    ASSERT_NE(lens.mapCamera(), map::MapCamera::world());

    lens.load(answer({}).versions(), queryOf("b"), Kind::map);
    ASSERT_NE(lens.markers(), nullptr);
    EXPECT_TRUE(lens.markers()->markers().empty());
    EXPECT_TRUE(lens.moments().empty());
    EXPECT_TRUE(lens.places().empty());
    EXPECT_TRUE(lens.clocks().empty());
    EXPECT_TRUE(lens.mapNeedsFit());  // a new query
    // Both questions ask whether anything lies outside the given range, so with no markers and no
    // moments the answer is no, however small the range.
    EXPECT_FALSE(lens.hasMarkers(map::GeoBox{0, 0, 1, 1}));
    EXPECT_FALSE(lens.hasMoments(0, 1));
    // The two fits treat an empty set differently. The map goes back to the world, while the
    // timeline has no earliest or latest moment to fit, gets no camera, and stays where it was.
    lens.fitMap(QRectF(0, 0, 400, 300), QSizeF(400, 300));
    EXPECT_EQ(lens.mapCamera(), map::MapCamera::world());
    EXPECT_FALSE(lens.fittedTimelineCamera(0, 400, 400));
    lens.fitTimeline(0, 400, 400);
    EXPECT_EQ(lens.timelineCamera(), fitted);
}

TEST(LibraryLens, BinsAreComputedOncePerUnitAndReadingAndEmptiedByTheNext) {
    client::VirtualClock clock;
    LibraryLens lens(clock, someWallTime);
    const auto entries = answer({{"a", "2020-01-01T00:00:00", std::nullopt},
                                 {"b", "2020-06-01T00:00:00", std::nullopt},
                                 {"c", "2021-01-01T00:00:00", std::nullopt}});
    lens.load(entries.versions(), queryOf(""), Kind::timeline);
    // A reference into the lens's cache, good only until the next reading empties it.
    const TimelineBins& years = lens.timelineBins(TimeUnit::year);
    EXPECT_EQ(years.versions.at(2020), (QStringList{"a", "b"}));
    // The size of the fullest bin: 2020 holds two versions and 2021 one.
    EXPECT_EQ(years.largest, 2u);
    EXPECT_EQ(&lens.timelineBins(TimeUnit::year), &years);  // the cached value itself
    // Asking for another unit adds a second entry and keeps the years. The three clocks fall in
    // January 2020, June 2020 and January 2021, hence three bins.
    EXPECT_EQ(lens.timelineBins(TimeUnit::month).versions.size(), 3u);
    EXPECT_EQ(lens.bins().size(), 2u);
    // The same versions under the same query still empty the cache: it is tied to the reading and
    // not to whether the data differ. `years` must not be used after this.
    lens.load(entries.versions(), queryOf(""), Kind::timeline);
    EXPECT_TRUE(lens.bins().empty());
}

TEST(LibraryLens, NarrowingAndOutsideTestsHoldEdgesAndCrossTheDateLine) {
    client::VirtualClock clock;
    LibraryLens lens(clock, someWallTime);
    lens.load(answer({{"fiji", "2020-01-01T00:00:00", map::GeoPoint(-17, 179)},
                      {"samoa", "2020-06-01T00:00:00", map::GeoPoint(-14, -179)},
                      {"ghana", "2021-01-01T00:00:00", map::GeoPoint(-5, 0)},
                      {"undated", "", map::GeoPoint(-17, 179)},
                      {"nowhere", "2020-03-01T00:00:00", std::nullopt}})
                  .versions(),
              queryOf(""), Kind::map);
    // South, west, north, east. The west edge, 170, is greater than the east edge, -170, which
    // means that the box runs over the 180th meridian: it holds 179 and -179 but not 0.
    const map::GeoBox seam{-20, 170, -10, -170};
    // Both ends belong to the span, so it runs from the first second of 2020 to the last one.
    const ClockSpan year2020{clockOf("2020-01-01T00:00:00"), clockOf("2020-12-31T23:59:59"),
                             TimeUnit::year};
    struct Case {
        const char* id;
        std::optional<map::GeoBox> area;
        std::optional<ClockSpan> span;
        bool passes;
    };
    // A photo passes when it meets each narrowing that is set. One without the needed value, or
    // with an id the lens does not know, fails that narrowing; with none set even an unknown id
    // passes.
    const std::vector<Case> cases = {
        {"fiji", seam, std::nullopt, true},
        {"samoa", seam, std::nullopt, true},
        {"ghana", seam, std::nullopt, false},
        {"nowhere", seam, std::nullopt, false},
        {"unknown", seam, std::nullopt, false},
        {"fiji", map::GeoBox{-17, 179, -17, 179}, std::nullopt, true},  // edges included
        {"fiji", std::nullopt, year2020, true},                         // its first second
        {"ghana", std::nullopt, year2020, false},
        {"undated", std::nullopt, year2020, false},
        {"undated", seam, std::nullopt, true},
        {"nowhere", std::nullopt, year2020, true},
        {"samoa", seam, year2020, true},
        {"undated", seam, year2020, false},
        {"unknown", std::nullopt, std::nullopt, true},
        {"ghana", std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        LibraryFilter filter;
        // A text and a minimum rating are set in every case and must not sway the result:
        // `passesNarrowing` looks at the area and the clock alone.
        filter.text = "only the narrowings count";
        filter.minimumRating = 5;
        filter.area = c.area;
        filter.clock = c.span;
        EXPECT_EQ(lens.passesNarrowing(c.id, filter), c.passes) << c.id;
    }
    // True when some marker lies outside the box. The second box reaches from 170 eastward over
    // the meridian to 1 and up to the equator, so it takes in ghana as well and nothing is left
    // outside.
    EXPECT_TRUE(lens.hasMarkers(seam));  // ghana
    EXPECT_FALSE(lens.hasMarkers(map::GeoBox{-20, 170, 0, 1}));
    EXPECT_FALSE(lens.hasMarkers(map::GeoBox::world()));
    // The same question for time, with both ends included: ending exactly on ghana's moment leaves
    // nothing outside, while moving the start on by one leaves fiji's out.
    EXPECT_TRUE(lens.hasMoments(year2020.from, year2020.until));  // ghana's 2021
    EXPECT_FALSE(lens.hasMoments(year2020.from, clockOf("2021-01-01T00:00:00")));
    EXPECT_TRUE(lens.hasMoments(year2020.from + 1, clockOf("2021-01-01T00:00:00")));
}

TEST(LibraryLens, FitsTheMapAtMostAtZoomSevenAndTheTimelineToTheEarliestAndLatestMoment) {
    client::VirtualClock clock;
    LibraryLens lens(clock, someWallTime);
    // A single photo has no extent that would limit the zoom, so here the upper limit alone
    // decides it.
    lens.load(answer({{"one", "2024-03-03T10:00:00", map::GeoPoint(48.85, 2.35)}}).versions(),
              queryOf(""), Kind::map);
    const QRectF band(20, 40, 360, 220);
    const QSizeF view(400, 300);
    lens.fitMap(band, view);
    EXPECT_EQ(lens.mapCamera().zoom(), LibraryLens::kMaximumFitZoom);
    EXPECT_FALSE(lens.mapNeedsFit());
    // There is a marker to show but no room to show it in, and the map falls back to the world
    // camera.
    lens.fitMap(QRectF(20, 40, 0, 0), view);  // an empty rectangle
    EXPECT_EQ(lens.mapCamera(), map::MapCamera::world());

    // The earliest moment, "a", is second in the answer and the latest, "b", is first, so a
    // timeline fit that merely took the first and last entries would fail.
    lens.load(answer({{"b", "2021-07-01T00:00:00", map::GeoPoint(-33.9, 151.2)},
                      {"a", "2019-01-01T00:00:00", map::GeoPoint(51.5, -0.1)},
                      {"c", "2020-01-01T00:00:00", map::GeoPoint(40.7, -74)}})
                  .versions(),
              queryOf("wide"), Kind::map);
    lens.fitMap(band, view);
    // In marker order: latest first.
    const std::vector<map::MapPoint> points{map::MapPoint(map::GeoPoint(-33.9, 151.2)),
                                            map::MapPoint(map::GeoPoint(40.7, -74)),
                                            map::MapPoint(map::GeoPoint(51.5, -0.1))};
    // The 7 has to equal `kMaximumFitZoom`, the limit `fitMap` keeps to.
    EXPECT_EQ(lens.mapCamera(), *map::MapCamera::fitting(points, band, view, 7));
    const TimelineCamera expected = TimelineCamera::fitting(
        clockOf("2019-01-01T00:00:00"), clockOf("2021-07-01T00:00:00"), 10, 390, 400);
    EXPECT_EQ(lens.fittedTimelineCamera(10, 390, 400), expected);
    EXPECT_TRUE(lens.timelineNeedsFit());  // only asking changes nothing
    lens.fitTimeline(10, 390, 400);
    EXPECT_EQ(lens.timelineCamera(), expected);
    EXPECT_FALSE(lens.timelineNeedsFit());
}

TEST(LibraryLens, AFlightIsTheMapTargetUntilItLandsAndItsHandsLetGoOfAGoneLens) {
    client::VirtualClock clock;
    // Held by pointer so that the lens can be destroyed while the reader and writer made from it
    // live on.
    auto lens = std::make_unique<LibraryLens>(clock, someWallTime);
    const map::MapCamera paris(map::MapPoint(map::GeoPoint(48.85, 2.35)), 6);
    const map::MapCamera lima(map::MapPoint(map::GeoPoint(-12, -77)), 5);

    lens->fly(lima, 0s, true);  // reduced motion: there at once
    EXPECT_EQ(lens->mapCamera(), lima);
    EXPECT_EQ(lens->mapTarget(), lima);

    lens->fly(paris, 400ms, false);
    // During a flight the target is already the destination while the camera is still where it
    // started. Code that wants to know where the map is heading must ask for the target.
    EXPECT_EQ(lens->mapTarget(), paris);
    EXPECT_EQ(lens->mapCamera(), lima);
    palomir::testing::runPending();
    clock.advance(200ms);
    // Halfway through the 400 ms the camera has left its start, and the target has not changed.
    EXPECT_NE(lens->mapCamera(), lima);
    EXPECT_EQ(lens->mapTarget(), paris);
    // Virtual time now stands at 600 ms, past the end of the flight. The camera stops exactly on
    // the destination, the flight forgets it, and the target is the camera's own place again.
    clock.advance(400ms);
    EXPECT_EQ(lens->mapCamera(), paris);
    EXPECT_FALSE(lens->mapFlight().destination());
    EXPECT_EQ(lens->mapTarget(), paris);

    const map::MapFlight::Reader reader = lens->cameraReader(lima);
    const map::MapFlight::Writer writer = lens->cameraWriter();
    // While the lens lives the reader gives its present camera, paris, and not the lima it was
    // made with.
    EXPECT_EQ(reader(), paris);
    writer(lima);
    EXPECT_EQ(lens->mapCamera(), lima);
    // Both functions stay callable from here on, as neither keeps the lens alive nor depends on
    // it: the reader answers with its stored destination and the writer does nothing.
    lens.reset();
    EXPECT_EQ(reader(), lima);  // the destination it was made for
    writer(paris);              // nothing to write to
}

}  // namespace
}  // namespace palomir::library
