/*
 * Shows the library's photos as piles on a map and ties the map, the selection and the narrowing
 * of the library together. The camera lives in the model's lens: the map reads and writes it
 * through a binding, and the lens's signals bring changes back to the map and to the reported
 * area. New readings may first fit the camera to the markers, and only then is the visible area
 * reported. Drawing goes through the layer's band, so repaints are asked of the parent widget.
 * Many steps return early when the model is gone.
 */
#include "palomir/library/places_lens.hpp"

#include <QEvent>
#include <QPainter>
#include <vector>

#include "palomir/library/lens_layer.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/photo_stack.hpp"
#include "palomir/map/map_language.hpp"
#include "palomir/map/map_style.hpp"
#include "palomir/map/map_view.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

PlacesLens::PlacesLens(LibraryModel& model, LensLayer& layer, style::FrameTicker& ticker,
                       OnOpen onOpen, map::MapCanvas::Renderer renderer)
    : model_(&model), layer_(layer), ticker_(ticker), onOpen_(std::move(onOpen)) {
    setObjectName(QStringLiteral("PlacesLens"));
    LibraryLens& lens = model.lens();
    // The binding's callbacks go through a guarded pointer, so a map that asks after the model is
    // destroyed gets the world camera, and writes are dropped.
    const QPointer<LibraryModel> held(&model);
    map_ = new map::MapView(
        ticker.clock(),
        map::MapView::Binding{
            [held] { return held ? held->lens().mapCamera() : map::MapCamera::world(); },
            [held](const map::MapCamera& camera) {
                if (held) held->lens().setMapCamera(camera);
            }},
        std::move(renderer), this);
    map_->setGroupSize(kGroupSize);
    map_->setMarkers(lens.markers());
    map_->setRepaint([this] { repaintBand(); });
    map_->setOnBackgroundClick([this] { backgroundClick(); });
    // Makes the view for one cluster. Its callbacks lead back to select() and open(), so the
    // stacks themselves hold no rules about selection or zoom.
    map_->setGroup([this](const map::MapCluster& cluster) -> std::unique_ptr<map::MapMarkerView> {
        if (!model_) return nullptr;
        return std::make_unique<PhotoStack>(
            *model_, cluster, *this, ticker_,
            [this](const map::MapCluster& group, Qt::KeyboardModifiers modifiers) {
                select(group, modifiers);
            },
            [this](const QString& id, const map::MapCluster& group) { open(id, group); });
    });
    map_->setClearFrame(lensGeometry().stage());

    connect(&lens, &LibraryLens::markersChanged, this, [this] {
        if (model_) map_->setMarkers(model_->lens().markers());
    });
    // The order matters: fitting may move the camera, and the area must be read from the camera
    // that results.
    connect(&lens, &LibraryLens::readingsChanged, this, [this] {
        fitOnNewData();
        reportArea();
        repaintBand();
    });
    // Whoever moved the camera, the map redraws from it and the library is narrowed to what is now
    // in view.
    connect(&lens, &LibraryLens::mapCameraChanged, this, [this] {
        map_->cameraChanged();
        reportArea();
    });
    // The stacks light and choose their top photo by the selection.
    connect(&model.selection(), &LibrarySelection::changed, this, &PlacesLens::repaintBand);
    connect(&model, &LibraryModel::filterChanged, this, &PlacesLens::repaintBand);
}

PlacesLens::~PlacesLens() = default;

// Creates the lens and hands it to the layer together with the painter of its content. That
// painter holds a guarded pointer, so a band drawn after the lens is destroyed skips it.
PlacesLens* PlacesLens::install(LibraryModel& model, LensLayer& layer, style::FrameTicker& ticker,
                                OnOpen onOpen, map::MapCanvas::Renderer renderer) {
    auto* lens = new PlacesLens(model, layer, ticker, std::move(onOpen), std::move(renderer));
    const QPointer<PlacesLens> held(lens);
    layer.setLensView(lens, [held](QPainter& painter, const QRectF& band) {
        if (held) held->paintContent(painter, band);
    });
    // As when the lens is first shown: the fit on data already read, then the area.
    lens->fitOnNewData();
    lens->reportArea();
    return lens;
}

LensGeometry PlacesLens::lensGeometry() const { return layer_.lensGeometry(); }

// The map's area is as wide as the whole layer but only as high as the lens. Fitting and the
// visible box both use this size, so they agree on where a point lies.
QSizeF PlacesLens::panelSize() const {
    const LensGeometry geometry = lensGeometry();
    return QSizeF(geometry.size.width(), geometry.lensHeight());
}

// A null marker set means that nothing has been read yet, which is not the same as empty. The text
// for no places appears only for a set that exists and holds no markers.
bool PlacesLens::showsEmptyState() const {
    if (!model_) return false;
    const std::shared_ptr<map::MapMarkerSet>& markers = model_->lens().markers();
    return markers && markers->markers().empty();
}

