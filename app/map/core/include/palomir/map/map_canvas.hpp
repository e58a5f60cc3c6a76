#pragma once

// Turns drawing requests (camera, view size, display scale, style) into
// pictures of the world map: land and lakes filled with grain, coast and river
// lines; sea and lakes stay transparent so the view's background shows through
// as water. Markers and labels are not part of the picture.
//
// The canvas lives on the GUI thread. Renders run on the global thread pool
// with plain data only (the request, the shared world map, the grain tile) and
// come back by queued invocation; at most one runs at a time, and requests made
// meanwhile collapse into one, the newest, rendered next. `image` and `drawn`
// change together when a render ends and never otherwise. A render whose canvas
// is gone is dropped.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <cstdint>
#include <functional>
#include <optional>

#include "palomir/client/task.hpp"
#include "palomir/map/map_camera.hpp"
#include "palomir/map/map_style.hpp"
#include "palomir/map/world_map.hpp"

namespace palomir::map {

class MapCanvas : public QObject {
    Q_OBJECT

  public:
    // A drawing request; equal when every field is exactly equal.
    struct Drawing {
        MapCamera camera;
        QSizeF size;       // the view's size in points
        double scale = 1;  // pixels per point of the display
        MapStyle style;

        Drawing() = default;
        Drawing(MapCamera camera, QSizeF size, double scale, MapStyle style)
            : camera(camera), size(size), scale(scale), style(style) {}

        friend bool operator==(const Drawing& a, const Drawing& b) {
            return a.camera == b.camera && a.size.width() == b.size.width() &&
                   a.size.height() == b.size.height() && a.scale == b.scale && a.style == b.style;
        }
    };

    // What a render runs on the thread pool: a picture for a request, or a null
    // image for none. It must touch plain data only.
    using Renderer = std::function<QImage(const Drawing&)>;

    // Renders WorldMap::shared() (read by the first render that needs it); no
    // picture while the map cannot be read.
    MapCanvas();
    explicit MapCanvas(Renderer renderer);
    ~MapCanvas() override;

    // Asks for a picture and returns at once. A request with a width or height
    // of 0 or less (or not a number) is ignored, and so is one equal to `drawn`.
    // Otherwise it becomes the next request, replacing one not yet started, and
    // starts at once unless a render runs. GUI thread only.
    void draw(const Drawing& request);

    // The last finished picture; null for none.
    const QImage& image() const { return image_; }
    // The request `image` answers.
    const std::optional<Drawing>& drawn() const { return drawn_; }
    // Bookkeeping, not observed: whether a render runs, and the newest request
    // waiting for it.
    bool drawing() const { return drawing_; }
    const std::optional<Drawing>& next() const { return next_; }

    // The world map for a request, rendered into a new picture of the view's
    // size times the scale (halves away from zero) in pixels, RGBA premultiplied
    // and tagged sRGB, transparent where there is no land. Null when the pixel
    // size is below 1 or anything is not finite. Any thread.
    static QImage picture(const WorldMap& map, const MapStyle& style, const MapCamera& camera,
                          QSizeF size, double scale);
    // The same pixels in the screen's pixel order (ARGB premultiplied), as
    // the canvas keeps its pictures; the canvas's own renders draw these.
    static QImage screenPicture(const WorldMap& map, const MapStyle& style, const MapCamera& camera,
                                QSizeF size, double scale);

    // The stored detail level drawn at a zoom: 0 below 2.6, 1 below 4.6, else 2.
    static int detailLevel(double zoom);
    // The picture's size in pixels.
    static QSize pixelSize(QSizeF size, double scale);
    // The first and last copy of the world (by whole-world offset) that can
    // reach a view `width` points wide centred on plane x `centerX`, for paths
    // that lie between plane x `west` and `east` (0 and 1 for paths within
    // the plane: floor(c.x - reach) to floor(c.x + reach)).
    struct Copies {
        std::int64_t first = 0;
        std::int64_t last = -1;
        friend bool operator==(const Copies&, const Copies&) = default;
    };
    static Copies worldCopies(double centerX, double width, double zoom, double west = 0,
                              double east = 1);

    // The grain over land: 128 x 128 grey bytes (128 a row) from a SplitMix64
    // generator, made once for the process on first use, from any thread.
    static const QImage& grainTile();
    // A fresh tile of the same bytes.
    static QImage makeGrainTile();

  signals:
    // After a render, when its picture differs from the last one (a picture
    // and none differ).
    void imageChanged();
    // After a render, when its request differs from the last one drawn.
    void drawnChanged();

  private:
    void startNext();
    client::Task<void> render(Drawing drawing);

    Renderer renderer_;
    QImage image_;
    std::optional<Drawing> drawn_;
    bool drawing_ = false;
    std::optional<Drawing> next_;
    client::TaskScope scope_;
};

}  // namespace palomir::map
