// The library model's lens operations over a scripted host that holds every
// where-and-when reading until the test answers it, on a virtual clock:
// opening over data already read, readings overtaken by newer ones and failed
// ones, the narrowing right after opening and the paused ones after it, a
// narrowing for the lens not shown, what closing and switching do with the
// narrowing, and the selection of piles.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QSet>
#include <QSignalSpy>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera_clock_texts.hpp"
#include "catalog_calls.hpp"
#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/library/camera_clock.hpp"
#include "palomir/library/lens_geometry.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/timeline_layout.hpp"
#include "palomir/v1/error_code.pb.h"

namespace palomir::library {
namespace {

using palomir::testing::FakeBackend;
using palomir::testing::ModelHarness;
using Kind = LibraryLens::Kind;
using namespace std::chrono_literals;

using testing::kCount;
using testing::kQuery;
using testing::kWhere;
constexpr const char* kSources[] = {"palomir.v1.CatalogService/ListFolders",
                                    "palomir.v1.CatalogService/ListEquipment",
                                    "palomir.v1.CatalogService/ListTags"};

using testing::clockOf;

// Both sides of the 180th meridian, Paris, London, and one of no place.
const map::GeoBox kSeam{-20, 170, -10, -170};
const map::GeoBox kWorld = map::GeoBox::world();
const ClockSpan k2020{clockOf("2020-01-01T00:00:00"), clockOf("2020-12-31T23:59:59"),
                      TimeUnit::year};
const ClockSpan kAllYears{clockOf("2000-01-01T00:00:00"), clockOf("2030-12-31T23:59:59"),
                          TimeUnit::year};

palomir::v1::QueryWhereAndWhenResponse library() {
    struct Photo {
        const char* id;
        const char* clock;
        std::optional<map::GeoPoint> location;
    };
    palomir::v1::QueryWhereAndWhenResponse response;
    for (const Photo& photo : {Photo{"v1", "2020-01-01T10:00:00", map::GeoPoint(-17, 179)},
                               Photo{"v2", "2020-06-01T10:00:00", map::GeoPoint(-14, -179)},
                               Photo{"v3", "2021-01-01T10:00:00", map::GeoPoint(48.85, 2.35)},
                               Photo{"v4", "2022-03-01T10:00:00", std::nullopt},
                               Photo{"v5", "", map::GeoPoint(51.5, -0.1)},
                               Photo{"v6", "2020-09-09T09:09:09", map::GeoPoint(-18, 178)}}) {
        palomir::v1::WhereAndWhen& version = *response.add_versions();
        version.set_version_id(photo.id);
        version.set_capture_clock(photo.clock);
        if (photo.location) {
            version.mutable_location()->set_latitude(photo.location->latitude);
            version.mutable_location()->set_longitude(photo.location->longitude);
        }
    }
    return response;
}

// The library's reading as a query that leaves some photos out answers it.
palomir::v1::QueryWhereAndWhenResponse libraryOf(const QSet<QString>& ids) {
    const palomir::v1::QueryWhereAndWhenResponse whole = library();
    palomir::v1::QueryWhereAndWhenResponse response;
    for (const palomir::v1::WhereAndWhen& version : whole.versions())
        if (ids.contains(QString::fromStdString(version.version_id())))
            *response.add_versions() = version;
    return response;
}

palomir::v1::QueryWhereAndWhenResponse onlyOne(const char* id) {
    palomir::v1::QueryWhereAndWhenResponse response;
    palomir::v1::WhereAndWhen& version = *response.add_versions();
    version.set_version_id(id);
    version.set_capture_clock("2019-05-05T05:05:05");
    return response;
}

class LibraryLensOperationsTest : public ::testing::Test {
  protected:
    std::unique_ptr<LibraryModel> make() {
        auto model =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), clock_, 1 << 20);
        serve();
        return model;
    }

    // Answers every held photo query, count and source listing, but no
    // where-and-when reading.
    void serve() {
        for (int round = 0; round < 4; ++round) {
            harness_.settle();
            bool answered = false;
            for (const std::uint64_t id : harness_.fake().heldCalls(kQuery)) {
                harness_.answer(id, listed_);
                answered = true;
            }
            for (const std::uint64_t id : harness_.fake().heldCalls(kCount)) {
                harness_.answer(id, palomir::v1::CountVersionsResponse());
                answered = true;
            }
            for (const char* method : kSources) {
                for (const std::uint64_t id : harness_.fake().heldCalls(method)) {
                    EXPECT_TRUE(harness_.fake().release(id, false, ""));
                    answered = true;
                }
            }
            if (!answered) break;
        }
        harness_.settle();
    }

