#pragma once

// The model behind the two lenses that the library screen can lay over its
// photo grid: the map (markers of the located photos; it narrows the library
// to an area) and the timeline (piles of photos in time bins; it narrows to a
// span of camera-clock time). It holds which lens is shown, the two cameras,
// whether each still has to be fitted to new data, and the last where-and-when
// reading of the filtered photos with lookup tables by version id. It never
// calls the backend: the library model reads and hands the answer to load().
// The library model owns exactly one for its whole life. GUI thread only.
//
// Each observed property has its own signal; shown, the cameras and the
// needs-fit flags tell only of a change, readQuery only when the query
// differs, markers and moments on every assignment, readings on every step.
// fittedQueries, bins, places, clocks, the held ids and the flight are plain
// bookkeeping.

#include <google/protobuf/repeated_ptr_field.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/library/time_unit.hpp"
#include "palomir/library/timeline_bins.hpp"
#include "palomir/library/timeline_camera.hpp"
#include "palomir/map/geo_box.hpp"
#include "palomir/map/geo_point.hpp"
#include "palomir/map/map_camera.hpp"
#include "palomir/map/map_flight.hpp"
#include "palomir/map/map_marker_set.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::library {

struct LibraryFilter;

class LibraryLens : public QObject {
    Q_OBJECT

  public:
    // The numbers are fixed: map 0, timeline 1.
    enum class Kind : std::uint8_t { map = 0, timeline = 1 };
    using Kinds = std::set<Kind>;
    // The wall time whose calendar year (in UTC) the timeline starts on.
    using WallClock = std::function<QDateTime()>;
    using Versions = google::protobuf::RepeatedPtrField<palomir::v1::WhereAndWhen>;

    // The deepest zoom a map fit goes to.
    static constexpr double kMaximumFitZoom = 7;

    // Flights run on `clock`, which outlives the lens.
    explicit LibraryLens(client::Clock& clock,
                         const WallClock& now = &QDateTime::currentDateTimeUtc);
    ~LibraryLens() override;
    LibraryLens(const LibraryLens&) = delete;
    LibraryLens& operator=(const LibraryLens&) = delete;

    // The lens laid over the grid, or none. Only the library model's open,
    // toggle and close change it.
    const std::optional<Kind>& shown() const { return shown_; }
    void setShown(std::optional<Kind> kind);

    // The cameras as the views move them: a change counts as the user's
    // move (see `moved`), unlike the fits below.
    const map::MapCamera& mapCamera() const { return mapCamera_; }
    void setMapCamera(const map::MapCamera& camera);
    // Year bins at scale 1 centred on the current year at first.
    const TimelineCamera& timelineCamera() const { return timelineCamera_; }
    void setTimelineCamera(const TimelineCamera& camera);

    // Whether the kind's camera was moved otherwise than by a fit since the
    // moves were last forgotten: what the lens shows then is the user's
    // choice, not the one the lens made as it opened.
    bool moved(Kind kind) const { return moved_.contains(kind); }
    void forgetMoves() { moved_.clear(); }

    // Whether each camera should be fitted to its data; both start raised.
    bool mapNeedsFit() const { return mapNeedsFit_; }
    void setMapNeedsFit(bool needs);
    bool timelineNeedsFit() const { return timelineNeedsFit_; }
    void setTimelineNeedsFit(bool needs);

    // The markers of the located photos of the last reading, latest clock
    // first and undated last; none before the first reading. A new reading
    // makes a new set; views may keep the one they draw.
    const std::shared_ptr<map::MapMarkerSet>& markers() const { return markers_; }
    // The photos of the last reading with a readable clock, in answer order.
    const std::vector<Moment>& moments() const { return moments_; }
    // The query of the last reading taken in.
    const std::optional<palomir::v1::Query>& readQuery() const { return readQuery_; }
    void setReadQuery(std::optional<palomir::v1::Query> query);
    // Readings taken in; grows by one with each.
    std::int64_t readings() const { return readings_; }

