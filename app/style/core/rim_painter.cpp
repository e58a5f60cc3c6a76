/*
 * Draws the outline that glows around a shape, as a steady line, a pulse, a flash or two comets
 * running round it. Plain functions turn a time or phase into an intensity or a list of comet
 * segments, and the RimPainter methods turn those into strokes. The strokes follow paths that
 * rimPath insets from one common rectangle, with blurred layers for the glow and sharp lines for
 * the rim itself. Times are optional, and an absent one selects a still picture instead of an
 * animated one.
 */
#include "palomir/style/rim_painter.hpp"

#include <QPen>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "palomir/style/glass_painter.hpp"

namespace palomir::style {

namespace {

// Scales the alpha the colour already has instead of replacing it, so an alpha of 0.75 with k =
// 0.5 becomes 0.375. The clamp keeps the product within what setAlphaF accepts.
QColor faded(QColor color, double k) {
    color.setAlphaF(float(std::clamp(color.alphaF() * k, 0.0, 1.0)));
    return color;
}

// Flat caps end a stroke exactly at its last point. The translucent comet segments lie end to end,
// and longer caps would overlap and show as denser spots.
QPen rimPen(const QColor& color, double width) {
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

void strokePath(QPainter& painter, const QPainterPath& path, const QColor& color, double width) {
    painter.strokePath(path, rimPen(color, width));
}

// Rounds down, so negative values wrap upwards: -0.1 gives 0.9, where std::fmod would keep the
// sign. The comet trails depend on this when they reach back past the start of the path.
double fract(double v) { return v - std::floor(v); }

}  // namespace

RimShape capsuleShape() {
    return [](const QRectF& rect) { return capsule(rect); };
}

// The radius is limited for each rectangle, because one shape is called with several insets. It is
// at most half the shorter side, and never negative even if the inset has used up the rectangle.
RimShape roundedRectShape(double radius) {
    return [radius](const QRectF& rect) {
        return continuousRoundedRect(
            rect, std::max(0.0, std::min(radius, std::min(rect.width(), rect.height()) / 2)));
    };
}

// The same colour as Theme::accent, which is written as 0xF2CF1D. Nothing ties the two together,
// so a change to one leaves the other as it was.
QColor rimAccent() { return QColor(242, 207, 29); }

// Rises in a straight line to 1 at t = 0.2, holds until 1.1, then eases out over 1.6 and stays at
// 0 from 2.7 on. At t = 1.9, d and u are both 0.5 and the result is 0.5.
double rimFlash(double t) {
    if (t < 0.2) return std::max(0.0, t / 0.2);
    const double d = (t - 1.1) / 1.6;
    if (d <= 0) return 1;
    const double u = std::max(1 - d, 0.0);
    return u * u * (3 - 2 * u);
}

// Waiting, stopping and noted give a value with or without a time, and paintActivityRim
// dereferences the result for them unchecked. Working has no intensity, and failed has one only
// while a time is given.
std::optional<double> rimIntensity(RimActivity activity, std::optional<double> t) {
    constexpr double pi = std::numbers::pi;
    switch (activity) {
        case RimActivity::waiting:
            // Swings between 0.2 and 0.75 with a period of 3, starting at the low end. The still
            // value 0.475 is the middle of that swing.
            return t ? 0.2 + 0.55 * (0.5 - 0.5 * std::cos(2 * pi * *t / 3)) : 0.475;
        case RimActivity::stopping:
            return t ? 0.3 + 0.7 * (0.5 - 0.5 * std::cos(2 * pi * *t)) : 1.0;
        case RimActivity::failed:
            if (!t) return std::nullopt;
            return rimFlash(*t);
        case RimActivity::noted:
            return t ? rimFlash(*t) : 0.0;
        case RimActivity::working:
            return std::nullopt;
    }
    return std::nullopt;
}

// One lap takes 2.4, so t = 3 gives 0.25. A negative time gives a negative phase, which
// cometSegments wraps.
double activityPhase(std::optional<double> t) { return t ? std::fmod(*t, 2.4) / 2.4 : 0.125; }

double workingPhase(std::optional<double> referenceSeconds) {
    if (!referenceSeconds) return 0.125;
    return fract(*referenceSeconds / 2.4);
}

// Two comets run half a lap apart, each made of 12 pieces of 1/60 lap, so a trail covers a fifth
// of the path. Opacity is 1 at the head and falls along the trail: piece 6 has 0.5 to the power
// 1.6, about 0.33.
std::vector<CometSegment> cometSegments(double phase) {
    std::vector<CometSegment> segments;
    segments.reserve(24);
    for (const double head : {phase, phase + 0.5}) {
        for (int i = 0; i < 12; ++i) {
            // Only the start is wrapped into the lap. With the head at 0.01 the first piece runs
            // from about 0.993 to 1.01, and an end above 1 tells MeasuredPath::trimmed to carry on
            // across the start of the path.
            const double s = fract(head - (i + 1) / 60.0);
            segments.push_back({s, s + 1 / 60.0, std::pow(1 - i / 12.0, 1.6)});
        }
    }
    return segments;
}

namespace {

// A closed path flattened once, with the distance along it at each point, so
// that the many short trims of the comets do not flatten it again.
struct MeasuredPath {
    // Measures the first subpath only. A path with fewer than two points leaves the arrays empty
    // and the length 0, which trimmed checks before it calls walk.
    explicit MeasuredPath(const QPainterPath& path) {
        const QList<QPolygonF> polygons = path.toSubpathPolygons();
        if (polygons.isEmpty() || polygons.front().size() < 2) return;
        points = polygons.front();
        // Repeats the first point at the end if needed, so that the closing edge counts towards
        // the length.
        if (points.front() != points.back()) points.push_back(points.front());
        at.assign(points.size(), 0);
        for (qsizetype i = 1; i < points.size(); ++i) {
            const QPointF d = points[i] - points[i - 1];
            at[i] = at[i - 1] + std::hypot(d.x(), d.y());
        }
        length = at.back();
    }