    // The readings sent so far, oldest first.
    std::vector<palomir::v1::QueryWhereAndWhenRequest> readings() {
        harness_.settle();
        return harness_.requests<palomir::v1::QueryWhereAndWhenRequest>(kWhere);
    }
    std::vector<std::uint64_t> heldReadings() {
        harness_.settle();
        return harness_.fake().heldCalls(kWhere);
    }
    // Answers the one held reading.
    void answerReading(const palomir::v1::QueryWhereAndWhenResponse& response = library()) {
        const std::vector<std::uint64_t> held = heldReadings();
        ASSERT_EQ(held.size(), 1u);
        harness_.answer(held.front(), response);
        serve();
    }
    // The photo queries sent so far.
    std::vector<palomir::v1::QueryVersionsRequest> photoQueries() {
        harness_.settle();
        return harness_.requests<palomir::v1::QueryVersionsRequest>(kQuery);
    }

    // Opens the lens and takes in the library's reading.
    void open(LibraryModel& model, Kind kind) {
        model.openLens(kind);
        answerReading();
        ASSERT_EQ(model.lens().readings(), 1);
    }

    // The filter with the lens's narrowing.
    static void narrow(LibraryModel& model, Kind kind, const map::GeoBox& area,
                       const ClockSpan& span) {
        if (kind == Kind::map) {
            model.narrowing().narrowMap(area);
        } else {
            model.narrowing().narrowTimeline(span);
        }
    }
    static bool hasNarrowing(const LibraryModel& model, Kind kind) {
        return kind == Kind::map ? model.filter().area.has_value()
                                 : model.filter().clock.has_value();
    }

    // Runs the clock on, once the tasks started so far wait on it, and serves
    // what that started.
    void pass(std::chrono::milliseconds time) {
        harness_.settle();
        clock_.advance(time);
        serve();
    }

    // What every photo query answers: nothing unless a test lists photos.
    palomir::v1::QueryVersionsResponse listed_;
    ModelHarness harness_;
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
};

TEST_F(LibraryLensOperationsTest, OpeningOverDataAlreadyReadSendsNothingAndAsksToBeFitted) {
    auto model = make();
    LibraryLens& lens = model->lens();
    QSignalSpy shown(&lens, &LibraryLens::shownChanged);
    model->toggleLens(Kind::map);
    EXPECT_EQ(lens.shown(), Kind::map);
    ASSERT_EQ(readings().size(), 1u);
    // readings() returns a copy that ends with the statement: keep the query itself.
    const palomir::v1::Query query = readings().front().query();
    EXPECT_EQ(query.sort(), palomir::v1::SORT_ORDER_CAPTURE_TIME);
    EXPECT_FALSE(query.descending());
    answerReading(palomir::v1::QueryWhereAndWhenResponse());  // an empty answer
    ASSERT_NE(lens.markers(), nullptr);
    EXPECT_TRUE(lens.markers()->markers().empty());
    EXPECT_EQ(lens.readings(), 1);
    EXPECT_FALSE(model->failure());
    lens.fitMap(QRectF(0, 0, 400, 300), QSizeF(400, 300));
    lens.fitTimeline(0, 400, 400);
    EXPECT_EQ(lens.mapCamera(), map::MapCamera::world());

    // The other kind reads the same query: no request, but it asks to be fitted.
    model->toggleLens(Kind::timeline);
    EXPECT_EQ(lens.shown(), Kind::timeline);
    EXPECT_EQ(readings().size(), 1u);
    EXPECT_TRUE(lens.timelineNeedsFit());
    EXPECT_FALSE(lens.mapNeedsFit());
    model->toggleLens(Kind::timeline);
    EXPECT_FALSE(lens.shown());
    model->openLens(Kind::map);
    model->openLens(Kind::map);  // already shown: nothing
    EXPECT_EQ(readings().size(), 1u);
    EXPECT_EQ(shown.count(), 4);

    // A forced reload reads again, also while the lens is open.
    model->scheduleReload();
    pass(LibraryModel::kReloadPause);
    EXPECT_EQ(readings().size(), 2u);
    answerReading();
    EXPECT_EQ(lens.readings(), 2);
    EXPECT_FALSE(lens.mapNeedsFit());  // the same query
    // Forced while closed: the next opening reads again.
    model->closeLens();
    model->reloadLens(true);
    EXPECT_FALSE(lens.readQuery());
    EXPECT_EQ(readings().size(), 2u);
    model->openLens(Kind::timeline);
    EXPECT_EQ(readings().size(), 3u);
}

