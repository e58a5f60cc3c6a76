/*
 * Draws the handles, gradient outlines and brush trails of the selected mask part over the photo,
 * and turns presses on them into mask edits. Handle positions come from the point mapping as
 * coroutine answers, are kept in anchors_ relative to the view, and are mapped again when the key
 * made by currentKey changes. A press is matched against hitList and latched in pressed_, so the
 * same target is served until release or cancel. Point and move drags map the pointer back to
 * source coordinates before they edit, radial drags work from the placed layout at once, and
 * painting goes through the brush painter. Edits reach the model as ongoing drafts and then one
 * ended change; numbered steps and placing generations keep late answers from overwriting newer
 * ones.
 */
#include "palomir/develop/masks/mask_overlay.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <utility>

#include "palomir/design/drag_recognizer.hpp"
#include "palomir/develop/mask_values.hpp"
#include "palomir/develop/masks/pick_hint.hpp"
#include "palomir/develop/overlay_hits.hpp"
#include "palomir/develop/parts/eyedropper_cursor.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/theme.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using google::protobuf::util::MessageDifferencer;
using style::ChangePhase;

namespace {

constexpr double kHintInset = 12;

// The circle has radius 1 about the origin, so a radial gradient's transform alone gives the
// ellipse its place, size and angle. Hit testing, the drawn region and painting map this same path
// and therefore agree.
QPainterPath unitCircle() {
    QPainterPath circle;
    circle.addEllipse(QPointF(0, 0), 1, 1);
    return circle;
}

void shadowed(QPainter& painter, const QPainterPath& shape) {
    style::paintShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.5), 1.5, QPointF());
}

