#pragma once

// The geometry of a retouch spot, as free functions over the wire message, and
// the pure steps of making a new spot: its id, its clamped radius, its shape
// and where its source sits beside it. Coordinates are normalised source
// coordinates; a radius is in units of the picture's width.

#include <QPointF>
#include <string>
#include <vector>

#include "palomir/v1/document.pb.h"

namespace palomir::develop {

// The middle of the ellipse, or of the bounding box of a brush shape's points;
// (0, 0) without a shape or without points.
QPointF centre(const palomir::v1::RetouchSpot& spot);
// The ellipse's x radius, or the first brush stroke's radius; 0 otherwise.
double radius(const palomir::v1::RetouchSpot& spot);
// About `limit` points along a brush shape for drawing it; empty for other shapes.
std::vector<QPointF> outline(const palomir::v1::RetouchSpot& spot, int limit);
// A copy whose shape is centred on `to`; a spot without a shape gets an ellipse there.
palomir::v1::RetouchSpot moved(const palomir::v1::RetouchSpot& spot, QPointF to);

// "spot-" or "stroke-" and eight lower-case hexadecimal digits of a fresh UUID.
std::string newSpotID();
std::string newStrokeID();

inline constexpr double kSmallestSpotRadius = 0.002;
inline constexpr double kLargestSpotRadius = 0.25;
inline constexpr double kLargestSourceOffset = 0.9;

// Into [0.002, 0.25]; not a number gives the smallest.
double clampSpotRadius(double radius);
// The source beside a shape spanning [left, right] along x: to the right when
// it fits inside the picture, else to the left, at most 0.9 away.
QPointF spotSourceOffset(double left, double right, double radius);

// New spots as the heal tool makes them: enabled, opacity 100, the given mode
// and feather, a source offset unless the mode removes. The radius is clamped.
palomir::v1::RetouchSpot ellipseSpot(std::string id, QPointF at, double radius,
                                     palomir::v1::RetouchMode mode, double feather);
// `points` must not be empty.
palomir::v1::RetouchSpot brushSpot(std::string id, const std::vector<QPointF>& points,
                                   double radius, palomir::v1::RetouchMode mode, double feather);

}  // namespace palomir::develop
