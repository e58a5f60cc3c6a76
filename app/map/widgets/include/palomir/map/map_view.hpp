#pragma once

// The interactive world map: one widget that takes the input and shows, for a
// camera its owner keeps, the canvas's picture of the world (rendered off the
// GUI thread, the newest request only), the names of places and one painted
// marker view per cluster of the markers. Drags pan, native pinches zoom about
// where they began, double clicks fly one zoom step in, and wheel events, taken
// from a scroll monitor of the window, zoom (a notched wheel, or any wheel with
// Ctrl held, standing in for a pinch) or pan. Input counts only inside the
// clear rect; elsewhere it goes on to what lies beneath. GUI thread.

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/design/drag_recognizer.hpp"
#include "palomir/map/map_camera.hpp"
#include "palomir/map/map_canvas.hpp"
#include "palomir/map/map_flight.hpp"
#include "palomir/map/map_label.hpp"
#include "palomir/map/map_language.hpp"
#include "palomir/map/map_marker.hpp"
#include "palomir/map/map_marker_set.hpp"
#include "palomir/map/map_marker_view.hpp"
#include "palomir/map/map_sprite_stock.hpp"
#include "palomir/map/map_style.hpp"
#include "palomir/map/world_map.hpp"

class QWheelEvent;

namespace palomir::design {
class ScrollMonitor;
}
namespace palomir::style {
class ViewContext;
}

namespace palomir::map {

class MapLabelSprites;

class MapView final : public QWidget {
    Q_OBJECT

  public:
    // The camera shown, owned by the caller: read, and written by every
    // gesture. A caller that changes it itself tells the view (cameraChanged).
    struct Binding {
        std::function<MapCamera()> get;
        std::function<void(const MapCamera&)> set;
    };
    using Group = std::function<std::unique_ptr<MapMarkerView>(const MapCluster&)>;

    struct Placed {
        MapCluster cluster;
        QPointF point;
        MapMarkerView* view = nullptr;
    };

    static constexpr int kLabelLimit = 40;
    static constexpr double kSpacingFactor = 1.3;
    static constexpr double kDragDistance = 3;
    static constexpr std::chrono::milliseconds kFlightDuration{320};
    // One wheel notch zooms by this; one event by at most kZoomBase^kZoomClamp.
    static constexpr double kZoomBase = 1.12;
    static constexpr double kZoomClamp = 10;
    static constexpr double kPreciseZoomScale = 0.05;

    // Flights run on `clock`, which outlives the view. The renderer draws the
    // canvas's pictures (the shared world map when absent).
    MapView(client::Clock& clock, Binding camera, MapCanvas::Renderer renderer = {},
            QWidget* parent = nullptr);
    ~MapView() override;

    // Inputs; each re-lays the view out and asks for a picture.
    void setMarkers(std::shared_ptr<MapMarkerSet> markers);
    void setMapStyle(const MapStyle& style);
    void setLanguage(MapLanguage language);
    void setClearFrame(std::optional<QRectF> clear);
    void setGroupSize(QSizeF size);
    void setGroup(Group group);
    void setOnBackgroundClick(std::function<void()> onBackgroundClick);
    // The map whose places are labelled; the shared reading's map until set.
    void setWorldMap(std::shared_ptr<const WorldMap> map);
    // Inside a host that paints the view (see paintContent): called instead
    // of the view's own repaint.
    void setRepaint(std::function<void()> repaint);

    // The camera was changed by its owner: lay out again and ask for a picture.
    void cameraChanged();

    MapCamera camera() const;
    QSizeF viewSize() const { return QSizeF(size()); }
    // The clear frame, or the whole view.
    QRectF clearRect() const;
    QSizeF groupSize() const { return groupSize_; }
    const std::shared_ptr<MapMarkerSet>& markers() const { return markers_; }

