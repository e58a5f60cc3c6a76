/*
 * Shows the library as piles of prints along a time axis and turns drags, wheel, pinches and
 * clicks into camera and selection changes. The camera, the bins and the selection belong to the
 * model, and the stage geometry and unit-change motion to the layer; handlers write there, and the
 * model's signals lead back to a repaint and a report of the visible span. The lens has no paint
 * event of its own: install() gives the layer a callback to paintContent(), and repaints are
 * requested from the parent widget. content() gathers camera, motion and bins for painting and for
 * piles(), while pileIndex() does the hit testing for hover and clicks.
 */
#include "palomir/library/timeline_lens.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "palomir/design/drag_recognizer.hpp"
#include "palomir/design/scroll_monitor.hpp"
#include "palomir/library/lens_layer.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/pinch_gesture.hpp"
#include "palomir/library/timeline_marks.hpp"
#include "palomir/library/timeline_pile.hpp"
#include "palomir/library/timeline_piles.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/view_context.hpp"
#include "timeline_lens_accessible.hpp"

namespace palomir::library {

TimelineLens::TimelineLens(LibraryModel& model, LensLayer& layer, style::FrameTicker& ticker,
                           OnOpen onOpen)
    : model_(&model), layer_(layer), onOpen_(std::move(onOpen)) {
    setObjectName(QStringLiteral("TimelineLens"));
    // Without tracking, move events arrive only while a button is held, and hovering would find no
    // pile.
    setMouseTracking(true);
    installTimelineLensAccessibility();

    drag_ = new design::DragRecognizer(this, 3);
    drag_->changed = [this](const design::DragRecognizer::Drag& drag) {
        if (!model_) return;
        // Stays set until the next press, so the release that ends a drag is not taken for a
        // click.
        dragged_ = true;
        // Each change is computed from the camera the drag began with plus the whole translation,
        // so rounding does not add up from event to event. Dragging 50 to the right at a spacing
        // of 100 lowers the center by half a slot, and the piles follow the pointer.
        if (!dragStart_) dragStart_ = model_->lens().timelineCamera();
        TimelineCamera moved = *dragStart_;
        moved.center = dragStart_->center - drag.translation().x() / dragStart_->spacing();
        model_->lens().setTimelineCamera(moved);
    };
    drag_->ended = [this](const design::DragRecognizer::Drag&) { dragStart_.reset(); };
    drag_->cancelled = [this] { dragStart_.reset(); };

    // Ctrl+wheel zooms here as the touchpad's pinch does, so that a mouse
    // without a touchpad can zoom the timeline.
    pinchGesture_ = new PinchGesture(
        ticker.clock(),
        [this](QPointF start, double magnification) {
            // The magnification counts from the start of the gesture, while zoomTimeline is given
            // the factor of one step: readings of 1.2 and then 1.5 pass on 1.25. The check keeps
            // the division defined, and the end callback puts pinch_ back to 1 for the next
            // gesture.
            const double previous = pinch_;
            pinch_ = magnification;
            if (previous > 0) layer_.zoomTimeline(magnification / previous, start.x());
        },
        [this] { pinch_ = 1; }, this);

    scrolls_ = new design::ScrollMonitor(this);

    LibraryLens& lens = model.lens();
    connect(&lens, &LibraryLens::timelineCameraChanged, this, &TimelineLens::repaintBand);
    connect(&lens, &LibraryLens::timelineCameraChanged, this, &TimelineLens::reportSpan);
    // Direct connections run in the order they were made, so the camera is fitted to a new reading
    // before this signal's repaint is requested.
    connect(&lens, &LibraryLens::readingsChanged, this, &TimelineLens::fitIfNeeded);
    connect(&lens, &LibraryLens::momentsChanged, this, &TimelineLens::repaintBand);
    connect(&lens, &LibraryLens::readingsChanged, this, &TimelineLens::repaintBand);
    connect(&model.selection(), &LibrarySelection::changed, this, &TimelineLens::repaintBand);
    // Data read before the lens was made.
    fitIfNeeded();
}

TimelineLens::~TimelineLens() = default;

TimelineLens* TimelineLens::install(LibraryModel& model, LensLayer& layer,
                                    style::FrameTicker& ticker, OnOpen onOpen) {
    auto* lens = new TimelineLens(model, layer, ticker, std::move(onOpen));
    // The layer holds the callback independently of the lens's lifetime; once the lens is deleted
    // the guarded pointer is null and nothing is drawn.
    const QPointer<TimelineLens> held(lens);
    layer.setLensView(lens, [held](QPainter& painter, const QRectF& band) {
        if (held) held->paintContent(painter, band);
    });
    return lens;
}

// Worked out afresh from the layer's size on each call, so there is no cached layout to invalidate
// after a resize. The width is the layer's, not this widget's.
TimelineLayout TimelineLens::layout() const {
    const QSizeF size = layer_.lensGeometry().size;
    return TimelineLayout::of(size.width(), size.height());
}

QRectF TimelineLens::stage() const { return layer_.lensGeometry().stage(); }

bool TimelineLens::morphing() const { return layer_.timeline().morph.has_value(); }

TimelineContent TimelineLens::content() const {
    TimelineContent content;
    content.layout = layout();
    // Without a model only the layout is filled in.
    if (!model_) return content;
    content.camera = model_->lens().timelineCamera();
    const TimelineMotion& motion = layer_.timeline();
    if (motion.morph) content.morphFrom = motion.morph->from;
    content.progress = motion.progress(layer_.animatedPhase());
    const QPointer<LibraryModel> model = model_;
    // The callback returns a reference, so the empty result needs storage that outlives the call.
    // It is what a content value yields if it is still in use after the model has gone.
    static const TimelineBins none;
    content.bins = [model](TimeUnit unit) -> const TimelineBins& {
        return model ? model->lens().timelineBins(unit) : none;
    };
    return content;
}

// Finds the pile under a point in two steps: the camera turns x into a bin index, then the point
// must lie on the pile that bin really shows. Empty bins and the gaps between piles give no index.
std::optional<std::int64_t> TimelineLens::pileIndex(QPointF at) const {
    if (!model_) return std::nullopt;
    const TimelineLayout layout = this->layout();
    const TimelineCamera camera = model_->lens().timelineCamera();
    const double slot = camera.spacing();
    const std::int64_t i = camera.index(at.x(), layout.width);
    const TimelineBins& bins = model_->lens().timelineBins(camera.unit);
    const auto found = bins.versions.find(i);
    if (found == bins.versions.end()) return std::nullopt;
    // The camera's center lies at the middle of the width. With spacing 100, center 10 and width
    // 800, bin 12 stands at 100 * 2 + 400 = 600.
    const double x = slot * (double(i) - camera.center) + layout.width / 2;
    const double printWidth = TimelineContent::printWidth(camera.scale);
    const double height =
        layout.pileHeight(std::size_t(found->second.size()), bins.largest, printWidth);
    // Six points of slack on either side: a print 60 wide at x = 600 takes points from 564 to 636.
    // PileAccessible::rect() spans the same width, so the two must change together.
    if (std::abs(at.x() - x) > printWidth / 2 + 6) return std::nullopt;
    if (at.y() < layout.base - TimelinePile::hitHeight(height, printWidth) || at.y() > layout.base)
        return std::nullopt;
    return i;
}

// Lists nothing until a unit change has run its course. This goes by progress, whereas morphing(),
// which blocks clicks, goes by whether the layer still holds a morph.
std::vector<PileItem> TimelineLens::piles() const {
    const TimelineContent content = this->content();
    if (content.morphFrom && content.progress < 1) return {};
    return content.items();
}

bool TimelineLens::isPileSelected(const QStringList& ids) const {
    if (!model_) return false;
    // all_of is true for an empty list, so a pile without ids counts as selected.
    return std::all_of(ids.begin(), ids.end(), [this](const QString& id) {
        return model_->selection().isSelectedInLens(id);
    });
}

QLocale TimelineLens::viewLocale() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context ? context->locale() : QLocale();
}

