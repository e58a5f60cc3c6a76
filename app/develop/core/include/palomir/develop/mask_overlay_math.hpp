#pragma once

// The arithmetic of the mask overlay, apart from its widget: which points of a
// part get handles, how near a press takes them, the direction a resize
// pointer shows, the normal of a linear gradient's line, the brush radius a
// stroke stores, and the changes a gesture makes to a mask. Pure functions;
// any thread.

#include <QCursor>
#include <QPainterPath>
#include <QPointF>
#include <QRegion>
#include <optional>
#include <vector>

#include "palomir/v1/document.pb.h"

namespace palomir::develop::mask_math {

// A part's points that carry handles, in source coordinates and in the order
// of the part's own points: a linear gradient's start and end (an unset point
// counts as the origin), a machine-learning selection's instances, an image
// mask's centre (the middle when unset). Other kinds give none.
std::vector<QPointF> handleSources(const palomir::v1::SelectionPart& part);

// How near a press must come to take a handle, in view points: a point's, or
// a radial gradient's size or turn handle; the move mark in the middle of a
// linear gradient's line; and the width of the band along the feather ring.
inline constexpr double kPointReach = 12;
inline constexpr double kMoveReach = 14;
inline constexpr double kRingBand = 12;

// The eight places of a resize pointer, clockwise from the trailing side.
enum class ResizeSide {
    trailing,
    bottomTrailing,
    bottom,
    bottomLeading,
    leading,
    topLeading,
    top,
    topTrailing
};
// The place for a direction in view points (y down): the nearest of the eight
// 45° steps.
ResizeSide resizeSide(QPointF direction);
Qt::CursorShape resizeCursor(ResizeSide side);

// The unit normal of the line from `start` to `end`; (1, 0) when they meet.
QPointF lineNormal(QPointF start, QPointF end);

// The radius a stroke stores: the brush size in view points as a share of the
// photo's longer side, held to 0.0005 … 1.
double strokeRadius(double brushSize, double viewScale, double overlayScale);

// Whole-point rectangles that together hold every point within `reach` of the
// path's lines: what a stroke of the path at most twice `reach` wide touches.
// Long lines go in short spans, so a diagonal takes a narrow band, not its
// bounds.
QRegion regionAlong(const QPainterPath& path, double reach);

// --- Changes of the part at `part` of a mask; an index outside the parts
// leaves the mask unchanged.

// Point `point` of the part becomes `to` (source coordinates): a linear
// gradient's start for 0 and end otherwise, a radial gradient's or image
// mask's centre, a machine-learning selection's instance when it has one.
void setPoint(palomir::v1::LocalAdjustment& mask, int part, int point, QPointF to);
// Removes instance `instance` of a machine-learning selection.
void removeInstance(palomir::v1::LocalAdjustment& mask, int part, int instance);
void replacePart(palomir::v1::LocalAdjustment& mask, int part,
                 const palomir::v1::SelectionPart& with);
// Replaces the stroke of the same id, or appends it; the part becomes a brush.
void putStroke(palomir::v1::LocalAdjustment& mask, int part,
               const palomir::v1::BrushStroke& stroke);

}  // namespace palomir::develop::mask_math
