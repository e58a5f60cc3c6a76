// The prints of a pile drawn from their kept sprites look as they do drawn in
// place: the same pixels but for the antialiased edges, at both display
// scales and for lit, selected and plain piles; a rotated painter draws in
// place.

#include "palomir/library/timeline_piles.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "palomir/style/theme.hpp"

namespace palomir::library {
namespace {

QImage canvas(double scale) {
    QImage image(QSize(int(360 * scale), int(300 * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(QColor(10, 60, 120));
    return image;
}

bool close(QRgb p, QRgb q, int tolerance) {
    return std::abs(qRed(p) - qRed(q)) <= tolerance &&
           std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
           std::abs(qBlue(p) - qBlue(q)) <= tolerance;
}

// The share of the pixels of `a` that no pixel of `b` within one pixel
// matches to `tolerance`: zero for the same picture placed up to a pixel off.
double unmatched(const QImage& a, const QImage& b, int tolerance) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = b.valid(x + dx, y + dy) &&
                            close(a.pixel(x, y), b.pixel(x + dx, y + dy), tolerance);
            if (!found) ++count;
        }
    return double(count) / double(a.width() * a.height());
}

PileItem pile(double x) {
    PileItem item;
    item.unit = TimeUnit::day;
    item.index = 19700;
    for (int i = 0; i < 9; ++i) item.ids << QStringLiteral("v%1").arg(i * 37 + 5);
    item.x = x;
    item.height = 90;
    item.printWidth = 55.5;
    return item;
}

TEST(PrintSprites, DrawThePrintsAsTheyAreDrawnInPlace) {
    const style::Theme theme = style::Theme(style::Ground::night, style::Backdrop::matching, false);
    const TimelineLayout layout = TimelineLayout::of(360, 300);
    const PrintImage noPicture = [](const QString&) -> const QImage* { return nullptr; };
    struct Case {
        const char* name;
        double scale;
        double x;
        bool lit;
        bool selected;
    };
    for (const Case& c :
         {Case{"plain", 1, 180, false, false}, Case{"between pixels", 1, 180.3, false, false},
          Case{"selected prints", 1, 170.6, false, true}, Case{"lit", 1, 180, true, false},
          Case{"at scale 2", 2, 180.25, false, true}}) {
        SCOPED_TRACE(c.name);
        const PileItem item = pile(c.x);
        const PrintSelected selected = [&](const QString&) { return c.selected; };
        PileLooks looks;
        looks.lit = c.lit;
        QImage inPlace = canvas(c.scale);
        {
            QPainter painter(&inPlace);
            paintPile(painter, theme, item, layout, looks, noPicture, selected, false);
        }
        PrintSprites sprites;
        QImage kept = canvas(c.scale);
        for (int frame = 0; frame < 2; ++frame) {
            kept.fill(QColor(10, 60, 120));
            QPainter painter(&kept);
            paintPile(painter, theme, item, layout, looks, noPicture, selected, false, &sprites);
        }
        EXPECT_GT(sprites.size(), 0);
        // Half a pixel of placement at most: a few edge pixels take other
        // shares of the edge, none more than half its contrast.
        EXPECT_LT(unmatched(kept, inPlace, 24), 0.003);
        EXPECT_LT(unmatched(inPlace, kept, 24), 0.003);
        EXPECT_EQ(unmatched(kept, inPlace, 110), 0);
        EXPECT_EQ(unmatched(inPlace, kept, 110), 0);
        EXPECT_GT(unmatched(kept, canvas(c.scale), 24), 0.05) << "the prints are drawn";
    }
}

TEST(PrintSprites, ARotatedPainterDrawsInPlace) {
    const style::Theme theme = style::Theme(style::Ground::day, style::Backdrop::matching, false);
    const TimelineLayout layout = TimelineLayout::of(360, 300);
    const PileItem item = pile(180);
    PrintSprites sprites;
    QImage inPlace = canvas(1);
    QImage drawn = canvas(1);
    for (QImage* image : {&drawn, &drawn, &inPlace}) {
        image->fill(QColor(10, 60, 120));
        QPainter painter(image);
        painter.translate(180, 150);
        painter.rotate(10);
        painter.translate(-180, -150);
        paintPile(painter, theme, item, layout, PileLooks{}, nullptr, nullptr, false,
                  image == &inPlace ? nullptr : &sprites);
    }
    EXPECT_EQ(sprites.size(), 0);
    EXPECT_EQ(drawn, inPlace);
}

}  // namespace
}  // namespace palomir::library
