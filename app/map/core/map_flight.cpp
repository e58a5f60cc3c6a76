#include "palomir/map/map_flight.hpp"

#include <cmath>
#include <palomir/foundation/check.hpp>
#include <stop_token>
#include <utility>

namespace palomir::map {

MapFlight::MapFlight(client::Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

MapFlight::~MapFlight() = default;

void MapFlight::fly(const MapCamera& to, Duration duration, bool reduceMotion, Reader current,
                    Writer apply) {
    PALOMIR_CHECK(duration >= Duration::zero(), "a flight's duration is not negative");
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    ++number_;
    if (reduceMotion) {
        destination_.reset();
        apply(to);
        return;
    }
    destination_ = to;
    task_ = scope_.start(run(number_, to, duration, std::move(current), std::move(apply)));
}

client::Task<void> MapFlight::run(std::int64_t flight, MapCamera target, Duration duration,
                                  Reader current, Writer apply) {
    const std::stop_token stop = co_await client::currentStopToken();
    // The owner's functions may start another flight, which cancels this one:
    // every call of them is followed by a look at the stop token, so a replaced
    // flight never writes again.
    const MapCamera from = current();
    const Duration start = clock_.now();
    MapCamera expected = from;
    while (!stop.stop_requested()) {
        const MapCamera seen = current();
        if (stop.stop_requested() || !(seen == expected)) {
            break;  // replaced, or someone else moved the camera
        }
        const double f = fraction(clock_.now() - start, duration);
        if (f >= 1) {
            apply(target);
            break;
        }
        const MapCamera camera = from.interpolated(target, eased(f));
        apply(camera);
        expected = camera;
        // A cancelled sleep is no error: the next frame sees the stop.
        const client::Status slept = co_await clock_.sleep(kFrameInterval);
        static_cast<void>(slept);
    }
    end(flight);
}

void MapFlight::end(std::int64_t flight) {
    if (number_ != flight) {
        return;  // a newer flight owns the destination
    }
    destination_.reset();
    task_.reset();
}

double MapFlight::fraction(Duration elapsed, Duration duration) {
    const double f = std::chrono::duration<double>(elapsed).count() /
                     std::chrono::duration<double>(duration).count();
    if (std::isnan(f)) {
        return 1;
    }
    return f < 1 ? f : 1;
}

double MapFlight::eased(double fraction) { return fraction * fraction * (3 - 2 * fraction); }

}  // namespace palomir::map
