/*
 * Holds what the map and the timeline show: the places and clocks of the photos last read, a
 * camera for each lens and the flags that ask a view to fit itself. load() takes in one answer,
 * and the lookups, bins and fits work from that data until the next. Cameras change in two ways:
 * the set methods record a move, the place methods, which the fits use, do not.
 */
#include "palomir/library/library_lens.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QPointer>
#include <QThread>
#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

#include "palomir/library/camera_clock.hpp"
#include "palomir/library/library_filter.hpp"
#include "palomir/map/map_point.hpp"

namespace palomir::library {

namespace {

// Two absent queries count as equal, an absent and a present one as different; only two present
// ones are compared field by field.
bool sameQuery(const std::optional<palomir::v1::Query>& a,
               const std::optional<palomir::v1::Query>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return google::protobuf::util::MessageDifferencer::Equals(*a, *b);
}

// Year bins at scale 1, centred on the calendar year (UTC) of the wall time.
TimelineCamera startingCamera(const QDateTime& now) {
    TimelineCamera camera;
    camera.unit = TimeUnit::year;
    camera.center = double(now.toUTC().date().year());
    camera.scale = 1;
    return camera;
}

// A marker with the clock it is ordered by.
struct Placed {
    map::MapMarker marker;
    std::int64_t key;
};

}  // namespace

LibraryLens::LibraryLens(client::Clock& clock, const WallClock& now)
    : timelineCamera_(startingCamera(now())), mapFlight_(clock) {}

LibraryLens::~LibraryLens() = default;

void LibraryLens::setShown(std::optional<Kind> kind) {
    assert(QThread::currentThread() == thread());
    if (shown_ == kind) return;
    shown_ = kind;
    emit shownChanged();
}

// An unchanged camera returns before the move is noted, so a view handing back the camera it
// already has does not count as moving it. The move is recorded ahead of the signal, so listeners
// already find it.
void LibraryLens::setMapCamera(const map::MapCamera& camera) {
    if (mapCamera_ == camera) return;
    moved_.insert(Kind::map);
    placeMapCamera(camera);
}

void LibraryLens::setTimelineCamera(const TimelineCamera& camera) {
    if (timelineCamera_ == camera) return;
    moved_.insert(Kind::timeline);
    placeTimelineCamera(camera);
}

void LibraryLens::placeMapCamera(const map::MapCamera& camera) {
    if (mapCamera_ == camera) return;
    mapCamera_ = camera;
    emit mapCameraChanged();
}

void LibraryLens::placeTimelineCamera(const TimelineCamera& camera) {
    if (timelineCamera_ == camera) return;
    timelineCamera_ = camera;
    emit timelineCameraChanged();
}

void LibraryLens::setMapNeedsFit(bool needs) {
    if (mapNeedsFit_ == needs) return;
    mapNeedsFit_ = needs;
    emit mapNeedsFitChanged();
}

void LibraryLens::setTimelineNeedsFit(bool needs) {
    if (timelineNeedsFit_ == needs) return;
    timelineNeedsFit_ = needs;
    emit timelineNeedsFitChanged();
}

// An absent query marks the data as due for reading: the model sets it on a forced reload while no
// lens is shown, and the next opening then finds no match and asks again.
void LibraryLens::setReadQuery(std::optional<palomir::v1::Query> query) {
    if (sameQuery(readQuery_, query)) return;
    readQuery_ = std::move(query);
    emit readQueryChanged();
}

void LibraryLens::load(const Versions& versions, const palomir::v1::Query& query, Kind kind) {
    assert(QThread::currentThread() == thread());
    places_.clear();
    clocks_.clear();
    held_.clear();
    places_.reserve(versions.size());
    clocks_.reserve(versions.size());
    held_.reserve(versions.size());
    std::vector<Moment> moments;
    moments.reserve(std::size_t(versions.size()));
    std::vector<Placed> placed;
    placed.reserve(std::size_t(versions.size()));
    for (const palomir::v1::WhereAndWhen& entry : versions) {
        // One text shared by the moment, the marker and both tables.
        const QString id = QString::fromStdString(entry.version_id());
        // Kept for every photo of the answer, even one with neither a clock nor a location.
        held_.insert(id);
        const std::optional<std::int64_t> clock = CameraClock::seconds(entry.capture_clock());
        if (clock) {
            moments.push_back(Moment{id, *clock});
            clocks_.insert(id, *clock);
        }
        if (entry.has_location()) {
            const map::GeoPoint location(entry.location().latitude(), entry.location().longitude());
            // The lowest possible key stands in for a missing clock and sorts behind the dated
            // ones: keys 500, none and 900 end up as 900, 500, none.
            placed.push_back(Placed{map::MapMarker(id, location),
                                    clock.value_or(std::numeric_limits<std::int64_t>::min())});
            places_.insert(id, location);
        }
    }
    // Latest first, undated last; equal clocks keep the answer's order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.key > b.key; });
    std::vector<map::MapMarker> ordered;
    ordered.reserve(placed.size());
    for (Placed& one : placed) ordered.push_back(std::move(one.marker));
    // A new set replaces the old one instead of being edited in place, so whoever still holds the
    // earlier pointer keeps the markers it had.
    markers_ = std::make_shared<map::MapMarkerSet>(std::move(ordered));
    emit markersChanged();
    moments_ = std::move(moments);
    emit momentsChanged();
    bins_.clear();
    noteReading(query, kind);
    setReadQuery(query);
    // Counts a repeated reading too, for which setReadQuery() stays silent. The signal comes last,
    // when markers, moments, fit request and query are all in place.
    ++readings_;
    emit readingsChanged();
}

// Asks for a fit only when the query differs from the last one noted for this kind, so a forced
// reload of the same query leaves the camera where the user put it. Just one query is remembered
// per kind: reading A, A, B, A asks at the first A, at B and at the last A.
void LibraryLens::noteReading(const std::optional<palomir::v1::Query>& query, Kind kind) {
    if (!query) return;
    const auto fitted = fittedQueries_.find(kind);
    if (fitted != fittedQueries_.end() &&
        google::protobuf::util::MessageDifferencer::Equals(fitted->second, *query)) {
        return;
    }
    fittedQueries_.insert_or_assign(kind, *query);
    if (kind == Kind::timeline) {
        setTimelineNeedsFit(true);
    } else {
        setMapNeedsFit(true);
    }
}

// Bins are built on the first request for a unit and kept. The reference points into that cache,
// which load() empties, so it must not be held across a reading.
const TimelineBins& LibraryLens::timelineBins(TimeUnit unit) {
    const auto cached = bins_.find(unit);
    if (cached != bins_.end()) return cached->second;
    return bins_.emplace(unit, TimelineBins(moments_, unit)).first->second;
}

// Judged on the last reading: with an area set, a photo without a known place fails, and likewise
// one without a clock when a range is set. Both must hold if both are set; with neither, any id
// passes, even an unknown one.
bool LibraryLens::passesNarrowing(const QString& versionID, const LibraryFilter& filter) const {
    if (filter.area) {
        const auto place = places_.find(versionID);
        if (place == places_.end() || !filter.area->contains(*place)) return false;
    }
    if (filter.clock) {
        const auto clock = clocks_.find(versionID);
        if (clock == clocks_.end() || !filter.clock->contains(*clock)) return false;
    }
    return true;
}

bool LibraryLens::showsPhoto(const QString& versionID) const {
    if (!shown_) return false;
    return *shown_ == Kind::map ? places_.contains(versionID) : clocks_.contains(versionID);
}

// The box is the region to look beyond: true if at least one marker lies outside it. Before the
// first reading there is no marker set, hence the null check.
bool LibraryLens::hasMarkers(const map::GeoBox& outside) const {
    if (!markers_) return false;
    const std::vector<map::MapMarker>& all = markers_->markers();
    return std::any_of(all.begin(), all.end(), [&](const map::MapMarker& marker) {
        return !outside.contains(marker.location);
    });
}

// Both bounds belong to the range: for 100 to 200, a moment at 200 does not count, one at 201
// does.
bool LibraryLens::hasMoments(std::int64_t from, std::int64_t until) const {
    return std::any_of(moments_.begin(), moments_.end(), [&](const Moment& moment) {
        return moment.clock < from || moment.clock > until;
    });
}

// The request is cleared first, so listeners to the camera's change find it settled. Without
// markers the camera goes to the whole world.
void LibraryLens::fitMap(const QRectF& in, const QSizeF& viewSize) {
    setMapNeedsFit(false);
    std::optional<map::MapCamera> fitted;
    if (markers_ && !markers_->markers().empty()) {
        const std::vector<map::MapMarker>& all = markers_->markers();
        std::vector<map::MapPoint> points;
        points.reserve(all.size());
        for (const map::MapMarker& marker : all) points.emplace_back(marker.location);
        fitted = map::MapCamera::fitting(points, in, viewSize, kMaximumFitZoom);
    }
    placeMapCamera(fitted.value_or(map::MapCamera::world()));
}

// Unlike the map, an empty timeline keeps its camera, yet the request still counts as answered.
void LibraryLens::fitTimeline(double minX, double maxX, double width) {
    setTimelineNeedsFit(false);
    if (const std::optional<TimelineCamera> fitted = fittedTimelineCamera(minX, maxX, width)) {
        placeTimelineCamera(*fitted);
    }
}

std::optional<TimelineCamera> LibraryLens::fittedTimelineCamera(double minX, double maxX,
                                                                double width) const {
    if (moments_.empty()) return std::nullopt;
    // The moments stand in the answer's order and are not sorted here, so both ends are searched
    // for. A single moment serves as both.
    const auto [earliest, latest] =
        std::minmax_element(moments_.begin(), moments_.end(),
                            [](const Moment& a, const Moment& b) { return a.clock < b.clock; });
    return TimelineCamera::fitting(earliest->clock, latest->clock, minX, maxX, width);
}

// During a flight this is where it will end, not the camera on the way, so a step reckoned from it
// does not start from a passing position.
map::MapCamera LibraryLens::mapTarget() const {
    if (const std::optional<map::MapCamera>& destination = mapFlight_.destination())
        return *destination;
    return mapCamera_;
}

void LibraryLens::fly(const map::MapCamera& to, map::MapFlight::Duration duration,
                      bool reduceMotion) {
    mapFlight_.fly(to, duration, reduceMotion, cameraReader(to), cameraWriter());
}

// The flight's callbacks hold the lens weakly: once it is gone, the reader answers with the
// destination and the writer does nothing.
map::MapFlight::Reader LibraryLens::cameraReader(const map::MapCamera& destination) {
    return [lens = QPointer<LibraryLens>(this), destination] {
        return lens ? lens->mapCamera() : destination;
    };
}

map::MapFlight::Writer LibraryLens::cameraWriter() {
    return [lens = QPointer<LibraryLens>(this)](const map::MapCamera& camera) {
        // Goes through setMapCamera(), so a flight, unlike a fit, is recorded as a move of the
        // map.
        if (lens) lens->setMapCamera(camera);
    };
}

}  // namespace palomir::library
