/*
 * Runs camera flights on a virtual clock and checks each camera they set and when. The fixture
 * plays the owner: the flight reads the camera through one callback and sets it through another,
 * which also logs the camera with the clock's time. A test starts a flight, lets the event loop
 * run its first frame, then advances the clock, which wakes the flight for its later frames.
 * Because the flight compares nothing but what it reads back, a test can act as another mover just
 * by assigning the camera. The log, the destination and the number of pending sleeps together show
 * whether a flight is running, replaced or over.
 */
#include "palomir/map/map_flight.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/clock.hpp"

namespace palomir::map {
namespace {

using namespace std::chrono_literals;
using Duration = MapFlight::Duration;
using palomir::testing::runPending;
using palomir::testing::runUntil;

// An owner's camera, what the flight set and when, on a virtual clock.
class MapFlightTest : public ::testing::Test {
  protected:
    struct Applied {
        Duration at;
        MapCamera camera;
        bool operator==(const Applied&) const = default;
    };

    MapFlight::Reader reader() {
        return [this] { return camera; };
    }
    // Storing the camera before logging it keeps the reader in step with the flight. A writer that
    // only logged would look to the next frame like someone else holding the camera elsewhere, and
    // the flight would stop.
    MapFlight::Writer writer() {
        return [this](const MapCamera& next) {
            camera = next;
            applied.push_back(Applied{clock.now(), next});
        };
    }
    // The flight's task has run its first frame and sleeps.
    void waitForTheFirstFrame() {
        ASSERT_TRUE(runUntil([&] { return clock.pending() == 1; }));
    }

    client::VirtualClock clock;
    MapCamera camera = MapCamera(MapPoint(0.5, 0.5), 2);
    std::vector<Applied> applied;
    // Declared last and so destroyed first, while the clock, the camera and the log that its
    // callbacks use still exist.
    std::unique_ptr<MapFlight> flight = std::make_unique<MapFlight>(clock);
};

TEST(MapFlightEasing, EasesTheFraction) {
    struct Case {
        Duration elapsed;
        Duration duration;
        double fraction;
        double eased;
    };
    // The eased values fit 3f² - 2f³: at 100 of 400 ms, f is 0.25 and 0.1875 - 0.03125 = 0.15625,
    // exact in binary, so plain equality holds. Time past the end stays at 1, and a zero duration
    // counts as finished even at zero elapsed.
    for (const Case& c : {Case{0ms, 400ms, 0, 0}, Case{100ms, 400ms, 0.25, 0.15625},
                          Case{200ms, 400ms, 0.5, 0.5}, Case{400ms, 400ms, 1, 1},
                          Case{900ms, 400ms, 1, 1}, Case{0ms, 0ms, 1, 1}, Case{8ms, 0ms, 1, 1}}) {
        const double fraction = MapFlight::fraction(c.elapsed, c.duration);
        EXPECT_EQ(fraction, c.fraction);
        EXPECT_EQ(MapFlight::eased(fraction), c.eased);
    }
}

TEST_F(MapFlightTest, FliesFromTheCameraOfItsFirstFrameToTheTargetByElapsedTime) {
    const MapCamera target(MapPoint(0.7, 0.3), 6);
    // Moves the clock far from zero, so a flight that took the clock's reading for elapsed time
    // would land on its first frame.
    clock.advance(1000s);
    flight->fly(target, 320ms, false, reader(), writer());
    EXPECT_EQ(flight->number(), 1);
    EXPECT_EQ(flight->destination(), target);
    EXPECT_TRUE(applied.empty()) << "fly returns before the first frame";
    camera = MapCamera(MapPoint(0.3, 0.5), 2);  // the start is read by the first frame
    const MapCamera from = camera;
    waitForTheFirstFrame();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied.front().camera, from);
    const Duration start = applied.front().at;

    clock.advance(80ms);
    EXPECT_EQ(camera, from.interpolated(target, 0.15625));
    clock.advance(80ms);
    EXPECT_NEAR(camera.center().x, 0.5, 1e-12);
    EXPECT_NEAR(camera.zoom(), 4, 1e-12);
    EXPECT_EQ(flight->destination(), target);
    // 160 + 200 ms runs 40 ms past the end, which must add no frame: 320 / 8 = 40 intervals and
    // the frame at zero make 41.
    clock.advance(200ms);
    EXPECT_EQ(camera, target);
    EXPECT_EQ(flight->destination(), std::nullopt);
    EXPECT_EQ(clock.pending(), 0u) << "the flight ended";