TEST_F(LibraryLensOperationsTest, OnlyTheLatestReadingLandsWhateverOrderTheAnswersComeIn) {
    auto model = make();
    open(*model, Kind::map);
    LibraryLens& lens = model->lens();
    const std::size_t photoQueriesBefore = photoQueries().size();

    LibraryFilter filter = model->filter();
    filter.text = "first";
    model->setFilter(filter);
    filter.text = "second";
    model->setFilter(filter);
    // The photo list reloads before each reading.
    harness_.settle();
    const std::vector<FakeBackend::Sent> sent = harness_.fake().sent();
    std::vector<std::string> order;
    for (const FakeBackend::Sent& call : sent) {
        if (call.method == kQuery || call.method == kWhere) order.push_back(call.method);
    }
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(order.end() - 4, order.end()),
              (std::vector<std::string>{kQuery, kWhere, kQuery, kWhere}));
    EXPECT_EQ(photoQueries().size(), photoQueriesBefore + 2);
    std::vector<std::uint64_t> held = heldReadings();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(readings()[1].query().text(), "first");
    EXPECT_EQ(readings()[2].query().text(), "second");

    harness_.answer(held[1], onlyOne("second"));
    harness_.answer(held[0], onlyOne("first"));
    EXPECT_EQ(lens.readings(), 2);
    ASSERT_EQ(lens.moments().size(), 1u);
    EXPECT_EQ(lens.moments().front().versionID, "second");
    EXPECT_EQ(lens.readQuery()->text(), "second");

    // A failure of an older reading is dropped; of the latest, shown, and it
    // disarms the narrowing at once; a cancelled one is not shown.
    filter.text = "third";
    model->setFilter(filter);
    filter.text = "fourth";
    model->setFilter(filter);
    held = heldReadings();
    ASSERT_EQ(held.size(), 2u);
    harness_.fail(held[0], palomir::v1::ERROR_CODE_INTERNAL, "old trouble");
    EXPECT_FALSE(model->failure());
    model->closeLens();
    model->openLens(Kind::map);
    EXPECT_TRUE(model->narrowing().narrowsAtOnce());
    held = heldReadings();
    ASSERT_EQ(held.size(), 2u);  // the one still held and the opening's
    const std::uint64_t older = held[0];
    harness_.fail(held[1], palomir::v1::ERROR_CODE_INTERNAL, "new trouble");
    ASSERT_TRUE(model->failure());
    EXPECT_EQ(model->failure()->message, "new trouble");
    EXPECT_FALSE(model->narrowing().narrowsAtOnce());
    model->setFailure(std::nullopt);
    model->reloadLens(true);
    held = heldReadings();
    ASSERT_EQ(held.size(), 2u);
    harness_.fail(held[1], palomir::v1::ERROR_CODE_CANCELLED, "cancelled");
    EXPECT_FALSE(model->failure());
    harness_.answer(older, onlyOne("fourth"));  // overtaken meanwhile
    EXPECT_EQ(lens.readings(), 2);              // the data stays
    EXPECT_EQ(lens.moments().front().versionID, "second");
}

TEST_F(LibraryLensOperationsTest,
       TheFirstNarrowingAfterTheAnswerLandsAtOnceAndLaterOnesAfterThePause) {
    auto model = make();
    model->openLens(Kind::map);
    // Before the first answer the lens still shows other data: ignored.
    model->narrowing().narrowMap(kSeam);
    pass(1s);
    EXPECT_FALSE(model->filter().area);
    EXPECT_TRUE(model->narrowing().narrowsAtOnce());
    answerReading();

    const std::size_t photoQueriesBefore = photoQueries().size();
    model->narrowing().narrowMap(kSeam);
    EXPECT_EQ(model->filter().area, kSeam);
    EXPECT_FALSE(model->narrowing().narrowsAtOnce());
    ASSERT_TRUE(model->narrowing().narrowingAtOpening());
    EXPECT_EQ(*model->narrowing().narrowingAtOpening(), model->filter());
    ASSERT_EQ(photoQueries().size(), photoQueriesBefore + 1);
    EXPECT_EQ(photoQueries().back().query().area().west(), 170);
    // The map never reads with its own area: nothing is read again.
    EXPECT_EQ(readings().size(), 1u);

    // A quick series as the user pans: only the last lands, 0.22 s after it.
    model->lens().setMapCamera(model->lens().mapCamera().panned(QSizeF(40, 0)));
    const map::GeoBox europe{35, -10, 60, 30};
    const map::GeoBox paris{48, 2, 49, 3};
    model->narrowing().narrowMap(europe);
    pass(100ms);
    model->narrowing().narrowMap(paris);
    pass(219ms);
    EXPECT_EQ(model->filter().area, kSeam);
    pass(1ms);
    EXPECT_EQ(model->filter().area, paris);
    for (const auto& request : photoQueries()) EXPECT_NE(request.query().area().south(), 35);
    EXPECT_EQ(*model->narrowing().narrowingAtOpening()->area, kSeam);

    // The timeline's narrowing alike, and it reads with the map's area.
    model->openLens(Kind::timeline);
    ASSERT_EQ(readings().size(), 2u);
    EXPECT_EQ(readings().back().query().area().north(), 49);
    model->narrowing().narrowTimeline(k2020);  // before its answer: ignored
    answerReading();
    EXPECT_FALSE(model->filter().clock);
    model->narrowing().narrowTimeline(k2020);
    EXPECT_EQ(model->filter().clock, k2020);
    EXPECT_EQ(photoQueries().back().query().clock_from(), "2020-01-01T00:00:00");
    EXPECT_EQ(photoQueries().back().query().clock_until(), "2020-12-31T23:59:59");
    EXPECT_EQ(model->filter().area, paris);  // the map's stayed: it leaves photos out
}

