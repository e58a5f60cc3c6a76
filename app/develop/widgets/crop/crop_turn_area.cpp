/*
 * Turns pointer drags into crop changes: a drag that starts on the frame moves or resizes it, and
 * one that starts elsewhere turns the crop's angle about the photo's centre. The first step of a
 * drag notes the starting crop and what was grabbed, later steps write their result to the model,
 * and the end clears that state. The cursor uses the same hit test while hovering, but keeps to
 * what was grabbed during a drag. Hits and directions are worked out in this widget's coordinates,
 * so the photo rectangle is shifted by the widget's position.
 */
#include "palomir/develop/crop/crop_turn_area.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>

#include "palomir/design/drag_recognizer.hpp"
#include "palomir/design/fine_steps.hpp"
#include "palomir/develop/crop/crop_gesture_math.hpp"
#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {
namespace {

constexpr double kPointerSide = 28;

// Opposite corners share a diagonal. Whatever matches no case gets the horizontal shape, so the
// caller has to deal with a move first, as updatePointer does.
Qt::CursorShape resizeShape(CropEdit::Edges edges) {
    using E = CropEdit::Edges;
    if (edges == E{E::left, E::top} || edges == E{E::right, E::bottom}) return Qt::SizeFDiagCursor;
    if (edges == E{E::right, E::top} || edges == E{E::left, E::bottom}) return Qt::SizeBDiagCursor;
    if (edges == E::top || edges == E::bottom) return Qt::SizeVerCursor;
    return Qt::SizeHorCursor;
}

// With y growing downwards, positive degrees run clockwise on screen and -90 is straight above the
// centre.
QPointF onCircle(QPointF centre, double radius, double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    return centre + radius * QPointF(std::cos(a), std::sin(a));
}

// One arrowhead at the arc's end at `degrees`, pointing away along the tangent.
QPainterPath arrowhead(QPointF centre, double degrees, double outward) {
    const double a = degrees * std::numbers::pi / 180;
    const QPointF p = onCircle(centre, 9, degrees);
    // Unit tangent: outward 1 points towards growing degrees, -1 the other way, so the heads at
    // the two ends of one arc point apart.
    const QPointF t = outward * QPointF(-std::sin(a), std::cos(a));
    const QPointF n(-t.y(), t.x());
    const QPointF base = p - 1.5 * t;
    QPainterPath path;
    // The tip lies 4.5 beyond the arc's end and the base 1.5 before it, which makes the head 6
    // long and 7.2 wide.
    path.moveTo(p + 4.5 * t);
    path.lineTo(base + 3.6 * n);
    path.lineTo(base - 3.6 * n);
    path.closeSubpath();
    return path;
}

}  // namespace

CropTurnArea::CropTurnArea(DevelopModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("cropTurnArea"));
    // Without tracking, moves arrive only while a button is held, and the cursor could not follow
    // a hover.
    setMouseTracking(true);
    hide();
    recognizer_ = new design::DragRecognizer(this, 1);
    recognizer_->changed = [this](const design::DragRecognizer::Drag& drag) {
        dragChanged(drag.start, drag.location);
    };
    recognizer_->ended = [this](const design::DragRecognizer::Drag&) { dragEnded(); };
    recognizer_->cancelled = [this] { dragEnded(); };
    connect(&model_.cropEditing(), &CropEditing::cropChanged, this, &CropTurnArea::updateActive);
    updateActive();
}

CropTurnArea::~CropTurnArea() = default;

void CropTurnArea::setPhoto(QRectF photo) { photo_ = photo; }

QPointF CropTurnArea::centre() const { return photo_.center() - QPointF(pos()); }

QRectF CropTurnArea::frameInArea() const {
    if (!model_.cropEditing().crop()) return {};
    return crop_math::frameRect(model_.cropEditing().crop()->rect, photo_.size())
        .translated(photo_.topLeft() - QPointF(pos()));
}

void CropTurnArea::updateActive() {
    // Without a crop nothing here takes the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents, !model_.cropEditing().crop().has_value());
    if (!model_.cropEditing().crop()) unsetCursor();
}