    // The index i with at[i] <= distance <= at[i + 1].
    qsizetype segmentAt(double distance) const {
        // A distance that falls exactly on a point belongs to the segment starting there. At the
        // full length there is no such segment, and the clamp picks the last one: with distances
        // 0, 10, 20, both 10 and 20 give index 1.
        const auto it = std::upper_bound(at.begin(), at.end(), distance);
        const qsizetype i = qsizetype(it - at.begin()) - 1;
        return std::clamp<qsizetype>(i, 0, points.size() - 2);
    }
    QPointF pointAt(double distance, qsizetype i) const {
        const double span = at[i + 1] - at[i];
        // Coincident points make a segment of no length, which must not be divided by.
        const double k = span > 0 ? (distance - at[i]) / span : 0;
        return points[i] + (points[i + 1] - points[i]) * std::clamp(k, 0.0, 1.0);
    }
    // Adds the lap from fraction a to b (both in [0, 1]).
    void walk(QPainterPath& out, double a, double b, bool first) const {
        const double da = a * length, db = b * length;
        const qsizetype i = segmentAt(da), j = segmentAt(db);
        const QPointF p = pointAt(da, i);
        if (first)
            out.moveTo(p);
        else
            out.lineTo(p);
        for (qsizetype k = i + 1; k <= j; ++k) out.lineTo(points[k]);
        out.lineTo(pointAt(db, j));
    }
    // Takes from within 0 to 1, and to no smaller than from. A range across the start, such as
    // 0.95 to 1.05, becomes one unbroken path, since the outline ends where it begins.
    QPainterPath trimmed(double from, double to) const {
        QPainterPath out;
        if (length <= 0) return out;
        if (to <= 1) {
            walk(out, from, to, true);
        } else {
            walk(out, from, 1, true);
            walk(out, 0, std::min(to - 1, 1.0), false);
        }
        return out;
    }