// A shape's outline stroked inside it.
void outlineInside(QPainter& painter, const QPainterPath& shape, double width) {
    // The clip hides the outer half of the stroke, so the pen is twice as wide as the line wanted:
    // a width of 1.5 takes a pen of 3, of which 1.5 stays visible inside the shape. Save and
    // restore keep the clip from reaching later drawing.
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    QPen pen(Qt::white, 2 * width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(shape, pen);
    painter.restore();
}

// Qt counts dash lengths in pen widths. With a width of 1, the pattern 4, 3 is 4 units of line and
// 3 of gap; a wider pen would stretch both. The flat cap keeps dashes from growing into the gaps.
QPen dashed(double opacity, double on, double off) {
    QPen pen(QColor::fromRgbF(1, 1, 1, opacity), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({on, off});
    return pen;
}

}  // namespace

// State of one handle drag, held by shared pointer because a mapping step may still be waiting for
// its answer after the overlay has let go of the drag. The handle counts the handles shown and the
// source counts the part's own points; they differ once a point could not be mapped.
struct MaskOverlay::PointDrag {
    std::string mask;
    int part = 0;
    int handle = 0;
    // The part's point the handle shows.
    int source = 0;
    // The source point of the newest step drafted.
    std::optional<QPointF> drafted;
};

// State of one move of a whole part, shared with its pending steps like a point drag. The origin
// is the part as it was when the drag began; steps translate that copy and not the latest draft,
// so translations do not add up.
struct MaskOverlay::MoveDrag {
    std::string mask;
    int part = 0;
    v1::SelectionPart origin;
    // The translation of the newest step drafted.
    std::optional<QPointF> drafted;
};

// Tells whether anchors placed for one key still serve another. The cheap fields are compared
// first, and the part's message is compared field by field only when they agree.
bool operator==(const MaskOverlay::HandleKey& a, const MaskOverlay::HandleKey& b) {
    if (a.mask != b.mask || a.index != b.index || a.revision != b.revision || a.tool != b.tool ||
        a.held != b.held || a.part.has_value() != b.part.has_value())
        return false;
    // Both keys have a part here or neither has, as the test above returned for a mismatch, so
    // b.part can be read whenever a.part is set.
    return !a.part || MessageDifferencer::Equals(*a.part, *b.part);
}

MaskOverlay::MaskOverlay(DevelopModel& model, QWidget* parent)
    : ToolOverlay(model, parent), painter_(std::make_unique<BrushPainter>()) {
    hint_ = new PickHint(this);
    hint_->onCancel = [this] { model_.maskEditing().setPendingPart(std::nullopt); };
    hint_->hide();

    // Two recognisers watch the same widget and both may report one press. The kind in pressed_
    // decides which acts: dragChanged does no step for a paint target, and the paint callbacks
    // leave other targets alone.
    handleDrags_ = new design::DragRecognizer(this, 1);
    handleDrags_->changed = [this](const design::DragRecognizer::Drag& drag) {
        dragChanged(drag.start, drag.location);
    };
    handleDrags_->ended = [this](const design::DragRecognizer::Drag& drag) {
        dragEnded(drag.start, drag.location);
    };
    handleDrags_->cancelled = [this] { dragCancelled(); };
    // Painting starts at the press itself.
    paintDrags_ = new design::DragRecognizer(this, 0);
    paintDrags_->changed = [this](const design::DragRecognizer::Drag& drag) {
        if (!takePress(drag.start) || pressed_->kind != Hit::paint) return;
        dragged_ = true;
        paintChanged(drag.location);
    };
    // This reads pressed_, which mouseReleaseEvent clears, so the recogniser has to report the end
    // before that handler runs. The same holds for dragEnded, which returns at once without a
    // pressed target.
    paintDrags_->ended = [this](const design::DragRecognizer::Drag&) {
        if (pressed_ && pressed_->kind == Hit::paint) paintEnded();
    };
    // A cancelled stroke is finished and kept, unlike a cancelled handle drag, whose draft is
    // discarded. The call does nothing when no stroke is being painted.
    paintDrags_->cancelled = [this] { paintEnded(); };

    connect(&model_.maskEditing(), &MaskEditing::masksChanged, this, &MaskOverlay::modelChanged);
    connect(&model_.liveDrafts(), &LiveDrafts::draftChanged, this, &MaskOverlay::modelChanged);
    // Both signals share one member pointer type, which lets a single loop connect them.
    for (auto signal : {&DevelopModel::documentChanged, &DevelopModel::toolChanged}) {
        connect(&model_, signal, this, &MaskOverlay::modelChanged);
    }
    connect(&model_.renderViewport(), &RenderViewport::awaitsFrameChanged, this, [this] {
        // Strokes the shown frame renders are no longer drawn here.
        const BrushTrails before = trails_;
        // Request numbers are signed and are raised to at least 0 before the cast: -1 would
        // otherwise turn into 18446744073709551615 and count as later than any real request.
        trails_.settle(
            static_cast<std::uint64_t>(std::max(model_.renderViewport().shownDraftRequest(), 0)));
        // The comparison with the copy taken before spares a new trail picture when the frame
        // settled nothing.
        if (!(trails_ == before)) trailsChanged();
    });
    connect(painter_.get(), &BrushPainter::hoverChanged, this, [this] {
        updatePreviewRing();
        refresh();
    });
    // Brings anchors, hint and preview ring in line with the model as it stands now, since the
    // connections above report later changes only.
    modelChanged();
    // The viewport shows it in the mask tool over a frame.
    hide();
}

MaskOverlay::~MaskOverlay() = default;

// --- State --------------------------------------------------------------------------------

std::optional<MaskOverlay::Selected> MaskOverlay::selected() const {
    // The result points at the model's mask and does not copy it. Callers that go on to change the
    // mask, or wait for an answer, first take the id, the index or the part they need.
    const v1::LocalAdjustment* mask = model_.maskEditing().shownSelectedMask();
    const std::optional<int> index = model_.maskEditing().selectedPartIndex();
    // The selected index is checked against the mask shown, so an index past its last part gives
    // no selection: with two parts, 0 and 1 pass and 2 does not.
    if (!mask || !index || *index < 0 || *index >= mask->selection().parts_size())
        return std::nullopt;
    return Selected{mask, *index};
}

// Gathers what the anchors depend on. A field missing here would let handles stay at old places
// after that value changed.
MaskOverlay::HandleKey MaskOverlay::currentKey() const {
    HandleKey key;
    key.mask = model_.maskEditing().selectedMaskID();
    key.index = model_.maskEditing().selectedPartIndex();
    // A brush part is left out, so its strokes are not copied and compared on each model change.
    // For a brush, the mask, index, revision, tool and held state decide alone.
    if (const std::optional<Selected> found = selected(); found && !found->part().has_brush())
        key.part = found->part();
    key.revision = model_.revision();
    key.tool = model_.tool();
    // Taking hold of a handle or letting go changes the key. That is how a drag stops the placing
    // at its start and has the handles mapped afresh at its end.
    key.held = held_;
    return key;
}

bool MaskOverlay::anchorsSettled() const { return placingSettled(); }

std::vector<QPointF> MaskOverlay::points() const {
    // Anchors are stored relative to the view and become widget positions here, so a resize moves
    // the handles without a new mapping request.
    std::vector<QPointF> out;
    out.reserve(anchors_.size());
    for (const QPointF& anchor : anchors_) out.push_back(inView(anchor));
    return out;
}

std::optional<RadialLayout> MaskOverlay::layout() const {
    // A layout needs exactly one anchor and the Jacobian that came with it. placeAnchors leaves
    // jacobian_ alone for parts of other kinds, so a caller must also know that the selected part
    // is a radial gradient.
    if (anchors_.size() != 1 || !jacobian_) return std::nullopt;
    return RadialLayout{anchors_.front(), *jacobian_};
}

bool MaskOverlay::previewsRing() const {
    // The preview ring stands in for the pointer: it gives way as soon as the brush hovers, and it
    // does not show while the part is being moved.
    const v1::SelectionPart* part = model_.maskEditing().shownSelectedPart();
    return part && part->has_brush() && model_.maskEditing().partAction() != PartAction::move &&
           !painter_->hover() && model_.maskEditing().previewsBrush();
}

double MaskOverlay::ringsOpacity() const {
    // Under the pointer the rings are fully opaque; elsewhere they follow the fading preview.
    if (painter_->hover()) return 1;
    return previewOpacity();
}

// One handler serves the mask, draft, document and tool signals. It may run often, which the key
// check in restartAnchorsIfNeeded makes cheap for the mapping.
void MaskOverlay::modelChanged() {
    updatePreviewRing();
    restartAnchorsIfNeeded();
    placeHint();
    trailsStale_ = true;
    // The pointer may rest while the model changes what lies under it, so its cursor is worked out
    // again from the last known position.
    if (pointer_) updatePointer(*pointer_);
    refresh();
}

void MaskOverlay::setHeld(std::optional<Held> held) {
    // Drag steps call this for each movement. The early return keeps them from restarting the
    // placing and repainting when the same handle is still held.
    if (held_ == held) return;
    held_ = held;
    if (!held_) moveOrigin_.reset();
    restartAnchorsIfNeeded();
    refresh();
}

void MaskOverlay::placeHint() {
    const std::optional<PendingPart>& pending = model_.maskEditing().pendingPart();
    const bool shows = pending && pending->kind == PartKind::colorRange;
    if (shows) {
        const QSize size = hint_->sizeHint();
        // The hint is centred across the view: 200 wide in a view of 800, its left edge lies at
        // 300.
        hint_->setGeometry((width() - size.width()) / 2,
                           static_cast<int>(kHintInset) - PickHint::kShade, size.width(),
                           size.height());
    }
    hint_->setVisible(shows);
}

// The trail picture is made for one view size and must be made again. Anchors need nothing here,
// being relative to the view.
void MaskOverlay::resizeEvent(QResizeEvent*) {
    placeHint();
    trailsStale_ = true;
}

// --- The anchor task ----------------------------------------------------------------------

void MaskOverlay::restartAnchorsIfNeeded() {
    // The key is stored before the answer arrives, so further signals with an equal key do not ask
    // again while the first request is under way.
    HandleKey key = currentKey();
    if (placedKey_ && *placedKey_ == key) return;
    placedKey_ = std::move(key);
    restartPlacing([this](std::uint64_t generation) { return placeAnchors(generation); });
}

client::Task<> MaskOverlay::placeAnchors(std::uint64_t generation) {
    // While a handle of the part is dragged, the drag owns the anchors.
    if (held_ && held_->kind != Held::Kind::part) co_return;
    const std::optional<Selected> found = selected();
    if (!found) {
        anchors_.clear();
        anchorSources_.clear();
        refresh();
        co_return;
    }
    // The part is copied because the coroutine may sleep below while the model replaces the mask
    // that the selection points to.
    const v1::SelectionPart part = found->part();
    if (part.has_radial_gradient()) {
        const std::optional<RadialLayout> placed =
            co_await model_.pointMapping().radialLayout(part.radial_gradient());
        // Another placing may have begun during the wait. Without this test an older answer could
        // put the handles back to where they were.
        if (!isCurrentPlacing(generation)) co_return;
        if (placed) {
            anchors_ = {placed->centre};
            anchorSources_ = {0};
            jacobian_ = placed->jacobian;
        } else {
            // With no layout, anchor, source and Jacobian go together, so neither the rings nor
            // their handles are drawn or hit.
            anchors_.clear();
            anchorSources_.clear();
            jacobian_.reset();
        }
        refresh();
        co_return;
    }
    // Parts without handle points skip the request and fall through to the clearing below.
    const std::vector<QPointF> sources = mask_math::handleSources(part);
    std::vector<std::optional<QPointF>> mapped;
    if (!sources.empty()) {
        std::vector<QPointF> asked = sources;
        mapped = co_await model_.pointMapping().mapPoints(
            std::move(asked), v1::COORDINATE_SPACE_SOURCE, v1::COORDINATE_SPACE_CROPPED_OUTPUT);
        if (!isCurrentPlacing(generation)) co_return;
    }
    // The old anchors stay until the answer is here, so handles do not vanish while a mapping is
    // under way.
    anchors_.clear();
    anchorSources_.clear();
    // Points that cannot be mapped get no handle, and anchorSources_ remembers where the others
    // came from. If point 1 of points 0, 1 and 2 fails, two handles remain with sources 0 and 2,
    // and dragging handle 1 must edit point 2.
    for (std::size_t i = 0; i < mapped.size(); ++i) {
        if (!mapped[i]) continue;
        anchors_.push_back(*mapped[i]);
        anchorSources_.push_back(static_cast<int>(i));
    }
    refresh();
}

// --- Hit list -------------------------------------------------------------------------------

std::vector<MaskOverlay::HitTarget> MaskOverlay::hitList() const {
    // The list runs from the bottom layer to the top one. Click and paint targets cover the whole
    // view, so they must come before the handles or they would take every press.
    std::vector<HitTarget> list;
    const std::optional<ClickTarget> click = model_.maskEditing().clickTarget();
    if (click) list.push_back({Hit::tap});
    // While a colour range waits for its first colour, a click picks it, as
    // the hint says: the selected part's handles or painting layer must not
    // take it (a brush would be painted on instead).
    if (click == ClickTarget::firstColor) {
        if (!hint_->isHidden()) list.push_back({Hit::cancelHint});
        return list;
    }
    const std::optional<Selected> found = selected();
    if (found) {
        const v1::SelectionPart& part = found->part();
        const int count = static_cast<int>(anchors_.size());
        if (part.has_linear_gradient()) {
            // A line needs both ends. If one could not be mapped, the remaining anchor gets no
            // target, just as paintEvent draws nothing for it.
            if (count == 2) {
                list.push_back({Hit::move});
                list.push_back({Hit::point, 0});
                list.push_back({Hit::point, 1});
            }
        } else if (part.has_radial_gradient()) {
            if (count == 1) {
                if (jacobian_) {
                    // The ring comes before the dots, so a dot that lies on the feather ring still
                    // takes the press.
                    list.push_back({Hit::featherRing});
                    list.push_back({Hit::size});
                    list.push_back({Hit::turn});
                }
                list.push_back({Hit::point, 0});
            }
        } else if (part.has_brush()) {
            // A brush part gets either the painting layer or the moving layer, never both, as the
            // part action chooses between this line and the test after the chain.
            if (model_.maskEditing().partAction() != PartAction::move) list.push_back({Hit::paint});
        } else if (part.has_ai_selection()) {
            for (int i = 0; i < count; ++i) list.push_back({Hit::point, i});
        } else if (part.has_image_mask()) {
            if (count == 1) list.push_back({Hit::point, 0});
        }
        if (part.has_brush() && model_.maskEditing().partAction() == PartAction::move)
            list.push_back({Hit::moveLayer});
    }
    if (!hint_->isHidden()) list.push_back({Hit::cancelHint});
    return list;
}

bool MaskOverlay::contains(const HitTarget& target, QPointF at) const {
    const QSizeF size = this->size();
    switch (target.kind) {
        case Hit::none:
            return false;
        case Hit::tap:
        case Hit::paint:
        case Hit::moveLayer:
            return rect().contains(at.toPoint());
        case Hit::point: {
            const std::vector<QPointF> shown = points();
            // A latched target may outlive its anchor, since a new placing can leave fewer handles
            // than there were at the press. The index is therefore checked again here.
            return target.index < static_cast<int>(shown.size()) &&
                   overlay::within(at, shown[target.index], mask_math::kPointReach);
        }
        case Hit::move: {
            const std::vector<QPointF> shown = points();
            // The move handle lies halfway between the ends: for (100, 100) and (300, 200) it is
            // at (200, 150).
            return shown.size() == 2 &&
                   overlay::within(at, (shown[0] + shown[1]) / 2, mask_math::kMoveReach);
        }
        case Hit::size:
        case Hit::turn:
        case Hit::featherRing: {
            const std::optional<RadialLayout> placed = layout();
            const std::optional<Selected> found = selected();
            if (!placed || !found || !found->part().has_radial_gradient()) return false;
            const v1::RadialGradient& gradient = found->part().radial_gradient();
            if (target.kind == Hit::featherRing) {
                // The feather is a percentage taken off the outer ring. A feather of 30 puts the
                // inner ring at 0.7 of the outer size, and one of 100 shrinks it to the centre.
                const double scale = 1 - clampedFeather(gradient.feather()) / 100;
                // The press has to fall on a band along the ring. The area inside does not count,
                // which leaves it to lower targets or to the viewport.
                return overlay::onBand(placed->transform(gradient, size, scale).map(unitCircle()),
                                       mask_math::kRingBand, at);
            }
            const auto [sizeHandle, turnHandle] = placed->handles(gradient, size);
            return overlay::within(at, target.kind == Hit::size ? sizeHandle : turnHandle,
                                   mask_math::kPointReach);
        }
        case Hit::cancelHint:
            // The cancel rectangle is given in the hint's own coordinates and is shifted by the
            // hint's position into those of the overlay.
            return !hint_->isHidden() && hint_->cancelRect().translated(hint_->pos()).contains(at);
    }
    return false;
}

MaskOverlay::HitTarget MaskOverlay::hitAt(QPointF at) const {
    return overlay::topmost(
        hitList(), at, [this](const HitTarget& target, QPointF p) { return contains(target, p); });
}

QCursor MaskOverlay::cursorAt(QPointF at) const {
    // During a press the latched target sets the cursor, so it does not change when the pointer
    // runs ahead of the handle or crosses another one.
    const HitTarget target = pressed_ ? *pressed_ : hitAt(at);
    const auto hand = [this](Held wanted) { return QCursor(overlay::handCursor(held_ == wanted)); };
    switch (target.kind) {
        case Hit::none:
            return QCursor(Qt::ArrowCursor);
        case Hit::tap:
            return model_.maskEditing().clickTarget() == ClickTarget::instance
                       ? QCursor(Qt::CrossCursor)
                       : eyedropperCursor();
        case Hit::point:
            return hand(Held::point(target.index));
        case Hit::move:
        case Hit::moveLayer:
            return hand(Held::of(Held::Kind::part));
        case Hit::turn:
            return hand(Held::of(Held::Kind::turn));
        case Hit::size: {
            const std::optional<RadialLayout> placed = layout();
            const std::optional<Selected> found = selected();
            if (!placed || !found) return QCursor(Qt::SizeHorCursor);
            // The arrow follows the direction from the centre to the handle as drawn, so it still
            // fits when the gradient is turned.
            const QPointF handle = placed->handles(found->part().radial_gradient(), size()).first;
            return QCursor(
                mask_math::resizeCursor(mask_math::resizeSide(handle - placed->centreIn(size()))));
        }
        case Hit::featherRing:
            // The side was noted by the last hover over the ring. It stays fixed during the drag,
            // as mouseMoveEvent updates it only while the left button is up.
            return QCursor(mask_math::resizeCursor(featherSide_));
        case Hit::paint:
            // The brush rings drawn at the hover position take the cursor's place.
            return QCursor(Qt::BlankCursor);
        case Hit::cancelHint:
            return QCursor(Qt::PointingHandCursor);
    }
    return QCursor(Qt::ArrowCursor);
}

QString MaskOverlay::helpAt(QPointF at) const {
    const HitTarget target = hitAt(at);
    switch (target.kind) {
        case Hit::move:
            return maskToolText("develop.mask.handle.move");
        case Hit::size:
            return maskToolText("develop.mask.handle.size");
        case Hit::turn:
            return maskToolText("develop.mask.handle.turn");
        case Hit::featherRing:
            return maskToolText("develop.mask.handle.feather");
        case Hit::point: {
            // Of the point handles, only those of an AI selection have help, because clicking one
            // removes its instance; the others can just be dragged.
            const std::optional<Selected> found = selected();
            if (found && found->part().has_ai_selection())
                return maskToolText("develop.mask.instance.remove");
            return {};
        }
        default:
            return {};
    }
}

void MaskOverlay::updatePointer(QPointF at) {
    // Where nothing of the tool lies, the viewport's own pointer (the
    // panning hand when zoomed) shows through.
    if (!pressed_ && hitAt(at).kind == Hit::none) {
        unsetCursor();
        return;
    }
    const QCursor wanted = cursorAt(at);
    // Custom cursors all report the bitmap shape, so comparing shapes cannot tell two of them
    // apart and they are set each time. Standard cursors are set only when the shape changes.
    if (wanted.shape() == Qt::BitmapCursor || cursor().shape() != wanted.shape()) setCursor(wanted);
}

// --- Events ---------------------------------------------------------------------------------

void MaskOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Nothing of the tool there: the viewport pans and zooms as elsewhere.
    if (!takePress(event->position())) {
        event->ignore();
        return;
    }
    updatePointer(event->position());
}

