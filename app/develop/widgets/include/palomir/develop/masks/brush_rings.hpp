#pragma once

// The brush on the photo: `BrushRings`, the brush cursor (an outer ring at
// the radius, an inner ring where the soft edge begins, a dot in the middle),
// and `BrushTrailsView`, the strokes painted but not yet in the shown frame,
// as soft lines as wide as the brush. Both are drawings a host paints inside
// its own paint event, never widgets, so they take no click, drag or hover.
// Radii are in view points; feathers in percent, held to 0 … 100. GUI thread
// (the trails' picture is made by the painting thread).

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSize>
#include <optional>
#include <vector>

namespace palomir::develop {

// The feather held to 0 … 100 (a value that is not a number counts as 0).
double clampedFeather(double feather);

struct BrushRings {
    double radius = 0;
    double feather = 0;

    // radius × (1 − f / 100).
    double innerRadius() const;
    // Only an inner ring that keeps 2 points from the centre and from the outer ring.
    bool showsInnerRing() const;
    // Draws the rings about `centre` in the painter's coordinates.
    void paint(QPainter& painter, QPointF centre) const;
};

struct BrushTrailsView {
    struct Appearance {
        enum class Kind { selection, trace };
        Kind kind = Kind::trace;
        // The layer's opacity of a selection.
        double opacity = 0;
        static Appearance selection(double opacity) { return {Kind::selection, opacity}; }
        static Appearance trace() { return {Kind::trace, 0}; }
        friend bool operator==(const Appearance& a, const Appearance& b) {
            return a.kind == b.kind && (a.kind == Kind::trace || a.opacity == b.opacity);
        }
    };

    std::vector<std::vector<QPointF>> strokes;
    double radius = 0;
    double feather = 0;
    Appearance appearance;

    // radius × f / 100.
    double blur() const;
    // The blur's radius, only when the blur exceeds 1: half of it.
    std::optional<double> blurRadius() const;
    // max(2 × radius − blur, 1).
    double lineWidth() const;
    // 0.3 for a trace, the payload for a selection.
    double layerOpacity() const;

    // Every stroke drawn opaque into one transparent picture, blurred once
    // when the blur asks for it; the host draws it at `layerOpacity()`, so
    // overlapping strokes never build up. The picture covers only the
    // strokes' bounds (with room for the line and the blur) within `area`,
    // and a blurred one is made at a fraction of the resolution, which the
    // blur leaves no detail for: its pixel ratio says how many pixels a
    // point has. Null without strokes.
    struct Layer {
        QImage image;
        // Where it lies, in points.
        QRectF rect;
    };
    // Where the layer lies within `area`, in whole points; none without
    // strokes there.
    std::optional<QRectF> bounds(QSizeF area) const;
    Layer layer(QSizeF area, double ratio) const;
    // The layer drawn into a whole transparent picture of `pixels` at `ratio`.
    QImage picture(QSize pixels, double ratio) const;
    // The layer over the painter's (0, 0) to `area` at the layer's opacity.
    void paint(QPainter& painter, QSizeF area, double ratio) const;
    static void draw(QPainter& painter, const Layer& layer, double opacity);
};

}  // namespace palomir::develop