    // What the view shows now, laid out for the current camera and size.
    const std::vector<Placed>& placed() const;
    const std::vector<QRectF>& obstacles() const;
    const std::vector<MapLabel>& labels() const;
    // The marker view of a placed cluster; null when none is placed with that id.
    MapMarkerView* markerView(const QString& id) const;
    // The frame of a placed cluster's marker view.
    QRectF markerFrame(const Placed& placed) const;
    // The front-most placed cluster whose frame holds a point, if any.
    const Placed* markerAt(QPointF at) const;
    std::optional<QString> hovered() const { return hovered_; }

    const MapCanvas& canvas() const { return *canvas_; }
    const MapLabelSprites& labelSprites() const { return *sprites_; }
    MapFlight& flight() { return flight_; }
    design::ScrollMonitor& scrolls() const { return *scrolls_; }
    bool reduceMotion() const;
    bool isCovered() const;

    // The double click's zoom: one step in about `at`, from where a running
    // flight goes, flown (or set at once under reduce motion).
    void zoomIn(QPointF at, QSizeF size);
    // Starts the scroll monitor for the clear rect and size, or stops it while
    // the workspace is covered.
    void monitorScrolls(QRectF clear, QSizeF size);
    // One wheel event: whether it was used.
    bool scrolled(QWheelEvent& event, QRectF clear, QSizeF size);

    // The zoom exponent of a wheel event: notches, or pixels x 0.05, clamped
    // to -10...10.
    static double zoomSteps(QPoint angleDelta, QPoint pixelDelta);
    // Whether a wheel event zooms rather than pans.
    static bool zoomsOnWheel(const QWheelEvent& event);
    // The pan of a wheel event in points: its pixel deltas, or 12 points a
    // notch where it has none.
    static QSizeF panOffset(QPoint angleDelta, QPoint pixelDelta);

    // The clusters kept for a view, in order, with their points: those within
    // the group width's margin (strict comparisons).
    static std::vector<Placed> place(const std::vector<MapCluster>& clusters,
                                     const MapCamera& camera, QSizeF size, QSizeF group);
    // The rectangle a marker standing on `point` keeps labels out of.
    static QRectF obstacle(QPointF point, QSizeF group);
    // The clustering spacing for a group size.
    static double spacing(QSizeF group);

    // The content: picture, labels and marker views, in view coordinates,
    // over the host's own painting (the water is transparent). A view that
    // paints itself paints the water in the theme's backdrop colour, opaque.
    void paintContent(QPainter& painter);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Layout {
        std::vector<Placed> placed;
        std::vector<QRectF> obstacles;
        std::vector<MapLabel> labels;
    };

    const Layout& layout() const;
    void invalidate();
    void requestPicture();
    void requestRepaint();
    void setCamera(const MapCamera& camera);
    void paintContent(QPainter& painter, std::optional<QColor> water);
    void paintPicture(QPainter& painter, std::optional<QColor> water);
    void paintMarker(QPainter& painter, const Placed& placed);
    void setHovered(std::optional<QString> id);
    void followContext();
    void cancelBackgroundClick();
    std::shared_ptr<const WorldMap> worldMap() const;

    client::Clock& clock_;
    Binding camera_;
    std::unique_ptr<MapCanvas> canvas_;
    std::shared_ptr<MapMarkerSet> markers_;
    MapStyle style_;
    MapLanguage language_ = MapLanguage::english;
    std::optional<QRectF> clearFrame_;
    QSizeF groupSize_{66, 76};
    Group group_;
    std::function<void()> onBackgroundClick_;
    std::optional<std::shared_ptr<const WorldMap>> worldMap_;
    std::function<void()> repaint_;

    std::optional<MapCamera> gestureStart_;
    design::DragRecognizer* drag_ = nullptr;
    design::ScrollMonitor* scrolls_ = nullptr;
    bool pressed_ = false;
    bool dragged_ = false;
    bool afterDoubleClick_ = false;
    std::optional<QPointF> pinchStart_;
    double pinch_ = 1;
    std::optional<client::Clock::Ticket> backgroundClick_;
    std::optional<QString> hovered_;
    QPointer<style::ViewContext> context_;