void MaskOverlay::mouseMoveEvent(QMouseEvent* event) {
    // Kept so that modelChanged can refresh the cursor without a mouse event; leaveEvent clears
    // it.
    pointer_ = event->position();
    if (!(event->buttons() & Qt::LeftButton)) {
        const HitTarget target = hitAt(event->position());
        if (target.kind == Hit::featherRing) {
            if (const std::optional<RadialLayout> placed = layout())
                featherSide_ = mask_math::resizeSide(event->position() - placed->centreIn(size()));
        }
        // Hovering anything but the painting layer clears the brush position, which hides the
        // rings or hands them over to the preview. While the button is down, paintChanged sets it.
        painter_->setHover(target.kind == Hit::paint ? std::optional<QPointF>(event->position())
                                                     : std::nullopt);
    } else if (!pressed_) {
        // The press was not taken here, so its moves are passed on to the parent widget as the
        // press itself was.
        event->ignore();
        return;
    }
    updatePointer(event->position());
}

void MaskOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) {
        event->ignore();
        return;
    }
    // The target and the drag flag are copied before they are reset: the click below needs both,
    // and the reset lets the next press find a target of its own.
    const HitTarget target = *pressed_;
    const bool clicked = !dragged_;
    pressed_.reset();
    dragged_ = false;
    if (clicked) {
        const QPointF at = event->position();
        if (target.kind == Hit::tap && sizeIsPositive()) {
            scope_.start(model_.maskEditing().click(normalised(at)));
        } else if (target.kind == Hit::cancelHint && contains(target, at)) {
            // The cancel acts only if the button is released over it, so sliding off before
            // release leaves the pending part alone.
            hint_->cancel();
        } else if (target.kind == Hit::point) {
            const std::optional<Selected> found = selected();
            if (found && found->part().has_ai_selection() &&
                target.index < static_cast<int>(anchorSources_.size())) {
                const int part = found->index;
                // The clicked handle is translated to the instance it shows. With sources 0 and 2,
                // a click on handle 1 removes instance 2.
                const int instance = anchorSources_[target.index];
                const std::string id = found->mask->id();
                // The removal has no draft steps, so it goes to the model as an ended change at
                // once. The id and both indices were copied first and do not depend on the
                // selection staying as it is.
                model_.maskEditing().updateMask(id, ChangePhase::ended,
                                                [part, instance](v1::LocalAdjustment& mask) {
                                                    mask_math::removeInstance(mask, part, instance);
                                                });
            }
        }
    }
    updatePointer(event->position());
}

