#include "palomir/map/map_view.hpp"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "map_view_accessible.hpp"
#include "palomir/design/scroll_monitor.hpp"
#include "palomir/design/window_anchor.hpp"
#include "palomir/map/frame_pause.hpp"
#include "palomir/map/map_labels.hpp"
#include "palomir/map/map_picture.hpp"
#include "palomir/map/map_resampling.hpp"
#include "palomir/map/world_map_reading.hpp"
#include "palomir/style/banded_draw.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::map {

MapView::MapView(client::Clock& clock, Binding camera, MapCanvas::Renderer renderer,
                 QWidget* parent)
    : QWidget(parent),
      clock_(clock),
      camera_(std::move(camera)),
      canvas_(renderer ? std::make_unique<MapCanvas>(std::move(renderer))
                       : std::make_unique<MapCanvas>()),
      sprites_(std::make_unique<MapLabelSprites>()),
      flight_(clock) {
    setObjectName(QStringLiteral("MapView"));
    // Painting itself, the view paints its water too: nothing beneath it is
    // painted first (see setRepaint).
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    installMapViewAccessibility();
    connect(canvas_.get(), &MapCanvas::imageChanged, this, &MapView::requestRepaint);
    connect(canvas_.get(), &MapCanvas::drawnChanged, this, &MapView::requestRepaint);
    // Labels show as soon as the shared map arrives.
    connect(&WorldMapReading::shared(), &WorldMapReading::mapChanged, this, [this] {
        if (!worldMap_) invalidate();
    });

    drag_ = new design::DragRecognizer(this, kDragDistance);
    drag_->changed = [this](const design::DragRecognizer::Drag& drag) {
        if (!pressed_) return;
        dragged_ = true;
        const MapCamera start = gestureStart_.value_or(this->camera());
        gestureStart_ = start;
        const QPointF moved = drag.translation();
        setCamera(start.panned(QSizeF(moved.x(), moved.y())));
    };
    drag_->ended = [this](const design::DragRecognizer::Drag&) { gestureStart_.reset(); };
    drag_->cancelled = [this] { gestureStart_.reset(); };

    scrolls_ = new design::ScrollMonitor(this);
    QWidget* anchor = scrolls_->windowRecorder(this);
    anchor->lower();
}

MapView::~MapView() {
    cancelBackgroundClick();
    // The marker views may call back while they go.
    aheadViews_.clear();
    views_.clear();
}

void MapView::setMarkers(std::shared_ptr<MapMarkerSet> markers) {
    markers_ = std::move(markers);
    invalidate();
}

void MapView::setMapStyle(const MapStyle& style) {
    if (style == style_) return;
    style_ = style;
    requestPicture();
}

void MapView::setLanguage(MapLanguage language) {
    if (language == language_) return;
    language_ = language;
    invalidate();
}

void MapView::setClearFrame(std::optional<QRectF> clear) {
    const auto same = [](const std::optional<QRectF>& a, const std::optional<QRectF>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a || (a->x() == b->x() && a->y() == b->y() && a->width() == b->width() &&
                      a->height() == b->height());
    };
    if (same(clear, clearFrame_)) return;
    clearFrame_ = clear;
    invalidate();
    monitorScrolls(clearRect(), viewSize());
}

void MapView::setGroupSize(QSizeF size) {
    groupSize_ = size;
    invalidate();
}

void MapView::setGroup(Group group) {
    group_ = std::move(group);
    aheadViews_.clear();
    views_.clear();
    markerSprites_.clear();
    hovered_.reset();
    invalidate();
}

void MapView::setOnBackgroundClick(std::function<void()> onBackgroundClick) {
    onBackgroundClick_ = std::move(onBackgroundClick);
}

void MapView::setWorldMap(std::shared_ptr<const WorldMap> map) {
    worldMap_ = std::move(map);
    invalidate();
}