// Derived from the stored pointer and the current camera, so the hovered pile can change under a
// pointer that rests.
std::optional<std::int64_t> TimelineLens::hovered() const {
    if (!pointer_) return std::nullopt;
    return pileIndex(*pointer_);
}

double TimelineLens::scrollDelta(QPoint angleDelta, QPoint pixelDelta) {
    // A notched wheel gives no pixel delta: each notch (120) pans 12 points.
    const bool precise = !pixelDelta.isNull();
    const QPointF delta = precise ? QPointF(pixelDelta) : QPointF(angleDelta) / 120.0;
    // The larger axis wins and a tie goes to the vertical one, so an ordinary wheel pans through
    // time too. A pixel delta of (-8, 3) gives -8, and an angle delta of (0, -240) gives two
    // notches, -24.
    const double along = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    return precise ? along : 12 * along;
}

void TimelineLens::reportSpan() {
    // Only data the lens has read narrows, and a new reading narrows only once
    // the camera has been fitted to it: the span reported first after opening
    // is the one the lens chose on its own, which goes again when it closes.
    if (!model_ || !model_->lens().markers()) return;
    const TimelineLayout layout = this->layout();
    // A camera that yields no span leaves the last reported narrowing as it was.
    if (const std::optional<ClockSpan> span =
            model_->lens().timelineCamera().span(layout.stageMin, layout.stageMax, layout.width))
        model_->narrowing().narrowTimeline(*span);
}