TEST_F(LibraryLensOperationsTest, ANarrowingForTheLensNotShownDoesNothingAndCancelsNothing) {
    auto model = make();
    model->narrowing().narrowMap(kSeam);  // no lens shown
    model->narrowing().narrowTimeline(k2020);
    open(*model, Kind::timeline);
    model->narrowing().narrowMap(kSeam);  // still armed for the timeline
    EXPECT_TRUE(model->narrowing().narrowsAtOnce());
    model->narrowing().narrowTimeline(kAllYears);
    // The user moves the timeline.
    TimelineCamera camera = model->lens().timelineCamera();
    camera.center += 1;
    model->lens().setTimelineCamera(camera);
    model->narrowing().narrowTimeline(k2020);  // waits
    ASSERT_EQ(model->filter().clock, kAllYears);
    model->narrowing().narrowMap(kSeam);
    pass(LensNarrowing::kNarrowingPause);
    EXPECT_EQ(model->filter().clock, k2020);
    EXPECT_FALSE(model->filter().area);

    // A waiting narrowing whose lens closes meanwhile lands nowhere.
    model->narrowing().narrowTimeline(kAllYears);
    model->toggleLens(Kind::timeline);
    pass(LensNarrowing::kNarrowingPause);
    EXPECT_EQ(model->filter().clock, k2020);  // it leaves photos out and the user moved to it
}

