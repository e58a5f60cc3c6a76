/*
 * Works out where photo frames go in the viewport for each compare mode, and the loupe and zoom
 * values that go with it. The side-by-side split is computed in one place, and the photo area, the
 * point mapping, the stage and the frame list all derive from it, so they agree on the halves.
 * These functions keep no state: they work from their arguments or read the model they are given.
 */
#include "palomir/develop/viewport/viewport_layout.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

// Only side by side yields areas, so callers use an empty result as the sign of a single stage.
// Flooring keeps both halves at whole widths: 1000 gives 499 each with a gap of 2, and 1001 also
// gives 499 each, with the gap growing to 3.
std::optional<SideAreas> sideAreas(Compare compare, QRectF free) {
    if (compare != Compare::sideBySide) return std::nullopt;
    const double w = std::floor((free.width() - 2) * 0.5);
    return SideAreas{QRectF(free.left(), free.top(), w, free.height()),
                     QRectF(free.right() - w, free.top(), w, free.height())};
}

double sideOffset(Compare compare, QRectF free) {
    const std::optional<SideAreas> areas = sideAreas(compare, free);
    return areas ? areas->right.left() - areas->left.left() : 0;
}

// A point over the left half moves to the matching spot in the right half, where the main frame is
// drawn. Points in the gap or in the right half come back unchanged.
QPointF mainPoint(Compare compare, QRectF free, QPointF point) {
    const std::optional<SideAreas> areas = sideAreas(compare, free);
    if (!areas || !areas->left.contains(point)) return point;
    return point + QPointF(areas->right.left() - areas->left.left(), 0);
}

QRectF photoArea(Compare compare, Tool tool, QRectF free, double optionsHeight) {
    const std::optional<SideAreas> areas = sideAreas(compare, free);
    const QRectF base = areas ? areas->right : free;
    const double inset = areas ? 14 : 30;
    // The inset is already off the bottom here, so the bar's share below subtracts it again to
    // avoid counting it twice. With a free height of 800, an inset of 30 and options 40 high, 740
    // shrinks by 36 to 704, which leaves 66 at the foot: 14 + 40 + 12.
    QRectF r = base.adjusted(inset, inset, -inset, -inset);
    // The bar stands 14 above the bottom, and 12 more keep it off the photo.
    if (tool == Tool::crop || tool == Tool::heal)
        r.setHeight(r.height() - (optionsHeight + 26 - inset));
    // An area too small for the insets falls back to the uninset one, so the insets never shrink
    // the result below 1 or turn it negative.
    return r.width() >= 1 && r.height() >= 1 ? r : base;
}

QRectF viewportStage(Compare compare, QRectF free, QSizeF size) {
    const std::optional<SideAreas> areas = sideAreas(compare, free);
    return areas ? areas->right : QRectF(QPointF(0, 0), size);
}