void TimelineLens::fitIfNeeded() {
    if (!model_) return;
    LibraryLens& lens = model_->lens();
    // The fit waits for markers, and it comes before reportSpan() so that the span reported is the
    // fitted one.
    if (lens.timelineNeedsFit() && lens.markers()) {
        const TimelineLayout layout = this->layout();
        lens.fitTimeline(layout.stageMin, layout.stageMax, layout.width);
    }
    reportSpan();
}

// The pile's last id goes along as its single chosen photo, or none for an empty pile; expand()
// opens that same photo.
void TimelineLens::select(const QStringList& ids, bool toggling) {
    if (!model_) return;
    model_->selection().selectPile(
        ids, ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.last()), toggling);
}

// Moves to the next finer unit around the pile, or opens the pile's last photo when the camera has
// no finer unit to offer.
void TimelineLens::expand(std::int64_t index, const QStringList& ids) {
    if (!model_) return;
    const TimelineLayout layout = this->layout();
    const TimelineCamera camera = model_->lens().timelineCamera();
    const double x = (double(index) - camera.center) * camera.spacing() + layout.width / 2;
    const std::optional<TimelineCamera> finer =
        camera.finer(x, layout.width, TimelineCamera::kFinerScale);
    if (!finer) {
        if (!ids.isEmpty() && onOpen_) onOpen_(ids.last());
        return;
    }
    // The coarse bin's start and end are converted into indices of the finer unit, so that the new
    // camera is placed to reveal the stretch of time the pile covered.
    const std::int64_t first = library::index(finer->unit, start(camera.unit, index));
    const std::int64_t last = library::index(finer->unit, end(camera.unit, index));
    // Goes through the layer, which holds the unit-change motion, rather than setting the camera
    // on the model directly.
    layer_.moveTimeline(
        finer->revealing(first, last, layout.stageMin, layout.stageMax, layout.width));
}

// Called while painting, so it never waits: it starts a load if the id has not been requested at
// this size and returns what is there, null for none. The pointer leads into images_ and holds
// only until that container changes.
const QImage* TimelineLens::printImage(const QString& id) {
    const std::int64_t size = TimelinePile::thumbnailPixels(devicePixelRatioF());
    if (size != requestedSize_) {
        // Another display scale asks for other thumbnails; what is shown stays until they come.
        requestedSize_ = size;
        requested_.clear();
    }
    if (!requested_.contains(id)) {
        // Recorded before the load starts, so the repaints in between do not start another. A
        // failed load is not tried again until the pixel size changes.
        requested_.insert(id);
        scope_.start(loadThumbnail(id, size));
    }
    const auto found = images_.constFind(id);
    return found == images_.constEnd() ? nullptr : &found.value();
}