TEST_F(LibraryLensOperationsTest,
       ClosingOrSwitchingDropsTheOpeningsNarrowingOrOneThatLeavesNothingOut) {
    struct Case {
        const char* what;
        Kind kind;
        bool hadOne;     // the filter held a narrowing of the kind before opening
        bool atOpening;  // the narrowing the lens set right after opening
        std::optional<bool>
            movedToOneThatLeavesOut;  // then the user moved, to one that does or not
        bool switching;               // to the other lens, else closing
        bool stays;
    };
    const std::vector<Case> cases = {
        {"map: set at opening, closed", Kind::map, false, true, std::nullopt, false, false},
        {"map: set at opening, switched", Kind::map, false, true, std::nullopt, true, false},
        {"map: moved to leave photos out, closed", Kind::map, false, true, true, false, true},
        {"map: moved to leave photos out, switched", Kind::map, false, true, true, true, true},
        {"map: moved to leave nothing out, closed", Kind::map, false, true, false, false, false},
        {"map: there before opening, leaving photos out", Kind::map, true, true, std::nullopt,
         false, true},
        {"map: never narrowed", Kind::map, false, false, std::nullopt, false, false},
        {"timeline: set at opening, closed", Kind::timeline, false, true, std::nullopt, false,
         false},
        {"timeline: moved to leave photos out, switched", Kind::timeline, false, true, true, true,
         true},
        {"timeline: moved to leave nothing out, switched", Kind::timeline, false, true, false, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = make();
        if (c.hadOne) {
            LibraryFilter filter = model->filter();
            filter.area = kWorld;
            model->setFilter(filter);
            serve();
        }
        open(*model, c.kind);
        // Where it opens, a narrowing that leaves photos out unless it is moved away from it.
        const bool leavesOutFirst = !c.movedToOneThatLeavesOut || !*c.movedToOneThatLeavesOut;
        if (c.atOpening) {
            narrow(*model, c.kind, leavesOutFirst ? kSeam : kWorld,
                   leavesOutFirst ? k2020 : kAllYears);
            ASSERT_EQ(model->narrowing().narrowingAtOpening().has_value(), !c.hadOne);
        }
        if (c.movedToOneThatLeavesOut) {
            // The user moves the camera, and the lens reports what it shows then.
            if (c.kind == Kind::map) {
                model->lens().setMapCamera(model->lens().mapCamera().panned(QSizeF(40, 0)));
            } else {
                TimelineCamera camera = model->lens().timelineCamera();
                camera.center += 1;
                model->lens().setTimelineCamera(camera);
            }
            const bool leavesOut = *c.movedToOneThatLeavesOut;
            narrow(*model, c.kind, leavesOut ? kSeam : kWorld, leavesOut ? k2020 : kAllYears);
            pass(LensNarrowing::kNarrowingPause);
        }
        ASSERT_EQ(hasNarrowing(*model, c.kind), c.atOpening);
        const palomir::v1::Query kept = model->filter().query();
        const std::size_t readingsBefore = readings().size();
        const Kind other = c.kind == Kind::map ? Kind::timeline : Kind::map;
        if (c.switching) {
            model->toggleLens(other);
            EXPECT_EQ(model->lens().shown(), other);
            EXPECT_TRUE(model->narrowing().narrowsAtOnce());
            EXPECT_FALSE(model->narrowing().narrowingAtOpening());
        } else {
            model->closeLens();
            EXPECT_FALSE(model->lens().shown());
            EXPECT_FALSE(model->narrowing().narrowsAtOnce());
        }
        serve();
        EXPECT_EQ(hasNarrowing(*model, c.kind), c.stays);
        if (c.stays) {
            EXPECT_TRUE(
                google::protobuf::util::MessageDifferencer::Equals(model->filter().query(), kept));
        }
        // The other lens reads with the narrowing that stayed, and without
        // one the same query as before: nothing to read.
        if (c.switching) {
            EXPECT_EQ(readings().size(), readingsBefore + (c.stays ? 1 : 0));
            if (c.stays) {
                const palomir::v1::Query read = readings().back().query();
                EXPECT_EQ(c.kind == Kind::map ? read.has_area() : !read.clock_from().empty(), true);
            }
        }
    }
}

TEST_F(LibraryLensOperationsTest, ClosingALensTheUserDidNotMoveLeavesNoNarrowingWhicheverWay) {
    // As the screens do it: the lens fits its camera to the photos in the
    // window's band and reports what it shows at once, then, as the window
    // settles, again after the pause with a view that leaves photos out. None
    // of it is the user's. Once the user moves the camera, what it shows then
    // stays.
    struct Way {
        const char* name;
        std::function<void(LibraryModel&, Kind)> close;
    };
    const auto perform = [](LibraryModel& model, const QString& id) {
        for (const design::Command& command : model.commands()) {
            if (command.id() != id) continue;
            ASSERT_TRUE(command.isEnabled()) << id.toStdString();
            command.perform()();
            return;
        }
        FAIL() << "no command " << id.toStdString();
    };
    const std::vector<Way> ways = {
        // The key and the command palette run the lens's own command.
        {"its key or the palette",
         [&](LibraryModel& model, Kind kind) {
             perform(model, kind == Kind::map ? QStringLiteral("library.map")
                                              : QStringLiteral("library.timeline"));
         }},
        {"Escape",
         [&](LibraryModel& model, Kind) { perform(model, QStringLiteral("library.lens.close")); }},
        {"its close button or the backdrop", [](LibraryModel& model, Kind) { model.closeLens(); }},
        {"opening the other lens",
         [](LibraryModel& model, Kind kind) {
             model.toggleLens(kind == Kind::map ? Kind::timeline : Kind::map);
             model.closeLens();
         }},
    };
    const QSize sizes[] = {QSize(1440, 900), QSize(2560, 1440)};
    const map::GeoBox seamWest{-20, 170, -10, 179.5};
    const ClockSpan early2020{clockOf("2020-01-01T00:00:00"), clockOf("2020-06-30T23:59:59"),
                              TimeUnit::month};
    for (const Kind kind : {Kind::map, Kind::timeline}) {
        for (const Way& way : ways) {
            for (const QSize size : sizes) {
                for (const bool moved : {false, true}) {
                    SCOPED_TRACE(std::string(kind == Kind::map ? "map, " : "timeline, ") +
                                 way.name + ", " + std::to_string(size.width()) +
                                 (moved ? ", moved" : ", untouched"));
                    auto model = make();
                    const LensGeometry geometry{QSizeF(size)};
                    for (const bool reopening : {false, true}) {
                        SCOPED_TRACE(reopening ? "reopened" : "first opening");
                        model->openLens(kind);
                        if (reopening) {
                            // The same filter: nothing to read, nothing to fit.
                            EXPECT_TRUE(heldReadings().empty());
                        } else {
                            answerReading();
                        }
                        LibraryLens& lens = model->lens();
                        if (kind == Kind::map) {
                            const QSizeF panel(size.width(), geometry.lensHeight());
                            if (lens.mapNeedsFit()) lens.fitMap(geometry.fitArea(), panel);
                            model->narrowing().narrowMap(
                                lens.mapCamera().visibleBox(geometry.stage(), panel));
                        } else {
                            const TimelineLayout layout =
                                TimelineLayout::of(size.width(), geometry.lensHeight());
                            if (lens.timelineNeedsFit())
                                lens.fitTimeline(layout.stageMin, layout.stageMax, layout.width);
                            const std::optional<ClockSpan> span = lens.timelineCamera().span(
                                layout.stageMin, layout.stageMax, layout.width);
                            ASSERT_TRUE(span);
                            model->narrowing().narrowTimeline(*span);
                        }
                        ASSERT_TRUE(hasNarrowing(*model, kind));
                        narrow(*model, kind, kSeam, k2020);
                        pass(LensNarrowing::kNarrowingPause);
                        ASSERT_TRUE(kind == Kind::map ? model->filter().area == kSeam
                                                      : model->filter().clock == k2020);
                        if (moved && reopening) {
                            // The user pans to a view that leaves photos out.
                            if (kind == Kind::map) {
                                lens.setMapCamera(lens.mapCamera().panned(QSizeF(40, 0)));
                            } else {
                                TimelineCamera camera = lens.timelineCamera();
                                camera.center += 1;
                                lens.setTimelineCamera(camera);
                            }
                            narrow(*model, kind, seamWest, early2020);
                            pass(LensNarrowing::kNarrowingPause);
                        }
                        way.close(*model, kind);
                        serve();
                        EXPECT_FALSE(model->lens().shown());
                        const bool stays = moved && reopening;
                        EXPECT_EQ(hasNarrowing(*model, kind), stays);
                        if (stays) {
                            EXPECT_TRUE(kind == Kind::map ? model->filter().area == seamWest
                                                          : model->filter().clock == early2020);
                        }
                    }
                }
            }
        }
    }
}

TEST_F(LibraryLensOperationsTest, APileSelectsWithinTheNarrowedListUnderAnAllSelection) {
    auto model = make();
    open(*model, Kind::map);
    model->narrowing().narrowMap(kSeam);  // v1, v2 and v6 lie in it
    ASSERT_EQ(model->filter().area, kSeam);
    const QStringList pile{"v1", "v2", "v3"};

    // Everything selected: v3 is not in the photo list, so toggling leaves it be.
    model->selection().setSelection(PhotoSelection(PhotoSelection::Mode::all({}), std::nullopt));
    QSignalSpy selection(&model->selection(), &LibrarySelection::changed);
    model->selection().selectPile(pile, std::nullopt, true);
    EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::all({"v1", "v2"}));
    EXPECT_EQ(model->selection().value().anchor, QStringLiteral("v1"));
    EXPECT_EQ(model->currentID(), QStringLiteral("v1"));
    EXPECT_EQ(selection.count(), 1);
    struct Seen {
        const char* id;
        bool selected;
    };
    for (const Seen& seen : {Seen{"v1", false}, Seen{"v2", false}, Seen{"v3", false},
                             Seen{"v4", false}, Seen{"v6", true}, Seen{"unknown", false}}) {
        EXPECT_EQ(model->selection().isSelectedInLens(seen.id), seen.selected) << seen.id;
    }
    model->selection().selectPile({"v3", "v5"}, std::nullopt, true);  // none in the list: nothing
    EXPECT_EQ(selection.count(), 1);
    model->selection().selectPile({"v3", "v6"}, std::nullopt, true);  // one left: a toggling click
    EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::all({"v1", "v2", "v6"}));
    EXPECT_EQ(model->currentID(), QStringLiteral("v6"));

    // Without toggling, exactly the pile, around the given current photo.
    model->selection().selectPile(pile, QStringLiteral("v2"), false);
    EXPECT_EQ(model->selection().value().mode,
              PhotoSelection::Mode::explicitly({"v1", "v2", "v3"}));
    EXPECT_EQ(model->selection().value().anchor, QStringLiteral("v2"));
    EXPECT_EQ(model->currentID(), QStringLiteral("v2"));
    EXPECT_TRUE(model->selection().isSelectedInLens("v3"));  // explicit: the set alone counts
    EXPECT_FALSE(model->selection().isSelectedInLens("v6"));
    // Toggling a pile that is all selected deselects it, outside the area too.
    model->selection().selectPile({"v1", "v3"}, std::nullopt, true);
    EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly({"v2"}));
    model->selection().selectPile({"v1", "v3"}, std::nullopt, true);
    EXPECT_EQ(model->selection().value().mode,
              PhotoSelection::Mode::explicitly({"v1", "v2", "v3"}));
    model->selection().selectPile({}, std::nullopt, false);
    EXPECT_EQ(model->selection().value().mode,
              PhotoSelection::Mode::explicitly({"v1", "v2", "v3"}));
}

