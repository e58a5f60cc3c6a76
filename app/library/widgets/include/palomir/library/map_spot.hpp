#pragma once

// A small, still map of one place: the world map centred on a location at a
// fixed zoom, with the accent-yellow dot and its halo in the middle. It takes
// no input and draws no labels. Its canvas is its own; the picture renders off
// the GUI thread and the previous one stays, moved to the new camera, until
// the next arrives. GUI thread.

#include <QWidget>
#include <memory>
#include <optional>

#include "palomir/design/labels.hpp"
#include "palomir/map/geo_point.hpp"
#include "palomir/map/map_camera.hpp"
#include "palomir/map/map_canvas.hpp"
#include "palomir/map/map_style.hpp"

namespace palomir::map {

class MapSpot : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kDot = 9;
    static constexpr double kHalo = 22;
    static constexpr double kHaloOpacity = 0.18;
    static QColor markerColor() { return QColor(242, 207, 29); }

    // Without a renderer the canvas draws the shared world map.
    MapSpot(GeoPoint location, MapStyle style, double zoom, MapCanvas::Renderer renderer = {},
            QWidget* parent = nullptr);

    GeoPoint location() const { return location_; }
    const MapStyle& mapStyle() const { return style_; }
    double zoom() const { return zoom_; }
    void setLocation(GeoPoint location);
    void setMapStyle(const MapStyle& style);
    void setZoom(double zoom);
    // The picture and the marker are clipped to a continuous rounded
    // rectangle of this radius (0, the start: not clipped), so the spot can sit
    // in a rounded frame without a mask's steps.
    void setCornerRadius(double radius);

    // The camera shown: the location's plane point (latitude clamped to the
    // map's edge, longitude wrapped) at the zoom, clamped to the zoom range.
    MapCamera camera() const;
    // The request for the current camera, size and display scale; none for
    // an empty size.
    std::optional<MapCanvas::Drawing> drawing() const;
    const MapCanvas& canvas() const { return *canvas_; }
    // How many requests reached the canvas.
    int requests() const { return requests_; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    void request();

    GeoPoint location_;
    MapStyle style_;
    double zoom_;
    std::unique_ptr<MapCanvas> canvas_;
    std::optional<MapCanvas::Drawing> requested_;
    int requests_ = 0;
    double cornerRadius_ = 0;
    design::ContextFollower follower_;
};

}  // namespace palomir::map
