/*
 * Shows the developed photo with its compare, tool, loupe and badge layers, and turns wheel,
 * pinch, drag and click input into calls on the model. Input does not move the picture directly:
 * it changes the model, whose signals lead to present(), and that reads the state back and places
 * the layers. Layout runs the other way, with sendLayout() giving the model the stage, the photo
 * area and the pixel ratio; where a change needs both, it comes before present(). Pauses run on
 * the shared clock and animations on one ticker, and the destructor has to let go of both before
 * the child widgets are destroyed.
 */
#include "palomir/develop/viewport/develop_viewport.hpp"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "palomir/design/drag_recognizer.hpp"
#include "palomir/design/scroll_monitor.hpp"
#include "palomir/develop/loupe_picture.hpp"
#include "palomir/develop/parts/eyedropper_cursor.hpp"
#include "palomir/develop/parts/view_transitions.hpp"
#include "palomir/develop/viewport/compare_layers.hpp"
#include "palomir/develop/viewport/pending_notice.hpp"
#include "palomir/develop/viewport/stand_in_picture.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"
#include "palomir/develop/viewport/viewport_layout.hpp"
#include "palomir/develop/viewport/zoom_badge.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/motion_views.hpp"
#include "palomir/style/progress_bars.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/viewport/loupe.hpp"
#include "palomir/viewport/viewport_presenter.hpp"
#include "palomir/viewport/viewport_view.hpp"

