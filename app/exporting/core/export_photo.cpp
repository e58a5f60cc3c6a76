/*
 * Compares photos by value, their origin rectangles included.
 */
#include "palomir/exporting/export_photo.hpp"

namespace palomir::exporting {

namespace {

// Two absent rectangles are equal, one absent is not. Coordinates are compared exactly, whereas
// QRectF's own operator== tolerates small differences.
bool sameRect(const std::optional<QRectF>& a, const std::optional<QRectF>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->x() == b->x() && a->y() == b->y() && a->width() == b->width() &&
           a->height() == b->height();
}

}  // namespace

bool operator==(const ExportPhoto& a, const ExportPhoto& b) {
    return a.id == b.id && a.name == b.name && a.aspect == b.aspect && a.sample == b.sample &&
           sameRect(a.origin, b.origin);
}

}  // namespace palomir::exporting
