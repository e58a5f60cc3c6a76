#pragma once

// The hit and pointer geometry the tools' layers over the photo share, apart
// from any widget: a layer's normalised coordinates and its view points, the
// reach of a round handle or marker, the band along an outline, the order in
// which a hit list gives a press to its targets, and the hand over a handle.
// Pure functions; any thread.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace palomir::develop::overlay {

// A point of the layer's normalised coordinates (0 … 1 across its width and
// down its height) in view points.
QPointF inView(QPointF normalised, QSizeF size);
// A point in view points in the layer's normalised coordinates; none while
// the layer has no area.
std::optional<QPointF> normalisedIn(QPointF at, QSizeF size);

double distance(QPointF a, QPointF b);
// Whether `at` lies within `reach` of `centre`, the edge included.
bool within(QPointF at, QPointF centre, double reach);
// Whether `at` lies on the band `width` wide centred on the outline.
bool onBand(const QPainterPath& outline, double width, QPointF at);

// A hit list names its targets back to front: the last one that holds `at`
// takes the press, and an empty `Target` stands for none.
template <class Target, class Holds>
Target topmost(const std::vector<Target>& list, QPointF at, Holds&& holds) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (holds(*it, at)) return *it;
    }
    return Target{};
}

// The pointer over a handle that drags: an open hand, closed while it is held.
Qt::CursorShape handCursor(bool held);

// The diameter in view points of a retouch spot of document radius `radius`
// (a share of the photo's longer side, `overlayScale` view points at the
// view scale 1), shown at `viewScale` photo pixels a point; 0 without a
// positive scale.
double spotViewDiameter(double radius, double overlayScale, double viewScale);

}  // namespace palomir::develop::overlay
