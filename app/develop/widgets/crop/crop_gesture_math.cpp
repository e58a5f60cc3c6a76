/*
 * The plain geometry behind the crop tool's gestures: angles of the rotation drag, the handles and
 * what a pointer hits, and conversion between points and fractions of the frame. The functions
 * hold no changing state and get their input as arguments. Fractions run from 0 to 1 across a
 * size, with y growing downwards.
 */
#include "palomir/develop/crop/crop_gesture_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace palomir::develop::crop_math {

double roundHalfAway(double value) { return std::round(value); }

// Degrees from −180 to 180, with 0 to the right and 90 downwards.
double directionOf(QPointF centre, QPointF at) {
    return std::atan2(at.y() - centre.y(), at.x() - centre.x()) * 180.0 / std::numbers::pi;
}

double turnedAngle(double startAngle, double startDirection, double direction, double factor) {
    // The remainder takes the short way round where directions jump from 180 to −180. From 170 to
    // −170 the plain difference is −340, but the remainder is 20, so a start angle of 10 with
    // factor 1 becomes 30.
    const double turned = startAngle + factor * std::remainder(direction - startDirection, 360.0);
    const double hundredths = roundHalfAway(turned * 100.0) / 100.0;
    // A pointer direction that is not a number leaves the angle where it was.
    if (std::isnan(hundredths))
        return std::clamp(std::isnan(startAngle) ? 0.0 : startAngle, -45.0, 45.0);
    return std::clamp(hundredths, -45.0, 45.0);
}

int turnPointerIndex(double direction) {
    if (!std::isfinite(direction)) return 0;
    // Sixteen steps of 22.5 degrees counted from straight up: −90 gives 0, and 0 gives 4.
    const double step = roundHalfAway((direction + 90.0) / 22.5);
    const double wrapped = std::fmod(step, 16.0);
    // fmod keeps the sign, so negative steps are lifted into 0 to 15: −180 gives step −4 and so
    // 12, the same as 180.
    return static_cast<int>(wrapped < 0 ? wrapped + 16.0 : wrapped);
}

const std::array<CropHandle, 8>& cropHandles() {
    using E = CropEdit::Edges;
    static const std::array<CropHandle, 8> handles{{
        {E{E::left, E::top}, QPointF(0, 0), QSizeF(9, 9)},
        {E{E::right, E::top}, QPointF(1, 0), QSizeF(9, 9)},
        {E{E::left, E::bottom}, QPointF(0, 1), QSizeF(9, 9)},
        {E{E::right, E::bottom}, QPointF(1, 1), QSizeF(9, 9)},
        {E::top, QPointF(0.5, 0), QSizeF(22, 4)},
        {E::bottom, QPointF(0.5, 1), QSizeF(22, 4)},
        {E::left, QPointF(0, 0.5), QSizeF(4, 22)},
        {E::right, QPointF(1, 0.5), QSizeF(4, 22)},
    }};
    return handles;
}

QRectF frameRect(const QRectF& normalised, QSizeF size) {
    return QRectF(normalised.x() * size.width(), normalised.y() * size.height(),
                  normalised.width() * size.width(), normalised.height() * size.height());
}

QPointF handleCentre(const CropHandle& handle, const QRectF& frame) {
    return QPointF(frame.left() + handle.anchor.x() * frame.width(),
                   frame.top() + handle.anchor.y() * frame.height());
}

std::optional<CropEdit::Edges> frameHit(const QRectF& frame, QPointF at) {
    const auto& handles = cropHandles();
    // Backwards through the list, so on a small frame where the squares overlap an edge handle
    // wins over a corner. The hit square has one size for all handles, whatever size they are
    // drawn.
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
        const QPointF centre = handleCentre(*it, frame);
        const double half = kHandleSquare / 2;
        if (std::abs(at.x() - centre.x()) <= half && std::abs(at.y() - centre.y()) <= half)
            return it->edges;
    }
    if (frame.contains(at)) return CropEdit::Edges::move;
    return std::nullopt;
}

CropEdit draggedCrop(const CropEdit& start, CropEdit::Edges edges, QPointF translation, QSizeF size,
                     double photoAspect) {
    // Works on a copy of the start, so repeated calls with the whole translation do not pile up.
    CropEdit next = start;
    next.drag(edges, translation.x() / std::max(size.width(), 1.0),
              translation.y() / std::max(size.height(), 1.0), photoAspect);
    return next;
}

QPointF normalised(QPointF point, QSizeF size) {
    // At least 1, so an empty size does not divide by zero.
    return QPointF(point.x() / std::max(size.width(), 1.0),
                   point.y() / std::max(size.height(), 1.0));
}

QPointF clamped(QPointF point, QSizeF size) {
    return QPointF(std::min(std::max(point.x(), 0.0), size.width()),
                   std::min(std::max(point.y(), 0.0), size.height()));
}

bool guideLongEnough(QPointF start, QPointF end, QSizeF size) {
    // The ends are fractions, so the length is taken in points: 0.03 by 0.08 of a 1000 × 500 frame
    // is 30 by 40, hence 50.
    return std::hypot(size.width() * (end.x() - start.x()),
                      size.height() * (end.y() - start.y())) >= kShortestGuide;
}

}  // namespace palomir::develop::crop_math