bool PlacesLens::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void PlacesLens::fitOnNewData() {
    if (!model_) return;
    LibraryLens& lens = model_->lens();
    // Without markers there is nothing to fit to, and the need for a fit stays set in the lens for
    // the next reading.
    if (!lens.mapNeedsFit() || !lens.markers()) return;
    lens.fitMap(lensGeometry().fitArea(), panelSize());
}

// Until markers exist nothing is narrowed. The box covers the stage, not the whole panel, so
// photos under the parts outside the stage do not count as in view.
void PlacesLens::reportArea() {
    if (!model_ || !model_->lens().markers()) return;
    const map::GeoBox box =
        model_->lens().mapCamera().visibleBox(lensGeometry().stage(), panelSize());
    model_->narrowing().narrowMap(box);
}

// A click takes the whole pile, with its first marker as the lead id; whether Ctrl is held is
// passed along. An empty group is ignored, since front() needs an element.
void PlacesLens::select(const map::MapCluster& group, Qt::KeyboardModifiers modifiers) {
    if (!model_ || group.markers.empty()) return;
    QStringList ids;
    for (const map::MapMarker& marker : group.markers) ids << marker.id;
    model_->selection().selectPile(ids, ids.front(), modifiers.testFlag(Qt::ControlModifier));
}

void PlacesLens::open(const QString& id, const map::MapCluster& group) {
    if (!model_) return;
    LibraryLens& lens = model_->lens();
    // Opens the photo when zooming would not help: the pile has one photo, all its photos share
    // one spot, or the map is already at kOpenZoom or closer. Any other pile is flown to instead,
    // so that it can split into smaller ones.
    if (group.markers.size() == 1 || group.isSingleSpot() || lens.mapCamera().zoom() >= kOpenZoom) {
        if (onOpen_) onOpen_(id);
        return;
    }
    std::vector<map::MapPoint> points;
    points.reserve(group.markers.size());
    for (const map::MapMarker& marker : group.markers) points.emplace_back(marker.location);
    const std::optional<map::MapCamera> target =
        map::MapCamera::fitting(points, lensGeometry().fitArea(), panelSize(), kZoomInLimit);
    // No room to fit into: neither a flight nor an opening.
    if (!target) return;
    lens.fly(*target, kZoomInDuration, reduceMotion());
}

void PlacesLens::backgroundClick() {
    if (!model_) return;
    // Works on a copy and hands it back through setSelection(), so the change goes through the
    // selection object.
    PhotoSelection cleared = model_->selection().value();
    cleared.clear();
    model_->selection().setSelection(cleared);
}

void PlacesLens::paintContent(QPainter& painter, const QRectF&) {
    map_->paintContent(painter);
    if (!showsEmptyState()) return;
    const style::Theme theme = style::ViewContext::themeOf(this);
    QColor ink = theme.backdropInk();
    // Takes 70 percent of the ink's own alpha, so an ink at 0.5 is drawn at 0.35.
    ink.setAlphaF(float(ink.alphaF() * 0.7));
    painter.save();
    painter.setFont(style::Typography::body());
    painter.setPen(ink);
    const QPointF centre = lensGeometry().stage().center();
    // The 800 by 80 box only serves to centre the single line on the stage.
    const QRectF box(centre.x() - 400, centre.y() - 40, 800, 80);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
                     viewString(QStringLiteral("library.lens.noPlaces")));
    painter.restore();
}

// The content is drawn by the band's painter and not by this widget, so the parent is what must be
// updated. Without a parent there is nothing to do.
void PlacesLens::repaintBand() {
    if (QWidget* band = parentWidget()) band->update();
}

// The context depends on where the widget stands in the tree, so it is looked up again on a new
// parent or a show. The old one is disconnected first, so that its changes no longer restyle this
// map. The style is applied even when the context is the same.
void PlacesLens::followContext() {
    style::ViewContext* context = style::ViewContext::of(this);
    if (context != context_) {
        if (context_) disconnect(context_, nullptr, this, nullptr);
        context_ = context;
        if (context_)
            connect(context_, &style::ViewContext::changed, this, &PlacesLens::applyContext);
    }
    applyContext();
}

void PlacesLens::applyContext() {
    const style::Theme theme = style::ViewContext::themeOf(this);
    map_->setMapStyle(map::MapStyle(theme));
    map_->setLanguage(map::mapLanguage(context_ ? context_->locale() : QLocale()));
    repaintBand();
}

bool PlacesLens::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) followContext();
    return QWidget::event(event);
}

void PlacesLens::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The map takes its new size and clear frame before the area is reported. A resize that leaves
    // the lens geometry equal to the last one reported stops there and does not narrow the library
    // again.
    map_->setGeometry(rect());
    map_->setClearFrame(lensGeometry().stage());
    if (lensGeometry() == reported_) return;
    reported_ = lensGeometry();
    reportArea();
}

}  // namespace palomir::library