void MapView::setRepaint(std::function<void()> repaint) {
    repaint_ = std::move(repaint);
    // A host paints what lies beneath the map's transparent water.
    setAttribute(Qt::WA_OpaquePaintEvent, !repaint_);
}

std::shared_ptr<const WorldMap> MapView::worldMap() const {
    return worldMap_ ? *worldMap_ : WorldMapReading::sharedMap();
}

void MapView::cameraChanged() { invalidate(); }

MapCamera MapView::camera() const { return camera_.get ? camera_.get() : MapCamera::world(); }

void MapView::setCamera(const MapCamera& camera) {
    if (camera_.set) camera_.set(camera);
    invalidate();
}

QRectF MapView::clearRect() const {
    return clearFrame_.value_or(QRectF(QPointF(0, 0), viewSize()));
}

bool MapView::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

bool MapView::isCovered() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->isWorkspaceCovered();
}

void MapView::invalidate() {
    layout_.reset();
    requestPicture();
    requestRepaint();
}

void MapView::requestPicture() {
    const QSizeF size = viewSize();
    if (size.isEmpty()) return;
    // The canvas skips repeats and keeps only the newest waiting request.
    canvas_->draw(MapCanvas::Drawing(camera(), size, devicePixelRatioF(), style_));
}

void MapView::requestRepaint() {
    if (repaint_)
        repaint_();
    else
        update();
}

// --- Layout -----------------------------------------------------------------

double MapView::spacing(QSizeF group) {
    return std::max(group.width(), group.height()) * kSpacingFactor;
}

std::vector<MapView::Placed> MapView::place(const std::vector<MapCluster>& clusters,
                                            const MapCamera& camera, QSizeF size, QSizeF group) {
    const double gw = group.width();
    const double gh = group.height();
    std::vector<Placed> placed;
    for (const MapCluster& cluster : clusters) {
        const QPointF p = camera.screenPoint(cluster.point, size);
        if (-gw < p.x() && p.x() < size.width() + gw && -gw < p.y() &&
            p.y() < size.height() + gh + gw)
            placed.push_back(Placed{cluster, p, nullptr});
    }
    return placed;
}

QRectF MapView::obstacle(QPointF point, QSizeF group) {
    return QRectF(point.x() - group.width() / 2 - 2, point.y() - group.height() - 2,
                  group.width() + 14, group.height() + 6);
}

const MapView::Layout& MapView::layout() const {
    if (layout_) return *layout_;
    Layout made;
    const QSizeF size = viewSize();
    const MapCamera camera = this->camera();
    if (markers_ && !groupSize_.isEmpty()) {
        const double radius = spacing(groupSize_);
        const MapMarkerSet::Clusters clusters = markers_->clusters(camera.zoom(), radius);
        if (clusters) made.placed = place(*clusters, camera, size, groupSize_);
        // A zoom gesture goes on to the next quarter step either way: its
        // clusters are made meanwhile, off this thread.
        markers_->prepareAround(camera.zoom(), radius);
    }
    // Marker views live while their cluster stays placed; new clusters get new ones.
    std::unordered_map<QString, std::unique_ptr<MapMarkerView>> kept;
    for (Placed& placed : made.placed) {
        const std::optional<QString> id = placed.cluster.id();
        if (!id || kept.count(*id)) continue;
        auto found = views_.find(*id);
        std::unique_ptr<MapMarkerView> view;
        if (found != views_.end()) {
            view = std::move(found->second);
        } else {
            // One made ahead for this frame, else a new one.
            if (auto ahead = aheadViews_.find(*id); ahead != aheadViews_.end())
                view = std::move(ahead->second);
            else if (group_)
                view = group_(placed.cluster);
            if (view) {
                MapView* self = const_cast<MapView*>(this);
                view->changed = [self] { self->requestRepaint(); };
            }
        }
        if (!view) continue;
        view->setCluster(placed.cluster);
        placed.view = view.get();
        kept.emplace(*id, std::move(view));
    }
    views_.swap(kept);
    kept.clear();
    // Those made ahead for a frame that came otherwise are not kept.
    aheadViews_.clear();
    for (const Placed& placed : made.placed)
        made.obstacles.push_back(obstacle(placed.point, groupSize_));
    if (const std::shared_ptr<const WorldMap> map = worldMap())
        made.labels = map->labels(made.obstacles, language_, kLabelLimit, camera.center(),
                                  camera.zoom(), size, clearRect());
    layout_ = std::move(made);
    if (hovered_ && !views_.count(*hovered_)) const_cast<MapView*>(this)->hovered_.reset();
    return *layout_;
}

