/*
 * Checks how a histogram view looks and what it says, by probing single pixels of rendered images
 * and by comparing strings. One test grabs the widget inside a themed panel, for each ground and
 * dynamic range; two call the static paint function on a bare image, where no widget or screen
 * scale is involved. The last covers the clipping texts, the accessible interface and the
 * tooltips. The probe positions follow from the histogram's width and its reference white, so a
 * change to either moves what a probe hits.
 */
#include "palomir/viewport/histogram_view.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>
#include <limits>
#include <vector>

#include "palomir/style/theme.hpp"
#include "palomir/style/view_context.hpp"
#include "shots.hpp"

namespace palomir::viewport {
namespace {

using style::Backdrop;
using style::Ground;
using style::HistogramData;
using testing::processScale;

// Bars that rise in the left half and stay at zero from 0.55 of the width on,
// so the probes on the right see only what lies under the bars.
HistogramData bars(double referenceWhite, double hdrStops, double shadows, double highlights) {
    // All four curves get 41 samples, at 0, 0.025 and so on up to 1.
    std::vector<double> red, green, blue, luma;
    // Three bumps that overlap in part, so the blending shows.
    const auto bump = [](double x, double centre) {
        const double d = (x - centre) / 0.09;
        // The cut at 0.5 makes the tail exactly zero. At x = 0.475 the red bump is still about
        // 0.05, and from 0.5 on all the curves are 0.
        return x < 0.5 ? std::exp(-d * d) : 0.0;
    };
    for (int i = 0; i <= 40; ++i) {
        const double x = i / 40.0;
        red.push_back(bump(x, 0.32));
        green.push_back(0.8 * bump(x, 0.24));
        blue.push_back(0.9 * bump(x, 0.16));
        luma.push_back(0.3 * red.back() + 0.6 * green.back() + 0.1 * blue.back());
    }
    return HistogramData(red, green, blue, luma, shadows, highlights, referenceWhite, hdrStops);
}

// A card-coloured panel holding a 200 × 44 histogram at (10, 10).
struct Panel {
    // Declared first because the initialisers of the two members below take its address, and
    // members are initialised in the order of declaration. The view is its child, so the root
    // deletes it.
    QWidget root;
    style::ViewContext* context = style::ViewContext::install(&root);
    HistogramView* view = new HistogramView(&root);

    explicit Panel(Ground ground) {
        // The ground has to be set before the theme is read below, since the palette keeps a copy
        // of the card colour and would not follow a later change.
        context->setGroundAndBackdrop(ground, Backdrop::matching);
        root.resize(220, 64);
        root.setAutoFillBackground(true);
        QPalette palette = root.palette();
        palette.setColor(QPalette::Window, context->theme().cardFill());
        root.setPalette(palette);
        view->setGeometry(10, 10, 200, 44);
    }