// The parameters are taken by value because the coroutine still uses the id after it has been
// suspended, when the caller's string may be gone.
client::Task<> TimelineLens::loadThumbnail(QString id, std::int64_t size) {
    QPointer<LibraryModel> model = model_;
    if (!model) co_return;
    std::optional<Thumbnail> thumbnail = co_await model->thumbnails().thumbnail(id, size);
    if (!thumbnail || thumbnail->image.isNull()) {
        // No thumbnail: the print keeps the grey placeholder.
        images_.remove(id);
    } else {
        images_.insert(id, thumbnail->image);
    }
    repaintBand();
}

void TimelineLens::paintContent(QPainter& painter, const QRectF& band) {
    if (!model_) return;
    const style::Theme theme = style::ViewContext::themeOf(this);
    const style::ViewContext* context = style::ViewContext::of(this);
    const bool reduceTransparency = context && context->reduceTransparency();
    const QLocale locale = context ? context->locale() : QLocale();
    const TimelineContent content = this->content();
    const TimelineLayout& layout = content.layout;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The time axis.
    QColor rule = theme.backdropInk();
    rule.setAlphaF(float(rule.alphaF() * 0.16));
    // The painter works in the band's coordinates, and the one-point rule sits 4 below the base on
    // which the piles stand.
    painter.fillRect(QRectF(band.left(), layout.base + 4, layout.width, 1), rule);

    for (const TimelineMark& mark : content.marks())
        paintTimelineMark(painter, theme, mark, layout, locale);

    // No pile is highlighted during a unit change or a drag, when the piles move under the
    // pointer.
    const std::optional<std::int64_t> hover =
        content.morphing() || dragStart_ ? std::nullopt : hovered();
    const PrintImage image = [this](const QString& id) { return printImage(id); };
    LibraryModel* model = model_;
    const PrintSelected selected = [model](const QString& id) {
        return model->selection().isSelectedInLens(id);
    };
    std::optional<PileItem> hoveredItem;
    for (const PileItem& item : content.items()) {
        PileLooks looks;
        // A bin index has meaning only within its unit, so an item of any other unit is neither
        // compared with the hovered index nor lit.
        if (item.unit == content.camera.unit) {
            const bool all = std::all_of(item.ids.begin(), item.ids.end(), selected);
            const bool isHovered = hover && *hover == item.index;
            looks.lit = all || isHovered;
            if (isHovered) hoveredItem = item;
        }
        paintPile(painter, theme, item, layout, looks, image, selected, reduceTransparency,
                  &sprites_);
    }
    // Over the piles that follow it.
    if (hoveredItem)
        paintPileTime(painter, theme, *hoveredItem, layout,
                      timelineBinTime(hoveredItem->index, hoveredItem->unit, locale),
                      reduceTransparency);
    painter.restore();
}

void TimelineLens::repaintBand() {
    // The piles appear on the parent, so updating this widget would not be enough. Without a
    // parent, as during construction, there is nothing to repaint.
    if (QWidget* band = parentWidget()) band->update();
}

void TimelineLens::setPointer(std::optional<QPointF> at) {
    // Comparing the pile before and after keeps moves within one pile from causing repaints.
    const std::optional<std::int64_t> before = hovered();
    pointer_ = at;
    if (hovered() != before) repaintBand();
}

bool TimelineLens::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        // A pinch that has begun stays with the lens even if its position leaves the stage.
        if (stage().contains(gesture->position()) || pinchGesture_->isActive()) {
            if (pinchGesture_->handleNativeGesture(*gesture)) {
                event->accept();
                return true;
            }
        }
    }
    return QWidget::event(event);
}

void TimelineLens::mousePressEvent(QMouseEvent* event) {
    // Each press starts as a possible click; the drag recognizer sets the flag once the pointer
    // has moved.
    dragged_ = false;
    event->accept();
}