const std::vector<MapView::Placed>& MapView::placed() const { return layout().placed; }
const std::vector<QRectF>& MapView::obstacles() const { return layout().obstacles; }
const std::vector<MapLabel>& MapView::labels() const { return layout().labels; }

MapMarkerView* MapView::markerView(const QString& id) const {
    layout();
    const auto found = views_.find(id);
    return found == views_.end() ? nullptr : found->second.get();
}

QRectF MapView::markerFrame(const Placed& placed) const {
    return QRectF(placed.point.x() - groupSize_.width() / 2, placed.point.y() - groupSize_.height(),
                  groupSize_.width(), groupSize_.height());
}

const MapView::Placed* MapView::markerAt(QPointF at) const {
    const std::vector<Placed>& placed = layout().placed;
    // Later markers are drawn over earlier ones.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        if (it->view && markerFrame(*it).contains(at)) return &*it;
    return nullptr;
}

// --- Painting ---------------------------------------------------------------

namespace {

// Whether any of the `count` pixels from `line` is not wholly transparent:
// a loop without an early exit, which the compiler widens.
bool anyLit(const QRgb* line, int count) {
    QRgb any = 0;
    for (int x = 0; x < count; ++x) any |= line[x];
    return qAlpha(any) != 0;
}

// The smallest rectangle holding every pixel of `image` that is not wholly
// transparent; empty when there is none. A marker's picture has room around
// it for a shadow that reaches less far than that room: the wholly
// transparent rows above and below are passed over whole, and each row
// between is read only beyond the lit columns found so far.
QRect litRect(const QImage& image) {
    const int width = image.width(), height = image.height();
    const auto line = [&](int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y)); };
    int top = 0;
    while (top < height && !anyLit(line(top), width)) ++top;
    if (top == height) return QRect();
    int bottom = height - 1;
    while (!anyLit(line(bottom), width)) --bottom;
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const QRgb* pixels = line(y);
        while (left > 0 && anyLit(pixels, left)) {
            int first = 0;
            while (qAlpha(pixels[first]) == 0) ++first;
            left = first;
        }
        int last = width - 1;
        while (last > right && qAlpha(pixels[last]) == 0) --last;
        right = last;
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The image `painter` paints into, when its pixels can be written to in
// place for the view's `pixels`: nothing between (no clip, opacity or blend
// of the painter's own; the paint's whole area to be painted), and the view
// on whole device pixels at display scale `ratio`.
QImage* paintedImage(QPainter& painter, QSize pixels, double ratio) {
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return nullptr;
    if (painter.hasClipping() || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() != ratio ||
        transform.m22() != ratio)
        return nullptr;
    const QPointF origin = transform.map(QPointF(0, 0));
    if (origin.x() != std::round(origin.x()) || origin.y() != std::round(origin.y()))
        return nullptr;
    const QRect rows(origin.toPoint(), pixels);
    const QRegion clip = engine->systemClip();
    if (!clip.isEmpty() && !(QRegion(rows) - clip).isEmpty()) return nullptr;
    return static_cast<QImage*>(device);
}

}  // namespace