namespace palomir::develop {

namespace {

using namespace std::chrono_literals;

// Counted from the latest change of scale, since showZoomBadge() restarts the wait.
constexpr auto kBadgeHide = 1200ms;
// A wheel pinch also ends after this long without a step, even with Ctrl still held.
constexpr auto kWheelPinchRest = 400ms;
// The loupe comes in from this scale about its centre while it fades in.
constexpr double kLoupeEntryScale = 0.85;

// The loupe's way between its corners: quicker down than back.
const style::MotionCurve& toFoot() {
    static const style::MotionCurve curve = style::MotionCurve::spring(0.3, 1);
    return curve;
}
const style::MotionCurve& toTop() {
    static const style::MotionCurve curve = style::MotionCurve::spring(0.55, 1);
    return curve;
}

}  // namespace

// Children are stacked in the order they are created, later ones on top, so moving a line here can
// change what covers what. The ticker comes first because several of the layers take it when they
// are made.
DevelopViewport::DevelopViewport(DevelopModel& model, client::Clock& clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(clock) {
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    ticker_ = std::make_unique<style::FrameTicker>(clock_);
    presenter_ = std::make_shared<viewport::ViewportPresenter>();
    picture_ = new viewport::ViewportView(presenter_, this);
    // The viewport itself takes the pointer, so the picture and the empty
    // margins around it zoom and pan alike.
    picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
    standIn_ = new StandInPicture(this);
    picture_->setOnHeadroomChange([this](viewport::DisplayHeadroom headroom) {
        model_.updateScreen(headroom.current, headroom.potential, headroom.reference);
    });

    maskOverlay_ = new MaskOverlay(model_, this);
    maskOverlay_->setTicker(ticker_.get());
    healOverlay_ = new HealOverlay(model_, this);
    healOverlay_->setTicker(ticker_.get());
    cropTurnArea_ = new CropTurnArea(model_, this);
    cropOverlay_ = new CropOverlay(model_, this);
    healOptions_ = new HealOptions(model_, *ticker_, this);
    cropOptions_ = new CropOptions(model_, this);
    // The tool layers take the pointer's moves over the photo; the loupe
    // follows the pointer over them as over the viewport itself.
    for (QWidget* layer :
         std::initializer_list<QWidget*>{maskOverlay_, healOverlay_, cropOverlay_}) {
        pointerLayers_.push_back(layer);
        // The list is taken once, so a part that a layer creates after this point would not be
        // watched and the loupe would not follow the pointer over it.
        for (QWidget* part : layer->findChildren<QWidget*>()) pointerLayers_.push_back(part);
    }
    for (QWidget* layer : pointerLayers_) layer->installEventFilter(this);
    // The no-level notice waits on the viewport's clock, as every pause does.
    cropOptions_->setClock(&clock_);
    notice_ = new PendingNotice(model_, clock_, this);
    labels_ = new CompareLabels(model_, this);
    divider_ = new SplitDivider(model_, this);
    // Stays hidden until present() finds split compare with a before frame to show.
    divider_->hide();

    loading_ = new style::PendingBar(4, *ticker_, this);
    loading_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loading_->resize(40, 4);
    loading_->hide();

    loupe_ = new viewport::Loupe(this);
    loupe_->setAttribute(Qt::WA_TransparentForMouseEvents);
    loupe_->hide();
    loupeTransition_ = new ScaleFadeTransition(loupe_, *ticker_, kLoupeEntryScale);
    loupePlace_ = std::make_unique<style::Animator>(*ticker_, QVariant(QPointF()));
    connect(loupePlace_.get(), &style::Animator::valueChanged, this,
            [this] { loupe_->move(loupePlace_->value().toPointF().toPoint()); });
    // Drawing guides hides the turn area, and a guide's target takes the pointer's place as the
    // loupe's point, so both are brought up to date.
    connect(&model_.cropGuides(), &CropGuides::guidesChanged, this, [this] {
        placeTools();
        updateLoupe();
    });
    // What the mask tool picks decides the loupe.
    connect(&model_.maskEditing(), &MaskEditing::masksChanged, this, &DevelopViewport::updateLoupe);
    connect(&model_.liveDrafts(), &LiveDrafts::draftChanged, this, &DevelopViewport::updateLoupe);

    badge_ = new ZoomBadge(*ticker_, this);

    drag_ = new design::DragRecognizer(this, 2);
    drag_->changed = [this](const design::DragRecognizer::Drag& drag) {
        // Stays set after the drag has ended, so that mouseReleaseEvent() can tell this release
        // from a click.
        dragged_ = true;
        if (!panning_) {
            panning_ = true;
            updateCursor();
        }
        // A fitted photo has nowhere to pan to.
        if (model_.renderViewport().zoom().isFit()) return;
        // Pans by the way since the last event, and the first time since the drag's start, so the
        // stretch before the drag was recognised is not lost. A start at 100 with events at 103
        // and 107 pans by 3 and then by 4.
        const QPointF previous = dragStart_.value_or(drag.start);
        model_.pan(drag.location - previous);
        dragStart_ = drag.location;
    };
    const auto stopPanning = [this] {
        panning_ = false;
        dragStart_.reset();
        updateCursor();
    };
    drag_->ended = [stopPanning](const design::DragRecognizer::Drag&) { stopPanning(); };
    drag_->cancelled = stopPanning;

    scrolls_ = new design::ScrollMonitor(this);

    const auto refresh = [this] { present(); };
    connect(&model_.renderViewport(), &RenderViewport::frameChanged, this, refresh);
    // A turn shows at once: the frame turned on until one at the angle comes.
    connect(&model_.cropEditing(), &CropEditing::cropChanged, this, [this] {
        // The signal can come for other changes of the crop too; a new picture is needed just when
        // the turn differs from the one that present() last showed.
        if (model_.cropFrameAngles().pendingTurn() != shownTurn_) present();
    });
    connect(&model_.renderViewport(), &RenderViewport::beforeFrameChanged, this, refresh);
    connect(&model_.renderViewport(), &RenderViewport::viewportChanged, this, refresh);
    connect(&model_.renderViewport(), &RenderViewport::sourceSizeChanged, this, refresh);
    connect(&model_, &DevelopModel::versionChanged, this, refresh);
    connect(&model_, &DevelopModel::unshowableChanged, this, refresh);
    connect(&model_, &DevelopModel::standInChanged, this, refresh);
    // The stage and the photo area depend on the compare mode, so the model gets them before the
    // frames are read.
    connect(&model_.renderViewport(), &RenderViewport::compareChanged, this, [this] {
        sendLayout();
        present();
    });
    // Crop can change the height kept free for its options, and the badge sits higher over an
    // options bar, so a change of tool moves more than the tool layers.
    connect(&model_, &DevelopModel::toolChanged, this, [this] {
        sendLayout();
        placeBadge();
        placeTools();
        updateLoupe();
    });
    connect(&model_.renderViewport(), &RenderViewport::zoomChanged, this, [this] {
        present();
        updateCursor();
        // The signal alone is not enough for the badge: the scale has to differ from the last one
        // noted, with a photo on screen. The scale is noted without a frame too, so one set before
        // the photo came does not bring up the badge later.
        if (model_.renderViewport().frame() && shownScale_ != model_.renderViewport().zoomScale())
            showZoomBadge();
        shownScale_ = model_.renderViewport().zoomScale();
    });
    setFocusPolicy(Qt::ClickFocus);
}

// Members such as the ticker are destroyed before the base class deletes the child widgets. What
// still uses the ticker must therefore be detached or deleted here. A child deleted by hand leaves
// its parent's list, so it is not deleted twice.
DevelopViewport::~DevelopViewport() {
    // The indicator listens to the ticker, which goes before the children.
    maskOverlay_->setTicker(nullptr);
    healOverlay_->setTicker(nullptr);
    delete healOptions_;
    delete loading_;
    delete badge_;
    delete loupe_;
    loupePlace_.reset();
    // The scheduled calls hold this widget's address and must not run once it is gone.
    if (hidingZoom_) clock_.unschedule(*hidingZoom_);
    if (wheelPinchEnd_) clock_.unschedule(*wheelPinchEnd_);
    if (wheelPinch_) qApp->removeEventFilter(this);
}

void DevelopViewport::setFree(QRectF free) {
    // An unchanged area needs no new layout. A new one is stored before the calls below, which
    // read it from free_.
    if (free == free_) return;
    free_ = free;
    sendLayout();
    updateScrollMonitor();
    placeBadge();
    present();
}

QRectF DevelopViewport::photoArea() const {
    // The crop bar takes two rows where one does not fit the area's width;
    // the photo then leaves room for both.
    double options = 40;
    // One row counts as 40 even if the panel is lower: a panel of 84 reserves 84, one of 36 still
    // 40.
    if (model_.tool() == Tool::crop && cropOptions_)
        options = std::max<double>(options, cropOptions_->panelSize(int(free_.width())).height());
    return develop::photoArea(model_.renderViewport().compare(), model_.tool(), free_, options);
}

bool DevelopViewport::showsZoomBadge() const { return badge_->shows(); }

// Goes by the flag and not by the widget's visibility: the flag turns false as soon as the fade
// out begins.
const viewport::Loupe* DevelopViewport::loupe() const { return showsLoupe_ ? loupe_ : nullptr; }

bool DevelopViewport::reduceMotion() const {
    const auto* context = style::ViewContext::of(this);
    // Without a context motion is not reduced.
    return context && context->reduceMotion();
}

// While guides are drawn, a guide's target goes before the pointer. The target is in fractions of
// the visible photo: with the photo at (100, 50) and 400 by 200 in size, (0.25, 0.5) becomes (200,
// 150). The result is empty when there is neither a target nor a pointer.
std::optional<QPointF> DevelopViewport::loupePoint() const {
    if (model_.cropGuides().drawsGuides() && model_.cropGuides().guideTarget()) {
        const QRectF visible = model_.renderViewport().visibleGeometry();
        const QPointF target = *model_.cropGuides().guideTarget();
        return visible.topLeft() +
               QPointF(target.x() * visible.width(), target.y() * visible.height());
    }
    return pointer_;
}

// Decides whether the loupe shows, and gives it its picture and place. It is called for pointer
// moves as well as for model changes, so it starts the fades only where showsLoupe_ changes and
// not on each call.
void DevelopViewport::updateLoupe() {
    const std::optional<QPointF> point = loupePoint();
    // The corner follows the point even while the loupe is hidden.
    const bool atFoot = develop::loupeAtFoot(point, free_, loupeAtFoot_);
    const bool moved = atFoot != loupeAtFoot_;
    loupeAtFoot_ = atFoot;
    const std::optional<double> radius = loupeRadius(model_);
    const QRectF photo =
        model_.renderViewport().frameRect().value_or(model_.renderViewport().visibleGeometry());
    // The point has to lie both on the photo and in the free area, since a zoomed photo can reach
    // beneath the panels around it.
    const bool shows = radius && model_.renderViewport().frame() && point &&
                       photo.contains(*point) && free_.contains(*point);
    ScaleFadeTransition* transition = loupeTransition_;
    if (!shows) {
        if (showsLoupe_) {
            showsLoupe_ = false;
            style::withMotion(style::Motion::gentle(), reduceMotion(),
                              [transition] { transition->remove(); });
        }
        return;
    }
    // The loupe takes its point relative to the photo's corner, together with the photo's size on
    // screen.
    loupe_->setPicture(LoupePicture::picture(model_.renderViewport().frame()->surface(),
                                             *point - photo.topLeft(), photo.size()));
    // Twice the radius, times the frame's scale, times the fixed ratio: a radius of 9 at scale 1
    // gives 18 * 156 / 27 = 104.
    loupe_->setSampleDiameter(*radius * 2 * model_.renderViewport().frame()->metadata.scale() *
                              (156.0 / 27.0));
    loupe_->resize(loupe_->sizeHint());
    if (!showsLoupe_) {
        showsLoupe_ = true;
        // Placed without animation, so the loupe fades in at its corner and does not slide there
        // from where it was last seen.
        placeLoupe(false);
        style::withMotion(style::Motion::gentle(), reduceMotion(),
                          [transition] { transition->insert(); });
        loupe_->raise();
        return;
    }
    placeLoupe(moved);
}

// The widget is larger than the loupe by its shadow, so the shadow's margin is given back and the
// visible edge, not the widget's, keeps 14 from the free area. With the right edge at 1000, a
// width of 200 and a margin of 20, x is 1000 - 14 - 200 + 20 = 806, which puts the visible edge at
// 986.
QRect DevelopViewport::loupeRect(bool atFoot) const {
    const QSize size = loupe_->sizeHint();
    const QMargins shade = viewport::Loupe::shadowMargins();
    const double x = free_.right() - 14 - size.width() + shade.right();
    const double y = atFoot ? free_.bottom() - 14 - size.height() + shade.bottom()
                            : free_.top() + 14 - shade.top();
    return QRect(QPoint(static_cast<int>(x), static_cast<int>(y)), size);
}

void DevelopViewport::placeLoupe(bool animated) {
    const QPointF target = loupeRect(loupeAtFoot_).topLeft();
    if (!animated || reduceMotion()) {
        // The animator gets the place as well as the widget, so that the two agree when the loupe
        // next changes corner.
        loupePlace_->setValue(target);
        loupe_->move(target.toPoint());
        return;
    }
    loupePlace_->animateTo(target, loupeAtFoot_ ? toFoot() : toTop());
}

void DevelopViewport::placeTools() {
    // Absent in before compare and without a frame.
    const bool shown = model_.renderViewport().compare() != Compare::before &&
                       model_.renderViewport().frame().has_value();
    const Tool tool = model_.tool();
    const QRect visible = model_.renderViewport().visibleGeometry().toAlignedRect();
    const QRect free = free_.toAlignedRect();
    // Hidden layers get their geometry too, so a tool is already in place when it is chosen.
    maskOverlay_->setGeometry(visible);
    healOverlay_->setGeometry(visible);
    cropOverlay_->setGeometry(visible);
    cropTurnArea_->setGeometry(free);
    cropTurnArea_->setPhoto(model_.renderViewport().visibleGeometry());
    const QRect options(free.left(), free.bottom() - 14 - 40, free.width(), 40);
    healOptions_->setGeometry(options);
    cropOptions_->setGeometry(options);
    // The tool layers draw and take input only within the main area: side by
    // side that is the right area, so nothing of them covers the before photo.
    const QRect clip =
        sideAreas(model_.renderViewport().compare(), free_)
            ? sideAreas(model_.renderViewport().compare(), free_)->right.toAlignedRect()
            : rect();
    for (QWidget* layer :
         std::initializer_list<QWidget*>{maskOverlay_, healOverlay_, cropTurnArea_, cropOverlay_}) {
        // A layer that lies wholly inside needs no mask, and one left from an earlier layout has
        // to go.
        if (clip.contains(layer->geometry())) {
            layer->clearMask();
        } else {
            // A mask is in the layer's own coordinates, hence the shift: with the layer at x 300
            // and the clip starting at 500, the mask starts at 200.
            layer->setMask(
                QRegion(clip.translated(-layer->pos())).intersected(QRegion(layer->rect())));
        }
    }
    maskOverlay_->setVisible(shown && tool == Tool::mask);
    healOverlay_->setVisible(shown && tool == Tool::heal);
    // The turn area gives way while guides are drawn; the crop overlay stays.
    cropTurnArea_->setVisible(shown && tool == Tool::crop && !model_.cropGuides().drawsGuides());
    cropOverlay_->setVisible(shown && tool == Tool::crop);
    healOptions_->setVisible(shown && tool == Tool::heal);
    cropOptions_->setVisible(shown && tool == Tool::crop);
}

// isVisible() also depends on the parents, so the list is empty while the viewport itself is
// hidden.
std::vector<const QWidget*> DevelopViewport::toolLayers() const {
    std::vector<const QWidget*> out;
    for (const QWidget* layer : std::initializer_list<const QWidget*>{
             maskOverlay_, healOverlay_, cropTurnArea_, cropOverlay_, healOptions_, cropOptions_}) {
        if (layer->isVisible()) out.push_back(layer);
    }
    return out;
}

bool DevelopViewport::showsLoading() const { return loading_->isVisible(); }

Qt::CursorShape DevelopViewport::photoCursor() const {
    if (model_.renderViewport().zoom().isFit()) return Qt::ArrowCursor;
    return panning_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
}

// Tells the model how much room there is. A widget without a size yet sends nothing; the next
// resize or show does.
void DevelopViewport::sendLayout() {
    if (width() <= 0 || height() <= 0) return;
    const QSizeF size = this->size();
    model_.layOut(viewportStage(model_.renderViewport().compare(), free_, size), photoArea(),
                  devicePixelRatioF());
}

// The angle on screen is the one the frame was rendered at plus the turn that present() added: a
// frame at 2 turned by 0.5 shows 2.5. It is empty outside the crop tool and when no angle is known
// for the frame.
std::optional<double> DevelopViewport::shownCropAngle() const {
    if (model_.tool() != Tool::crop || !model_.cropFrameAngles().frameCropAngle())
        return std::nullopt;
    return *model_.cropFrameAngles().frameCropAngle() + shownTurn_;
}

// Brings the whole viewport in line with the model. It can run for each new frame, so steps that
// cost a repaint, such as the labels and the shadow, first check whether anything changed.
void DevelopViewport::present() {
    std::vector<viewport::ViewportFrame> frames = viewportFrames(model_, free_, size());
    // Read here because the next line moves the list away.
    shownTurn_ = frames.empty() ? 0 : frames.back().turn.value_or(0);
    picture_->show(std::move(frames));
    labels_->setFree(free_);
    const std::optional<QRectF> span = compareLabelRect(model_, free_);
    // Without a before frame there is nothing to divide, and without a span no place for the line.
    if (model_.renderViewport().compare() == Compare::split &&
        model_.renderViewport().beforeFrame() && span) {
        divider_->follow(*span);
        divider_->show();
    } else {
        divider_->hide();
    }
    loading_->move(static_cast<int>(free_.center().x() - loading_->width() / 2.0),
                   static_cast<int>(free_.center().y() - loading_->height() / 2.0));
    const bool standsIn = model_.standIn() && !model_.renderViewport().frame() &&
                          !model_.unshowable() &&
                          model_.renderViewport().compare() != Compare::sideBySide;
    // Where the first frame will lie: the photo area, not the whole free one,
    // so the frame replaces the picture without a jump in size.
    standIn_->show(standsIn ? model_.standIn() : std::nullopt, photoArea());
    // A picture that cannot be decoded is not on its way: no waiting bar; the
    // library's picture standing in has the rendering notice over it.
    loading_->setVisible(model_.versionID().has_value() &&
                         !model_.renderViewport().frame().has_value() && !model_.unshowable() &&
                         !standIn_->isVisible());
    placeTools();
    updateLoupe();
    // A new frame in the same place leaves the shadow as it is; the picture
    // repaints itself.
    const std::optional<QPainterPath> shadow = shadowShape();
    if (shadow != shadow_) {
        shadow_ = shadow;
        update();
    }
}

// Empty when zoomed in or without a frame; present() compares the result with the last one to
// decide on a repaint.
std::optional<QPainterPath> DevelopViewport::shadowShape() const {
    // The fitted photo casts a shadow on what lies behind it; in side-by-side
    // compare the before photo too.
    if (!model_.renderViewport().zoom().isFit() || !model_.renderViewport().frame())
        return std::nullopt;
    const QRectF photo =
        model_.renderViewport().frameRect().value_or(model_.renderViewport().visibleGeometry());
    QPainterPath shape;
    shape.addRect(photo);
    const double offset = sideOffset(model_.renderViewport().compare(), free_);
    // The frame's rectangle is that of the right photo, so the before photo's lies to the left by
    // the offset.
    if (offset != 0) shape.addRect(photo.translated(-offset, 0));
    return shape;
}

void DevelopViewport::paintEvent(QPaintEvent*) {
    if (!shadow_) return;
    QPainter painter(this);
    style::paintShadow(painter, *shadow_, QColor(0, 0, 0, 89), 20, QPointF(0, 10));
}

// Asks for the pointer's global position because it also runs after zooms, drags and picks, where
// no event at hand carries one.
void DevelopViewport::updateCursor() {
    if (model_.whiteBalancePick().picksWhiteBalance() && model_.renderViewport().frame() &&
        model_.renderViewport().visibleGeometry().contains(mapFromGlobal(QCursor::pos()))) {
        setCursor(eyedropperCursor());
        return;
    }
    setCursor(photoCursor());
}

void DevelopViewport::updateScrollMonitor() {
    const auto* context = style::ViewContext::of(this);
    // Scrolling must not zoom a photo that something else covers. The context's changed signal,
    // connected in showEvent(), brings the call that starts the monitor again.
    if (context && context->isWorkspaceCovered()) {
        scrolls_->stop();
        return;
    }
    // The handler reads `free` when it runs; reinstalling keeps the monitor
    // bound to this widget's current window.
    scrolls_->setWindow(window());
    scrolls_->start([this](QWheelEvent& event) { return handleScroll(event); });
}

// Ctrl with the wheel pinches, a plain mouse wheel zooms, and other scrolling pans. It returns
// true when it has acted on the event, and false outside the free area, without a frame, or for a
// pan of a fitted photo.
bool DevelopViewport::handleScroll(QWheelEvent& event) {
    const QPointF location = mapFromGlobal(event.globalPosition());
    if (!free_.contains(location) || !model_.renderViewport().frame()) return false;
    // In side by side compare a point over the before photo is mapped to the same spot on the main
    // one, so zooming works over both.
    const QPointF p = mainPoint(model_.renderViewport().compare(), free_, location);
    if (event.modifiers() & Qt::ControlModifier) {
        // Ctrl with the wheel is the pinch of a mouse.
        const double angle =
            event.angleDelta().y() != 0 ? event.angleDelta().y() : event.pixelDelta().y() * 3.0;
        pinchByWheel(angle, p);
        return true;
    }
    // Ctrl let go while the pointer was elsewhere.
    if (wheelPinch_) endWheelPinch();
    if (design::isDiscreteScrollWheel(event)) {
        const bool precise = event.angleDelta().isNull();
        // Qt reports 120 for one notch of a common wheel, so an angle of 240 counts as 2. With no
        // angle the pixel distance is used as it is.
        const double delta = precise ? event.pixelDelta().y() : event.angleDelta().y() / 120.0;
        model_.zoom(model_.renderViewport().zoomScale() * scrollZoomFactor(delta, precise), p);
        return true;
    }
    if (model_.renderViewport().zoom().isFit()) return false;
    model_.pan(QPointF(event.pixelDelta()));
    return true;
}

// Zooms from the scale the pinch began at, times the product of its steps: from 0.5, two steps of
// 1.1 give 0.5 * 1.21 = 0.605. If the model limits a scale, that does not feed into the next step.
// The anchor is also kept from the first event, so the photo does not drift with small moves of
// the pointer.
void DevelopViewport::pinchByWheel(double angle, QPointF at) {
    if (!wheelPinch_) {
        wheelPinch_ = WheelPinch{model_.renderViewport().zoomScale(), at, 1};
        // Ctrl's release ends the pinch, wherever the focus is.
        qApp->installEventFilter(this);
    }
    wheelPinch_->magnification *= pinchWheelFactor(angle);
    // Each step restarts the wait, so the pinch lasts as long as the wheel keeps turning.
    if (wheelPinchEnd_) clock_.unschedule(*wheelPinchEnd_);
    wheelPinchEnd_ = clock_.schedule(kWheelPinchRest, [this] {
        // This call has already fired, so its handle is cleared before endWheelPinch() could try
        // to unschedule it.
        wheelPinchEnd_.reset();
        endWheelPinch();
    });
    model_.zoom(wheelPinch_->start * wheelPinch_->magnification, wheelPinch_->anchor);
}

// Can be reached from the release of Ctrl, the pause or a plain scroll, whichever comes first; a
// second call finds no pinch and does nothing.
void DevelopViewport::endWheelPinch() {
    if (!wheelPinch_) return;
    wheelPinch_.reset();
    qApp->removeEventFilter(this);
    if (wheelPinchEnd_) clock_.unschedule(*wheelPinchEnd_);
    wheelPinchEnd_.reset();
}

// Serves two filters: the one set on the tool layers in the constructor, and the one set on the
// application during a wheel pinch.
bool DevelopViewport::eventFilter(QObject* watched, QEvent* event) {
    if (std::find(pointerLayers_.begin(), pointerLayers_.end(), watched) != pointerLayers_.end()) {
        auto* layer = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::MouseMove) {
            // The event's position is in the layer's coordinates, while the loupe works in those
            // of the viewport.
            pointer_ = layer->mapTo(this, static_cast<QMouseEvent*>(event)->position());
            updateLoupe();
        }
        // The layer still needs the move for its own tool.
        return false;
    }
    if (wheelPinch_ && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control) {
        endWheelPinch();
    }
    return QWidget::eventFilter(watched, event);
}

bool DevelopViewport::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Each event brings a step of the magnification; the pinch
            // zooms the scale it began at by their product.
            if (!pinchStart_) {
                pinchStart_ = model_.renderViewport().zoomScale();
                pinchAnchor_ =
                    mainPoint(model_.renderViewport().compare(), free_, gesture->position());
                magnification_ = 1;
            }
            // Steps of 0.1 and 0.1 give 1.1 * 1.1 = 1.21 times the scale at the start.
            magnification_ *= 1 + gesture->value();
            model_.zoom(*pinchStart_ * magnification_, *pinchAnchor_);
            return true;
        }
        if (gesture->gestureType() == Qt::BeginNativeGesture ||
            gesture->gestureType() == Qt::EndNativeGesture) {
            // Clearing the start makes the next zoom step begin a new pinch with its own scale and
            // anchor.
            pinchStart_.reset();
        }
    }
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        updateCursor();
        if (event->type() == QEvent::MouseMove) {
            pointer_ = static_cast<QMouseEvent*>(event)->position();
            updateLoupe();
        }
    }
    if (event->type() == QEvent::Leave) {
        // Without a pointer the loupe goes, unless a guide's target still gives it a point.
        pointer_.reset();
        updateLoupe();
    }
    return QWidget::event(event);
}