// A photo the narrowing hides and the lens does not show (no capture time on
// the timeline, no place on the map) is seen nowhere: it leaves the selection,
// once both the narrowed list and the lens's reading have landed. Those the
// lens shows outside the narrowing stay.
TEST_F(LibraryLensOperationsTest, ANarrowingDropsTheSelectedPhotosTheLensDoesNotShow) {
    struct Case {
        Kind kind;
        QSet<QString> selected;
        QSet<QString> kept;
    };
    // v5 has no capture time, v4 no place; v3 lies outside both narrowings.
    for (const Case& c :
         {Case{Kind::timeline, {"v5"}, {}}, Case{Kind::timeline, {"v5", "v3", "v1"}, {"v3", "v1"}},
          Case{Kind::map, {"v4"}, {}}, Case{Kind::map, {"v4", "v3", "v1"}, {"v3", "v1"}}}) {
        SCOPED_TRACE(c.kind == Kind::map ? "map" : "timeline");
        auto model = make();
        const PhotoSelection chosen(PhotoSelection::Mode::explicitly(c.selected),
                                    QStringLiteral("v1"));
        model->selection().setSelection(chosen);
        open(*model, c.kind);
        EXPECT_EQ(model->selection().value(), chosen)
            << "no narrowing yet: the list shows them all";
        narrow(*model, c.kind, kSeam, k2020);
        ASSERT_TRUE(hasNarrowing(*model, c.kind));
        EXPECT_EQ(model->selection().value(), chosen) << "until the narrowed list lands";
        serve();
        EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly(c.kept));
        EXPECT_EQ(model->actedOnCount(), c.kept.size());
        // Without the narrowing the list holds every photo again.
        listed_.Clear();
        for (const char* id : {"v1", "v2", "v3", "v4", "v5", "v6"})
            listed_.add_versions()->set_version_id(id);
        model->closeLens();
        serve();
        listed_.Clear();
        EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly(c.kept));
    }
}

