#pragma once

// Moves a map camera smoothly to a target. The flight does not own the camera: its
// owner passes one function that reads the camera and one that sets it. A flight
// runs as a task in the flight's own scope, one frame every kFrameInterval on the
// clock it was given; each frame places the camera by the time elapsed since the
// flight began (so a late frame catches up), eased, the short way round the world.
// A camera changed by anyone else between frames ends the flight where it is; a
// new flight replaces a running one. GUI thread only.
//
// The clock must outlive the flight. Destroying the flight ends its task without
// another frame; it must not be destroyed from inside `current` or `apply`.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"
#include "palomir/map/map_camera.hpp"

namespace palomir::map {

class MapFlight : public QObject {
    Q_OBJECT

  public:
    using Reader = std::function<MapCamera()>;
    using Writer = std::function<void(const MapCamera&)>;
    using Duration = std::chrono::nanoseconds;

    static constexpr std::chrono::milliseconds kFrameInterval{8};

    explicit MapFlight(client::Clock& clock, QObject* parent = nullptr);
    ~MapFlight() override;

    // Starts a flight to a target over a duration (not negative), replacing any
    // running one, and returns at once. With reduceMotion the target is applied
    // before this returns and no flight runs. Otherwise the flight's task starts on
    // the next turn of the event loop and reads the start camera then.
    void fly(const MapCamera& to, Duration duration, bool reduceMotion, Reader current,
             Writer apply);

    // How many flights were started; tags the most recent one.
    std::int64_t number() const { return number_; }

    // Where the running flight ends; none when no flight runs.
    const std::optional<MapCamera>& destination() const { return destination_; }

    // The flight's fraction of its duration, capped at 1; 1 for a zero duration.
    static double fraction(Duration elapsed, Duration duration);

    // Smooth start and stop: f x f x (3 - 2f).
    static double eased(double fraction);

  private:
    client::Task<void> run(std::int64_t flight, MapCamera target, Duration duration, Reader current,
                           Writer apply);
    void end(std::int64_t flight);

    client::Clock& clock_;
    std::int64_t number_ = 0;
    std::optional<MapCamera> destination_;
    std::optional<client::TaskHandle> task_;  // the most recent flight's
    // Last, so it goes first: no frame runs on a flight that is being destroyed.
    client::TaskScope scope_;
};

}  // namespace palomir::map
