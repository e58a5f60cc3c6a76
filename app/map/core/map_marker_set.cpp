#include "palomir/map/map_marker_set.hpp"

#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <palomir/foundation/check.hpp>

#include "palomir/map/background_thread.hpp"
#include "palomir/map/map_camera.hpp"
#include "palomir/map/map_clusters.hpp"

namespace palomir::map {
namespace {

constexpr std::size_t kCachedZooms = 8;
// Preparations kept at once: the two steps wanted and one under way for a
// step no longer wanted.
constexpr std::size_t kPreparations = 3;
constexpr double kQuarter = 0.25;
// The longest move between two zooms prepared around that keeps a gesture's way.
constexpr double kGestureMove = 2 * kQuarter;

double quarterOf(double zoom) { return std::floor(zoom * 4) * kQuarter; }

}  // namespace

// One quarter step made on the preparation pool, by its job unless the set
// has dropped it first.
struct MapMarkerSet::Preparation {
    using State = MapMarkerSet::Stage;

    mutable std::mutex mutex;
    std::condition_variable finished;
    State state = State::waiting;
    Clusters result;

    // Claims the work for the job; false when it was dropped before it began.
    bool claim() {
        std::lock_guard lock(mutex);
        if (state != State::waiting) return false;
        state = State::running;
        return true;
    }
    void finish(Clusters made) {
        std::lock_guard lock(mutex);
        if (state != State::running) return;
        result = std::move(made);
        state = State::finished;
        finished.notify_all();
    }
    // The result once finished, waited for when the job has begun: it is
    // nearer its end than a new start would be. One not yet begun is dropped.
    Clusters take() {
        std::unique_lock lock(mutex);
        finished.wait(lock, [this] { return state != State::running; });
        if (state == State::finished) return result;
        state = State::dropped;
        return nullptr;
    }
    State stage() const {
        std::lock_guard lock(mutex);
        return state;
    }
    void drop() {
        std::lock_guard lock(mutex);
        if (state != State::finished) state = State::dropped;
    }
};

QThreadPool& MapMarkerSet::preparationPool() {
    // Kept for the process: a job may outlive every set.
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool();
        // At idle priority they would starve whenever the machine is busy,
        // which is when a zoom gesture needs them most; two threads bound
        // what they take.
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

MapMarkerSet::MapMarkerSet(std::vector<MapMarker> markers)
    : markers_(std::make_shared<const std::vector<MapMarker>>(std::move(markers))) {}

MapMarkerSet::~MapMarkerSet() {
    // Jobs not yet begun do nothing; one under way finishes into its own state.
    for (const auto& [key, preparation] : preparing_) preparation->drop();
}

MapMarkerSet::Clusters MapMarkerSet::clusters(double zoom, double radius) {
    // A key that is not a number would match any cached one.
    PALOMIR_CHECK(std::isfinite(zoom), "a clustering zoom is finite");
    const double key = quarterOf(zoom);
    if (const auto cached = groups_.find(key); cached != groups_.end()) {
        return cached->second;
    }
    Clusters computed;
    if (const auto found = preparing_.find(key); found != preparing_.end()) {
        computed = found->second->take();
        preparing_.erase(found);
    }
    if (!computed) {
        computed = std::make_shared<const std::vector<MapCluster>>(
            MapClusters::clusters(markers_, key, radius));
    }
    // Full, the cache gives up the step farthest from this one: the steps
    // just behind a gesture that turns stay for its way back.
    if (groups_.size() >= kCachedZooms) {
        const double lowest = groups_.begin()->first, highest = groups_.rbegin()->first;
        groups_.erase(key - lowest >= highest - key ? groups_.begin() : std::prev(groups_.end()));
    }
    groups_.emplace(key, computed);
    return computed;
}

void MapMarkerSet::prepareAround(double zoom, double radius) {
    PALOMIR_CHECK(std::isfinite(zoom), "a clustering zoom is finite");
    PALOMIR_CHECK(std::isfinite(radius) && radius > 0,
                  "a clustering radius is positive and finite");
    const double key = quarterOf(zoom);
    // A gesture moves a step or two a frame; a longer jump says nothing of
    // where the next frame goes.
    if (shown_ && key != *shown_)
        trend_ = std::abs(key - *shown_) > kGestureMove ? 0 : key > *shown_ ? 1 : -1;
    shown_ = key;
    // The order is the pool's: the step the gesture reaches next comes first.
    std::vector<double> wanted;
    if (trend_ == 0) {
        wanted = {key - kQuarter, key + kQuarter};
    } else {
        wanted = {key + trend_ * kQuarter, key + 2 * trend_ * kQuarter};
    }
    const auto isWanted = [&wanted](double step) {
        return std::find(wanted.begin(), wanted.end(), step) != wanted.end();
    };
    // A running preparation is kept: its thread is taken until it ends either
    // way, and the gesture may yet reach its step. One still waiting is dropped
    // to leave the threads to the steps ahead; a finished one nobody wants
    // would only hold memory.
    for (auto it = preparing_.begin(); it != preparing_.end();) {
        if (isWanted(it->first) || it->second->stage() == Stage::running) {
            ++it;
            continue;
        }
        it->second->drop();
        it = preparing_.erase(it);
    }
    for (const double step : wanted) {
        if (step < MapCamera::kZoomRange.lower || step > MapCamera::kZoomRange.upper) continue;
        if (groups_.count(step) || preparing_.count(step)) continue;
        auto preparation = std::make_shared<Preparation>();
        preparing_.emplace(step, preparation);
        preparationPool().start([preparation, markers = markers_, step, radius] {
            detail::markBackgroundThread();
            if (!preparation->claim()) return;
            preparation->finish(std::make_shared<const std::vector<MapCluster>>(
                MapClusters::clusters(markers, step, radius)));
        });
    }
    // Bounded: the kept ones farthest from the step shown go first.
    while (preparing_.size() > kPreparations) {
        auto farthest = preparing_.end();
        for (auto it = preparing_.begin(); it != preparing_.end(); ++it) {
            if (isWanted(it->first)) continue;
            if (farthest == preparing_.end() ||
                std::abs(it->first - key) > std::abs(farthest->first - key))
                farthest = it;
        }
        if (farthest == preparing_.end()) break;
        farthest->second->drop();
        preparing_.erase(farthest);
    }
}

bool MapMarkerSet::isPrepared(double zoom) const { return preparation(zoom) == Stage::finished; }

MapMarkerSet::Stage MapMarkerSet::preparation(double zoom) const {
    const auto found = preparing_.find(quarterOf(zoom));
    return found == preparing_.end() ? Stage::dropped : found->second->stage();
}

}  // namespace palomir::map