// A narrowing kept from before waits for the lens's own reading: only that
// tells which photos the lens shows.
TEST_F(LibraryLensOperationsTest, ALensOpenedOverANarrowingDropsWhatItDoesNotShowOnceItHasRead) {
    auto model = make();
    LibraryFilter narrowed = model->filter();
    narrowed.clock = k2020;
    model->setFilter(narrowed);
    serve();
    const PhotoSelection chosen(PhotoSelection::Mode::explicitly({"v5", "v3"}),
                                QStringLiteral("v3"));
    model->selection().setSelection(chosen);
    model->openLens(Kind::timeline);
    serve();
    ASSERT_EQ(heldReadings().size(), 1u);
    EXPECT_EQ(model->selection().value(), chosen);
    answerReading();
    EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly({"v3"}));
    EXPECT_EQ(model->selection().value().anchor, QStringLiteral("v3"));
}

// A lens opened over the other lens's narrowing reads with it: what that
// narrowing hides is neither in the list nor on the lens, and leaves the
// selection, although the lens has no narrowing of its own. Without any
// narrowing a photo the lens cannot place stays: the list shows it.
TEST_F(LibraryLensOperationsTest, ALensOverTheOtherLenssNarrowingDropsWhatNeitherShows) {
    struct Case {
        const char* name;
        Kind kind;
        std::optional<map::GeoBox> area;
        std::optional<ClockSpan> clock;
        QSet<QString> read;  // what the lens's query yields
        QSet<QString> selected;
        QSet<QString> kept;
    };
    const QSet<QString> all{"v1", "v2", "v3", "v4", "v5", "v6"};
    // v1, v2 and v6 lie in the seam and in 2020; v3 in neither; v4 has no
    // place, v5 no capture time.
    for (const Case& c : {
             Case{"timeline over an area",
                  Kind::timeline,
                  kSeam,
                  std::nullopt,
                  {"v1", "v2", "v6"},
                  {"v3", "v1", "v2", "v4"},
                  {"v1", "v2"}},
             Case{"map over a span",
                  Kind::map,
                  std::nullopt,
                  k2020,
                  {"v1", "v2", "v6"},
                  {"v3", "v1"},
                  {"v1"}},
             Case{"timeline unnarrowed",
                  Kind::timeline,
                  std::nullopt,
                  std::nullopt,
                  all,
                  {"v5", "v4", "v3"},
                  {"v5", "v4", "v3"}},
             Case{"map unnarrowed",
                  Kind::map,
                  std::nullopt,
                  std::nullopt,
                  all,
                  {"v5", "v4", "v3"},
                  {"v5", "v4", "v3"}},
         }) {
        SCOPED_TRACE(c.name);
        auto model = make();
        LibraryFilter narrowed = model->filter();
        narrowed.area = c.area;
        narrowed.clock = c.clock;
        model->setFilter(narrowed);
        serve();
        const PhotoSelection chosen(PhotoSelection::Mode::explicitly(c.selected),
                                    QStringLiteral("v3"));
        model->selection().setSelection(chosen);
        model->openLens(c.kind);
        serve();
        EXPECT_EQ(model->selection().value(), chosen) << "until the lens has read";
        answerReading(libraryOf(c.read));
        EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly(c.kept));
        EXPECT_EQ(model->actedOnCount(), c.kept.size());
    }
}