    mutable std::optional<Layout> layout_;
    mutable std::unordered_map<QString, std::unique_ptr<MapMarkerView>> views_;
    // The pictures of marker views that give their look, by look and display
    // scale: markers that look alike share one, and a look met again (the
    // clusters of a zoom stepped away from and back to) finds its picture.
    // Those the last paint drew stay, and up to kKeptSprites others, the most
    // recently drawn first.
    struct SpriteKey {
        std::size_t look = 0;
        double ratio = 0;
        bool operator==(const SpriteKey&) const = default;
    };
    struct SpriteKeyHash {
        std::size_t operator()(const SpriteKey& key) const noexcept;
    };
    struct Sprite {
        QImage image;
        QRect lit;                // the part of the image with anything drawn on it
        std::uint64_t drawn = 0;  // the paint that last drew it
    };
    static constexpr std::size_t kKeptSprites = 160;
    void trimSprites();
    // The picture of a marker view's look at display scale `ratio`, made now
    // if missing; counted as drawn by the latest paint.
    Sprite& spriteOf(MapMarkerView& view, std::size_t look, double ratio);
    // The pixel size of a marker's picture at display scale `ratio`: its
    // frame with room for its painting's overhang.
    QSize spritePixels(double ratio) const;
    // After a paint, once the event loop is free: the stock of cleared
    // marker pictures is topped up, and the pictures of the names that zooms
    // a little and a little more either side would show are made ahead,
    // again once the zoom has moved by kNamesAheadStep.
    static constexpr double kNamesAheadStep = 0.1;
    void queueWorkAhead(double ratio);
    void prepareNamesAhead();
    // The names the next notch of a wheel zoom would show, turned as the
    // last one about the same point: made ahead instead of those of the zooms
    // either side while a notch made the camera shown, once for each camera.
    void prepareNamesOfNextNotch(const WorldMap& map, const MapCamera& camera);
    struct WheelZoom {
        double by = 1;
        QPointF at;
        QSizeF size;
        MapCamera reached;  // the camera the notch zoomed to
    };
    std::optional<WheelZoom> wheelZoom_;  // the last notch's
    std::optional<MapCamera> namesNotchedFrom_;
    // Whether the last wheel notch made `camera`, the view's size unchanged.
    bool notchedTo(const MapCamera& camera) const;
    // Where the last wheel notch, turned again alike from `from`, takes the
    // view; none before a notch or at the end of the zoom range.
    std::optional<MapCamera> notchOn(const MapCamera& from) const;
    // While a wheel notch made the camera shown: the marker pictures the next
    // notch would draw and the view lacks, made on this thread (a marker view
    // belongs to it) once the event loop is free, with the views of the
    // clusters it would newly place, in slices of kMarkersAheadSlice at most;
    // only once that zoom's clusters are made. The next layout takes the
    // views it places and drops the others.
    static constexpr std::chrono::microseconds kMarkersAheadSlice{2000};
    void prepareMarkersAhead();
    std::optional<MapCamera> markersAheadOf_;  // the camera they were last made for
    mutable std::unordered_map<QString, std::unique_ptr<MapMarkerView>> aheadViews_;
    bool namesAheadQueued_ = false;
    double namesAheadRatio_ = 1;
    std::optional<double> namesAheadOf_;  // the zoom they were last made around
    std::unordered_map<SpriteKey, Sprite, SpriteKeyHash> markerSprites_;
    MapSpriteStock spriteStock_;
    std::uint64_t spritePaint_ = 0;
    std::unique_ptr<MapLabelSprites> sprites_;
    // Room for the first band of a zoom frame's resampled picture.
    QImage resampled_;
    MapFlight flight_;
};

}  // namespace palomir::map
