#pragma once

// Thin outlines drawn just inside a shape: the static accent rim, the
// activity rim that follows background work and the working rim's circling
// comets. Pure painters over QPainter; the widgets that animate them live in
// the style's widgets library. Any thread, one painter each.

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/style/theme.hpp"

namespace palomir::style {

enum class RimActivity { waiting, working, stopping, failed, noted };

// An insettable shape: its outline for any rectangle.
using RimShape = std::function<QPainterPath(const QRectF& rect)>;
RimShape capsuleShape();
RimShape roundedRectShape(double radius);

// The rims' own accent yellow (242, 207, 29).
QColor rimAccent();

// The flash of failed and noted rims, t seconds after the rim appeared:
// rises in 0.2 s, holds until 1.1 s, fades smoothly to 0 at 2.7 s.
double rimFlash(double t);
// The steady rim's intensity for `activity` at t seconds, or when t is absent
// (settled or reduce motion). Working and failed-after-settling have none.
std::optional<double> rimIntensity(RimActivity activity, std::optional<double> t);
// The comet phase of a working activity rim.
double activityPhase(std::optional<double> t);
// The working rim's phase from seconds since 2001-01-01 UTC; absent = reduce motion.
double workingPhase(std::optional<double> referenceSeconds);

// One trimmed piece of a comet, as fractions of the path's length.
struct CometSegment {
    double start = 0;
    double end = 0;  // may exceed 1: the piece wraps over the path's start
    double opacity = 1;
};
// The 24 segments of the two comets at phase p, in drawing order.
std::vector<CometSegment> cometSegments(double phase);

// The part of `path` (its first closed subpath, flattened) from fraction
// `from` to `to` of its length; `to` > 1 continues over the start into one
// open polyline.
QPainterPath trimmedPath(const QPainterPath& path, double from, double to);

// The shape inset by w/2, so a stroke of width w lies inside the outline.
QPainterPath rimPath(const RimShape& shape, const QRectF& rect, double width);

// A layer blurred by `radius` points and drawn at `opacity`; `draw` paints
// into it in the painter's coordinates. The layer covers `bounds`.
void paintBlurredLayer(QPainter& painter, const QRectF& bounds, double radius, double opacity,
                       const std::function<void(QPainter&)>& draw);

struct RimPainter {
    // The outline of a highlighted card: 1 pt accent rim inside the shape with
    // a soft accent glow (radius 8, opacity 0.22). `rect` is the host's rect.
    static void paintAccentRim(QPainter& painter, const RimShape& shape, const QRectF& rect,
                               const Theme& theme);
    // The comets in `color`, width `width`, on `path`.
    static void paintComets(QPainter& painter, const QPainterPath& path, double phase,
                            const QColor& color, double width);
    static void paintSteadyRim(QPainter& painter, const RimShape& shape, const QRectF& rect,
                               const QColor& line, std::optional<QColor> under, double intensity);
    // An activity rim in `rect` (the host's rect; glows spread up to 6 pt beyond).
    static void paintActivityRim(QPainter& painter, const RimShape& shape, const QRectF& rect,
                                 RimActivity activity, std::optional<double> t, const Theme& theme);
    // The working rim at `phase` in `rect` (glows spread up to 16 pt beyond).
    static void paintWorkingRim(QPainter& painter, const RimShape& shape, const QRectF& rect,
                                double phase, const Theme& theme);
    // A failure rim's outline at full opacity (the fade is its widget's).
    static void paintFailureRim(QPainter& painter, const RimShape& shape, const QRectF& rect,
                                const Theme& theme);
};

}  // namespace palomir::style