    // A frame every 8 ms, each placed by the time elapsed since the start.
    ASSERT_EQ(applied.size(), 41u);
    for (std::size_t i = 0; i < applied.size(); ++i) {
        const Duration elapsed = applied[i].at - start;
        EXPECT_EQ(elapsed, i * MapFlight::kFrameInterval);
        const double f = MapFlight::fraction(elapsed, 320ms);
        EXPECT_EQ(applied[i].camera,
                  f < 1 ? from.interpolated(target, MapFlight::eased(f)) : target);
    }
}

TEST_F(MapFlightTest, CrossesTheSeamTheShortWay) {
    camera = MapCamera(MapPoint(0.95, 0.5), 3);
    flight->fly(MapCamera(MapPoint(0.05, 0.5), 3), 400ms, false, reader(), writer());
    waitForTheFirstFrame();
    clock.advance(200ms);
    // Halfway along the short way of 0.1 lies the seam itself, where rounding may leave x just
    // above 0 or just below 1; either passes.
    EXPECT_NEAR(std::min(camera.center().x, 1 - camera.center().x), 0, 1e-12);
    clock.advance(200ms);
    ASSERT_EQ(applied.size(), 51u);
    for (const Applied& step : applied) {
        const double x = step.camera.center().x;
        EXPECT_TRUE(x >= 0.95 || x <= 0.05) << x;
        EXPECT_LT(x, 1);
    }
    EXPECT_EQ(camera.center().x, 0.05);
}

TEST_F(MapFlightTest, AZeroDurationSetsTheTargetOnTheFirstFrame) {
    const MapCamera target(MapPoint(0.1, 0.9), 9);
    flight->fly(target, 0ms, false, reader(), writer());
    EXPECT_TRUE(applied.empty());
    // Even with no duration the target waits for the event loop, and the starting camera is never
    // set.
    ASSERT_TRUE(runUntil([&] { return !applied.empty(); }));
    runPending();
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied.front().camera, target);
    EXPECT_EQ(flight->destination(), std::nullopt);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(MapFlightTest, ReducedMotionSetsTheTargetAtOnceAndEndsARunningFlight) {
    const MapCamera target(MapPoint(0.1, 0.9), 9);
    flight->fly(MapCamera(MapPoint(0.6, 0.6), 3), 420ms, false, reader(), writer());
    waitForTheFirstFrame();
    flight->fly(target, 420ms, true, reader(), writer());
    // One entry is the running flight's first frame, the other the target, set inside the call
    // with no task of its own.
    ASSERT_EQ(applied.size(), 2u) << "applied before fly returns";
    EXPECT_EQ(applied.back().camera, target);
    EXPECT_EQ(flight->number(), 2);
    EXPECT_EQ(flight->destination(), std::nullopt);
    runPending();
    clock.advance(500ms);
    runPending();
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(camera, target);
    EXPECT_EQ(flight->destination(), std::nullopt);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(MapFlightTest, StopsWhereSomeoneElseMovedTheCamera) {
    flight->fly(MapCamera(MapPoint(0.7, 0.3), 6), 320ms, false, reader(), writer());
    waitForTheFirstFrame();
    clock.advance(8ms);
    ASSERT_EQ(applied.size(), 2u);
    // The smallest drag, one pixel, is enough; assigned directly, it adds nothing to the log, so
    // the count stays at 2.
    const MapCamera dragged = camera.panned(QSizeF(1, 0));
    camera = dragged;
    clock.advance(8ms);
    EXPECT_EQ(camera, dragged);
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(flight->destination(), std::nullopt);
    EXPECT_EQ(clock.pending(), 0u);
    clock.advance(400ms);
    EXPECT_EQ(camera, dragged);
}

TEST_F(MapFlightTest, ASecondFlightReplacesTheFirst) {
    const MapCamera first(MapPoint(0.7, 0.3), 6);
    const MapCamera second(MapPoint(0.2, 0.6), 4);
    flight->fly(first, 320ms, false, reader(), writer());
    waitForTheFirstFrame();
    clock.advance(96ms);
    const std::size_t byTheFirst = applied.size();
    const MapCamera from = camera;
    flight->fly(second, 320ms, false, reader(), writer());
    EXPECT_EQ(flight->number(), 2);
    EXPECT_EQ(flight->destination(), second);

    // The first ends without another frame and leaves the destination to the
    // second, which starts from where the first left the camera.
    waitForTheFirstFrame();
    runPending();
    EXPECT_EQ(clock.pending(), 1u);
    // One pending sleep does not tell which flight it belongs to; this single new entry, equal to
    // the camera left behind, is the second flight's first frame.
    ASSERT_EQ(applied.size(), byTheFirst + 1);
    EXPECT_EQ(applied.back().camera, from);
    EXPECT_EQ(flight->destination(), second);
    clock.advance(160ms);
    EXPECT_EQ(camera, from.interpolated(second, 0.5));
    EXPECT_EQ(flight->destination(), second);
    clock.advance(160ms);
    EXPECT_EQ(camera, second);
    EXPECT_EQ(flight->destination(), std::nullopt);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(MapFlightTest, AnOwnerMayStartAFlightFromItsWriter) {
    const MapCamera next(MapPoint(0.2, 0.6), 4);
    int byTheFirst = 0;
    flight->fly(MapCamera(MapPoint(0.7, 0.3), 6), 320ms, false, reader(),
                [&](const MapCamera& set) {
                    camera = set;
                    if (++byTheFirst == 1) {
                        // Starts the new flight from inside the first one's frame, after the
                        // camera is stored. When the writer returns, the first flight must find
                        // itself replaced and neither write again nor clear the new destination.
                        flight->fly(next, 320ms, false, reader(), writer());
                    }
                });
    ASSERT_TRUE(runUntil([&] { return byTheFirst == 1 && clock.pending() == 1; }));
    runPending();
    EXPECT_EQ(flight->destination(), next);
    clock.advance(400ms);
    EXPECT_EQ(byTheFirst, 1) << "the replaced flight never wrote again";
    EXPECT_EQ(camera, next);
    EXPECT_EQ(flight->destination(), std::nullopt);
}

TEST_F(MapFlightTest, ADestroyedFlightSetsNothingMore) {
    flight->fly(MapCamera(MapPoint(0.7, 0.3), 6), 320ms, false, reader(), writer());
    waitForTheFirstFrame();
    flight.reset();
    // Checked before the event loop runs again: destroying the flight withdraws its sleep at once.
    EXPECT_EQ(clock.pending(), 0u);
    clock.advance(400ms);
    runPending();
    EXPECT_EQ(applied.size(), 1u);
}

}  // namespace
}  // namespace palomir::map
