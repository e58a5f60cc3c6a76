// The merge kind glyphs drawn into images at 20 and 40 points: ink, its
// opacity and blank space at chosen grid points, the same at both sizes; the
// noise glyph for unspecified and unknown kinds. Every drawing is saved under
// test-shots/ for a person to look at.

#include "palomir/library/merge_kind_icon.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <string>
#include <vector>

namespace palomir::library {
namespace {

using palomir::v1::MergeKind;

// Three clearly different channels, so a swapped or lost channel shows up in the colour check.
const QColor kInk(200, 40, 10);

// Draws on a transparent ground, so the alpha of a pixel tells the glyph's coverage and opacity
// alone.
QImage drawn(MergeKind kind, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    MergeKindIcon(kind, size).paint(painter, QPointF(0, 0), kInk);
    // Otherwise the painter would still be active on the image while it is being returned.
    painter.end();
    return image;
}

// What lies under a grid point.
struct Expected {
    // The kinds differ in how strictly check() measures: filled compares alpha and colour, line
    // accepts a range of alpha, and empty wants almost none.
    enum class Kind { filled, line, empty };
    Kind kind;
    double x, y;
    double opacity = 1;
};

Expected filled(double x, double y, double opacity = 1) {
    return {Expected::Kind::filled, x, y, opacity};
}
Expected line(double x, double y, double opacity = 1) {
    return {Expected::Kind::line, x, y, opacity};
}
Expected empty(double x, double y) { return {Expected::Kind::empty, x, y, 0}; }

// Points are given on a grid of 20 by 20 whatever the image size. For filled(8, 12) the scale is 1
// at 20 pixels and 2 at 40, so pixel (8, 12) or (16, 24) is read. Coordinates must stay below 20,
// or the pixel lies outside the image.
void check(const QImage& image, const Expected& expected) {
    const double scale = image.width() / 20.0;
    const int px = static_cast<int>(std::floor(expected.x * scale));
    const int py = static_cast<int>(std::floor(expected.y * scale));
    const QRgb pixel = image.pixel(px, py);
    const int alpha = qAlpha(pixel);
    // An opacity of 0.45 gives 114.75, so a filled point passes with an alpha from 111 to 118. A
    // line at 0.75 gives 191.25 and passes from 58 to 194.
    const double full = 255 * expected.opacity;
    SCOPED_TRACE("grid (" + std::to_string(expected.x) + ", " + std::to_string(expected.y) +
                 "), alpha " + std::to_string(alpha));
    switch (expected.kind) {
        case Expected::Kind::filled: {
            // Well inside a fill: exactly the shape's opacity, in the ink.
            EXPECT_NEAR(alpha, full, 4);
            // The image holds premultiplied colours: at opacity 0.45 the ink's red of 200 is
            // stored as about 90. Dividing by alpha again makes it comparable with the ink.
            const QColor colour = QColor::fromRgba(qUnpremultiply(pixel));
            EXPECT_NEAR(colour.red(), kInk.red(), 4);
            EXPECT_NEAR(colour.green(), kInk.green(), 4);
            EXPECT_NEAR(colour.blue(), kInk.blue(), 4);
            break;
        }
        case Expected::Kind::line:
            // On an outline: covered at least in part, never above the
            // shape's opacity.
            EXPECT_GE(alpha, 0.3 * full);
            EXPECT_LE(alpha, full + 3);
            break;
        case Expected::Kind::empty:
            EXPECT_LE(alpha, 3);
            break;
    }
}

TEST(MergeKindIcon, DrawsEachKindsGlyphOnTheGridAtBothSizes) {
    struct Case {
        const char* name;
        MergeKind kind;
        std::vector<Expected> points;
    };
    const Case cases[] = {
        {"noise",
         palomir::v1::MERGE_KIND_NOISE,
         {filled(8, 12), line(15.5, 9, 0.75), line(18, 7, 0.45), empty(1.5, 1.5), empty(17, 15.5)}},
        {"exposure",
         palomir::v1::MERGE_KIND_EXPOSURE,
         {filled(3.5, 10), filled(10, 10, 0.45), empty(16.5, 10), line(16.5, 6.9), empty(10, 2)}},
        {"light_trails",
         palomir::v1::MERGE_KIND_LIGHT_TRAILS,
         {line(2, 11), line(2, 14.2, 0.6), line(2, 17.4, 0.3), filled(18, 3), empty(4, 3),
          empty(16, 17)}},
        {"night_sky",
         palomir::v1::MERGE_KIND_NIGHT_SKY,
         {line(10, 13.5), filled(6, 6.5), filled(13.5, 3.8), empty(10.5, 9.5), empty(3, 11.5),
          empty(10, 17.5)}},
        {"focus",
         palomir::v1::MERGE_KIND_FOCUS,
         {filled(4.8, 10), line(9, 10, 0.7), line(14.5, 10, 0.4), empty(10.6, 10),
          empty(16.1, 10)}},
        {"panorama",
         palomir::v1::MERGE_KIND_PANORAMA,
         {filled(10, 10, 0.5), line(7.75, 10), line(1.5, 10), empty(4, 10), empty(16, 10),
          empty(10, 2)}},
    };
    // QImage::save() does not create folders, so this comes before the first drawing is saved.
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    for (const Case& item : cases) {
        for (const int size : {20, 40}) {
            SCOPED_TRACE(std::string(item.name) + " at " + std::to_string(size));
            const QImage image = drawn(item.kind, size);
            for (const Expected& point : item.points) check(image, point);
            EXPECT_TRUE(
                image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/merge_kind_icon_%1_%2.png")
                               .arg(QString::fromLatin1(item.name))
                               .arg(size)));
        }
    }
    // All glyphs large on a light ground, side by side, for the eye.
    QImage sheet(6 * 170 + 10, 180, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xCF, 0xCD, 0xC8));
    QPainter painter(&sheet);
    // Glyphs of 160 start every 170 pixels from x = 10: the sixth covers 860 to 1020, which leaves
    // a margin of 10 in the sheet's width of 1030. A seventh case would fall off the sheet unless
    // the width grew too.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        MergeKindIcon(cases[i].kind, 160)
            .paint(painter, QPointF(10 + 170.0 * double(i), 10), QColor(30, 30, 28));
    painter.end();
    EXPECT_TRUE(sheet.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/merge_kind_icons_160.png")));
}

TEST(MergeKindIcon, UnspecifiedAndUnknownKindsDrawTheNoiseGlyph) {
    for (const int size : {20, 40}) {
        const QImage noise = drawn(palomir::v1::MERGE_KIND_NOISE, size);
        // QImage compares pixel by pixel, so the fallback must give exactly the noise drawing, not
        // just a similar one.
        EXPECT_EQ(drawn(palomir::v1::MERGE_KIND_UNSPECIFIED, size), noise);
        const QImage unknown = drawn(static_cast<MergeKind>(99), size);
        EXPECT_EQ(unknown, noise);
        EXPECT_TRUE(unknown.save(
            QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/merge_kind_icon_unknown_99_%1.png").arg(size)));
    }
    // Not an empty drawing either.
    EXPECT_NE(drawn(palomir::v1::MERGE_KIND_NOISE, 20), drawn(palomir::v1::MERGE_KIND_FOCUS, 20));
}

TEST(MergeKindIcon, DrawsWhereItIsToldAndLeavesThePainterAsItWas) {
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // A value other than the default of 1, so a paint() that left the opacity reset or changed
    // would be noticed below.
    painter.setOpacity(0.8);
    MergeKindIcon(palomir::v1::MERGE_KIND_EXPOSURE, 20).paint(painter, QPointF(30, 10), kInk);
    EXPECT_DOUBLE_EQ(painter.opacity(), 0.8);
    EXPECT_TRUE(painter.transform().isIdentity());
    painter.end();
    // The first circle's centre, moved to (30, 10).
    EXPECT_GT(qAlpha(image.pixel(33, 20)), 150);
    // Where the same centre would lie if the offset were ignored.
    EXPECT_EQ(qAlpha(image.pixel(3, 10)), 0);
}

}  // namespace
}  // namespace palomir::library