void MaskOverlay::leaveEvent(QEvent*) {
    pointer_.reset();
    painter_->setHover(std::nullopt);
}

// --- Handle and move drags ------------------------------------------------------------------

bool MaskOverlay::takePress(QPointF at) {
    // The mouse handler and both recognisers may call this for one press, in whatever order. The
    // first call finds the target and the others keep it, so the result does not depend on the
    // order.
    if (!pressed_) {
        const HitTarget target = hitAt(at);
        // A press on nothing of the tool stays the viewport's.
        if (target.kind == Hit::none) return false;
        pressed_ = target;
    }
    return true;
}

void MaskOverlay::dragChanged(QPointF start, QPointF location) {
    // The target is looked up where the press began, not where the pointer is now, since the
    // pointer may have left a small handle by the first report.
    if (!takePress(start)) return;
    // Set for each kind of target, so a press that wandered is no longer a click on release, even
    // where no handle is dragged.
    dragged_ = true;
    const HitTarget target = *pressed_;
    switch (target.kind) {
        case Hit::point: {
            // Mask, part and point are fixed at the first step. Later steps keep editing them even
            // if the selection changes during the drag.
            if (!pointDrag_) {
                const std::optional<Selected> found = selected();
                if (!found) return;
                pointDrag_ = std::make_shared<PointDrag>();
                pointDrag_->mask = found->mask->id();
                pointDrag_->part = found->index;
                pointDrag_->handle = target.index;
                pointDrag_->source = target.index < static_cast<int>(anchorSources_.size())
                                         ? anchorSources_[target.index]
                                         : target.index;
            }
            // Holding the handle restarts the placing, which then ends at once, so an answer still
            // on its way cannot pull the handle from under the pointer.
            setHeld(Held::point(target.index));
            pointStep(pointDrag_, location, false);
            break;
        }
        case Hit::move:
        case Hit::moveLayer: {
            if (!moveDrag_) {
                const std::optional<Selected> found = selected();
                if (!found) return;
                moveDrag_ = std::make_shared<MoveDrag>();
                moveDrag_->mask = found->mask->id();
                moveDrag_->part = found->index;
                // The copy is taken before the first draft changes the part, so it holds the
                // untouched start of the move.
                moveDrag_->origin = found->part();
                moveOrigin_ = moveDrag_->origin;
            }
            setHeld(Held::of(Held::Kind::part));
            moveStep(moveDrag_, start, location, false);
            break;
        }
        case Hit::size:
            setHeld(Held::of(Held::Kind::size));
            // Size, turn and feather are worked out from the layout already placed. They need no
            // mapping request, so the draft is made within this call.
            radialStep(Held::Kind::size, location, ChangePhase::ongoing);
            break;
        case Hit::turn:
            setHeld(Held::of(Held::Kind::turn));
            radialStep(Held::Kind::turn, location, ChangePhase::ongoing);
            break;
        case Hit::featherRing:
            setHeld(Held::of(Held::Kind::feather));
            radialStep(Held::Kind::feather, location, ChangePhase::ongoing);
            break;
        default:
            break;
    }
    refresh();
}

