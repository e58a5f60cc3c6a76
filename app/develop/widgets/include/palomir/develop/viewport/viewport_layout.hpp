#pragma once

// The geometry of the develop viewport, apart from the widget: the two side
// areas of side-by-side compare and the mapping between them, the rectangle
// the photo is fitted into, the frames handed to the presenter, the zoom
// factor of a scroll event and the zoom badge's text. Viewport points.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_values.hpp"
#include "palomir/viewport/viewport_frame.hpp"

namespace palomir::develop {

class DevelopModel;

struct SideAreas {
    QRectF left;
    QRectF right;
    friend bool operator==(const SideAreas&, const SideAreas&) = default;
};

// Only in side-by-side compare; the gap between the areas is 2 or 3 points.
std::optional<SideAreas> sideAreas(Compare compare, QRectF free);
// right.minX − left.minX in side-by-side compare, else 0.
double sideOffset(Compare compare, QRectF free);
// A point of the left area moved onto the same place of the right area; any
// other point unchanged.
QPointF mainPoint(Compare compare, QRectF free, QPointF point);

// The rectangle the photo is fitted into: the right area (side by side) or
// `free`, inset by 14 (side by side) or 30; in the crop and heal tools the
// bottom margin holds their options bar, `optionsHeight` high, 14 above the
// bottom, and 12 more (66 for a bar of one row), so that a bar of two rows
// never lies over the photo; the base itself when the inset leaves less than
// a point either way.
QRectF photoArea(Compare compare, Tool tool, QRectF free, double optionsHeight = 40);
// The stage the model draws on: the right area side by side, else the whole
// viewport.
QRectF viewportStage(Compare compare, QRectF free, QSizeF size);

// The frames to present for the model's current state, first painted first.
std::vector<viewport::ViewportFrame> viewportFrames(const DevelopModel& model, QRectF free,
                                                    QSizeF size);

// The zoom factor of one scroll step: 1.12 to the power of the vertical
// delta in notches (a pixel delta counts 0.05 of a notch), at most 10 either way.
double scrollZoomFactor(double delta, bool precise);
// Ctrl with the wheel stands in for a pinch: 1.1 per notch (120 eighths of a
// degree), at most 10 notches an event.
double pinchWheelFactor(double angleDelta);

// The sample radius in picture pixels the loupe marks; none: no loupe. In
// the mask tool it follows what the tool picks: 3 for a colour, 0 (no ring)
// for instances, and 0 over a brush part unless the part is being moved.
std::optional<double> loupeRadius(bool picksWhiteBalance, Tool tool, bool drawsGuides,
                                  MaskPickState pick = MaskPickState::none, bool brushPart = false,
                                  PartAction action = PartAction::edit);
// The loupe's radius for the model's state now.
std::optional<double> loupeRadius(const DevelopModel& model);
// Whether the loupe sits at the foot of `free` for the point: it leaves the
// top corner when the point enters the 184-point corner square and comes back
// once it has left a square 36 points larger.
bool loupeAtFoot(std::optional<QPointF> point, QRectF free, bool atFoot);

// The zoom scale in whole percent, halves away from zero, then " %".
QString zoomBadgeText(double scale);

}  // namespace palomir::develop