void CropTurnArea::dragChanged(QPointF start, QPointF location) {
    const bool fine = design::fineStepsHeldNow();
    // An empty start_ marks the first step of a drag. The hit test takes the start point, not the
    // present location, so movement before this step cannot change what is grabbed.
    if (!start_) {
        if (!model_.cropEditing().crop()) return;
        start_ = model_.cropEditing().crop();
        dragged_ = crop_math::frameHit(frameInArea(), start);
        turning_ = !dragged_.has_value();
        startDirection_ = crop_math::directionOf(centre(), start);
        turnAngle_ = start_->angle;
        turnDirection_ = startDirection_;
        fine_ = fine;
    }
    if (!model_.cropEditing().crop()) return;
    CropEdit next = *model_.cropEditing().crop();
    if (turning_) {
        if (fine != fine_) {
            // The turn goes on from where it is, at the other speed.
            turnAngle_ = next.angle;
            // direction_ still holds the previous step's direction, so this has to come before it
            // is updated below. Without the new base, the changed speed would apply to the whole
            // sweep so far and the angle would jump.
            turnDirection_ = direction_;
            fine_ = fine;
        }
        direction_ = crop_math::directionOf(centre(), location);
        next.angle = crop_math::turnedAngle(turnAngle_, turnDirection_, direction_,
                                            fine_ ? crop_math::kFineTurn : 1.0);
    } else {
        // Worked out from the starting crop and the whole offset, so nothing adds up from step to
        // step. A turn, by contrast, changes only the angle of the current crop.
        next = crop_math::draggedCrop(*start_, *dragged_, location - start, photo_.size(),
                                      model_.frameAspectRatio());
    }
    updatePointer(location);
    model_.cropEditing().setCrop(std::move(next));
}

// A cancelled drag ends here too. The starting crop is dropped, not written back, so the model
// keeps the last step.
void CropTurnArea::dragEnded() {
    start_.reset();
    dragged_.reset();
    turning_ = false;
    updatePointer(mapFromGlobal(QCursor::pos()));
}

void CropTurnArea::mouseMoveEvent(QMouseEvent* event) {
    if (!recognizer_->isDragging()) updatePointer(event->position());
    QWidget::mouseMoveEvent(event);
}

void CropTurnArea::updatePointer(QPointF at) {
    if (!model_.cropEditing().crop()) return;
    // The pointer may run ahead of a handle during a drag; holding on to dragged_ keeps the cursor
    // from changing on the way.
    std::optional<CropEdit::Edges> over =
        recognizer_->isDragging() ? dragged_ : crop_math::frameHit(frameInArea(), at);
    if (recognizer_->isDragging() && turning_) over.reset();
    if (!over) {
        // During a turn dragChanged has already set the direction, so it is taken from the pointer
        // only while hovering.
        if (!recognizer_->isDragging()) direction_ = crop_math::directionOf(centre(), at);
        setCursor(turnPointer(crop_math::turnPointerIndex(direction_), devicePixelRatioF()));
    } else if (*over == CropEdit::Edges::move) {
        setCursor(dragged_ == CropEdit::Edges::move ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    } else {
        setCursor(resizeShape(*over));
    }
}

QImage CropTurnArea::turnPointerImage(int index, double scale) {
    // Rounded up to whole pixels: a scale of 1.1 gives 30.8 and so 31. The device pixel ratio lets
    // the drawing below stay in units of 28.
    const int side = int(std::ceil(kPointerSide * scale));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(14, 14);
    // Sixteen steps of 22.5 degrees fill the circle; index 4 is a quarter turn clockwise.
    painter.rotate(index * 22.5);
    painter.translate(-14, -14);
    // With radius 9 the arc's top is at y 12.11 and its ends near 15.09, so it sits around the
    // middle of the image although its centre is lower.
    const QPointF centre(14, 21.11);
    QPainterPath arc;
    arc.arcMoveTo(QRectF(centre - QPointF(9, 9), QSizeF(18, 18)), 138);
    // QPainterPath angles run counter-clockwise with y up: −138° … −42° on
    // screen is 138° … 42° there.
    arc.arcTo(QRectF(centre - QPointF(9, 9), QSizeF(18, 18)), 138, -96);
    const std::array<QPainterPath, 2> heads{arrowhead(centre, -138, -1), arrowhead(centre, -42, 1)};
    const QColor shade(0, 0, 0, int(0.75 * 255 + 0.5));
    painter.setBrush(Qt::NoBrush);
    // The dark strokes come first and are wider: 4 under 1.75 leaves a rim of about 1.1 on both
    // sides of the white arc.
    painter.setPen(QPen(shade, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arc);
    painter.setPen(QPen(shade, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPainterPath& head : heads) painter.drawPath(head);
    painter.setPen(QPen(Qt::white, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arc);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (const QPainterPath& head : heads) painter.drawPath(head);
    return image;
}

QCursor CropTurnArea::turnPointer(int index, double scale) {
    // Drawn once per display scale.
    static std::map<double, std::array<QCursor, 16>> made;
    auto found = made.find(scale);
    if (found == made.end()) {
        std::array<QCursor, 16> cursors;
        for (int i = 0; i < 16; ++i) {
            // The hot spot is the point the image is rotated about, so it stays put as the pointer
            // turns.
            cursors[i] = QCursor(QPixmap::fromImage(turnPointerImage(i, scale)), 14, 14);
        }
        found = made.emplace(scale, std::move(cursors)).first;
    }
    // An index outside the range takes the nearest end and does not wrap: 16 gives cursor 15.
    return found->second[std::clamp(index, 0, 15)];
}

}  // namespace palomir::develop
