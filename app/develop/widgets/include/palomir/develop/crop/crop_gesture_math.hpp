#pragma once

// The arithmetic of the crop tool's pointer gestures, kept apart from the
// widgets so that it can be checked on its own: turning the crop by the
// pointer's path about the photo's centre, choosing the turn pointer that
// faces away from the centre, finding what a press on the crop frame takes,
// and the guide lines' point handling. Plain functions; any thread.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <array>
#include <optional>

#include "palomir/develop/crop_edit.hpp"

namespace palomir::develop::crop_math {

// Rounds to the nearest integer, halves away from zero (2.5 → 3, −0.5 → −1).
double roundHalfAway(double value);

// The direction from `centre` to `at` in degrees, as on screen with y
// downwards: 0 to the right, 90 below, −90 above.
double directionOf(QPointF centre, QPointF at);

// The crop angle after the pointer turned from `startDirection` to
// `direction` (degrees) about the centre, from a crop at `startAngle`: the
// shorter way round (the IEEE remainder of the turn by 360), rounded to
// hundredths of a degree, halves away from zero, and held in −45 … 45.
// With `factor` the pointer's turn is scaled first: a tenth for fine steps.
double turnedAngle(double startAngle, double startDirection, double direction, double factor = 1);

// The share of the pointer's turn that turns the crop: a tenth while the
// fine-step modifier is held, else all of it.
constexpr double kFineTurn = 0.1;

// Which of the sixteen turn pointers shows for a pointer in `direction`
// (degrees from the centre): image 0 straight above, counted clockwise in
// steps of 22.5°, wrapped into 0 … 15.
int turnPointerIndex(double direction);

// One of the frame's eight handles: the edges it moves, its centre as
// shares of the frame's width and height from its top-left corner, and the
// size of its visible mark in points.
struct CropHandle {
    CropEdit::Edges edges;
    QPointF anchor;
    QSizeF mark;
};
// Corners first (top-left, top-right, bottom-left, bottom-right), then the
// top, bottom, left and right edges; later handles lie above earlier ones.
const std::array<CropHandle, 8>& cropHandles();
// Each handle takes presses in a square of this side about its centre.
inline constexpr double kHandleSquare = 26;

// The crop frame in points over a photo shown at `size`, from the crop's
// normalised rectangle.
QRectF frameRect(const QRectF& normalised, QSizeF size);
// A handle's centre on `frame`.
QPointF handleCentre(const CropHandle& handle, const QRectF& frame);

// What a press at `at` takes on `frame`: the edges of the topmost handle
// whose square holds it, else `move` inside the frame, else nothing (the
// press belongs to the turn area).
std::optional<CropEdit::Edges> frameHit(const QRectF& frame, QPointF at);

// The normalised crop after a drag of `edges` by `translation` points over
// a photo shown at `size`, from the crop as it was when the drag began. A
// side under 1 point divides by 1.
CropEdit draggedCrop(const CropEdit& start, CropEdit::Edges edges, QPointF translation, QSizeF size,
                     double photoAspect);

// A point of a photo shown at `size` normalised to it (a side under 1 point counts as 1).
QPointF normalised(QPointF point, QSizeF size);
// A point held inside 0 … size on each axis.
QPointF clamped(QPointF point, QSizeF size);
// A drawn guide shorter than this many points is dropped.
inline constexpr double kShortestGuide = 24;
// Whether a guide between two normalised points is long enough to keep.
bool guideLongEnough(QPointF start, QPointF end, QSizeF size);

}  // namespace palomir::develop::crop_math