void TimelineLens::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || dragged_ || !model_) return;
    // Nothing takes clicks while the unit changes.
    if (morphing()) return;
    const bool toggling = event->modifiers().testFlag(Qt::ControlModifier);
    if (const std::optional<std::int64_t> pile = pileIndex(event->position())) {
        // pileIndex() has just found this index in the same bins, so at() has an entry to return.
        const TimelineBins& bins =
            model_->lens().timelineBins(model_->lens().timelineCamera().unit);
        select(bins.versions.at(*pile), toggling);
        return;
    }
    // A click beside the piles clears the selection, with Ctrl held as well.
    PhotoSelection cleared = model_->selection().value();
    cleared.clear();
    model_->selection().setSelection(cleared);
}

void TimelineLens::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !model_ || morphing()) return;
    const std::optional<std::int64_t> pile = pileIndex(event->position());
    if (!pile) return;
    const TimelineBins& bins = model_->lens().timelineBins(model_->lens().timelineCamera().unit);
    // A copy, because select() and expand() change the model while the ids are still needed.
    const QStringList ids = bins.versions.at(*pile);
    // The second click of a double click selects as the first did.
    select(ids, event->modifiers().testFlag(Qt::ControlModifier));
    expand(*pile, ids);
}

void TimelineLens::mouseMoveEvent(QMouseEvent* event) {
    setPointer(event->position());
    event->accept();
}

bool TimelineLens::handleScroll(QWheelEvent& event) {
    // The event can belong to another widget, since the scroll monitor passes it on, so its place
    // is worked out from the global position. Returning false outside the stage leaves the event
    // to others.
    const QPointF at = mapFromGlobal(event.globalPosition());
    if (!model_ || !stage().contains(at)) return false;
    // The event's position is its receiver's; the pinch starts at the lens's.
    const QWheelEvent local(at, event.globalPosition(), event.pixelDelta(), event.angleDelta(),
                            event.buttons(), event.modifiers(), event.phase(), event.inverted(),
                            event.source(), event.pointingDevice());
    // The pinch gesture is asked first, so that Ctrl+wheel zooms instead of panning.
    if (pinchGesture_->handleWheel(local)) return true;
    const double delta = scrollDelta(event.angleDelta(), event.pixelDelta());
    TimelineCamera camera = model_->lens().timelineCamera();
    // One notch gives a delta of 12; at a spacing of 60 that lowers the center by 0.2 slots, and
    // the piles move right.
    camera.center -= delta / camera.spacing();
    model_->lens().setTimelineCamera(camera);
    return true;
}

bool TimelineLens::watchesScrolls() const { return scrolls_->isStarted(); }

// Brings the monitor in line with the present state. It runs on show, on resize and when the view
// context changes, and stops listening while the lens is hidden or the workspace is covered.
void TimelineLens::watchScrolls() {
    const style::ViewContext* context = style::ViewContext::of(this);
    if (!isVisible() || (context && context->isWorkspaceCovered())) {
        scrolls_->stop();
        return;
    }
    // Restarting binds the monitor to the window the lens is in now; the
    // handler reads the stage when it runs.
    scrolls_->setWindow(window());
    scrolls_->start([this](QWheelEvent& event) { return handleScroll(event); });
}

void TimelineLens::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchScrolls();
    // The lens can be shown many times; the unique connection keeps watchScrolls() from running
    // several times per change.
    if (auto* context = style::ViewContext::of(this))
        connect(context, &style::ViewContext::changed, this, &TimelineLens::watchScrolls,
                Qt::UniqueConnection);
}

void TimelineLens::hideEvent(QHideEvent* event) {
    scrolls_->stop();
    QWidget::hideEvent(event);
}

void TimelineLens::leaveEvent(QEvent* event) {
    setPointer(std::nullopt);
    QWidget::leaveEvent(event);
}

void TimelineLens::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the stage takes the pointer; elsewhere events reach the layer.
    setMask(QRegion(stage().toAlignedRect()));
    // The visible span depends on the stage and the width, so it changes here although the camera
    // does not.
    reportSpan();
    watchScrolls();
}

}  // namespace palomir::library