    // Per kind, the query of the reading that last raised its needs-fit flag.
    const std::map<Kind, palomir::v1::Query>& fittedQueries() const { return fittedQueries_; }
    // Timeline bins per unit, emptied by every reading.
    const std::map<TimeUnit, TimelineBins>& bins() const { return bins_; }
    // Where and when each photo of the last reading was taken, when known.
    const QHash<QString, map::GeoPoint>& places() const { return places_; }
    const QHash<QString, std::int64_t>& clocks() const { return clocks_; }
    // Whether the last reading holds the photo, with or without a place or a
    // capture time.
    bool holds(const QString& versionID) const { return held_.contains(versionID); }
    // Whether the lens shown has the version on its map or its timeline.
    bool showsPhoto(const QString& versionID) const;
    map::MapFlight& mapFlight() { return mapFlight_; }
    const map::MapFlight& mapFlight() const { return mapFlight_; }

    // Takes in a reading: the answer's versions, the query it answers and the
    // kind it was read for.
    void load(const Versions& versions, const palomir::v1::Query& query, Kind kind);
    // The kind has data for the query: its needs-fit flag is raised when the
    // query is new to it. An absent query changes nothing.
    void noteReading(const std::optional<palomir::v1::Query>& query, Kind kind);

    // The bins of the current moments in a unit, computed once per reading
    // and unit. The reference holds until the next reading.
    const TimelineBins& timelineBins(TimeUnit unit);

    // Whether the version passes the filter's area and clock span (nothing
    // else of the filter is looked at); a version missing from the last
    // reading fails as soon as the filter has either.
    bool passesNarrowing(const QString& versionID, const LibraryFilter& filter) const;
    // Some marker lies outside the box; false without markers.
    bool hasMarkers(const map::GeoBox& outside) const;
    // Some moment's clock lies before `from` or after `until`.
    bool hasMoments(std::int64_t from, std::int64_t until) const;

    // Lowers the map's flag and fits the camera to the markers within a
    // rectangle of a view of the given size, at most at the fit zoom; the
    // world camera without markers or for an empty rectangle.
    void fitMap(const QRectF& in, const QSizeF& viewSize);
    // Lowers the timeline's flag and fits its camera to the moments within
    // minX...maxX of a view of the given width; the camera stays without
    // moments.
    void fitTimeline(double minX, double maxX, double width);
    // The camera that shows the earliest to the latest moment in the band;
    // none without moments.
    std::optional<TimelineCamera> fittedTimelineCamera(double minX, double maxX,
                                                       double width) const;

    // Where the map is going: the running flight's destination, else the
    // camera.
    map::MapCamera mapTarget() const;
    // Flies the map camera to a destination (at once with reduced motion).
    void fly(const map::MapCamera& to, map::MapFlight::Duration duration, bool reduceMotion);
    // The flight's hands on the camera; they hold the lens weakly: once it is
    // gone the reader answers the destination and the writer does nothing.
    map::MapFlight::Reader cameraReader(const map::MapCamera& destination);
    map::MapFlight::Writer cameraWriter();

  signals:
    void shownChanged();
    void mapCameraChanged();
    void timelineCameraChanged();
    void mapNeedsFitChanged();
    void timelineNeedsFitChanged();
    void markersChanged();
    void momentsChanged();
    void readQueryChanged();
    void readingsChanged();

  private:
    // A fit's own placing of a camera, which is no move of the user's.
    void placeMapCamera(const map::MapCamera& camera);
    void placeTimelineCamera(const TimelineCamera& camera);

    std::optional<Kind> shown_;
    map::MapCamera mapCamera_ = map::MapCamera::world();
    TimelineCamera timelineCamera_;
    bool mapNeedsFit_ = true;
    bool timelineNeedsFit_ = true;
    std::shared_ptr<map::MapMarkerSet> markers_;
    std::vector<Moment> moments_;
    std::optional<palomir::v1::Query> readQuery_;
    std::int64_t readings_ = 0;

    std::map<Kind, palomir::v1::Query> fittedQueries_;
    std::map<TimeUnit, TimelineBins> bins_;
    QHash<QString, map::GeoPoint> places_;
    QHash<QString, std::int64_t> clocks_;
    QSet<QString> held_;
    std::set<Kind> moved_;
    // Last: its frames stop before the fields they reach go.
    map::MapFlight mapFlight_;
};

}  // namespace palomir::library