void MapView::paintPicture(QPainter& painter, std::optional<QColor> water) {
    const QImage& image = canvas_->image();
    const std::optional<MapCanvas::Drawing>& drawn = canvas_->drawn();
    const QRectF whole(QPointF(0, 0), viewSize());
    if (image.isNull() || !drawn) {
        if (water) painter.fillRect(whole, *water);
        return;
    }
    const MapCamera camera = this->camera();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (!painter.transform().isIdentity()) {
        if (water) painter.fillRect(whole, *water);
        MapPicture::paint(painter, image, drawn, camera, viewSize());
        return;
    }
    if (drawn->camera.zoom() != camera.zoom() || drawn->scale != ratio) {
        const QSize pixels = MapCanvas::pixelSize(viewSize(), ratio);
        const QRectF placement = MapPicture::placement(*drawn, camera, viewSize());
        // Painting itself into an image of its own rows, the view has the
        // bands it makes painted there; those made on the pool are copied.
        if (QImage* target = paintedImage(painter, pixels, ratio); target && water) {
            const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
            std::vector<MapResampling::Band> fromPool;
            if (MapResampling::resampleInto(*target, origin.toPoint(), pixels, ratio, image,
                                            placement, *water, fromPool)) {
                for (const MapResampling::Band& band : fromPool)
                    style::drawImageInBands(painter, QPointF(0, band.top / ratio), band.rows);
                return;
            }
        }
        // Resampled into the view's pixels (over the water, when painted
        // here), then copied whole.
        for (const MapResampling::Band& band :
             MapResampling::resample(pixels, ratio, image, placement, water, resampled_))
            style::drawImageInBands(painter, QPointF(0, band.top / ratio), band.rows);
        return;
    }
    if (water) painter.fillRect(whole, *water);
    // A picture at the zoom and scale shown, only moved: copied whole
    // pixels, without resampling (the blend is the costly part of a pan).
    const QRectF placed = MapPicture::placement(*drawn, camera, viewSize());
    const QRectF target(std::round(placed.x() * ratio) / ratio,
                        std::round(placed.y() * ratio) / ratio, image.width() / ratio,
                        image.height() / ratio);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    style::drawImageInBands(painter, target, image);
    painter.restore();
}

void MapView::paintMarker(QPainter& painter, const Placed& placed) {
    const QRectF frame = markerFrame(placed);
    const std::optional<QString> id = placed.cluster.id();
    const std::optional<std::size_t> look = placed.view->look();
    if (!look || !id) {
        painter.save();
        painter.translate(frame.topLeft());
        placed.view->paint(painter, groupSize_);
        painter.restore();
        return;
    }
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double margin = MapMarkerView::kOverhang;
    // Clusters are placed a marker's width beyond the view's edges; one whose
    // painting cannot reach into the view needs no picture yet.
    if (!frame.adjusted(-margin, -margin, margin, margin)
             .intersects(QRectF(QPointF(0, 0), viewSize())))
        return;
    const Sprite& sprite = spriteOf(*placed.view, *look, ratio);
    if (sprite.lit.isEmpty()) return;
    // On whole device pixels, so that the picture is copied, not resampled;
    // only its lit part, in bands on the painting thread. One blend of it:
    // copying a card's opaque inside and blending only the ring around it
    // gives the same pixels but costs more, each of the ring's further draws
    // costing more than the copy saves.
    const QPointF at(std::round((frame.left() - margin) * ratio) / ratio,
                     std::round((frame.top() - margin) * ratio) / ratio);
    const QRectF lit(at + QPointF(sprite.lit.topLeft()) / ratio, QSizeF(sprite.lit.size()) / ratio);
    style::drawImageInBands(painter, lit, sprite.image, QRectF(sprite.lit));
}

