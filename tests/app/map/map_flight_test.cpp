#include "palomir/map/map_flight.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace palomir::map {
namespace {

using namespace std::chrono_literals;
using Duration = MapFlight::Duration;

// An owner's camera and the instants of a virtual clock that drives the flight
// frame by frame.
struct Owner {
    MapCamera camera = MapCamera(MapPoint(0.5, 0.5), 2);
    std::vector<MapCamera> applied;

    MapFlight::Reader reader() {
        return [this] { return camera; };
    }
    MapFlight::Writer writer() {
        return [this](const MapCamera& next) {
            camera = next;
            applied.push_back(next);
        };
    }
};

constexpr Duration start = 1000s;

TEST(MapFlight, EasesTheFraction) {
    struct Case {
        Duration elapsed;
        Duration duration;
        double fraction;
        double eased;
    };
    for (const Case& c : {Case{0ms, 400ms, 0, 0}, Case{100ms, 400ms, 0.25, 0.15625},
                          Case{200ms, 400ms, 0.5, 0.5}, Case{400ms, 400ms, 1, 1},
                          Case{900ms, 400ms, 1, 1}, Case{0ms, 0ms, 1, 1}, Case{8ms, 0ms, 1, 1}}) {
        const double fraction = MapFlight::fraction(c.elapsed, c.duration);
        EXPECT_EQ(fraction, c.fraction);
        EXPECT_EQ(MapFlight::eased(fraction), c.eased);
    }
}

TEST(MapFlight, FliesFromTheCameraOfItsFirstFrameToTheTarget) {
    Owner owner;
    MapFlight flight;
    const MapCamera target(MapPoint(0.7, 0.3), 6);
    flight.fly(target, 320ms, false, owner.reader(), owner.writer());
    EXPECT_EQ(flight.number(), 1);
    EXPECT_EQ(flight.destination(), target);
    EXPECT_TRUE(owner.applied.empty());               // nothing moves before the first frame
    owner.camera = MapCamera(MapPoint(0.3, 0.5), 2);  // the start is read then
    const MapCamera from = owner.camera;

    EXPECT_TRUE(flight.frame(1, start));
    EXPECT_EQ(owner.camera, from);
    EXPECT_TRUE(flight.frame(1, start + 80ms));
    EXPECT_EQ(owner.camera, from.interpolated(target, 0.15625));
    // A late frame catches up: the position follows the time, not the frames.
    EXPECT_TRUE(flight.frame(1, start + 160ms));
    EXPECT_NEAR(owner.camera.center().x, 0.5, 1e-12);
    EXPECT_NEAR(owner.camera.zoom(), 4, 1e-12);
    EXPECT_EQ(flight.destination(), target);
    EXPECT_FALSE(flight.frame(1, start + 330ms));
    EXPECT_EQ(owner.camera, target);
    EXPECT_EQ(flight.destination(), std::nullopt);
    EXPECT_EQ(owner.applied.size(), 4u);
    EXPECT_FALSE(flight.frame(1, start + 338ms));  // ended
    EXPECT_EQ(owner.applied.size(), 4u);
}

TEST(MapFlight, CrossesTheSeamTheShortWay) {
    Owner owner;
    owner.camera = MapCamera(MapPoint(0.95, 0.5), 3);
    MapFlight flight;
    flight.fly(MapCamera(MapPoint(0.05, 0.5), 3), 400ms, false, owner.reader(), owner.writer());
    for (Duration elapsed = 0ms; flight.frame(1, start + elapsed); elapsed += 8ms) {
        const double x = owner.camera.center().x;
        ASSERT_TRUE(x >= 0.95 || x <= 0.05) << x;
        ASSERT_LT(x, 1);
        if (elapsed == 200ms) {
            EXPECT_NEAR(std::min(x, 1 - x), 0, 1e-12);
        }
    }
    EXPECT_EQ(owner.camera.center().x, 0.05);
}

TEST(MapFlight, AZeroDurationSetsTheTargetOnTheFirstFrame) {
    Owner owner;
    MapFlight flight;
    const MapCamera target(MapPoint(0.1, 0.9), 9);
    flight.fly(target, 0ms, false, owner.reader(), owner.writer());
    EXPECT_FALSE(flight.frame(1, start));
    EXPECT_EQ(owner.applied, std::vector{target});
    EXPECT_EQ(flight.destination(), std::nullopt);
}

TEST(MapFlight, ReducedMotionSetsTheTargetAtOnce) {
    Owner owner;
    MapFlight flight;
    const MapCamera target(MapPoint(0.1, 0.9), 9);
    flight.fly(MapCamera(MapPoint(0.6, 0.6), 3), 420ms, false, owner.reader(), owner.writer());
    flight.fly(target, 420ms, true, owner.reader(), owner.writer());
    EXPECT_EQ(owner.applied, std::vector{target});
    EXPECT_EQ(flight.number(), 2);
    EXPECT_EQ(flight.destination(), std::nullopt);
    EXPECT_FALSE(flight.frame(1, start));  // the replaced flight
    EXPECT_FALSE(flight.frame(2, start));
    EXPECT_EQ(owner.applied.size(), 1u);
}

TEST(MapFlight, StopsWhereSomeoneElseMovedTheCamera) {
    Owner owner;
    MapFlight flight;
    flight.fly(MapCamera(MapPoint(0.7, 0.3), 6), 320ms, false, owner.reader(), owner.writer());
    EXPECT_TRUE(flight.frame(1, start));
    EXPECT_TRUE(flight.frame(1, start + 8ms));
    const MapCamera dragged = owner.camera.panned(QSizeF(1, 0));
    owner.camera = dragged;
    EXPECT_FALSE(flight.frame(1, start + 16ms));
    EXPECT_EQ(owner.camera, dragged);
    EXPECT_EQ(owner.applied.size(), 2u);
    EXPECT_EQ(flight.destination(), std::nullopt);
}

TEST(MapFlight, ASecondFlightReplacesTheFirst) {
    Owner owner;
    MapFlight flight;
    const MapCamera first(MapPoint(0.7, 0.3), 6);
    const MapCamera second(MapPoint(0.2, 0.6), 4);
    flight.fly(first, 320ms, false, owner.reader(), owner.writer());
    EXPECT_TRUE(flight.frame(1, start));
    EXPECT_TRUE(flight.frame(1, start + 100ms));
    flight.fly(second, 320ms, false, owner.reader(), owner.writer());
    EXPECT_EQ(flight.number(), 2);
    EXPECT_EQ(flight.destination(), second);
    // The first stops at its next frame and leaves the destination to the second.
    const std::size_t applied = owner.applied.size();
    EXPECT_FALSE(flight.frame(1, start + 108ms));
    EXPECT_EQ(owner.applied.size(), applied);
    EXPECT_EQ(flight.destination(), second);
    // The second starts from where the first left the camera.
    const MapCamera from = owner.camera;
    EXPECT_TRUE(flight.frame(2, start + 110ms));
    EXPECT_EQ(owner.camera, from);
    EXPECT_TRUE(flight.frame(2, start + 270ms));
    EXPECT_EQ(owner.camera, from.interpolated(second, 0.5));
    EXPECT_FALSE(flight.frame(2, start + 430ms));
    EXPECT_EQ(owner.camera, second);
    EXPECT_EQ(flight.destination(), std::nullopt);
}

TEST(MapFlight, AnOwnerMayStartAFlightFromItsWriter) {
    Owner owner;
    MapFlight flight;
    const MapCamera next(MapPoint(0.2, 0.6), 4);
    bool started = false;
    flight.fly(MapCamera(MapPoint(0.7, 0.3), 6), 320ms, false, owner.reader(),
               [&](const MapCamera& camera) {
                   owner.camera = camera;
                   if (!started) {
                       started = true;
                       flight.fly(next, 320ms, false, owner.reader(), owner.writer());
                   }
               });
    EXPECT_FALSE(flight.frame(1, start));
    EXPECT_EQ(flight.destination(), next);
    EXPECT_TRUE(flight.frame(2, start + 8ms));
}

}  // namespace
}  // namespace palomir::map
