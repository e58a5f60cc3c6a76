/*
 * Checks the arithmetic behind the progress bars first and then the painted result. Fractions,
 * fill widths and stripe polygons are compared as numbers; the bars are then drawn on each ground,
 * probed at a few pixels and saved as pictures.
 */
#include "palomir/style/progress_painter.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cmath>
#include <limits>

#include "palomir/style/rim_painter.hpp"

namespace palomir::style {
namespace {

TEST(ProgressFraction, HeldToZeroAndOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A total that is zero, negative or not a number gives 0, as does a `done` that is not a
    // number. Since NaN equals nothing, one that slipped through would fail the comparison.
    const struct {
        double done, total, fraction;
    } cases[] = {
        {1, 2, 0.5}, {0, 0, 0},   {5, 0, 0},  {3, 2, 1},       {-1, 2, 0},
        {nan, 2, 0}, {1, nan, 0}, {1, -3, 0}, {0.25, 1, 0.25},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(progressFraction(c.done, c.total), c.fraction) << c.done << "/" << c.total;
    EXPECT_DOUBLE_EQ(progressFillWidth(100, 0), 4);
    // The minimum of 4 wins even over the bar's own width of 2.
    EXPECT_DOUBLE_EQ(progressFillWidth(2, 1), 4);
    EXPECT_DOUBLE_EQ(progressFillWidth(100, 0.5), 50);
}

TEST(PendingStripes, PositionsAtChosenPhases) {
    EXPECT_DOUBLE_EQ(pendingPhase(std::nullopt), 0);
    EXPECT_NEAR(pendingPhase(100.25), 0.25, 1e-9);
    // The sign is kept: a negative time gives a negative phase, not 0.75.
    EXPECT_NEAR(pendingPhase(-0.25), -0.25, 1e-9);
    const struct {
        double phase, firstX;
        int count;
    } cases[] = {{0, -14, 4}, {0.5, -9, 4}, {0.99, -4.1, 3}};
    // Stripes repeat every 10, and one full phase moves them by 10, so the first starts at -14 +
    // 10 * phase. At 0.99 they start at -4.1, 5.9 and 15.9; the next, at 25.9, would lie past the
    // width of 25, which leaves three.
    for (const auto& c : cases) {
        const std::vector<QPolygonF> stripes = pendingStripes(25, 4, c.phase);
        // Has to stop the test on failure, because the lines below index the first two stripes.
        ASSERT_EQ(int(stripes.size()), c.count) << c.phase;
        EXPECT_NEAR(stripes[0][0].x(), c.firstX, 1e-9);
        EXPECT_EQ(stripes[0][0].y(), 4);
        EXPECT_NEAR(stripes[0][1].x(), c.firstX + 4, 1e-9);
        EXPECT_NEAR(stripes[0][2].x(), c.firstX + 9, 1e-9);
        EXPECT_NEAR(stripes[1][0].x(), c.firstX + 10, 1e-9);
    }
}

TEST(ProgressPainter, BarsOnNightAndDay) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    for (const Ground ground : kAllGrounds) {
        const Theme theme(ground, Backdrop::matching, false);
        QImage image(QSize(220, 60), QImage::Format_ARGB32_Premultiplied);
        image.fill(theme.backdropColor());
        QPainter p(&image);
        ProgressPainter::paintProgressBar(p, QRectF(10, 10, 200, 4), 0, theme);
        ProgressPainter::paintProgressBar(p, QRectF(10, 20, 200, 4), 0.5, theme);
        ProgressPainter::paintProgressBar(p, QRectF(10, 30, 200, 4), 1, theme);
        ProgressPainter::paintPendingBar(p, QRectF(10, 42, 200, 8), 0.3, theme);
        p.end();
        // Half way: accent at 50 % of the width, track beyond.
        EXPECT_EQ(image.pixelColor(100, 21).rgb(), rimAccent().rgb());
        // The bar runs from x = 10 to 210, so its fill ends at 110; the probes sit 10 to either
        // side, clear of the end.
        EXPECT_NE(image.pixelColor(120, 21).rgb(), rimAccent().rgb());
        // A fraction of 0 still shows a 4 pt dot.
        EXPECT_EQ(image.pixelColor(12, 12).rgb(), rimAccent().rgb());
        EXPECT_NE(image.pixelColor(20, 12).rgb(), rimAccent().rgb());
        ASSERT_TRUE(image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/progress_bars_") +
                               (ground == Ground::night ? "night" : "day") + ".png"));
    }
}

}  // namespace
}  // namespace palomir::style