// Under a lens's narrowing, a change of the rest of the filter keeps the
// selected photos the lens still shows outside the narrowing, and drops
// those the new filter hides from the lens too, once the list and the lens's
// new reading have both landed, in either order.
TEST_F(LibraryLensOperationsTest, AFilterChangeUnderANarrowingKeepsWhatTheLensStillShows) {
    struct Case {
        const char* name;
        Kind kind;
        bool readingFirst;
    };
    for (const Case& c : {Case{"map", Kind::map, false}, Case{"timeline", Kind::timeline, false},
                          Case{"map, reading first", Kind::map, true}}) {
        SCOPED_TRACE(c.name);
        auto model = make();
        open(*model, c.kind);
        narrow(*model, c.kind, kSeam, k2020);  // v1, v2 and v6 in it; v3 outside
        serve();
        ASSERT_TRUE(hasNarrowing(*model, c.kind));
        const PhotoSelection chosen(PhotoSelection::Mode::explicitly({"v1", "v2", "v3"}),
                                    QStringLiteral("v1"));
        model->selection().setSelection(chosen);

        // Three stars or more: v2 no longer matches.
        LibraryFilter rated = model->filter();
        rated.minimumRating = 3;
        model->setFilter(rated);
        const palomir::v1::QueryWhereAndWhenResponse reading =
            libraryOf({"v1", "v3", "v4", "v5", "v6"});
        if (c.readingFirst) {
            const std::vector<std::uint64_t> held = heldReadings();
            ASSERT_EQ(held.size(), 1u);
            harness_.answer(held.front(), reading);
            harness_.settle();
            EXPECT_EQ(model->selection().value(), chosen) << "until the list lands";
            serve();
        } else {
            serve();
            EXPECT_EQ(model->selection().value(), chosen) << "until the lens has read";
            answerReading(reading);
        }
        EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly({"v1", "v3"}));
        EXPECT_EQ(model->selection().value().anchor, QStringLiteral("v1"));
    }
}

// A lens closed before its new reading has landed leaves the decision to the
// list alone: what the changed filter hides leaves the selection all the same.
TEST_F(LibraryLensOperationsTest, ALensClosedBeforeItsReadingLeavesTheFilterChangeToTheList) {
    auto model = make();
    open(*model, Kind::map);
    model->selection().setSelection(
        PhotoSelection(PhotoSelection::Mode::explicitly({"v1", "v3"}), QStringLiteral("v1")));
    LibraryFilter rated = model->filter();
    rated.minimumRating = 3;
    model->setFilter(rated);
    serve();  // the list: no photo has three stars
    ASSERT_EQ(heldReadings().size(), 1u);
    EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly({"v1", "v3"}));
    model->closeLens();
    serve();
    EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly({}));
}

}  // namespace
}  // namespace palomir::library
