/*
 * Compares frames exactly, so that a rectangle moved by less than QRectF's own tolerance still
 * makes a frame count as different.
 */
#include "palomir/viewport/viewport_frame.hpp"

namespace palomir::viewport {

bool exactlyEqual(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

namespace {
bool sameRect(const std::optional<QRectF>& a, const std::optional<QRectF>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || exactlyEqual(*a, *b);
}
}  // namespace

bool operator==(const ViewportFrame& a, const ViewportFrame& b) {
    // Records compare by address, so two frames without a surface match here.
    return a.surfaceRecord() == b.surfaceRecord() && a.number == b.number &&
           sameRect(a.destination, b.destination) && sameRect(a.clip, b.clip) && a.turn == b.turn &&
           a.filtered == b.filtered;
}

}  // namespace palomir::viewport
