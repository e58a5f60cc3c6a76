#include "palomir/map/map_flight.hpp"

#include <cmath>
#include <palomir/foundation/check.hpp>

namespace palomir::map {

struct MapFlight::Run {
    std::int64_t number = 0;
    MapCamera target;
    Duration duration{};
    Reader current;
    Writer apply;
    // Set by the first frame.
    std::optional<Duration> start;
    MapCamera from;
    MapCamera expected;  // the camera the flight last set
};

MapFlight::MapFlight(QObject* parent) : QObject(parent) {}

MapFlight::~MapFlight() = default;

void MapFlight::fly(const MapCamera& to, Duration duration, bool reduceMotion, Reader current,
                    Writer apply) {
    PALOMIR_CHECK(duration >= Duration::zero(), "a flight's duration is not negative");
    run_.reset();
    ++number_;
    if (reduceMotion) {
        destination_.reset();
        apply(to);
        return;
    }
    destination_ = to;
    run_ = std::make_unique<Run>();
    run_->number = number_;
    run_->target = to;
    run_->duration = duration;
    run_->current = std::move(current);
    run_->apply = std::move(apply);
}

bool MapFlight::frame(std::int64_t flight, Duration now) {
    if (!run_ || run_->number != flight) {
        end(flight);
        return false;
    }
    // The owner's functions may start another flight, which replaces run_: call
    // copies, and look again afterwards.
    const Reader current = run_->current;
    const MapCamera seen = current();
    if (!run_ || run_->number != flight) {
        end(flight);
        return false;
    }
    if (!run_->start) {
        run_->start = now;
        run_->from = seen;
        run_->expected = seen;
    } else if (!(seen == run_->expected)) {
        end(flight);
        return false;
    }
    const Writer apply = run_->apply;
    const double f = fraction(now - *run_->start, run_->duration);
    if (f >= 1) {
        const MapCamera target = run_->target;
        apply(target);
        end(flight);
        return false;
    }
    const MapCamera camera = run_->from.interpolated(run_->target, eased(f));
    apply(camera);
    if (!run_ || run_->number != flight) {
        end(flight);
        return false;
    }
    run_->expected = camera;
    return true;
}

void MapFlight::end(std::int64_t flight) {
    if (number_ != flight) {
        return;  // a newer flight owns the destination
    }
    destination_.reset();
    run_.reset();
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