void DevelopViewport::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The picture and the labels span the whole viewport and place their content inside it by the
    // free area.
    picture_->setGeometry(rect());
    labels_->setGeometry(rect());
    sendLayout();
    placeBadge();
    present();
}

void DevelopViewport::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setMouseTracking(true);
    updateWindowOrigin();
    sendLayout();
    updateScrollMonitor();
    if (auto* context = style::ViewContext::of(this)) {
        // A widget can be shown many times; the unique connection keeps the handler from being
        // connected again each time.
        connect(context, &style::ViewContext::changed, this, &DevelopViewport::updateScrollMonitor,
                Qt::UniqueConnection);
    }
}

void DevelopViewport::hideEvent(QHideEvent* event) {
    // The monitor works on the window, so it is stopped while this widget is hidden.
    scrolls_->stop();
    QWidget::hideEvent(event);
}

void DevelopViewport::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    updateWindowOrigin();
}

// Keeps the model informed of where the viewport's corner lies within its window.
void DevelopViewport::updateWindowOrigin() {
    origin_ = mapTo(window(), QPointF(0, 0));
    model_.renderViewport().setWindowOrigin(origin_);
}

void DevelopViewport::mouseReleaseEvent(QMouseEvent* event) {
    // Taken and cleared before any return, so a drag does not make the next click look like one.
    const bool wasDrag = dragged_;
    dragged_ = false;
    if (event->button() != Qt::LeftButton || wasDrag) return QWidget::mouseReleaseEvent(event);
    // The eyedropper: a click on the visible photo picks there, in unit
    // coordinates of the photo.
    if (model_.whiteBalancePick().picksWhiteBalance() && model_.renderViewport().frame() &&
        model_.renderViewport().compare() != Compare::before) {
        const QRectF visible = model_.renderViewport().visibleGeometry();
        const QPointF p = event->position() - visible.topLeft();
        // The size check guards the division below. A click at (300, 100) on a photo at (100, 50),
        // 400 by 200 in size, picks (0.5, 0.25).
        if (visible.width() > 0 && visible.height() > 0 && visible.contains(event->position())) {
            model_.whiteBalancePick().pickWhiteBalance(p.x() / visible.width(),
                                                       p.y() / visible.height());
            // The pick can change whether the eyedropper is still active, and no pointer move may
            // follow to update the cursor.
            updateCursor();
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

void DevelopViewport::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    // Every location here is in viewport coordinates, the left area's too,
    // so mapping onto the right area is all a double click needs.
    doubleClicked(event->position());
}

// Toggles the zoom about the point clicked; a double click beside the photo does nothing.
void DevelopViewport::doubleClicked(QPointF location) {
    const QPointF p = mainPoint(model_.renderViewport().compare(), free_, location);
    if (model_.renderViewport().visibleGeometry().contains(p)) model_.toggleZoom(p);
}

void DevelopViewport::showZoomBadge() {
    // The text is set before placeBadge(), which centres the badge by its size hint.
    badge_->setText(zoomBadgeText(model_.renderViewport().zoomScale()));
    placeBadge();
    badge_->setShows(true);
    badge_->raise();
    // A badge already on screen keeps showing, with its wait begun anew.
    if (hidingZoom_) clock_.unschedule(*hidingZoom_);
    hidingZoom_ = clock_.schedule(kBadgeHide, [this] {
        hidingZoom_.reset();
        badge_->setShows(false);
    });
}

// Places the notice at the top of the free area as well as the badge at its foot.
void DevelopViewport::placeBadge() {
    notice_->setGeometry(QRect(static_cast<int>(free_.left()),
                               static_cast<int>(free_.top() + 12 - 3),
                               static_cast<int>(free_.width()), notice_->height()));
    // The badge widget keeps a margin around its capsule for the shadow.
    const QSize hint = badge_->sizeHint();
    // The capsule is 24 high and the rest of the hint is margin: a hint of 44 leaves 10 above and
    // below.
    const int shade = (hint.height() - 24) / 2;
    // The options bar is 40 high and 14 above the foot, so 66 keeps the badge 12 clear of it.
    const double bottom = model_.tool() == Tool::crop || model_.tool() == Tool::heal ? 66 : 14;
    // With the foot at 800 and a margin of 10, the widget starts at 800 - 14 - 24 - 10 = 752 and
    // the capsule spans 762 to 786.
    badge_->setGeometry(QRect(QPoint(static_cast<int>(free_.center().x() - hint.width() / 2.0),
                                     static_cast<int>(free_.bottom() - bottom - 24 - shade)),
                              hint));
}

}  // namespace palomir::develop