MapView::Sprite& MapView::spriteOf(MapMarkerView& view, std::size_t look, double ratio) {
    Sprite& sprite = markerSprites_[SpriteKey{look, ratio}];
    sprite.drawn = spritePaint_;
    if (sprite.image.isNull()) {
        const double margin = MapMarkerView::kOverhang;
        sprite.image = spriteStock_.take(spritePixels(ratio), ratio);
        QPainter inside(&sprite.image);
        inside.setRenderHint(QPainter::Antialiasing);
        inside.setRenderHint(QPainter::SmoothPixmapTransform);
        inside.translate(margin, margin);
        view.paint(inside, groupSize_);
        inside.end();
        sprite.lit = litRect(sprite.image);
    }
    return sprite;
}

QSize MapView::spritePixels(double ratio) const {
    const double margin = MapMarkerView::kOverhang;
    const QSizeF size(groupSize_.width() + 2 * margin, groupSize_.height() + 2 * margin);
    return QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio)));
}

std::size_t MapView::SpriteKeyHash::operator()(const SpriteKey& key) const noexcept {
    return qHashMulti(0, key.look, key.ratio);
}

void MapView::trimSprites() {
    if (markerSprites_.size() <= kKeptSprites) return;
    // The pictures the last paint did not draw, the most recently drawn first.
    std::vector<std::pair<std::uint64_t, SpriteKey>> idle;
    for (const auto& [key, sprite] : markerSprites_)
        if (sprite.drawn != spritePaint_) idle.emplace_back(sprite.drawn, key);
    if (idle.size() <= kKeptSprites) return;
    std::sort(idle.begin(), idle.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = kKeptSprites; i < idle.size(); ++i) {
        const auto found = markerSprites_.find(idle[i].second);
        spriteStock_.give(std::move(found->second.image));
        markerSprites_.erase(found);
    }
}

void MapView::paintContent(QPainter& painter) { paintContent(painter, std::nullopt); }

void MapView::paintContent(QPainter& painter, std::optional<QColor> water) {
    const Layout& layout = this->layout();
    ++spritePaint_;
    // The render of a later picture steps aside until the frame is painted:
    // the frame and the threads it shares its parts with come first.
    const detail::FramePause::Hold painting;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintPicture(painter, water);
    sprites_->paint(painter, layout.labels, style::ViewContext::themeOf(this));
    for (const Placed& placed : layout.placed)
        if (placed.view) paintMarker(painter, placed);
    painter.restore();
    trimSprites();
    queueWorkAhead(painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
}

void MapView::queueWorkAhead(double ratio) {
    namesAheadRatio_ = ratio;
    if (namesAheadQueued_) return;
    namesAheadQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        namesAheadQueued_ = false;
        spriteStock_.fill(spritePixels(namesAheadRatio_));
        prepareNamesAhead();
        markersAheadOf_.reset();
        prepareMarkersAhead();
    });
}

bool MapView::notchedTo(const MapCamera& camera) const {
    return wheelZoom_ && wheelZoom_->reached == camera && wheelZoom_->size == viewSize();
}

std::optional<MapCamera> MapView::notchOn(const MapCamera& from) const {
    if (!wheelZoom_) return std::nullopt;
    const MapCamera next = from.zooming(wheelZoom_->by, wheelZoom_->at, wheelZoom_->size);
    // None at the end of the zoom range.
    if (next.zoom() == from.zoom()) return std::nullopt;
    return next;
}

