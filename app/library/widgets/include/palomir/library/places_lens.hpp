#pragma once

// The places lens: the map form of the library lens. One map view over the
// lens band whose camera and markers are the library lens's: the located
// photos of the current filter as photo stacks, gathered by the zoom. A click
// on a stack selects its photos (Ctrl toggles them), a double click zooms
// into a spread-out stack or opens its top photo, a click on the empty map
// clears the selection. The lens fits the map to the photos when new lens data
// arrives while the lens asks for a fit, and tells the library model which part
// of the world the stage shows, so that the filter can narrow to it. Its
// content is painted by the band through the lens layer's paint function.
// GUI thread.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

#include "palomir/library/lens_geometry.hpp"
#include "palomir/map/map_canvas.hpp"
#include "palomir/map/map_marker.hpp"

namespace palomir::map {
class MapView;
}
namespace palomir::style {
class FrameTicker;
class ViewContext;
}  // namespace palomir::style

namespace palomir::library {

class LensLayer;
class LibraryModel;

class PlacesLens final : public QWidget {
    Q_OBJECT
  public:
    using OnOpen = std::function<void(const QString& id)>;

    static constexpr QSizeF kGroupSize{66, 76};
    // At and above this zoom a double click opens instead of zooming in.
    static constexpr double kOpenZoom = 10.9;
    static constexpr double kZoomInLimit = 11;
    static constexpr std::chrono::milliseconds kZoomInDuration{420};

    // Made by the lens layer for the map; `layer` and `ticker` outlive it. The
    // renderer draws the map's pictures (the shared world map when absent).
    PlacesLens(LibraryModel& model, LensLayer& layer, style::FrameTicker& ticker, OnOpen onOpen,
               map::MapCanvas::Renderer renderer = {});
    ~PlacesLens() override;

    // Installs a new places lens into the layer's band.
    static PlacesLens* install(LibraryModel& model, LensLayer& layer, style::FrameTicker& ticker,
                               OnOpen onOpen, map::MapCanvas::Renderer renderer = {});

    map::MapView* mapView() const { return map_; }
    LensGeometry lensGeometry() const;
    // The lens panel: the library's width and the band's height.
    QSizeF panelSize() const;
    // Whether the empty-state text shows: lens data without located photos.
    bool showsEmptyState() const;

    // The actions of the stacks and the map.
    void select(const map::MapCluster& group, Qt::KeyboardModifiers modifiers);
    void open(const QString& id, const map::MapCluster& group);
    void backgroundClick();
    // Tells the model the area the stage shows, once the lens has data.
    void reportArea();
    // Fits the camera to the markers while the lens asks for it.
    void fitOnNewData();

    // The band's drawing of the content, in band (lens) coordinates.
    void paintContent(QPainter& painter, const QRectF& band);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void followContext();
    void applyContext();
    void repaintBand();
    bool reduceMotion() const;

    QPointer<LibraryModel> model_;
    LensLayer& layer_;
    style::FrameTicker& ticker_;
    OnOpen onOpen_;
    map::MapView* map_ = nullptr;
    QPointer<style::ViewContext> context_;
    LensGeometry reported_;
};

}  // namespace palomir::library
