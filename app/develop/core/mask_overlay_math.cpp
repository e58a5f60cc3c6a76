/*
 * Does the geometry for mask handles and brush strokes and applies the resulting edits to a mask.
 * Handle positions are read from a part in a fixed order, and the index in that order is what the
 * editing functions take back. Those functions change the caller's mask in place and reach the
 * part through one shared lookup, so a part index out of range changes nothing. The remaining
 * functions choose resize cursors, give normals and brush radii, and build the region around a
 * path; no state is kept between calls.
 */
#include "palomir/develop/mask_overlay_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace palomir::develop::mask_math {

namespace v1 = palomir::v1;

// The order is a contract with setPoint: a linear gradient gives its start as 0 and its end as 1,
// and instances keep their own order. Kinds not handled here, radial gradients among them, give no
// points.
std::vector<QPointF> handleSources(const v1::SelectionPart& part) {
    std::vector<QPointF> points;
    if (part.has_linear_gradient()) {
        const v1::LinearGradient& linear = part.linear_gradient();
        points.emplace_back(linear.start().x(), linear.start().y());
        points.emplace_back(linear.end().x(), linear.end().y());
    } else if (part.has_ai_selection()) {
        for (const v1::SourcePoint& instance : part.ai_selection().instances())
            points.emplace_back(instance.x(), instance.y());
    } else if (part.has_image_mask()) {
        const v1::ImageMask& image = part.image_mask();
        points.push_back(image.has_centre() ? QPointF(image.centre().x(), image.centre().y())
                                            : QPointF(0.5, 0.5));
    }
    return points;
}

// Rounds the direction to the nearest of eight sides, 45 degrees apart. The values of ResizeSide
// must follow that angle order, starting with 0 along positive x.
ResizeSide resizeSide(QPointF direction) {
    const double steps = std::atan2(direction.y(), direction.x()) / (std::numbers::pi / 4);
    const long k = std::lround(steps);
    // The remainder of a negative number is negative in C++, hence the added 8: the direction (0,
    // -1) gives k = -2 and so side 6.
    return static_cast<ResizeSide>(((k % 8) + 8) % 8);
}

Qt::CursorShape resizeCursor(ResizeSide side) {
    switch (side) {
        case ResizeSide::trailing:
        case ResizeSide::leading:
            return Qt::SizeHorCursor;
        case ResizeSide::top:
        case ResizeSide::bottom:
            return Qt::SizeVerCursor;
        case ResizeSide::bottomTrailing:
        case ResizeSide::topLeading:
            return Qt::SizeFDiagCursor;
        case ResizeSide::bottomLeading:
        case ResizeSide::topTrailing:
            return Qt::SizeBDiagCursor;
    }
    return Qt::SizeHorCursor;
}

// Turns the line by 90 degrees and scales it to length 1: from (0, 0) to (3, 4) the normal is
// (-0.8, 0.6). A line without length gets (1, 0) instead of a division by zero.
QPointF lineNormal(QPointF start, QPointF end) {
    const double dx = end.x() - start.x();
    const double dy = end.y() - start.y();
    const double length = std::hypot(dx, dy);
    if (!(length > 0)) return QPointF(1, 0);
    return QPointF(-dy / length, dx / length);
}

// The result stays between 0.0005 and 1. A brush of 40 at view scale 0.5 on an overlay scale of
// 1000 gives 0.02.
double strokeRadius(double brushSize, double viewScale, double overlayScale) {
    const double radius = brushSize * viewScale / overlayScale;
    // A scale of 0 or a size that is not a number gives the smallest brush.
    if (!(radius >= 0.0005)) return 0.0005;
    return std::min(radius, 1.0);
}

namespace {

// The pointer leads into the mask itself, so it must not be kept once parts are added or removed.
v1::SelectionPart* partAt(v1::LocalAdjustment& mask, int part) {
    v1::Selection* selection = mask.mutable_selection();
    if (part < 0 || part >= selection->parts_size()) return nullptr;
    return selection->mutable_parts(part);
}

void place(v1::SourcePoint* point, QPointF to) {
    point->set_x(to.x());
    point->set_y(to.y());
}

}  // namespace

// A linear gradient takes 0 as its start and any other index as its end. Radial gradients and
// pictures have one centre and ignore the index. A picture without a centre gets one here.
void setPoint(v1::LocalAdjustment& mask, int part, int point, QPointF to) {
    v1::SelectionPart* found = partAt(mask, part);
    if (!found) return;
    if (found->has_linear_gradient()) {
        v1::LinearGradient* linear = found->mutable_linear_gradient();
        place(point == 0 ? linear->mutable_start() : linear->mutable_end(), to);
    } else if (found->has_radial_gradient()) {
        place(found->mutable_radial_gradient()->mutable_centre(), to);
    } else if (found->has_image_mask()) {
        place(found->mutable_image_mask()->mutable_centre(), to);
    } else if (found->has_ai_selection()) {
        v1::AiSelection* selection = found->mutable_ai_selection();
        if (point >= 0 && point < selection->instances_size())
            place(selection->mutable_instances(point), to);
    }
}

void removeInstance(v1::LocalAdjustment& mask, int part, int instance) {
    v1::SelectionPart* found = partAt(mask, part);
    if (!found || !found->has_ai_selection()) return;
    auto* instances = found->mutable_ai_selection()->mutable_instances();
    if (instance < 0 || instance >= instances->size()) return;
    // Later instances move down by one, so indexes held by a caller no longer match after this.
    instances->erase(instances->begin() + instance);
}

void replacePart(v1::LocalAdjustment& mask, int part, const v1::SelectionPart& with) {
    v1::SelectionPart* found = partAt(mask, part);
    if (found) *found = with;
}

// The stroke id decides: a known id replaces that stroke at its place, a new id is added at the
// end. Sending a growing stroke repeatedly therefore keeps it a single stroke.
void putStroke(v1::LocalAdjustment& mask, int part, const v1::BrushStroke& stroke) {
    v1::SelectionPart* found = partAt(mask, part);
    if (!found) return;
    // In place (a part of another kind becomes an empty brush first): the
    // other strokes, thousands of points among them, are not copied.
    auto* strokes = found->mutable_brush()->mutable_strokes();
    const auto same =
        std::find_if(strokes->begin(), strokes->end(),
                     [&stroke](const v1::BrushStroke& one) { return one.id() == stroke.id(); });
    if (same != strokes->end()) {
        *same = stroke;
    } else {
        *strokes->Add() = stroke;
    }
}

QRegion regionAlong(const QPainterPath& path, double reach) {
    // Spans of this length keep a diagonal's band within a few points of the
    // line while the region holds few rectangles.
    constexpr double kSpan = 24;
    QRegion region;
    const auto take = [&](QPointF a, QPointF b) {
        region += QRectF(a, b).normalized().adjusted(-reach, -reach, reach, reach).toAlignedRect();
    };
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
        // A lone point has no segment, so it gets its own square, reaching out by reach on each
        // side.
        if (polygon.size() == 1) take(polygon.front(), polygon.front());
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QPointF a = polygon[i - 1];
            const QPointF b = polygon[i];
            // A segment 60 long is cut into 3 spans of 20. At least one span is kept, so two equal
            // points do not divide by zero.
            const int spans = std::max(
                1, static_cast<int>(std::ceil(std::hypot(b.x() - a.x(), b.y() - a.y()) / kSpan)));
            for (int k = 0; k < spans; ++k)
                take(a + (b - a) * (double(k) / spans), a + (b - a) * (double(k + 1) / spans));
        }
    }
    return region;
}

}  // namespace palomir::develop::mask_math