void MapView::prepareMarkersAhead() {
    // Moved since the paint, the view paints again and asks again.
    if (!layout_ || !markers_ || !group_ || groupSize_.isEmpty()) return;
    const MapCamera camera = this->camera();
    if (markersAheadOf_ && *markersAheadOf_ == camera) return;
    const std::optional<MapCamera> ahead =
        notchedTo(camera) ? notchOn(camera) : std::optional<MapCamera>();
    const double radius = spacing(groupSize_);
    // Only clusters made already: none is made here for a guess.
    if (!ahead || (!markers_->groups().count(std::floor(ahead->zoom() * 4) / 4) &&
                   !markers_->isPrepared(ahead->zoom())))
        return;
    const QSizeF size = viewSize();
    const double ratio = namesAheadRatio_;
    const double margin = MapMarkerView::kOverhang;
    const QRectF view(QPointF(0, 0), size);
    QElapsedTimer spent;
    spent.start();
    if (const MapMarkerSet::Clusters clusters = markers_->clusters(ahead->zoom(), radius)) {
        for (const Placed& placed : place(*clusters, *ahead, size, groupSize_)) {
            const std::optional<QString> id = placed.cluster.id();
            if (!id || views_.count(*id)) continue;
            if (!QRectF(markerFrame(placed))
                     .adjusted(-margin, -margin, margin, margin)
                     .intersects(view))
                continue;
            auto made = aheadViews_.find(*id);
            if (made == aheadViews_.end()) {
                std::unique_ptr<MapMarkerView> one = group_(placed.cluster);
                if (!one) continue;
                // Not shown yet: what it changes meanwhile asks for no repaint.
                one->changed = [] {};
                made = aheadViews_.emplace(*id, std::move(one)).first;
            }
            made->second->setCluster(placed.cluster);
            const std::optional<std::size_t> look = made->second->look();
            if (!look || markerSprites_.count(SpriteKey{*look, ratio})) continue;
            spriteOf(*made->second, *look, ratio);
            // In short slices, so that input waits little for them.
            if (spent.nsecsElapsed() > kMarkersAheadSlice.count() * 1000) {
                QTimer::singleShot(0, this, [this] { prepareMarkersAhead(); });
                return;
            }
        }
    }
    markersAheadOf_ = camera;
}

void MapView::prepareNamesAhead() {
    const std::shared_ptr<const WorldMap> map = worldMap();
    const QSizeF size = viewSize();
    // Moved since the paint, the view lays itself out at its next paint,
    // which then asks again.
    if (!map || size.isEmpty() || !layout_) return;
    const MapCamera camera = this->camera();
    const Layout& shown = *layout_;
    // Within a wheel zoom the next notch's names are all it needs: a notch
    // back shows the camera of the one before, whose names are kept.
    if (notchedTo(camera)) {
        prepareNamesOfNextNotch(*map, camera);
        return;
    }
    if (namesAheadOf_ && std::abs(*namesAheadOf_ - camera.zoom()) < kNamesAheadStep) return;
    namesAheadOf_ = camera.zoom();
    for (const double step : {1.0, -1.0, 2.0, -2.0}) {
        const double zoom = camera.zoom() + step * kNamesAheadStep * 2;
        if (zoom < MapCamera::kZoomRange.lower || zoom > MapCamera::kZoomRange.upper) continue;
        const MapCamera ahead(camera.center(), zoom);
        // The markers shown now, where that zoom would put them: near enough
        // to the clusters it will have for the names they leave room for.
        std::vector<QRectF> obstacles;
        obstacles.reserve(shown.placed.size());
        for (const Placed& placed : shown.placed)
            obstacles.push_back(
                obstacle(ahead.screenPoint(placed.cluster.point, size), groupSize_));
        const std::vector<MapLabel> labels = map->labels(
            obstacles, language_, kLabelLimit, ahead.center(), ahead.zoom(), size, clearRect());
        sprites_->prepare(labels, style::ViewContext::themeOf(this), namesAheadRatio_);
    }
}

