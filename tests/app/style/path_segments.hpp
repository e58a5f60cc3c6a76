#pragma once

// Reading a QPainterPath back as its straight and cubic pieces, for tests that
// check geometry along an outline.

#include <QPainterPath>
#include <QPointF>
#include <vector>

namespace palomir::style::testing {

struct PathSegment {
    bool curve = false;
    // A line runs from p0 to p3; a cubic has the handles p1 and p2.
    QPointF p0;
    QPointF p1;
    QPointF p2;
    QPointF p3;

    QPointF at(double t) const;
};

// Every line and cubic of the path, in order; moves start no segment.
std::vector<PathSegment> segmentsOf(const QPainterPath& path);

// `perSegment` + 1 evenly spaced parameters along every segment.
std::vector<QPointF> samplesOf(const std::vector<PathSegment>& segments, int perSegment);

double distance(QPointF a, QPointF b);

// The distance from a point to the nearest piece of a polyline.
double distanceToPolyline(QPointF point, const std::vector<QPointF>& polyline);

// The circle through three points, as its centre and radius.
struct Circle {
    QPointF centre;
    double radius = 0.0;
};
Circle circleThrough(QPointF a, QPointF b, QPointF c);

// Where the lines through a1, a2 and through b1, b2 meet.
QPointF intersection(QPointF a1, QPointF a2, QPointF b1, QPointF b2);

}  // namespace palomir::style::testing