// Sends the last step as an ended change. pressed_ is left alone, as mouseReleaseEvent still needs
// it to tell what was released.
void MaskOverlay::dragEnded(QPointF start, QPointF location) {
    if (!pressed_) return;
    switch (pressed_->kind) {
        case Hit::point:
            // The member is emptied before the step starts, so a new drag cannot share this one's
            // state. The step keeps its own pointer until its answer has been handled.
            if (pointDrag_) pointStep(std::exchange(pointDrag_, nullptr), location, true);
            break;
        case Hit::move:
        case Hit::moveLayer:
            if (moveDrag_) moveStep(std::exchange(moveDrag_, nullptr), start, location, true);
            break;
        case Hit::size:
            radialStep(Held::Kind::size, location, ChangePhase::ended);
            break;
        case Hit::turn:
            radialStep(Held::Kind::turn, location, ChangePhase::ended);
            break;
        case Hit::featherRing:
            radialStep(Held::Kind::feather, location, ChangePhase::ended);
            break;
        default:
            break;
    }
    // Letting go changes the key, and the handles are placed again from the model, which replaces
    // the positions the drag wrote into anchors_.
    setHeld(std::nullopt);
}

void MaskOverlay::dragCancelled() {
    // The grab went: answers still on their way are dropped, and a draft the
    // drag made is taken back, so the photo shows what the document holds.
    dropSteps();
    std::optional<std::string> drafted = std::exchange(radialDraft_, std::nullopt);
    // A drag counts as drafted only once a mapped step has reached the model. If it is cancelled
    // before the first answer, there is no draft to discard.
    if (pointDrag_ && pointDrag_->drafted) drafted = pointDrag_->mask;
    if (moveDrag_ && moveDrag_->drafted) drafted = moveDrag_->mask;
    if (drafted) model_.maskEditing().discardMaskDraft(*drafted);
    pointDrag_.reset();
    moveDrag_.reset();
    // takePress keeps a target that is already latched, so one left here would be used for the
    // next press as well.
    pressed_.reset();
    dragged_ = false;
    setHeld(std::nullopt);
}

void MaskOverlay::pointStep(std::shared_ptr<PointDrag> drag, QPointF location, bool final) {
    // A position can be made relative to the view only if the view has a width and a height.
    if (!sizeIsPositive()) return;
    if (!final && drag->handle < static_cast<int>(anchors_.size())) {
        // The handle follows the pointer at once.
        anchors_[drag->handle] = normalised(location);
        refresh();
    }
    scope_.start(mapPointStep(std::move(drag), normalised(location), nextStep(), final));
}