void MapView::prepareNamesOfNextNotch(const WorldMap& map, const MapCamera& camera) {
    if (namesNotchedFrom_ && *namesNotchedFrom_ == camera) return;
    namesNotchedFrom_ = camera;
    const std::optional<MapCamera> ahead = notchOn(camera);
    if (!ahead) return;
    // The markers where that zoom puts them: its own clusters once made
    // (cached, or prepared and waiting), else the ones shown now.
    std::vector<QRectF> obstacles;
    const double radius = spacing(groupSize_);
    const double step = std::floor(ahead->zoom() * 4) / 4;
    if (markers_ && !groupSize_.isEmpty() &&
        (markers_->groups().count(step) || markers_->isPrepared(ahead->zoom()))) {
        if (const MapMarkerSet::Clusters clusters = markers_->clusters(ahead->zoom(), radius))
            for (const Placed& placed : place(*clusters, *ahead, viewSize(), groupSize_))
                obstacles.push_back(obstacle(placed.point, groupSize_));
    } else {
        for (const Placed& placed : layout_->placed)
            obstacles.push_back(
                obstacle(ahead->screenPoint(placed.cluster.point, viewSize()), groupSize_));
    }
    const std::vector<MapLabel> labels = map.labels(
        obstacles, language_, kLabelLimit, ahead->center(), ahead->zoom(), viewSize(), clearRect());
    sprites_->prepare(labels, style::ViewContext::themeOf(this), namesAheadRatio_);
}

void MapView::paintEvent(QPaintEvent*) {
    // A host that paints the view draws its content itself.
    if (repaint_) return;
    QPainter painter(this);
    paintContent(painter, style::ViewContext::themeOf(this).backdropColor());
}

// --- Input ------------------------------------------------------------------

void MapView::cancelBackgroundClick() {
    if (backgroundClick_) clock_.unschedule(*backgroundClick_);
    backgroundClick_.reset();
}

void MapView::setHovered(std::optional<QString> id) {
    if (id == hovered_) return;
    if (hovered_)
        if (MapMarkerView* view = markerView(*hovered_)) view->setHovering(false);
    hovered_ = std::move(id);
    if (hovered_)
        if (MapMarkerView* view = markerView(*hovered_)) view->setHovering(true);
    requestRepaint();
}

void MapView::mousePressEvent(QMouseEvent* event) {
    // Outside the clear rect the press goes on to what lies beneath.
    if (!clearRect().contains(event->position())) {
        event->ignore();
        return;
    }
    event->accept();
    afterDoubleClick_ = false;
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragged_ = false;
}

void MapView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool click = pressed_ && !dragged_ && event->button() == Qt::LeftButton;
    pressed_ = false;
    if (afterDoubleClick_) {
        afterDoubleClick_ = false;
        return;
    }
    if (!click) return;
    if (const Placed* placed = markerAt(event->position())) {
        placed->view->click(event->modifiers());
        return;
    }
    // A single click on the map waits until it cannot become a double click.
    cancelBackgroundClick();
    const QPointer<MapView> self(this);
    const auto interval =
        std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    backgroundClick_ = clock_.schedule(interval, [self] {
        if (!self) return;
        self->backgroundClick_.reset();
        if (self->onBackgroundClick_) self->onBackgroundClick_();
    });
}

void MapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!clearRect().contains(event->position())) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragged_ = false;
    afterDoubleClick_ = true;
    cancelBackgroundClick();
    if (const Placed* placed = markerAt(event->position())) {
        placed->view->doubleClick(event->modifiers());
        return;
    }
    zoomIn(event->position(), viewSize());
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (pressed_) return;
    const Placed* placed =
        clearRect().contains(event->position()) ? markerAt(event->position()) : nullptr;
    setHovered(placed ? placed->cluster.id() : std::nullopt);
}

