/*
 * Checks the viewport's placement arithmetic with tables of worked cases. frameQuad turns a
 * destination or a fit into clip coordinates from -1 to 1 with y upwards, drawableRect turns such
 * a quad back into pixels with y downwards, and scissorRect and drawableSize scale canvas units to
 * whole pixels. Sizes that leave nothing to draw are expected to give an empty quad or no
 * rectangle.
 */
#include "palomir/viewport/viewport_geometry.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace palomir::viewport {
namespace {

// A destination is measured against the canvas alone; without one, the texture is fitted by aspect
// to the drawable alone. That is why a zero canvas spoils the first and not the second.
struct QuadCase {
    const char* what;
    std::optional<QRectF> destination;
    QSize texture;
    QSizeF canvas;
    QSize drawable;
    // A default Quad, all zeros, stands for nothing to draw.
    Quad expected;
};

TEST(FrameQuad, MapsDestinationsAndFits) {
    // In the first case x runs from 100 / 1000 * 2 - 1 = -0.8 to 500 / 1000 * 2 - 1 = 0. The top
    // edge, 50 of 500, becomes y1 = 0.8 and the bottom, 350, becomes y0 = -0.4. The wide texture
    // is 3:1 in a 2:1 drawable, so it keeps the full width and two thirds of the height.
    const QuadCase cases[] = {
        {"destination on a 1000 × 500 canvas",
         QRectF(100, 50, 400, 300),
         {10, 10},
         {1000, 500},
         {2000, 1000},
         {-0.8f, -0.4f, 0.0f, 0.8f}},
        {"wide texture fitted",
         std::nullopt,
         {3000, 1000},
         {1000, 500},
         {2000, 1000},
         {-1, static_cast<float>(-2.0 / 3), 1, static_cast<float>(2.0 / 3)}},
        {"square texture fitted",
         std::nullopt,
         {1000, 1000},
         {1000, 500},
         {2000, 1000},
         {-0.5f, -1, 0.5f, 1}},
        {"same aspect fills", std::nullopt, {400, 200}, {0, 0}, {2000, 1000}, {-1, -1, 1, 1}},
        {"whole canvas", QRectF(0, 0, 1000, 500), {1, 1}, {1000, 500}, {7, 3}, {-1, -1, 1, 1}},
        {"destination beyond the canvas",
         QRectF(-500, 0, 2000, 500),
         {1, 1},
         {1000, 500},
         {7, 3},
         {-2, -1, 2, 1}},
        {"destination on a zero canvas", QRectF(0, 0, 10, 10), {10, 10}, {0, 0}, {100, 100}, {}},
        {"destination on a negative canvas",
         QRectF(0, 0, 10, 10),
         {10, 10},
         {-5, 10},
         {100, 100},
         {}},
        {"fit on a zero canvas still fits",
         std::nullopt,
         {10, 10},
         {0, 0},
         {200, 100},
         {-0.5f, -1, 0.5f, 1}},
        {"fit of an empty texture", std::nullopt, {0, 10}, {10, 10}, {100, 100}, {}},
        {"fit into an empty drawable", std::nullopt, {10, 10}, {10, 10}, {100, 0}, {}},
    };
    for (const QuadCase& c : cases) {
        const Quad q = frameQuad(c.destination, c.texture, c.canvas, c.drawable);
        EXPECT_FLOAT_EQ(q.x0, c.expected.x0) << c.what;
        EXPECT_FLOAT_EQ(q.y0, c.expected.y0) << c.what;
        EXPECT_FLOAT_EQ(q.x1, c.expected.x1) << c.what;
        EXPECT_FLOAT_EQ(q.y1, c.expected.y1) << c.what;
    }
}

struct ScissorCase {
    const char* what;
    QRectF clip;
    QSizeF canvas;
    QSize drawable;
    // None when no whole pixel is left inside the drawable.
    std::optional<QRect> expected;
};

TEST(ScissorRect, ScalesRoundsAndClamps) {
    // Edges are scaled and rounded, not widths. The split at 333.25 scales to 666.5 and rounds to
    // 667 for both halves, so they meet without gap or overlap; rounding the right half's width,
    // 1333.5, would give 1334 and run one pixel past 2000. An area from 10.1 to 10.3 has both
    // edges at 10 and vanishes.
    const ScissorCase cases[] = {
        {"worked example",
         QRectF(250.3, 0, 500, 500),
         {1000, 500},
         {2000, 1000},
         QRect(501, 0, 1000, 1000)},
        {"halves round away from zero",
         QRectF(0.25, 0.25, 10, 10),
         {100, 100},
         {200, 200},
         QRect(1, 1, 20, 20)},
        {"left half of a split",
         QRectF(0, 0, 333.25, 500),
         {1000, 500},
         {2000, 1000},
         QRect(0, 0, 667, 1000)},
        {"right half of a split",
         QRectF(333.25, 0, 666.75, 500),
         {1000, 500},
         {2000, 1000},
         QRect(667, 0, 1333, 1000)},
        {"clamped to the drawable",
         QRectF(-50, -10, 2000, 1000),
         {1000, 500},
         {2000, 1000},
         QRect(0, 0, 2000, 1000)},
        {"wholly outside", QRectF(1100, 0, 100, 500), {1000, 500}, {2000, 1000}, std::nullopt},
        {"left and right round together",
         QRectF(10.1, 0, 0.2, 500),
         {1000, 500},
         {1000, 500},
         std::nullopt},
        {"top and bottom round together",
         QRectF(0, 10.1, 100, 0.2),
         {1000, 500},
         {1000, 500},
         std::nullopt},
        {"zero canvas", QRectF(0, 0, 10, 10), {0, 0}, {100, 100}, std::nullopt},
        {"negative canvas height", QRectF(0, 0, 10, 10), {100, -1}, {100, 100}, std::nullopt},
    };
    for (const ScissorCase& c : cases)
        EXPECT_EQ(scissorRect(c.clip, c.canvas, c.drawable), c.expected) << c.what;
}

TEST(DrawableSize, RoundsHalvesAwayFromZero) {
    struct Case {
        QSizeF bounds;
        double scale;
        QSize expected;
    };
    // 100.25 * 2 = 200.5 must give 201 and 0.5 must give 1; rounding halves to even would give 200
    // and 0.
    const Case cases[] = {
        {{0.4, 0.4}, 2, {1, 1}},     {{0.2, 0.2}, 2, {0, 0}},     {{100.25, 50}, 2, {201, 100}},
        {{640, 480}, 1, {640, 480}}, {{100, 50}, 1.5, {150, 75}}, {{0.5, 0.49}, 1, {1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drawableSize(c.bounds, c.scale), c.expected) << c.bounds.width();
}

// The inverse of the first FrameQuad case: y1 = 0.8 is the top edge, (1 - 0.8) / 2 * 1000 = 100,
// and y0 = -0.4 the bottom, 700.
TEST(DrawableRect, PutsTheQuadTopDown) {
    // The destination of the worked example, on a 2000 × 1000 drawable.
    const QRectF r = drawableRect({-0.8f, -0.4f, 0.0f, 0.8f}, {2000, 1000});
    // The tolerance covers the float corners, whose rounding error is scaled up by the drawable's
    // size.
    EXPECT_NEAR(r.left(), 200, 1e-3);
    EXPECT_NEAR(r.top(), 100, 1e-3);
    EXPECT_NEAR(r.right(), 1000, 1e-3);
    EXPECT_NEAR(r.bottom(), 700, 1e-3);
    // The zero quad that frameQuad gives for nothing to draw must stay empty in pixels too.
    EXPECT_TRUE(drawableRect({}, {2000, 1000}).isEmpty());
}

}  // namespace
}  // namespace palomir::viewport
