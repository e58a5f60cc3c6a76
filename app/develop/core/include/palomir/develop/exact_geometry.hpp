#pragma once

// Exact comparisons of Qt's geometry values. Their own operators compare with a
// relative tolerance, so a crop moved by a tiny step would count as unchanged
// and its draft would never be sent; these compare every number with ==.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace palomir::develop {

inline bool exactlyEqual(const QPointF& a, const QPointF& b) {
    return a.x() == b.x() && a.y() == b.y();
}

inline bool exactlyEqual(const QSizeF& a, const QSizeF& b) {
    return a.width() == b.width() && a.height() == b.height();
}

inline bool exactlyEqual(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// The six numbers of an affine transform: its linear part and its translation.
inline bool exactlyEqual(const QTransform& a, const QTransform& b) {
    return a.m11() == b.m11() && a.m12() == b.m12() && a.m21() == b.m21() && a.m22() == b.m22() &&
           a.dx() == b.dx() && a.dy() == b.dy();
}

}  // namespace palomir::develop