void MapView::leaveEvent(QEvent* event) {
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void MapView::wheelEvent(QWheelEvent* event) {
    // Wheel events are the scroll monitor's; what it leaves goes on.
    event->ignore();
}

void MapView::zoomIn(QPointF at, QSizeF size) {
    // From where a running flight goes, so that quick double clicks add up.
    const MapCamera from = flight_.destination().value_or(camera());
    const MapCamera to = from.zooming(2, at, size);
    const QPointer<MapView> self(this);
    flight_.fly(
        to, kFlightDuration, reduceMotion(), [self, to] { return self ? self->camera() : to; },
        [self](const MapCamera& camera) {
            if (self) self->setCamera(camera);
        });
}

void MapView::monitorScrolls(QRectF clear, QSizeF size) {
    if (isCovered() || !isVisible()) {
        scrolls_->stop();
        return;
    }
    const QPointer<MapView> self(this);
    scrolls_->start([self, clear, size](QWheelEvent& event) {
        return self && self->scrolled(event, clear, size);
    });
}

double MapView::zoomSteps(QPoint angleDelta, QPoint pixelDelta) {
    const double d =
        pixelDelta.isNull() ? angleDelta.y() / 120.0 : pixelDelta.y() * kPreciseZoomScale;
    return std::clamp(d, -kZoomClamp, kZoomClamp);
}

bool MapView::zoomsOnWheel(const QWheelEvent& event) {
    return design::isDiscreteScrollWheel(event) || event.modifiers().testFlag(Qt::ControlModifier);
}

QSizeF MapView::panOffset(QPoint angleDelta, QPoint pixelDelta) {
    if (!pixelDelta.isNull()) return QSizeF(pixelDelta.x(), pixelDelta.y());
    return QSizeF(angleDelta.x() / 10.0, angleDelta.y() / 10.0);
}

bool MapView::scrolled(QWheelEvent& event, QRectF clear, QSizeF size) {
    if (!window() || !isVisible()) return false;
    const QPointF at = mapFromGlobal(event.globalPosition());
    if (!clear.contains(at)) return false;
    cancelBackgroundClick();
    const MapCamera now = camera();
    if (zoomsOnWheel(event)) {
        const double d = zoomSteps(event.angleDelta(), event.pixelDelta());
        const double by = std::pow(kZoomBase, d);
        const MapCamera to = now.zooming(by, at, size);
        setCamera(to);
        wheelZoom_ = WheelZoom{by, at, size, to};
    } else {
        setCamera(now.panned(panOffset(event.angleDelta(), event.pixelDelta())));
    }
    return true;
}

void MapView::followContext() {
    style::ViewContext* context = style::ViewContext::of(this);
    if (context == context_) return;
    if (context_) disconnect(context_, nullptr, this, nullptr);
    context_ = context;
    if (context_)
        connect(context_, &style::ViewContext::changed, this, [this] {
            monitorScrolls(clearRect(), viewSize());
            requestRepaint();
        });
}

bool MapView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::NativeGesture: {
            auto* gesture = static_cast<QNativeGestureEvent*>(event);
            switch (gesture->gestureType()) {
                case Qt::BeginNativeGesture:
                    pinchStart_.reset();
                    pinch_ = 1;
                    return true;
                case Qt::ZoomNativeGesture: {
                    if (!pinchStart_) {
                        if (!clearRect().contains(gesture->position()))
                            return QWidget::event(event);
                        pinchStart_ = gesture->position();
                        pinch_ = 1;
                    }
                    pinch_ *= 1 + gesture->value();
                    cancelBackgroundClick();
                    const MapCamera start = gestureStart_.value_or(camera());
                    gestureStart_ = start;
                    setCamera(start.zooming(pinch_, *pinchStart_, viewSize()));
                    return true;
                }
                case Qt::EndNativeGesture:
                    if (pinchStart_) gestureStart_.reset();
                    pinchStart_.reset();
                    pinch_ = 1;
                    return true;
                default:
                    break;
            }
            break;
        }
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            const Placed* placed =
                clearRect().contains(help->pos()) ? markerAt(help->pos()) : nullptr;
            const QString tip = placed ? placed->view->toolTip() : QString();
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip.toHtmlEscaped(), this,
                                   markerFrame(*placed).toRect());
            return true;
        }
        case QEvent::Show:
        case QEvent::ParentChange:
        case QEvent::ScreenChangeInternal:
            followContext();
            invalidate();
            monitorScrolls(clearRect(), viewSize());
            break;
        case QEvent::Hide:
            scrolls_->stop();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void MapView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    invalidate();
    monitorScrolls(clearRect(), viewSize());
}

}  // namespace palomir::map
