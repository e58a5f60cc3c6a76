/*
 * Checks how a banner picture is measured for its brightest column and lit range, and how those
 * numbers place it before a name. Synthetic banners with known bars pin the measuring down to the
 * column, and a hand-set peak then pins the placement. The last tests paint the marked name with
 * the shared banner and without one, where the text must move back to the origin.
 */
#include "palomir/style/mark_picture.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <vector>

#include "palomir/style/marked_name.hpp"
#include "style_shots.hpp"

namespace palomir::style {
namespace {

// The order is x, width, top, height, unlike fillRect, which takes x, top, width, height.
struct Bar {
    int x, width, top, height, grey;
};

// A black banner with bright vertical bars.
QImage banner(int w, int h, const std::vector<Bar>& bars) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    for (const Bar& b : bars)
        p.fillRect(b.x, b.top, b.width, b.height, QColor(b.grey, b.grey, b.grey));
    return image;
}

TEST(MarkPicture, MeasuresSyntheticBanners) {
    struct Case {
        const char* name;
        int w, h;
        std::vector<Bar> bars;
        int peak, first, last;
    };
    const std::vector<Case> cases{
        // 600 × 150 measures on 37 rows, the top third rows 0 … 11 (0 … 48 of the picture).
        {"brightest upper bar",
         600,
         150,
         {{100, 8, 0, 150, 120}, {300, 6, 0, 40, 250}, {500, 10, 0, 150, 200}},
         300,
         100,
         509},
        // Light below the top third counts for the lit range only.
        {"low light", 600, 150, {{200, 6, 0, 45, 200}, {400, 8, 100, 50, 255}}, 200, 200, 407},
        // Under 40 pixels high: ten rows, the top third rows 0 … 2.
        {"short banner", 300, 30, {{50, 5, 0, 9, 150}, {150, 5, 0, 30, 255}}, 150, 50, 154},
        {"evenly bright top", 200, 80, {{0, 200, 0, 80, 180}}, 0, 0, 199},
        {"all dark", 120, 60, {{30, 10, 0, 60, 20}}, 30, 30, 30},
    };
    // Columns are expected as fractions at their centres: column 300 of 600 is 300.5 / 600. Among
    // equally bright columns the leftmost is the peak, and with nothing lit, as in the dark case,
    // both ends of the range fall on the peak column.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkPicture m = MarkPicture::measure(banner(c.w, c.h, c.bars));
        EXPECT_DOUBLE_EQ(m.peakColumn, (c.peak + 0.5) / c.w);
        EXPECT_DOUBLE_EQ(m.litFirst, (c.first + 0.5) / c.w);
        EXPECT_DOUBLE_EQ(m.litLast, (c.last + 0.5) / c.w);
    }
    // A null picture has no columns to measure and gives a peak in the middle and a range reaching
    // the right edge.
    EXPECT_DOUBLE_EQ(MarkPicture::measure(QImage()).peakColumn, 0.5);
    EXPECT_DOUBLE_EQ(MarkPicture::measure(QImage()).litLast, 1);
}

TEST(MarkPicture, AspectRatioAndPlacement) {
    EXPECT_DOUBLE_EQ(MarkPicture{banner(600, 150, {})}.aspectRatio(), 4);
    EXPECT_DOUBLE_EQ(MarkPicture{banner(7, 1, {})}.aspectRatio(), 7);

    MarkPicture picture{banner(400, 100, {})};
    picture.peakColumn = 0.25;
    // At scale 1 the banner is 30 high, so 4 : 1 makes it 120 wide, centred on y = 50. Its peak
    // lies 0.25 × 120 = 30 from its left edge, which puts it at −20 + 30 = 10.
    const QRectF frame = MarkBefore::frame(0, 50, 1, picture);
    EXPECT_EQ(frame, QRectF(-20, 35, 120, 30));  // 40 before the content at 20
    EXPECT_DOUBLE_EQ(frame.left() + picture.peakColumn * frame.width(), 10);
    EXPECT_EQ(MarkBefore::inset(1, picture), 20);
    EXPECT_EQ(MarkBefore::inset(2, picture), 40);
    EXPECT_EQ(MarkBefore::frame(0, 0, 2, picture).height(), 60);
    EXPECT_EQ(MarkBefore::inset(1, std::nullopt), 0);
}

TEST(MarkPicture, TheCompiledInBannerLoads) {
    const auto& shared = MarkPicture::shared();
    // Must stop the test on failure, since the lines below dereference the optional.
    ASSERT_TRUE(shared.has_value());
    EXPECT_FALSE(shared->image.isNull());
    EXPECT_GT(shared->peakColumn, 0.2);
    EXPECT_LT(shared->peakColumn, 0.5);
    EXPECT_LE(shared->litFirst, shared->litLast);
    EXPECT_EQ(&MarkPicture::shared(), &MarkPicture::shared());
}

TEST(MarkedName, AtScalesOneAndTwoOnBothGrounds) {
    for (Ground ground : kAllGrounds) {
        const Theme theme(ground, Backdrop::matching, false);
        QImage image(QSize(300, 130) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(theme.cardFill());
        QPainter p(&image);
        MarkedNamePainter::paint(p, {40, 20}, 1, theme, MarkPicture::shared());
        MarkedNamePainter::paint(p, {40, 60}, 2, theme, MarkPicture::shared());
        p.end();
        save(image, "marked-name-" + rawValue(ground));
    }
    const QSizeF one = MarkedNamePainter::size(1, MarkPicture::shared());
    const QSizeF two = MarkedNamePainter::size(2, MarkPicture::shared());
    // Text widths need not double exactly with the font size, hence the tolerance of 4.
    EXPECT_NEAR(two.width(), 2 * one.width(), 4);
    // Without a banner the text stands alone.
    EXPECT_NEAR(MarkedNamePainter::size(1, std::nullopt).width(), one.width() - 20, 1e-9);
}

TEST(MarkedName, NoBannerDrawsTheTextAlone) {
    const Theme theme;
    QImage without(200, 40, QImage::Format_ARGB32_Premultiplied);
    without.fill(Qt::black);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter p(&without);
        MarkedNamePainter::paint(p, {20, 0}, 1, theme, std::nullopt);
    }
    // The leftmost lit pixel is the text's first letter, right at the origin.
    int leftmost = 200;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (qRed(without.pixel(x, y)) > 60) leftmost = std::min(leftmost, x);
    // A banner's inset of 20 left in by mistake would start the text near 40; the three pixels
    // allow for the space before the first letter.
    EXPECT_GE(leftmost, 20);
    EXPECT_LE(leftmost, 23);
}

}  // namespace
}  // namespace palomir::style
