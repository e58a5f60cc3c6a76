#include "palomir/map/map_canvas.hpp"

#include <QThread>
#include <QThreadPool>
#include <cassert>

#include "palomir/client/call.hpp"
#include "palomir/map/background_thread.hpp"

namespace palomir::map {
namespace {

// A render's outcome; whether the picture equals the one it replaces is found
// on the pool too, so the GUI thread never compares pixels.
struct Rendered {
    QImage image;
    bool unchanged = false;

    Rendered() = default;
    Rendered(QImage image, bool unchanged) : image(std::move(image)), unchanged(unchanged) {}
};

// One render on the global thread pool, ahead of the ordinary work there.
// `previous` is the picture shown now; no other render can replace it meanwhile.
client::Call<Rendered> renderOnPool(MapCanvas::Renderer renderer, MapCanvas::Drawing drawing,
                                    QImage previous) {
    return client::Call<Rendered>(
        [renderer = std::move(renderer), drawing,
         previous = std::move(previous)](const client::CallCompletion<Rendered>& complete) {
            QThreadPool::globalInstance()->start(
                [renderer, drawing, previous, complete] {
                    detail::markBackgroundThread();
                    QImage image = renderer(drawing);
                    // The screen's own pixel order: every frame that shows the
                    // picture moved or scaled then draws it without turning
                    // each pixel round (a zoom step resamples the whole view).
                    if (image.format() == QImage::Format_RGBA8888_Premultiplied)
                        image.convertTo(QImage::Format_ARGB32_Premultiplied);
                    const bool unchanged = image == previous;
                    Rendered rendered(std::move(image), unchanged);
                    complete(std::move(rendered));
                },
                1);
        },
        {});
}

QImage renderSharedMap(const MapCanvas::Drawing& drawing) {
    const std::shared_ptr<const WorldMap> map = WorldMap::shared();
    if (!map) return {};
    return MapCanvas::screenPicture(*map, drawing.style, drawing.camera, drawing.size,
                                    drawing.scale);
}

}  // namespace

MapCanvas::MapCanvas() : MapCanvas(renderSharedMap) {}

MapCanvas::MapCanvas(Renderer renderer) : renderer_(std::move(renderer)) {}

MapCanvas::~MapCanvas() = default;

void MapCanvas::draw(const Drawing& request) {
    assert(QThread::currentThread() == thread());
    if (!(request.size.width() > 0 && request.size.height() > 0)) return;
    if (drawn_ && *drawn_ == request) return;
    next_ = request;
    if (drawing_) return;
    startNext();
}

void MapCanvas::startNext() {
    Drawing drawing = *next_;
    next_.reset();
    drawing_ = true;
    scope_.start(render(drawing));
}

client::Task<void> MapCanvas::render(Drawing drawing) {
    client::Call<Rendered> call = renderOnPool(renderer_, drawing, image_);
    client::Result<Rendered> result = co_await std::move(call);
    // The pool's call never fails; it is cancelled only with the canvas, whose
    // scope then destroys this frame before it resumes.
    assert(result.ok());
    Rendered& rendered = result.value();
    const bool pictureDiffers = !rendered.unchanged;
    const bool requestDiffers = !drawn_ || !(*drawn_ == drawing);
    image_ = std::move(rendered.image);
    drawn_ = drawing;
    drawing_ = false;
    if (next_) startNext();
    if (pictureDiffers) emit imageChanged();
    if (requestDiffers) emit drawnChanged();
}

}  // namespace palomir::map