// Maps one pointer position to the source and writes it to the dragged point. If step 6 was asked
// before the answer to step 5 came, step 5 is dropped. The arguments are taken by value because
// the caller has returned by the time the answer arrives.
client::Task<> MaskOverlay::mapPointStep(std::shared_ptr<PointDrag> drag, QPointF location,
                                         std::uint64_t step, bool final) {
    std::vector<QPointF> asked(1, location);
    std::vector<std::optional<QPointF>> mapped = co_await model_.pointMapping().mapPoints(
        std::move(asked), v1::COORDINATE_SPACE_CROPPED_OUTPUT, v1::COORDINATE_SPACE_SOURCE);
    // The release is exempt from the newest step test, since it carries the change that ends the
    // draft.
    if (!final && !isNewestStep(step)) co_return;
    std::optional<QPointF> to = !mapped.empty() ? mapped.front() : std::nullopt;
    if (!to) {
        // A release the renderer cannot map commits the newest step shown,
        // so the photo never keeps a draft the document does not hold.
        if (!final || !drag->drafted) co_return;
        to = drag->drafted;
    }
    // Remembered for two later uses: a release that cannot be mapped commits this point, and a
    // cancel learns from it that there is a draft to discard.
    if (!final) drag->drafted = to;
    const int part = drag->part;
    // The edit addresses the part's own point and not the handle's place in the shown list.
    const int point = drag->source;
    const QPointF source = *to;
    model_.maskEditing().updateMask(drag->mask, final ? ChangePhase::ended : ChangePhase::ongoing,
                                    [part, point, source](v1::LocalAdjustment& mask) {
                                        mask_math::setPoint(mask, part, point, source);
                                    });
}

void MaskOverlay::moveStep(std::shared_ptr<MoveDrag> drag, QPointF start, QPointF location,
                           bool final) {
    if (final) moveOrigin_.reset();
    if (!sizeIsPositive()) return;
    scope_.start(
        mapMoveStep(std::move(drag), normalised(start), normalised(location), nextStep(), final));
}

client::Task<> MaskOverlay::mapMoveStep(std::shared_ptr<MoveDrag> drag, QPointF start,
                                        QPointF location, std::uint64_t step, bool final) {
    // Both ends of the drag are mapped, because a distance in the cropped view is not in general
    // the same distance in the source. Their difference there is the translation: from (0.40,
    // 0.50) to (0.55, 0.45) gives (0.15, -0.05).
    std::vector<QPointF> asked;
    asked.push_back(start);
    asked.push_back(location);
    std::vector<std::optional<QPointF>> mapped = co_await model_.pointMapping().mapPoints(
        std::move(asked), v1::COORDINATE_SPACE_CROPPED_OUTPUT, v1::COORDINATE_SPACE_SOURCE);
    if (!final && !isNewestStep(step)) co_return;
    std::optional<QPointF> by;
    if (mapped.size() == 2 && mapped[0] && mapped[1]) by = *mapped[1] - *mapped[0];
    if (!by) {
        // As with a point, an unmapped release falls back to the last drafted translation, and
        // without one there is nothing to commit.
        if (!final || !drag->drafted) co_return;
        by = drag->drafted;
    }
    if (!final) drag->drafted = by;
    const int part = drag->part;
    // The whole translation is applied to the original part. Steps of 0.10 and then 0.15 leave the
    // part 0.15 from its start, not 0.25.
    const v1::SelectionPart moved = develop::moved(drag->origin, by->x(), by->y());
    // The change refers to the local moved part, so updateMask has to run it before it returns.
    model_.maskEditing().updateMask(
        drag->mask, final ? ChangePhase::ended : ChangePhase::ongoing,
        [part, &moved](v1::LocalAdjustment& mask) { mask_math::replacePart(mask, part, moved); });
}

void MaskOverlay::radialStep(Held::Kind kind, QPointF location, ChangePhase phase) {
    // A release that finds no layout or selection returns before radialDraft_ is touched.
    const std::optional<RadialLayout> placed = layout();
    const std::optional<Selected> found = selected();
    if (!placed || !found) return;
    const QSizeF view = size();
    const int index = found->index;
    const RadialLayout with = *placed;
    const std::string id = found->mask->id();
    // Notes which mask holds a draft while the drag goes on, for dragCancelled to discard. The
    // ended change clears it, as nothing is then left to take back.
    radialDraft_ = phase == ChangePhase::ongoing ? std::optional<std::string>(id) : std::nullopt;
    model_.maskEditing().updateMask(id, phase, [&](v1::LocalAdjustment& mask) {
        v1::Selection* selection = mask.mutable_selection();
        // The index and the kind of part are checked against the mask being edited, which need not
        // match the one the selection was read from. If they do not fit, the mask stays as it is.
        if (index < 0 || index >= selection->parts_size()) return;
        v1::SelectionPart* part = selection->mutable_parts(index);
        if (!part->has_radial_gradient()) return;
        const v1::RadialGradient& gradient = part->radial_gradient();
        // The new gradient is finished before it is stored, because the input refers to the very
        // field that is overwritten next.
        v1::RadialGradient changed =
            kind == Held::Kind::size   ? with.resizing(gradient, location, view)
            : kind == Held::Kind::turn ? with.turning(gradient, location, view)
                                       : with.feathering(gradient, location, view);
        *part->mutable_radial_gradient() = std::move(changed);
    });
}

// --- Painting ---------------------------------------------------------------------------------

void MaskOverlay::paintChanged(QPointF location) {
    // mouseMoveEvent leaves the hover alone while the button is down, so the rings follow the
    // stroke from here.
    painter_->setHover(location);
    if (!sizeIsPositive()) return;
    if (!painting_) {
        // The mask and part are fixed at the first point, so a change of selection in mid-stroke
        // does not send the rest elsewhere.
        const std::optional<Selected> found = selected();
        if (!found) return;
        painting_ = std::make_pair(found->mask->id(), found->index);
    }
    // Init-captures, not bindings: clang 14's tools cannot capture those.
    const bool accepted = painter_->add(normalised(location), 1, model_,
                                        [this, mask = painting_->first, part = painting_->second](
                                            const std::vector<QPointF>& points, ChangePhase phase) {
                                            strokeMapped(mask, part, points, phase);
                                        });
    // The trail shows the stroke at once in view positions, before its points are mapped and
    // rendered. It grows only by points the painter accepted for an active stroke.
    const std::optional<std::string> stroke = painter_->activeStrokeID();
    if (accepted && stroke) {
        trails_.add(location, *stroke);
        trailsChanged();
    }
}

