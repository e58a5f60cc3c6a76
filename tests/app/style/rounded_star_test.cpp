/*
 * Checks the geometry of the rounded star's outline by taking the path apart again. The outline is
 * cut into ten corners, tips at even places and notches at odd ones, starting with the top tip.
 * Each corner's sharp vertex is recovered by extending the straight pieces beside it, and the
 * circle of its rounding from points on the arc. Further tests compare the outline with its mirror
 * image, cover rectangles with no area or a negative size, and save a picture. Most lengths and
 * tolerances scale with the outer radius, so one set of constants serves rectangles of different
 * sizes.
 */
#include "palomir/style/rounded_star.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "path_segments.hpp"

namespace palomir::style {
namespace {

using testing::Circle;
using testing::circleThrough;
using testing::distance;
using testing::distanceToPolyline;
using testing::intersection;
using testing::PathSegment;
using testing::samplesOf;
using testing::segmentsOf;

// Lengths along the star's edges, in units of the outer radius.
constexpr double kEdge = 0.6736050;
// How far from a sharp tip its rounding begins: the tip's corner radius divided by the tangent of
// half the angle there, 0.16 / 0.46126.
constexpr double kTipTouch = 0.3468794;
// The same for a notch, with the corner radius 0.08 and its wider angle. Together the two take
// about 0.39 of an edge of 0.67, so a straight piece is left between them.
constexpr double kNotchTouch = 0.0447806;
// The outline starts halfway along an edge, at 0.3368025 from the tip, but the tip's rounding
// begins at 0.3468794. The first line therefore has to run back by the difference.
constexpr double kStartBackwards = 0.0100769;

// One rounded corner of the outline: the straight pieces on either side and
// the cubics of its arc between them.
struct Corner {
    // Shared between neighbours: the outgoing piece of one corner is the incoming piece of the
    // next.
    PathSegment incoming;
    // May hold more than one cubic, so the checks read the start from the first and the end from
    // the last.
    std::vector<PathSegment> arc;
    PathSegment outgoing;
    QPointF vertex;  // where the two straight pieces' lines meet
};

// The outline is a line, an arc, a line and so on, ten arcs, and the closing line.
std::vector<Corner> cornersOf(const QPainterPath& path) {
    const std::vector<PathSegment> segments = segmentsOf(path);
    // Runs parallel to `lines`: the list at an index holds the cubics that follow the line at that
    // index. The list after the closing line stays empty.
    std::vector<std::vector<PathSegment>> arcs;
    std::vector<PathSegment> lines;
    for (const PathSegment& segment : segments) {
        if (!segment.curve) {
            lines.push_back(segment);
            arcs.emplace_back();
        } else if (!arcs.empty()) {
            arcs.back().push_back(segment);
        }
    }
    std::vector<Corner> corners;
    // Ten edges give eleven lines because the start lies within an edge and splits it in two. The
    // loop below reads up to index 10, so any other number ends here with an empty result, which
    // the callers catch by asserting ten corners.
    if (lines.size() != 11) {
        ADD_FAILURE() << "the outline has " << lines.size() << " straight pieces";
        return corners;
    }
    for (int j = 0; j < 10; ++j) {
        const PathSegment& in = lines[j];
        const PathSegment& out = lines[j + 1];
        // The sharp corner is not on the outline, as the rounding cuts it off; it is found where
        // the extended lines cross.
        corners.push_back({in, arcs[j], out, intersection(in.p0, in.p3, out.p0, out.p3)});
    }
    return corners;
}

// The shorter side decides: a rectangle of 40 by 10 gives 5.
double outerRadius(const QRectF& rect) { return 0.5 * std::min(rect.width(), rect.height()); }

TEST(RoundedStar, ASquareOfSideTwelve) {
    const QRectF rect(0, 0, 12, 12);
    const std::vector<Corner> corners = cornersOf(RoundedStar::path(rect));
    ASSERT_EQ(corners.size(), 10u);
    EXPECT_NEAR(corners[0].vertex.x(), 6, 1e-9);
    // The tips reach from R above the star's centre to R cos 36° below it. Half that height is
    // 0.9045085 R, or 5.4270510 for R = 6, and it is this extent that is centred in the rectangle.
    EXPECT_NEAR(corners[0].vertex.y(), 6 - 5.4270510, 1e-6);
    // The star's own centre, moved down by R − 5.4270510.
    const QPointF centre(6, 6 + (6 - 5.4270510));
    for (int j = 0; j < 10; ++j) {
        SCOPED_TRACE(j);
        const Corner& corner = corners[j];
        // Tips lie on the outer radius and notches on 0.48 of it, 2.88 here.
        EXPECT_NEAR(distance(corner.vertex, centre), j % 2 == 0 ? 6 : 2.88, 1e-6);
        ASSERT_FALSE(corner.arc.empty());
        const Circle circle =
            circleThrough(corner.arc.front().p0, corner.arc.front().at(0.5), corner.arc.back().p3);
        // The corner radii are 0.16 and 0.08 of the outer radius 6.
        EXPECT_NEAR(circle.radius, j % 2 == 0 ? 0.96 : 0.48, 1e-4);
    }
}

TEST(RoundedStar, AWideRectangleCentresTheStarAndItsTipsVertically) {
    const QRectF rect(0, 0, 40, 10);
    const QPainterPath path = RoundedStar::path(rect);
    const std::vector<Corner> corners = cornersOf(path);
    ASSERT_EQ(corners.size(), 10u);
    EXPECT_NEAR(corners[0].vertex.x(), 20, 1e-9);
    EXPECT_NEAR(corners[0].vertex.y(), 5 - 4.5225425, 1e-6);
    // Corners 4 and 6 are the two lower tips, so top and bottom vertices are equally far from the
    // middle at y = 5.
    EXPECT_NEAR(corners[4].vertex.y(), 5 + 4.5225425, 1e-6);
    EXPECT_NEAR(corners[6].vertex.y(), 5 + 4.5225425, 1e-6);
    const QRectF bounds = path.boundingRect();
    EXPECT_NEAR(bounds.center().x(), 20, 1e-9);
    // Strict, because rounding takes the points off: the outline stays inside the extent of its
    // sharp vertices.
    EXPECT_GT(bounds.top(), 5 - 4.5225425);
    EXPECT_LT(bounds.bottom(), 5 + 4.5225425);
    EXPECT_GT(bounds.left(), 15);
    EXPECT_LT(bounds.right(), 25);
}

TEST(RoundedStar, EveryCornerIsAShortArcOfItsRadiusTouchingBothEdges) {
    const std::vector<QRectF> rects = {QRectF(0, 0, 12, 12), QRectF(0, 0, 40, 10),
                                       QRectF(3.5, -2, 7, 30), QRectF(-50, 10, 200, 160)};
    for (const QRectF& rect : rects) {
        SCOPED_TRACE(rect.width());
        const double r = outerRadius(rect);
        const std::vector<Corner> corners = cornersOf(RoundedStar::path(rect));
        ASSERT_EQ(corners.size(), 10u);
        for (int j = 0; j < 10; ++j) {
            SCOPED_TRACE(j);
            const Corner& corner = corners[j];
            const bool tip = j % 2 == 0;
            const double touch = (tip ? kTipTouch : kNotchTouch) * r;
            // The remainder wraps round, so the last notch is measured against the top tip.
            EXPECT_NEAR(distance(corner.vertex, corners[(j + 1) % 10].vertex), kEdge * r, 1e-6 * r);
            // Equal distances on both sides of the vertex are what a circle touching both edges
            // must have.
            EXPECT_NEAR(distance(corner.incoming.p3, corner.vertex), touch, 1e-6 * r);
            EXPECT_NEAR(distance(corner.outgoing.p0, corner.vertex), touch, 1e-6 * r);

            ASSERT_FALSE(corner.arc.empty());
            const Circle circle = circleThrough(corner.arc.front().p0, corner.arc.front().at(0.5),
                                                corner.arc.back().p3);
            EXPECT_NEAR(circle.radius, (tip ? 0.16 : 0.08) * r, 1e-6 * r);
            // With 17 samples per cubic, the middle entry is the middle of a single cubic, or the
            // joint if the arc is made of two equal ones.
            const std::vector<QPointF> samples = samplesOf(corner.arc, 16);
            for (const QPointF& sample : samples) {
                // Looser than the checks on lengths, because a cubic can only approximate a
                // circle.
                EXPECT_NEAR(distance(sample, circle.centre), circle.radius, 1e-4 * circle.radius);
            }
            // The shorter arc: its middle lies between the circle's centre and
            // the corner.
            EXPECT_NEAR(distance(samples[samples.size() / 2], corner.vertex),
                        distance(circle.centre, corner.vertex) - circle.radius, 1e-4 * r);
        }
    }
}

TEST(RoundedStar, TheFirstLineRunsBackTowardsTheLastNotch) {
    const QRectF rect(0, 0, 30, 30);
    const double r = outerRadius(rect);
    const QPainterPath path = RoundedStar::path(rect);
    const std::vector<Corner> corners = cornersOf(path);
    ASSERT_EQ(corners.size(), 10u);
    const QPointF start(path.elementAt(0).x, path.elementAt(0).y);
    const QPointF lastNotch = corners[9].vertex;
    const QPointF topTip = corners[0].vertex;
    // The start is the midpoint of the edge between the last notch and the top tip.
    EXPECT_NEAR(distance(start, (lastNotch + topTip) / 2), 0, 1e-9);
    const PathSegment& first = corners[0].incoming;
    EXPECT_NEAR(distance(first.p0, first.p3), kStartBackwards * r, 1e-6 * r);
    EXPECT_LT(distance(first.p3, lastNotch), distance(start, lastNotch));
    // The closing line ends at the start and covers that stretch again.
    const PathSegment& closing = corners[9].outgoing;
    EXPECT_NEAR(distance(closing.p3, start), 0, 1e-9);
    // In units of the radius, the closing line begins 0.045 from the notch, the first line ends at
    // 0.327 and the start lies at 0.337. So the closing line passes over the whole first line.
    EXPECT_LT(distance(closing.p0, lastNotch), distance(first.p3, lastNotch));
}

TEST(RoundedStar, TheOutlineIsMirrorSymmetricAboutTheVerticalThroughTheCentre) {
    const std::vector<QRectF> rects = {QRectF(0, 0, 12, 12), QRectF(0, 0, 40, 10),
                                       QRectF(3.5, -2, 7, 30), QRectF(-50, 10, 200, 160)};
    for (const QRectF& rect : rects) {
        SCOPED_TRACE(rect.width());
        const double r = outerRadius(rect);
        const double axis = rect.center().x();
        const QPainterPath path = RoundedStar::path(rect);
        const std::vector<PathSegment> segments = segmentsOf(path);
        ASSERT_FALSE(segments.empty());
        const std::vector<QPointF> outline = samplesOf(segments, 64);
        // The stretch from the start back to where the top tip's rounding
        // begins is run twice, once each way, and encloses nothing: it has no
        // mirror image, and is the one part left out.
        const std::vector<QPointF> spur = {segments.front().p0, segments.front().p3};
        double worst = 0;
        for (const QPointF& point : outline) {
            // Samples of the closing line that fall on the same stretch are skipped as well, since
            // the test goes by position and not by piece.
            if (distanceToPolyline(point, spur) < 1e-9 * r) {
                continue;
            }
            const QPointF mirrored(2 * axis - point.x(), point.y());
            // Measured to the pieces between samples and not to the samples themselves, as a
            // mirrored point need not coincide with one.
            worst = std::max(worst, distanceToPolyline(mirrored, outline));
        }
        EXPECT_LT(worst, 1e-4 * r);

        // The filled area, away from the outline, is symmetric too.
        const QRectF bounds = path.boundingRect();
        for (int i = 0; i < 60; ++i) {
            for (int j = 0; j < 60; ++j) {
                const QPointF point(bounds.left() + bounds.width() * (i + 0.5) / 60,
                                    bounds.top() + bounds.height() * (j + 0.5) / 60);
                // Right at the edge, rounding alone could put a point and its mirror image on
                // different sides.
                if (distanceToPolyline(point, outline) < 1e-3 * r) {
                    continue;
                }
                const QPointF mirrored(2 * axis - point.x(), point.y());
                // Stops at the first mismatch, so a lopsided star does not report thousands of
                // grid points.
                ASSERT_EQ(path.contains(point), path.contains(mirrored))
                    << point.x() << ", " << point.y();
            }
        }
    }
}

TEST(RoundedStar, EqualRectanglesGiveEqualPaths) {
    const QRectF rect(1.25, 2.5, 17, 19);
    EXPECT_EQ(RoundedStar::path(rect), RoundedStar::path(QRectF(rect)));
    // Given with a negative size, the same area gives the same star.
    EXPECT_EQ(RoundedStar::path(QRectF(18.25, 21.5, -17, -19)), RoundedStar::path(rect));
}

TEST(RoundedStar, AZeroSizeRectangleEnclosesNoArea) {
    // One side of zero is enough to make the radius zero, so each of these collapses to a point.
    for (const QRectF& rect :
         {QRectF(5, 5, 0, 10), QRectF(5, 5, 10, 0), QRectF(5, 5, 0, 0), QRectF(0, 0, 0, 0)}) {
        SCOPED_TRACE(rect.width());
        const QPainterPath path = RoundedStar::path(rect);
        const QRectF bounds = path.boundingRect();
        EXPECT_EQ(bounds.width(), 0);
        EXPECT_EQ(bounds.height(), 0);
        // The point must still sit in the middle of the rectangle: for the first one that is (5,
        // 10), not the origin.
        EXPECT_EQ(bounds.center(), rect.center());

        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // With antialiasing on, even slight coverage leaves some alpha, which makes the pixel
        // count below stricter.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, Qt::black);
        painter.end();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                painted += qAlpha(image.pixel(x, y)) != 0;
            }
        }
        EXPECT_EQ(painted, 0);
    }
}

