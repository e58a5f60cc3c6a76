#pragma once

// Where the detailed photo was taken: a small map of the place in a rounded
// frame, and under it the name of the nearest known place (once the world map
// has been read) and the coordinates. It keeps no state of its own beyond the
// location: the name and the caption are made again whenever the location,
// the locale, the theme or the world map changes. GUI thread.

#include <QLocale>
#include <QString>
#include <QWidget>
#include <optional>

#include "palomir/design/labels.hpp"
#include "palomir/map/map_canvas.hpp"
#include "palomir/map/world_map.hpp"
#include "palomir/map/world_map_reading.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::map {
class MapSpot;
}

namespace palomir::library {

// Where a place view finds its world map: the reading to name places from
// (none: the process's shared one) and the spot's renderer (none: the
// canvas's own over the shared map).
struct PlaceMap {
    map::WorldMapReading* reading = nullptr;
    map::MapCanvas::Renderer renderer;
};

class CapturePlace : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kMapHeight = 104;
    static constexpr double kRadius = 10;
    static constexpr double kZoom = 4.5;
    static constexpr double kSpacing = 6;

    explicit CapturePlace(const palomir::v1::GeoLocation& location, PlaceMap source = {},
                          QWidget* parent = nullptr);

    void setLocation(const palomir::v1::GeoLocation& location);

    // "33.86° S  151.21° E": two decimals with a point whatever the locale.
    static QString coordinatesText(double latitude, double longitude);
    // The nearest place's name in the locale's map language; none without a
    // map or a place near enough.
    static std::optional<QString> placeName(const map::WorldMap* map,
                                            const palomir::v1::GeoLocation& location,
                                            const QLocale& locale);

    map::MapSpot* spot() const { return spot_; }
    // The place text ("Near …"); hidden without a place name.
    design::TextLabel* placeLabel() const { return place_; }
    design::TextLabel* coordinatesLabel() const { return coordinates_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void refresh();

    palomir::v1::GeoLocation location_;
    map::WorldMapReading* reading_;
    map::MapSpot* spot_;
    design::TextLabel* place_;
    design::TextLabel* coordinates_;
    design::ContextFollower follower_;
};

}  // namespace palomir::library
