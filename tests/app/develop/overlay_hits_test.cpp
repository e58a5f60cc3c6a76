// The mask overlay's arithmetic and the hit and pointer geometry the tools'
// layers share, without a widget: resize sides and pointers, stroke radii,
// line normals, normalised and view points, reaches, bands, the hit list's
// order, the hand and a spot's diameter on screen.

#include "palomir/develop/overlay_hits.hpp"

#include <gtest/gtest.h>

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "palomir/develop/mask_overlay_math.hpp"

namespace palomir::develop::testing {
namespace {

TEST(MaskOverlayMath, ResizeSidesOfTheEightOctants) {
    using S = mask_math::ResizeSide;
    const std::vector<std::tuple<QPointF, S, Qt::CursorShape>> cases = {
        {QPointF(1, 0), S::trailing, Qt::SizeHorCursor},
        {QPointF(1, 1), S::bottomTrailing, Qt::SizeFDiagCursor},
        {QPointF(0, 1), S::bottom, Qt::SizeVerCursor},
        {QPointF(-1, 1), S::bottomLeading, Qt::SizeBDiagCursor},
        {QPointF(-1, 0.01), S::leading, Qt::SizeHorCursor},
        {QPointF(-1, -0.01), S::leading, Qt::SizeHorCursor},
        {QPointF(-1, -1), S::topLeading, Qt::SizeFDiagCursor},
        {QPointF(0, -1), S::top, Qt::SizeVerCursor},
        {QPointF(1, -1), S::topTrailing, Qt::SizeBDiagCursor},
        // 22.4° rounds to the trailing side, 22.6° to the next.
        {QPointF(1, 0.412), S::trailing, Qt::SizeHorCursor},
        {QPointF(1, 0.417), S::bottomTrailing, Qt::SizeFDiagCursor},
    };
    for (const auto& [direction, side, shape] : cases) {
        SCOPED_TRACE(::testing::Message() << direction.x() << ", " << direction.y());
        EXPECT_EQ(mask_math::resizeSide(direction), side);
        EXPECT_EQ(mask_math::resizeCursor(side), shape);
    }
}

TEST(MaskOverlayMath, StrokeRadiusAndLineNormal) {
    EXPECT_DOUBLE_EQ(mask_math::strokeRadius(40, 2, 4000), 0.02);
    EXPECT_DOUBLE_EQ(mask_math::strokeRadius(0.01, 1, 4000), 0.0005) << "held at 0.0005";
    EXPECT_DOUBLE_EQ(mask_math::strokeRadius(8000, 1, 4000), 1) << "held at 1";
    EXPECT_DOUBLE_EQ(mask_math::strokeRadius(40, 1, 0), 1) << "no photo size: the largest";
    const QPointF normal = mask_math::lineNormal(QPointF(0, 0), QPointF(3, 4));
    EXPECT_DOUBLE_EQ(normal.x(), -0.8);
    EXPECT_DOUBLE_EQ(normal.y(), 0.6);
    EXPECT_EQ(mask_math::lineNormal(QPointF(2, 2), QPointF(2, 2)), QPointF(1, 0));
}

TEST(OverlayHits, NormalisedAndViewPointsGoBothWaysOverAnArea) {
    const QSizeF size(400, 200);
    EXPECT_EQ(overlay::inView(QPointF(0.25, 0.5), size), QPointF(100, 100));
    EXPECT_EQ(overlay::normalisedIn(QPointF(100, 100), size), QPointF(0.25, 0.5));
    EXPECT_EQ(overlay::normalisedIn(QPointF(400, 200), size), QPointF(1, 1));
    EXPECT_EQ(overlay::normalisedIn(QPointF(10, 10), QSizeF(0, 200)), std::nullopt)
        << "a layer without width has no normalised points";
    EXPECT_EQ(overlay::normalisedIn(QPointF(10, 10), QSizeF(400, 0)), std::nullopt);
}

TEST(OverlayHits, AHandleTakesPressesWithinItsReachTheEdgeIncluded) {
    const QPointF handle(50, 50);
    const std::vector<std::tuple<QPointF, double, bool>> cases = {
        {QPointF(50, 50), mask_math::kPointReach, true},
        {QPointF(62, 50), mask_math::kPointReach, true},
        {QPointF(62.01, 50), mask_math::kPointReach, false},
        {QPointF(58, 58), mask_math::kPointReach, true},
        {QPointF(59, 59), mask_math::kPointReach, false},
        {QPointF(64, 50), mask_math::kMoveReach, true},
        {QPointF(50, 64.5), mask_math::kMoveReach, false},
    };
    for (const auto& [at, reach, takes] : cases) {
        SCOPED_TRACE(::testing::Message() << at.x() << ", " << at.y() << " within " << reach);
        EXPECT_EQ(overlay::within(at, handle, reach), takes);
    }
}

TEST(OverlayHits, TheBandAlongAnOutlineIsCentredOnIt) {
    QPainterPath circle;
    circle.addEllipse(QPointF(100, 100), 40, 40);
    const std::vector<std::tuple<QPointF, bool>> cases = {
        {QPointF(140, 100), true},    // on the outline
        {QPointF(145.5, 100), true},  // inside half the band outwards
        {QPointF(134.5, 100), true},  // and inwards
        {QPointF(147, 100), false},  {QPointF(133, 100), false},
        {QPointF(100, 100), false},  // the middle is no part of the band
    };
    for (const auto& [at, on] : cases) {
        SCOPED_TRACE(::testing::Message() << at.x() << ", " << at.y());
        EXPECT_EQ(overlay::onBand(circle, mask_math::kRingBand, at), on);
    }
}

// A hit list's entry: a handle at the origin with its reach.
struct Target {
    std::string name;
    double reach = 0;
    friend bool operator==(const Target&, const Target&) = default;
};

TEST(OverlayHits, TheLastTargetThatHoldsThePointTakesThePress) {
    // Back to front: a layer over everything, then two handles at the origin.
    const std::vector<Target> list = {{"base", 1000}, {"wide", 20}, {"narrow", 5}};
    const auto holds = [](const Target& target, QPointF at) {
        return overlay::within(at, QPointF(0, 0), target.reach);
    };
    EXPECT_EQ(overlay::topmost(list, QPointF(3, 0), holds).name, "narrow");
    EXPECT_EQ(overlay::topmost(list, QPointF(10, 0), holds).name, "wide");
    EXPECT_EQ(overlay::topmost(list, QPointF(100, 0), holds).name, "base");
    EXPECT_EQ(overlay::topmost(list, QPointF(2000, 0), holds), Target{})
        << "none: the empty target";
    EXPECT_EQ(overlay::topmost(std::vector<Target>{}, QPointF(), holds), Target{});
}

TEST(OverlayHits, HandsAndTheSpotsDiameterOnScreen) {
    EXPECT_EQ(overlay::handCursor(false), Qt::OpenHandCursor);
    EXPECT_EQ(overlay::handCursor(true), Qt::ClosedHandCursor);
    // A spot of a tenth of the longer side, on a photo 4000 points across at
    // the view scale 1, shown at 4 photo pixels a point: 2 × 0.1 × 4000 / 4.
    EXPECT_DOUBLE_EQ(overlay::spotViewDiameter(0.1, 4000, 4), 200);
    EXPECT_DOUBLE_EQ(overlay::spotViewDiameter(0.1, 4000, 0), 0) << "no scale yet";
    EXPECT_DOUBLE_EQ(overlay::spotViewDiameter(0.1, 4000, -1), 0);
}

}  // namespace
}  // namespace palomir::develop::testing