// Filled and outlined stars from rating-mark sizes up, for a person to look at.
TEST(RoundedStar, SavesAPictureOfFilledAndStrokedStars) {
    const std::vector<double> sizes = {9, 12, 16, 24, 48, 96};
    const double gap = 8;
    double width = gap;
    for (const double size : sizes) {
        width += size + gap;
    }
    // A row is as high as the largest star plus a gap above and below, 112 in all. The four rows
    // show filled, stroked, and filled and stroked stars, then the wide rectangle.
    const double rowHeight = 96 + 2 * gap;
    QImage image(static_cast<int>(width), static_cast<int>(4 * rowHeight),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x2B, 0x2A, 0x28));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent(242, 207, 29);
    double x = gap;
    for (const double size : sizes) {
        // Centres each star within the height of the largest: size 9 starts at 8 + 43.5.
        const double top = gap + (96 - size) / 2;
        painter.fillPath(RoundedStar::path(QRectF(x, top, size, size)), accent);
        painter.strokePath(RoundedStar::path(QRectF(x, rowHeight + top, size, size)),
                           QPen(accent, std::max(1.0, size / 24)));
        QPainterPath both = RoundedStar::path(QRectF(x, 2 * rowHeight + top, size, size));
        painter.fillPath(both, QColor(255, 255, 255, 60));
        painter.strokePath(both, QPen(QColor(255, 255, 255, 200), 1));
        x += size + gap;
    }
    // A wide rectangle: the star keeps to its height and sits in the middle.
    painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
    const QRectF wide(gap, 3 * rowHeight + gap, 160, 40);
    painter.drawRect(wide);
    painter.fillPath(RoundedStar::path(wide), accent);
    painter.end();

    // Saving an image does not create missing directories, so the directory has to exist first.
    ASSERT_TRUE(QDir().mkpath(PALOMIR_TEST_SHOTS_DIR));
    const QString file = QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/rounded_star.png");
    EXPECT_TRUE(image.save(file)) << file.toStdString();
}

}  // namespace
}  // namespace palomir::style