// Without a main frame and its rectangle the list is empty, even if a before frame exists. A
// compare mode whose before frame or rectangle is still absent drops through to the main frame
// alone.
std::vector<viewport::ViewportFrame> viewportFrames(const DevelopModel& model, QRectF free,
                                                    QSizeF size) {
    const std::optional<client::PalomirFrame>& main = model.renderViewport().frame();
    const std::optional<QRectF> mainRect = model.renderViewport().frameRect();
    if (!main || !mainRect) return {};
    const Compare compare = model.renderViewport().compare();
    const std::optional<SideAreas> areas = sideAreas(compare, free);
    const std::optional<client::PalomirFrame>& before = model.renderViewport().beforeFrame();
    const std::optional<QRectF> beforeRect = model.renderViewport().beforeFrameRect();
    std::vector<viewport::ViewportFrame> frames;
    if (compare != Compare::off && before && beforeRect) {
        switch (compare) {
            case Compare::before:
                frames.emplace_back(before->use, before->number, *beforeRect);
                return frames;
            case Compare::split: {
                const double t = model.renderViewport().splitLocation();
                frames.emplace_back(before->use, before->number, *beforeRect,
                                    QRectF(0, 0, t, size.height()));
                // The two clips meet at t, so neither frame covers the other. The width is held at
                // 0 when t lies beyond the right edge.
                frames.emplace_back(main->use, main->number, *mainRect,
                                    QRectF(t, 0, std::max(size.width() - t, 0.0), size.height()));
                return frames;
            }
            case Compare::sideBySide:
                // The before rectangle is shifted left by the distance between the halves, so the
                // same part of the photo sits at the same place in each. Reading the areas is
                // valid because this mode is the one that fills them.
                frames.emplace_back(before->use, before->number,
                                    beforeRect->translated(-sideOffset(compare, free), 0),
                                    areas->left);
                frames.emplace_back(main->use, main->number, *mainRect, areas->right);
                return frames;
            case Compare::off:
                break;
        }
    }
    // Side by side keeps the main frame clipped to its half while the before frame is awaited.
    if (areas) {
        frames.emplace_back(main->use, main->number, *mainRect, areas->right);
    } else {
        frames.emplace_back(main->use, main->number, *mainRect);
    }
    frames.back().filtered = model.renderViewport().coarser(*main);
    // A crop turned past the shown frame's angle shows that frame turned on.
    if (const double turn = model.cropFrameAngles().pendingTurn(); turn != 0)
        frames.back().turn = turn;
    return frames;
}

// An empty result and 0 are different answers, so callers must test for a value rather than for a
// nonzero number. Picking white balance wins over whatever tool is active.
std::optional<double> loupeRadius(bool picksWhiteBalance, Tool tool, bool drawsGuides,
                                  MaskPickState pick, bool brushPart, PartAction action) {
    if (picksWhiteBalance) return 4;
    switch (tool) {
        case Tool::edit:
            return std::nullopt;
        case Tool::mask:
            switch (pick) {
                case MaskPickState::pendingColorRange:
                case MaskPickState::colorRange:
                    return 3;
                case MaskPickState::aiInstances:
                    return 0;
                case MaskPickState::none:
                    if (brushPart && action != PartAction::move) return 0;
                    return std::nullopt;
            }
            return std::nullopt;
        case Tool::crop:
            return drawsGuides ? std::optional<double>(0) : std::nullopt;
        case Tool::heal:
            return 0;
    }
    return std::nullopt;
}

std::optional<double> loupeRadius(const DevelopModel& model) {
    // Read in place: a brush part's strokes may hold thousands of points.
    const v1::SelectionPart* part =
        model.tool() == Tool::mask ? model.maskEditing().shownSelectedPart() : nullptr;
    const bool brush = part && part->kind_case() == v1::SelectionPart::kBrush;
    return loupeRadius(
        model.whiteBalancePick().picksWhiteBalance(), model.tool(),
        model.cropGuides().drawsGuides(),
        model.tool() == Tool::mask ? model.maskEditing().maskPickState() : MaskPickState::none,
        brush, model.maskEditing().partAction());
}

// The corner zone grows by 36 once the loupe is at the foot, so small movements at its edge don't
// make it jump back and forth. With the right edge at 1000 and the top at 0, it goes down past x
// 816 and above y 184, and returns at x 780 or y 220.
bool loupeAtFoot(std::optional<QPointF> point, QRectF free, bool atFoot) {
    const double h = atFoot ? 36 : 0;
    return point && point->x() > free.right() - 184 - h && point->y() < free.top() + 184 + h;
}

double scrollZoomFactor(double delta, bool precise) {
    const double dy = std::clamp(precise ? delta * 0.05 : delta, -10.0, 10.0);
    return std::pow(1.12, dy);
}

// An angle of 120 zooms by 1.1 and one of -120 by 1 / 1.1.
double pinchWheelFactor(double angleDelta) {
    return std::pow(1.1, std::clamp(angleDelta / 120.0, -10.0, 10.0));
}

QString zoomBadgeText(double scale) {
    return QString::number(static_cast<long long>(std::round(scale * 100))) + QStringLiteral(" %");
}

}  // namespace palomir::develop