    QPolygonF points;
    std::vector<double> at;
    double length = 0;
};

}  // namespace

QPainterPath trimmedPath(const QPainterPath& path, double from, double to) {
    return MeasuredPath(path).trimmed(from, to);
}

// Insets by half the width, so a stroke of that width touches the rectangle's edge from inside. A
// wider pen reaches outside: 2.5 on the path for 1.5 passes the edge by 0.5.
QPainterPath rimPath(const RimShape& shape, const QRectF& rect, double width) {
    return shape(rect.adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

void RimPainter::paintAccentRim(QPainter& painter, const RimShape& shape, const QRectF& rect,
                                const Theme& theme) {
    const QPainterPath line = rimPath(shape, rect, 1);
    paintBlurredLayer(painter, rect, 8, 1,
                      [&](QPainter& p) { strokePath(p, line, faded(rimAccent(), 0.22), 1); });
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokePath(painter, line, theme.accentRim(), 1);
    painter.restore();
}

void RimPainter::paintComets(QPainter& painter, const QPainterPath& path, double phase,
                             const QColor& color, double width) {
    // Flattened once here for all the segments. Calling trimmedPath instead would measure the
    // whole path again for each of them.
    const MeasuredPath measured(path);
    for (const CometSegment& segment : cometSegments(phase))
        strokePath(painter, measured.trimmed(segment.start, segment.end),
                   faded(color, segment.opacity), width);
}

void RimPainter::paintSteadyRim(QPainter& painter, const RimShape& shape, const QRectF& rect,
                                const QColor& line, std::optional<QColor> under, double x) {
    const QPainterPath wide = rimPath(shape, rect, 3);
    paintBlurredLayer(painter, rect, 4, 0.75 * x,
                      [&](QPainter& p) { strokePath(p, wide, line, 3); });
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (under) strokePath(painter, rimPath(shape, rect, 1.5), faded(*under, 0.3 + 0.5 * x), 2);
    // At x = 0 the line keeps 0.3 of its alpha, so a pulse or a finished flash never makes it
    // vanish.
    strokePath(painter, rimPath(shape, rect, 1), faded(line, 0.3 + 0.6 * x), 1);
    painter.restore();
}

void RimPainter::paintActivityRim(QPainter& painter, const RimShape& shape, const QRectF& rect,
                                  RimActivity activity, std::optional<double> t,
                                  const Theme& theme) {
    const QColor accent = rimAccent();
    const std::optional<QColor> shadow = theme.rimShadow();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (activity) {
        case RimActivity::waiting:
        case RimActivity::noted:
            paintSteadyRim(painter, shape, rect, accent, shadow, *rimIntensity(activity, t));
            break;
        case RimActivity::stopping:
            paintSteadyRim(painter, shape, rect, theme.failureColor(), std::nullopt,
                           *rimIntensity(activity, t));
            break;
        case RimActivity::failed:
            // This line does not depend on the time, so it remains when there is no flash or the
            // flash has died away.
            strokePath(painter, rimPath(shape, rect, 1),
                       faded(theme.failureColor(), theme.ground() == Ground::night ? 0.5 : 0.65),
                       1);
            if (t)
                paintSteadyRim(painter, shape, rect, theme.failureColor(), std::nullopt,
                               rimFlash(*t));
            break;
        case RimActivity::working: {
            const double phase = activityPhase(t);
            strokePath(painter, rimPath(shape, rect, 1), faded(accent, 0.25), 1);
            const QPainterPath wide = rimPath(shape, rect, 3);
            paintBlurredLayer(painter, rect, 3, 0.6,
                              [&](QPainter& p) { paintComets(p, wide, phase, accent, 3); });
            const QPainterPath line = rimPath(shape, rect, 1.5);
            // The shadow goes first and is wider by 1, so it shows as a border of 0.5 on both
            // sides of the accent comet.
            if (shadow) paintComets(painter, line, phase, *shadow, 2.5);
            paintComets(painter, line, phase, accent, 1.5);
            break;
        }
    }
    painter.restore();
}

void RimPainter::paintWorkingRim(QPainter& painter, const RimShape& shape, const QRectF& rect,
                                 double phase, const Theme& theme) {
    const QColor accent = rimAccent();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokePath(painter, rimPath(shape, rect, 1), faded(accent, 0.3), 1);
    const QPainterPath wide = rimPath(shape, rect, 6);
    // The layers go from widest to sharpest. In another order the glows would cover the crisp
    // comets drawn last.
    paintBlurredLayer(painter, rect, 12, 0.8,
                      [&](QPainter& p) { paintComets(p, wide, phase, accent, 6); });
    const QPainterPath near = rimPath(shape, rect, 3);
    paintBlurredLayer(painter, rect, 4, 1,
                      [&](QPainter& p) { paintComets(p, near, phase, accent, 3); });
    const QPainterPath line = rimPath(shape, rect, 1.5);
    if (const std::optional<QColor> shadow = theme.rimShadow())
        paintComets(painter, line, phase, *shadow, 2.5);
    paintComets(painter, line, phase, accent, 1.5);
    painter.restore();
}

void RimPainter::paintFailureRim(QPainter& painter, const RimShape& shape, const QRectF& rect,
                                 const Theme& theme) {
    const bool night = theme.ground() == Ground::night;
    const QPainterPath line = rimPath(shape, rect, 1);
    paintBlurredLayer(painter, rect, 10, 1, [&](QPainter& p) {
        strokePath(p, line, faded(theme.failureColor(), night ? 0.28 : 0.2), 1);
    });
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokePath(painter, line, faded(theme.failureColor(), night ? 0.5 : 0.65), 1);
    painter.restore();
}

}  // namespace palomir::style
