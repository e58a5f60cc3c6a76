#pragma once

// Moves a map camera smoothly to a target. The flight does not own the camera: its
// owner passes one function that reads the camera and one that sets it. Each frame
// places the camera by the time elapsed since the flight's first frame (so a late
// frame catches up), eased, the short way round the world. A camera changed by
// anyone else between frames ends the flight where it is; a new flight replaces a
// running one. GUI thread only.
//
// Time comes from outside: whoever drives the flight calls frame() with the
// monotonic clock's now, once right after fly() and then every frameInterval for
// as long as frame() returns true.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "palomir/map/map_camera.hpp"

namespace palomir::map {

class MapFlight : public QObject {
    Q_OBJECT

  public:
    using Reader = std::function<MapCamera()>;
    using Writer = std::function<void(const MapCamera&)>;
    // Durations, and instants as the time since the monotonic clock's origin.
    using Duration = std::chrono::nanoseconds;

    static constexpr std::chrono::milliseconds frameInterval{8};

    explicit MapFlight(QObject* parent = nullptr);
    ~MapFlight() override;

    // Starts a flight to a target over a duration (not negative), replacing any
    // running one. With reduceMotion the target is applied before this returns
    // and no flight runs. Otherwise the flight is tagged with the new number() and
    // waits for its first frame.
    void fly(const MapCamera& to, Duration duration, bool reduceMotion, Reader current,
             Writer apply);

    // One frame of the flight tagged `flight` at instant `now`: returns whether
    // another frame should follow after frameInterval. A flight that was replaced,
    // that reached its target or whose camera someone else moved returns false.
    bool frame(std::int64_t flight, Duration now);

    // How many flights were started; tags the most recent one.
    std::int64_t number() const { return number_; }

    // Where the running flight ends; none when no flight runs.
    const std::optional<MapCamera>& destination() const { return destination_; }

    // The flight's fraction of its duration, capped at 1; 1 for a zero duration.
    static double fraction(Duration elapsed, Duration duration);

    // Smooth start and stop: f x f x (3 - 2f).
    static double eased(double fraction);

  private:
    struct Run;

    void end(std::int64_t flight);

    std::int64_t number_ = 0;
    std::optional<MapCamera> destination_;
    std::unique_ptr<Run> run_;  // the most recent flight, until it ends
};

}  // namespace palomir::map