void MaskOverlay::paintEnded() {
    // Release and cancel both lead here; taking painting_ out below makes a second call harmless.
    if (!painting_) return;
    const auto painted = *std::exchange(painting_, std::nullopt);
    painter_->finish(model_, [this, mask = painted.first, part = painted.second](
                                 const std::vector<QPointF>& points, ChangePhase) {
        strokeMapped(mask, part, points, ChangePhase::ended);
    });
}

void MaskOverlay::strokeMapped(const std::string& mask, int part,
                               const std::vector<QPointF>& points, ChangePhase phase) {
    const bool ended = phase == ChangePhase::ended;
    const std::string id = painter_->strokeID();
    // An empty final answer means no edit will be made for this stroke, so its trail goes now, as
    // there is no frame to wait for. While the stroke is still going on, it simply waits for more
    // points.
    if (points.empty()) {
        if (ended) {
            trails_.remove(id);
            trailsChanged();
        }
        return;
    }
    const BrushSettings& brush = model_.maskEditing().brush();
    v1::BrushStroke stroke;
    stroke.set_id(id);
    stroke.set_mode(model_.maskEditing().partAction() == PartAction::erase ? v1::BRUSH_MODE_ERASE
                                                                           : v1::BRUSH_MODE_PAINT);
    // The brush size is a radius in the view, which is how rings() draws it. The stroke needs it
    // converted with the current view and overlay scales, so the same setting gives another radius
    // at another zoom.
    stroke.set_radius(mask_math::strokeRadius(brush.size, model_.pointMapping().viewScale(width()),
                                              model_.pointMapping().overlayScale()));
    stroke.set_feather(brush.feather);
    stroke.set_flow(brush.flow);
    stroke.set_auto_mask(brush.autoMask);
    for (const QPointF& point : points) {
        v1::BrushPoint* added = stroke.add_points();
        added->set_x(point.x());
        added->set_y(point.y());
        // Each point gets full pressure, so pointer pressure has no effect on the stroke.
        added->set_pressure(1);
    }
    model_.maskEditing().updateMask(mask, phase, [part, &stroke](v1::LocalAdjustment& changed) {
        mask_math::putStroke(changed, part, stroke);
    });
    // The request number is read after updateMask, so that a render request raised by this edit is
    // the one noted. Read earlier, the trail could be settled by a frame that does not yet contain
    // these points.
    trails_.note(id, painter_->mappedOutputs(),
                 static_cast<std::uint64_t>(std::max(model_.renderViewport().draftRequest(), 0)),
                 ended);
    trailsChanged();
}

void MaskOverlay::trailsChanged() {
    // A refresh alone would draw the cached picture again; the flag makes paintEvent build a new
    // one.
    trailsStale_ = true;
    refresh();
}

// --- Drawing ----------------------------------------------------------------------------------

BrushTrailsView MaskOverlay::trailsView() const {
    BrushTrailsView view;
    view.strokes = trails_.visible(
        static_cast<std::uint64_t>(std::max(model_.renderViewport().shownDraftRequest(), 0)));
    const BrushSettings& brush = model_.maskEditing().brush();
    view.radius = brush.size;
    view.feather = brush.feather;
    const std::optional<double> opacity = model_.maskOverlayOpacity();
    // Erasing, or a hidden mask overlay, shows the stroke as a plain trace. Otherwise it imitates
    // the overlay: an opacity of 0.5 with a flow of 40 gives 0.5 * 40 / 100 = 0.2.
    view.appearance = model_.maskEditing().partAction() == PartAction::erase || !opacity
                          ? BrushTrailsView::Appearance::trace()
                          : BrushTrailsView::Appearance::selection(*opacity * brush.flow / 100);
    return view;
}

std::optional<std::pair<BrushRings, QPointF>> MaskOverlay::rings() const {
    const v1::SelectionPart* part = model_.maskEditing().shownSelectedPart();
    if (!part || !part->has_brush() || model_.maskEditing().partAction() == PartAction::move)
        return std::nullopt;
    const BrushRings rings{model_.maskEditing().brush().size, model_.maskEditing().brush().feather};
    // The pointer has priority over the preview, so the rings are never drawn in two places.
    if (painter_->hover()) return std::make_pair(rings, *painter_->hover());
    // The preview's rings lie in the middle while they are previewed (fading
    // in from nothing at first) and while they fade out.
    if (previewsRing() || ringsOpacity() > 0)
        return std::make_pair(rings, QPointF(width() / 2.0, height() / 2.0));
    return std::nullopt;
}

// Must cover what paintEvent draws, branch by branch. A mark that is added, moved or made larger
// there needs its reach changed here too.
QRegion MaskOverlay::drawnRegion() const {
    // Read in place: a brush part's strokes may hold thousands of points.
    const v1::SelectionPart* shownPart = model_.maskEditing().shownSelectedPart();
    if (!shownPart) return {};
    const v1::SelectionPart& part = *shownPart;
    const std::vector<QPointF> shown = points();
    // A handle's dot with its shadow, and a line's reach with its shadow and
    // the antialiased edge.
    constexpr double kLineReach = 4;
    QRegion region;
    const auto around = [&](QPointF at, double reach) {
        // Rounded outwards to whole pixels, so partly covered edge pixels belong to the region.
        region += QRectF(at - QPointF(reach, reach), at + QPointF(reach, reach)).toAlignedRect();
    };
    // The dot's radius of 5 and 4 more for its shadow make a reach of 9. A handle at (100, 100)
    // covers the square from (91, 91) to (109, 109).
    const auto handle = [&](QPointF at) { around(at, 5 + 4); };
    if (part.has_linear_gradient() && shown.size() == 2) {
        QPainterPath line(shown[0]);
        line.lineTo(shown[1]);
        region += mask_math::regionAlong(line, kLineReach);
        // The marks across the middle.
        around((shown[0] + shown[1]) / 2, 18 + kLineReach);
        handle(shown[0]);
        handle(shown[1]);
    } else if (part.has_radial_gradient() && shown.size() == 1) {
        if (const std::optional<RadialLayout> placed = layout()) {
            const v1::RadialGradient& gradient = part.radial_gradient();
            const QSizeF view = size();
            const double inner = 1 - clampedFeather(gradient.feather()) / 100;
            // Only bands along the two rings are added, not the area they enclose, which keeps the
            // region small for a large gradient.
            region += mask_math::regionAlong(placed->transform(gradient, view, 1).map(unitCircle()),
                                             kLineReach);
            region += mask_math::regionAlong(
                placed->transform(gradient, view, inner).map(unitCircle()), kLineReach);
            const auto [sizeAt, turnAt] = placed->handles(gradient, view);
            handle(sizeAt);
            handle(turnAt);
        }
        handle(shown[0]);
    } else if (part.has_brush() && model_.maskEditing().partAction() != PartAction::move) {
        if (const std::optional<QRectF> trails = trailsView().bounds(QSizeF(size())))
            region += trails->toAlignedRect();
        if (const auto drawn = rings()) {
            // The outer ring's dark edge lies half a point outside the radius.
            around(drawn->second, drawn->first.radius + kLineReach);
        }
    } else if (part.has_ai_selection() || (part.has_image_mask() && shown.size() == 1)) {
        for (const QPointF& at : shown) handle(at);
    }
    return region;
}