    // Takes a place in the view's own points and gives the pixel of a grab of the whole panel. At
    // a scale of 2, (135, 22) becomes (145, 32) in the panel and pixel (290, 64) in the shot.
    QColor at(const QImage& shot, double x, double y) const {
        return shot.pixelColor((QPointF(10 + x, 10 + y) * processScale()).toPoint());
    }
};

// The tolerance is inclusive and applies to each channel by itself; 0 asks for the same red, green
// and blue. Alpha is not compared.
bool nearlyEqual(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(HistogramViewAtEachScale, GrabsOfStandardAndHighRange) {
    struct Case {
        const char* name;
        double hdrStops;
        std::optional<double> screenPeak;
    };
    // With reference white at 0.6 of 200 points, the high range starts at 120 and its 3 stops
    // share 80 points, 26.67 each. A peak of 2 is one stop up, 120 + 26.67 = 146.67; a peak of 8
    // is three stops, which is the right edge. The "sdr" case has a peak too, to show that it has
    // no effect without a high range.
    const Case cases[] = {
        {"sdr", 0, 2.0},        {"hdr", 3, std::nullopt}, {"hdr-peak-2", 3, 2.0},
        {"hdr-peak-1", 3, 1.0}, {"hdr-peak-8", 3, 8.0},
    };
    for (Ground ground : style::kAllGrounds)
        for (const Case& c : cases) {
            Panel panel(ground);
            const double referenceWhite = c.hdrStops > 0 ? 0.6 : 1;
            panel.view->setHistogram(bars(referenceWhite, c.hdrStops, 0.0011, 0.001));
            panel.view->setScreenPeak(c.screenPeak);
            const QImage shot = testing::saveShot(
                panel.root, QStringLiteral("histogram-%1-%2").arg(style::rawValue(ground), c.name));
            const std::string what =
                std::string(c.name) + " " + style::rawValue(ground).toStdString();
            const QColor card = panel.context->theme().cardFill();
            const bool hdr = c.hdrStops > 0;
            // Tint from 120: above it, clear of the ticks and the red region's line.
            const QColor tint = panel.at(shot, 135, 22);
            // Checks both ways: the tint must be there with a high range, and without one the
            // pixel must be exactly the card's colour.
            EXPECT_EQ(nearlyEqual(tint, card, 0), !hdr) << what;
            // Left of reference white, between grid lines, without bars.
            EXPECT_TRUE(nearlyEqual(panel.at(shot, 110, 22), card, 0)) << what;
            // The unreachable levels begin at 146.7 with a peak of 2, at 120
            // with a peak of 1, and not at all with none or a peak of 8.
            const QColor far = panel.at(shot, 180, 22);
            const bool redFar = hdr && c.screenPeak && *c.screenPeak < 8;
            const bool redNear = hdr && c.screenPeak && *c.screenPeak <= 1;
            EXPECT_EQ(far.red() - far.green() > 12, redFar)
                << what << " far " << far.name().toStdString();
            EXPECT_EQ(tint.red() - tint.green() > 12, redNear)
                << what << " near " << tint.name().toStdString();
            // Shadows clipped just above 0.001: yellow; highlights at 0.001: grey.
            const QColor shadows = panel.at(shot, 5.5, 5.5);
            EXPECT_GT(shadows.red(), 200) << what;
            EXPECT_GT(shadows.green(), 160) << what;
            EXPECT_LT(shadows.blue(), 120) << what;
            const QColor highlights = panel.at(shot, 194.5, 5.5);
            EXPECT_FALSE(highlights.red() > 200 && highlights.blue() < 120) << what;
            // The second probe lies beside the triangle, on the same background, so a difference
            // shows that the grey triangle is really drawn.
            EXPECT_FALSE(nearlyEqual(highlights, panel.at(shot, 186, 5.5), 4)) << what;
            // The triangles' free corners stay card-coloured.
            EXPECT_TRUE(nearlyEqual(panel.at(shot, 10.3, 10.3), card, 6)) << what;
        }
}

TEST(HistogramView, BlendsChannelsByGround) {
    // Two overlapping channels blend: multiply darkens on day, screen lightens on night.
    for (Ground ground : style::kAllGrounds) {
        const style::Theme theme(ground, Backdrop::matching, false);
        QImage image(100, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(theme.cardFill());
        QPainter painter(&image);
        const std::vector<double> full{0.5, 0.5};
        HistogramView::paint(painter, QSizeF(100, 50),
                             HistogramData(full, full, {}, {}, 0, 0, 1, 0), std::nullopt, theme);
        // Painting is ended before the image is read, so that all of it has reached the pixels.
        painter.end();
        QImage redOnly(100, 50, QImage::Format_ARGB32_Premultiplied);
        redOnly.fill(theme.cardFill());
        QPainter single(&redOnly);
        HistogramView::paint(single, QSizeF(100, 50), HistogramData(full, {}, {}, {}, 0, 0, 1, 0),
                             std::nullopt, theme);
        single.end();
        const QColor both = image.pixelColor(60, 45);
        const QColor one = redOnly.pixelColor(60, 45);
        // Each side looks at the channel the added green curve must move: multiplying by green
        // takes red away, while screening with green adds green.
        if (ground == Ground::day)
            EXPECT_LT(both.red(), one.red());
        else
            EXPECT_GT(both.green(), one.green());
    }
}

TEST(HistogramView, TicksFollowTheRoundedStopCount) {
    // Ticks are 5 pt tall at the bottom; probe the 5 pt above the bottom at
    // each candidate place against a pixel beside it.
    struct Case {
        double hdrStops;
        std::vector<double> ticks;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The 80 points above reference white are divided by the rounded stop count, with ticks only
    // between the parts. So 1.5 rounds to 2 and gives one tick at 120 + 40 = 160, while 1.4 rounds
    // to 1 and gives none. An infinite count gives none either.
    const Case cases[] = {{3, {146.67, 173.33}}, {1.5, {160}}, {1.4, {}}, {inf, {}}};
    const style::Theme theme(Ground::day, Backdrop::matching, false);
    for (const Case& c : cases) {
        QImage image(200, 44, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        HistogramView::paint(painter, QSizeF(200, 44),
                             HistogramData({}, {}, {}, {}, 0, 0, 0.6, c.hdrStops), std::nullopt,
                             theme);
        painter.end();
        // A reference column right of the last tick, in the same high range as the columns
        // scanned. The scan starts at 125 to stay clear of the edge at 120, and its second
        // condition leaves out lines that also reach up to row 30.
        const QRgb plain = image.pixel(190, 42);
        int marked = 0;
        for (int x = 125; x < 200; ++x)
            if (image.pixel(x, 42) != plain && image.pixel(x, 30) == plain) ++marked;
        // A 1 pt line off the pixel grid touches two columns.
        EXPECT_LE(marked, static_cast<int>(c.ticks.size()) * 2) << c.hdrStops;
        // With no ticks expected, both bounds are 0, so not one column may be marked.
        EXPECT_GE(marked, static_cast<int>(c.ticks.size())) << c.hdrStops;
        for (double x : c.ticks) {
            const int column = static_cast<int>(x);
            EXPECT_NE(image.pixel(column, 42), plain) << c.hdrStops << " at " << x;
        }
    }
}

TEST(HistogramView, TextsAndTooltips) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(HistogramView::clippingText(0.0011, english), "0.1% clipped");
    EXPECT_EQ(HistogramView::clippingText(0.0123, english), "1.2% clipped");
    // The limit itself still counts as no clipping, although it would round to the same 0.1% as
    // the 0.0011 above.
    EXPECT_EQ(HistogramView::clippingText(0.001, english), "no clipping");
    EXPECT_EQ(HistogramView::clippingText(std::nan(""), english), "no clipping");
    const QLocale german(QLocale::German, QLocale::Germany);
    // The locale changes the decimal separator only; the words stay English.
    EXPECT_EQ(HistogramView::clippingText(0.0123, german), "1,2% clipped");
    EXPECT_EQ(HistogramView::accessibleValue(HistogramData({}, {}, {}, {}, 0, 0.25, 1, 0), english),
              "Shadows: no clipping. Highlights: 25.0% clipped.");

    Panel panel(Ground::night);
    // Fixes the number format, so the expected decimal points do not depend on the machine's
    // locale.
    panel.context->setLocale(english);
    panel.view->setHistogram(HistogramData({}, {}, {}, {}, 0.5, 0, 1, 0));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(panel.view);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), "Histogram");
    EXPECT_EQ(face->text(QAccessible::Value), "Shadows: 50.0% clipped. Highlights: no clipping.");
    EXPECT_EQ(face->childCount(), 0);

    // Tooltips: the triangles tell their clipping, the rest of a
    // high-dynamic-range histogram the range's text.
    panel.view->setHistogram(HistogramData({}, {}, {}, {}, 0.5, 0, 0.6, 3));
    panel.root.show();
    const auto tipAt = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, panel.view->mapToGlobal(at));
        // The event is delivered before this call returns, so the text can be read at once.
        // Tooltip text is shared by the whole application; each expected text below differs from
        // the one before it, so a tip left over from the previous probe would fail.
        QApplication::sendEvent(panel.view, &help);
        return QToolTip::text();
    };
    EXPECT_EQ(tipAt({6, 6}), "50.0% clipped");
    EXPECT_EQ(tipAt({193, 8}), "no clipping");
    EXPECT_EQ(tipAt({100, 30}), "The picture holds brighter values than this display shows.");
}

}  // namespace
}  // namespace palomir::viewport
