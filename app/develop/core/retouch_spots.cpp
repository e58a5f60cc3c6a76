/*
 * Builds, measures and moves retouch spots shaped as an ellipse or as brush strokes. Both builders
 * clamp the radius, fill the common fields through newSpot(), add their shape and finish with the
 * source offset, which depends on the mode and the horizontal extent. The measuring functions read
 * either shape, and moved() returns an altered copy.
 */
#include "palomir/develop/retouch_spots.hpp"

#include <QUuid>
#include <algorithm>
#include <cmath>

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

std::string prefixedID(const char* prefix) {
    // The braced default text form starts with "{", which identifiers refuse.
    const QString text = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    return prefix + text.toStdString();
}

void setSourceOffset(v1::RetouchSpot& spot, double left, double right, double radius) {
    // The mode must already be set on the spot; one that removes is left without a source offset.
    if (spot.mode() == v1::RETOUCH_MODE_REMOVE) return;
    const QPointF offset = spotSourceOffset(left, right, radius);
    spot.mutable_source_offset()->set_x(offset.x());
    spot.mutable_source_offset()->set_y(offset.y());
}

v1::RetouchSpot newSpot(std::string id, v1::RetouchMode mode, double feather) {
    v1::RetouchSpot spot;
    spot.set_id(std::move(id));
    spot.set_enabled(true);
    spot.set_mode(mode);
    spot.set_feather(feather);
    spot.set_opacity(100);
    return spot;
}

}  // namespace

// For strokes this is the middle of the bounding box, not the mean, so closely packed points do
// not pull it: x values 0.1, 0.2 and 0.6 give 0.35. A spot without points gives (0, 0).
QPointF centre(const v1::RetouchSpot& spot) {
    if (spot.has_ellipse())
        return QPointF(spot.ellipse().centre().x(), spot.ellipse().centre().y());
    if (!spot.has_brush()) return QPointF(0, 0);
    bool any = false;
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const v1::RetouchStroke& stroke : spot.brush().strokes()) {
        for (const v1::BrushPoint& p : stroke.points()) {
            // The first point seeds the box; starting from zero would stretch it to the origin.
            if (!any) {
                minX = maxX = p.x();
                minY = maxY = p.y();
                any = true;
                continue;
            }
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y());
            maxY = std::max(maxY, p.y());
        }
    }
    if (!any) return QPointF(0, 0);
    return QPointF((minX + maxX) / 2, (minY + maxY) / 2);
}

// One number stands for the whole spot: an ellipse's horizontal radius, or the radius of the first
// stroke.
double radius(const v1::RetouchSpot& spot) {
    if (spot.has_ellipse()) return spot.ellipse().radius_x();
    if (spot.has_brush() && spot.brush().strokes_size() > 0)
        return spot.brush().strokes(0).radius();
    return 0;
}

std::vector<QPointF> outline(const v1::RetouchSpot& spot, int limit) {
    std::vector<QPointF> all;
    if (!spot.has_brush()) return all;
    for (const v1::RetouchStroke& stroke : spot.brush().strokes()) {
        for (const v1::BrushPoint& p : stroke.points()) all.emplace_back(p.x(), p.y());
    }
    // The limit sets the stride and is not a strict cap, because the division rounds down: 250
    // points with a limit of 100 give a stride of 2 and 125 points.
    const std::size_t step =
        std::max<std::size_t>(1, all.size() / static_cast<std::size_t>(std::max(limit, 1)));
    std::vector<QPointF> picked;
    for (std::size_t i = 0; i < all.size(); i += step) picked.push_back(all[i]);
    return picked;
}

v1::RetouchSpot moved(const v1::RetouchSpot& spot, QPointF to) {
    v1::RetouchSpot copy = spot;
    if (copy.has_brush()) {
        const QPointF c = centre(spot);
        // Shifting every point by the same amount keeps the strokes' shape. The source offset is
        // copied untouched.
        const double dx = to.x() - c.x(), dy = to.y() - c.y();
        for (v1::RetouchStroke& stroke : *copy.mutable_brush()->mutable_strokes()) {
            for (v1::BrushPoint& p : *stroke.mutable_points()) {
                p.set_x(p.x() + dx);
                p.set_y(p.y() + dy);
            }
        }
        return copy;
    }
    copy.mutable_ellipse()->mutable_centre()->set_x(to.x());
    copy.mutable_ellipse()->mutable_centre()->set_y(to.y());
    return copy;
}

std::string newSpotID() { return prefixedID("spot-"); }
std::string newStrokeID() { return prefixedID("stroke-"); }

double clampSpotRadius(double radius) {
    // std::clamp would pass a value that is not a number straight through, as its comparisons are
    // false.
    if (std::isnan(radius)) return kSmallestSpotRadius;
    return std::clamp(radius, kSmallestSpotRadius, kLargestSpotRadius);
}

QPointF spotSourceOffset(double left, double right, double radius) {
    // The spot's width plus one radius leaves a gap between spot and source, unless the cap
    // shortens it. Edges 0.4 and 0.6 with radius 0.1 give 0.3 to the right, ending at 0.9; edges
    // 0.7 and 0.9 would reach 1.2, so the source goes left.
    const double d = std::min(right - left + radius, kLargestSourceOffset);
    // A comparison with a value that is not a number is false: the source goes left.
    if (right + d <= 1) return QPointF(d, 0);
    return QPointF(-d, 0);
}

v1::RetouchSpot ellipseSpot(std::string id, QPointF at, double radius, v1::RetouchMode mode,
                            double feather) {
    const double r = clampSpotRadius(radius);
    v1::RetouchSpot spot = newSpot(std::move(id), mode, feather);
    v1::RetouchEllipse* ellipse = spot.mutable_ellipse();
    ellipse->mutable_centre()->set_x(at.x());
    ellipse->mutable_centre()->set_y(at.y());
    ellipse->set_radius_x(r);
    ellipse->set_radius_y(r);
    ellipse->set_rotation(0);
    setSourceOffset(spot, at.x() - r, at.x() + r, r);
    return spot;
}

v1::RetouchSpot brushSpot(std::string id, const std::vector<QPointF>& points, double radius,
                          v1::RetouchMode mode, double feather) {
    const double r = clampSpotRadius(radius);
    v1::RetouchSpot spot = newSpot(std::move(id), mode, feather);
    v1::RetouchStroke* stroke = spot.mutable_brush()->add_strokes();
    stroke->set_radius(r);
    // Without points the extent starts at 0, and the spot still gets one empty stroke.
    double minX = points.empty() ? 0 : points.front().x();
    double maxX = minX;
    for (const QPointF& point : points) {
        v1::BrushPoint* p = stroke->add_points();
        p->set_x(point.x());
        p->set_y(point.y());
        p->set_pressure(1);
        minX = std::min(minX, point.x());
        maxX = std::max(maxX, point.x());
    }
    // The points are the middle of the stroke, so its edges lie one radius further out.
    setSourceOffset(spot, minX - r, maxX + r, r);
    return spot;
}

}  // namespace palomir::develop