void MaskOverlay::paintEvent(QPaintEvent*) {
    // Called before the early return, so a paint that finds no selection and draws nothing is
    // noted as well.
    notePainted();
    const std::optional<Selected> found = selected();
    if (!found) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = style::Theme::accent();
    const v1::SelectionPart& part = found->part();
    const std::vector<QPointF> shown = points();

    // The shadow goes down first and the dot covers its middle. The index must be below the number
    // of shown points, which the branches below make sure of.
    const auto pointHandle = [&](int index) {
        QPainterPath dot;
        dot.addEllipse(shown[index], 5, 5);
        shadowed(painter, dot);
        painter.fillPath(dot, held_ == Held::point(index) ? accent : QColor(Qt::white));
    };

    if (part.has_linear_gradient() && shown.size() == 2) {
        painter.setPen(dashed(0.8, 4, 3));
        painter.drawLine(shown[0], shown[1]);
        const QPointF middle = (shown[0] + shown[1]) / 2;
        const QPointF normal = mask_math::lineNormal(shown[0], shown[1]);
        QPainterPath marks;
        // The marks run from 6 to 18 on either side of the line, leaving a gap of 12 around the
        // move handle. With the middle at (200, 150) and the normal (0, 1), they span y 156 to 168
        // and 144 to 132.
        for (const double side : {1.0, -1.0}) {
            marks.moveTo(middle + normal * 6 * side);
            marks.lineTo(middle + normal * 18 * side);
        }
        QPen pen(QColor::fromRgbF(1, 1, 1, held_ == Held::of(Held::Kind::part) ? 0.9 : 0.5), 1);
        pen.setCapStyle(Qt::FlatCap);
        // An open line has no area to cast a shadow, so the marks are first turned into filled
        // shapes 1 wide.
        QPainterPathStroker widen;
        widen.setWidth(1);
        shadowed(painter, widen.createStroke(marks));
        painter.strokePath(marks, pen);
        pointHandle(0);
        pointHandle(1);
    } else if (part.has_radial_gradient() && shown.size() == 1) {
        if (const std::optional<RadialLayout> placed = layout()) {
            const v1::RadialGradient& gradient = part.radial_gradient();
            const QSizeF view = size();
            painter.setBrush(Qt::NoBrush);
            painter.setPen(dashed(0.8, 4, 3));
            painter.drawPath(placed->transform(gradient, view, 1).map(unitCircle()));
            // The same formula as in contains, so the ring drawn is the ring that can be grabbed.
            // At a feather of 0 it gives 1 and both rings coincide.
            const double inner = 1 - clampedFeather(gradient.feather()) / 100;
            painter.setPen(dashed(held_ == Held::of(Held::Kind::feather) ? 0.9 : 0.45, 2, 3));
            painter.drawPath(placed->transform(gradient, view, inner).map(unitCircle()));
            const auto [sizeAt, turnAt] = placed->handles(gradient, view);
            QPainterPath ring;
            ring.addEllipse(sizeAt, 5, 5);
            shadowed(painter, ring);
            // The size handle is hollow until it is held; the fill comes before the outline so
            // that the white edge stays on top.
            if (held_ == Held::of(Held::Kind::size)) painter.fillPath(ring, accent);
            outlineInside(painter, ring, 1.5);
            QPainterPath diamond = style::continuousRoundedRect(QRectF(-4, -4, 8, 8), 1.5);
            QTransform turn;
            // Qt applies the later call first: the square, centred on the origin, is rotated by 45
            // degrees into a diamond and then moved to its place. With the calls swapped, the
            // position itself would be rotated too.
            turn.translate(turnAt.x(), turnAt.y());
            turn.rotate(45);
            diamond = turn.map(diamond);
            shadowed(painter, diamond);
            if (held_ == Held::of(Held::Kind::turn)) painter.fillPath(diamond, accent);
            outlineInside(painter, diamond, 1.5);
        }
        pointHandle(0);
    } else if (part.has_brush() && model_.maskEditing().partAction() != PartAction::move) {
        const BrushTrailsView view = trailsView();
        if (!view.strokes.empty()) {
            const double ratio = devicePixelRatioF();
            // Ring movement and fading repaint often, so the trails are drawn from a cached
            // picture that is built again only when marked stale or still missing.
            if (trailsStale_ || trailsPicture_.image.isNull()) {
                trailsPicture_ = view.layer(QSizeF(size()), ratio);
                trailsStale_ = false;
            }
            BrushTrailsView::draw(painter, trailsPicture_, view.layerOpacity());
        }
        if (const auto drawn = rings()) {
            // Save and restore confine the fading opacity to the rings.
            painter.save();
            painter.setOpacity(ringsOpacity());
            drawn->first.paint(painter, drawn->second);
            painter.restore();
        }
    } else if (part.has_ai_selection()) {
        for (int i = 0; i < static_cast<int>(shown.size()); ++i) pointHandle(i);
    } else if (part.has_image_mask() && shown.size() == 1) {
        pointHandle(0);
    }
}

}  // namespace palomir::develop
