/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, so they belong in the
 * global namespace, where Qt declares QString, QRectF and QPointF.
 */
#pragma once

// Readable failure messages for Qt values in these tests.

#include <QPointF>
#include <QRectF>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QRectF& rect, std::ostream* out) {
    *out << '(' << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height()
         << ')';
}

inline void PrintTo(const QPointF& point, std::ostream* out) {
    *out << '(' << point.x() << ", " << point.y() << ')';
}
