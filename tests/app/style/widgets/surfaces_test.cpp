/*
 * Checks the card and glass surfaces by reading pixels, and the proxy style by asking it for
 * scroll bar geometry. The surfaces lie over a high-contrast pattern, so see-through glass and
 * opaque fills are easy to tell apart. Ground and reduce transparency come from the view context,
 * which may be installed before or after the surfaces. One test compares the painters' direct
 * output with the raster engine's in the window's own backing store.
 */
#include "palomir/style/surfaces.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "widget_shots.hpp"

namespace palomir::style {
namespace {

// A window whose background is a checkerboard with a diagonal colour band.
class Patterned final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Squares are 20 pixels wide and alternate by the parity of (x + y) / 20: (0, 0) is dark
        // and (20, 0) is light.
        for (int y = 0; y < height(); y += 20)
            for (int x = 0; x < width(); x += 20)
                p.fillRect(x, y, 20, 20,
                           ((x + y) / 20) % 2 ? QColor(205, 205, 205) : QColor(55, 55, 55));
        p.setPen(QPen(QColor(30, 120, 220), 24));
        p.drawLine(0, height(), width(), 0);
    }
};

// A patterned root with one card, one plain glass surface and one with a rim, all under the same
// context. The surfaces are children of the root and are deleted with it.
struct Window {
    Patterned root;
    ViewContext* context = ViewContext::install(&root);
    CardSurface* card = new CardSurface(&root);
    OverPhotoGlassSurface* glass = new OverPhotoGlassSurface(&root);
    OverPhotoGlassSurface* rimmed = new OverPhotoGlassSurface(&root);

    Window(Ground ground, bool reduceTransparency) {
        root.resize(600, 200);
        context->setGroundAndBackdrop(ground, Backdrop::matching);
        context->setAccessibility(false, reduceTransparency, false);
        // Shadows need room around each shape.
        const QMargins room(24, 24, 24, 30);
        // The same margins are given to the surface and added to its geometry, so the visible
        // shape lands on the inner rectangle. The card's widget is 208 by 164 at (6, 16), and its
        // shape is 160 by 110 at (30, 40).
        for (SurfaceWidget* s : std::initializer_list<SurfaceWidget*>{card, glass, rimmed})
            s->setShadowMargins(room);
        card->setGeometry(QRect(30, 40, 160, 110).marginsAdded(room));
        glass->setGeometry(QRect(220, 70, 160, 50).marginsAdded(room));
        glass->setCornerRadius(-1);
        rimmed->setGeometry(QRect(410, 70, 160, 50).marginsAdded(room));
        rimmed->setCornerRadius(-1);
        rimmed->setRim(true);
    }
};

// Glass over the pattern painted by the painters themselves, or with a clip
// over the whole widget that sends every paint through the raster engine.
class PaintedGlass final : public QWidget {
  public:
    PaintedGlass(QWidget* parent, Ground ground, bool throughEngine)
        : QWidget(parent),
          theme_(ground, Backdrop::matching, false),
          throughEngine_(throughEngine) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (throughEngine_) p.setClipRect(rect());
        const QPainterPath card = continuousRoundedRect(QRectF(12, 10, 150, 110), 14);
        // Starting at x = 180.5 puts the straight outline off the pixel grid, so partly covered
        // edge pixels are compared as well.
        const QPainterPath glass = capsule(QRectF(180.5, 30, 190, 60));
        // Grain goes last because it lies on top of the finished glass, within the same path.
        GlassPainter::paintCard(p, card, theme_, false);
        GlassPainter::paintOverPhoto(p, glass, theme_, false, true);
        paintGrain(p, glass, theme_);
    }

  private:
    Theme theme_;
    bool throughEngine_;
};

// On screen a widget paints into its window's backing store, and often only a
// part of itself: the painters' own loops keep to that part and give the
// engine's pixels.
TEST(Surfaces, RepaintsOnScreenGiveTheEnginesPixels) {
    for (Ground ground : {Ground::night, Ground::day}) {
        // Indexed by throughEngine: 0 holds the painters' own loops and 1 the raster engine.
        QImage screens[2];
        for (bool throughEngine : {false, true}) {
            Patterned root;
            root.resize(420, 160);
            auto* glass = new PaintedGlass(&root, ground, throughEngine);
            // The offset keeps the widget's origin away from that of the backing store, so a loop
            // that forgot the translation would write to the wrong place.
            glass->setGeometry(17, 13, 390, 135);
            root.show();
            // Lets the window be shown and exposed first, so that the repaints below have a
            // backing store to paint into.
            QCoreApplication::processEvents();
            // The fills are translucent, so painting outside the requested part would blend twice
            // there. Repeating full and partial repaints makes such a spill add up. The second
            // repaint starts in the root and crosses into the glass widget.
            for (int time = 0; time < 3; ++time) {
                root.repaint();
                root.repaint(QRect(5, 5, 120, 70));
                glass->repaint(QRect(40, 30, 260, 50));
                glass->repaint(QRect(300, 0, 60, 135));
            }
            auto* store = static_cast<QImage*>(root.backingStore()->paintDevice());
            ASSERT_EQ(store->devType(), QInternal::Image);
            // The store belongs to the root, which is destroyed at the end of this pass, so the
            // pixels need a copy of their own.
            screens[throughEngine] = store->copy();
        }
        // The comparison is exact: a single pixel that differs is enough to fail.
        EXPECT_TRUE(screens[0] == screens[1]) << rawValue(ground).toStdString();
    }
}

TEST(Surfaces, GrabsOnNightAndDayWithAndWithoutReduceTransparency) {
    for (Ground ground : kAllGrounds)
        for (bool reduce : {false, true}) {
            Window window(ground, reduce);
            save(window.root, QStringLiteral("surface-widgets-%1%2")
                                  .arg(rawValue(ground), reduce ? "-opaque" : ""));
            const QImage shot = window.root.grab().toImage();
            // The glass shape covers x 220 to 379 and y 70 to 119, so this is its centre. The
            // coloured band of the pattern runs beneath that point, which makes it a strict check
            // that the reduced version lets nothing through.
            const QColor glassCentre = shot.pixelColor(300, 95);
            if (reduce) {
                const QColor expected = ground == Ground::night
                                            ? GlassPainter::nightOverPhoto()
                                            : Theme(ground, Backdrop::matching, false).cardFill();
                // The second point, (490, 95), is the centre of the rimmed glass: the rim must
                // leave the fill inside it unchanged.
                EXPECT_EQ(glassCentre.rgb(), expected.rgb());
                EXPECT_EQ(shot.pixelColor(490, 95).rgb(), expected.rgb());
            } else {
                // The pattern shows through: two neighbouring squares differ.
                EXPECT_NE(shot.pixelColor(250, 90).rgb(), shot.pixelColor(270, 90).rgb());
            }
        }
}

TEST(Surfaces, FollowTheContext) {
    // Reduced transparency makes the centre pixel a plain fill, so the change measured below comes
    // from the ground and not from the pattern behind.
    Window window(Ground::night, true);
    const QRgb before = window.root.grab().toImage().pixelColor(300, 95).rgb();
    window.context->setGroundAndBackdrop(Ground::day, Backdrop::matching);
    const QRgb after = window.root.grab().toImage().pixelColor(300, 95).rgb();
    EXPECT_NE(before, after);
    EXPECT_TRUE(window.glass->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(Surfaces, ReadAContextInstalledAfterThem) {
    QWidget root;
    root.resize(200, 100);
    // Created while the root has no context yet, so a surface that looked for one only in its
    // constructor would miss the one installed below.
    auto* glass = new OverPhotoGlassSurface(&root);
    glass->setGeometry(0, 0, 200, 100);
    ViewContext* context = ViewContext::install(&root);
    context->setAccessibility(false, true, false);
    root.show();
    // No ground has been set so far, yet the night fill is expected: night is the ground a new
    // context starts with.
    EXPECT_EQ(root.grab().toImage().pixelColor(100, 50).rgb(),
              GlassPainter::nightOverPhoto().rgb());
    context->setGroundAndBackdrop(Ground::day, Backdrop::matching);
    EXPECT_EQ(root.grab().toImage().pixelColor(100, 50).rgb(),
              Theme(Ground::day, Backdrop::matching, false).cardFill().rgb());
}

TEST(PalomirProxyStyle, ThinScrollBarsAndNoFocusFrames) {
    // setStyle() does not take ownership, so the style is declared before the bar and outlives it.
    PalomirProxyStyle style;
    EXPECT_EQ(style.pixelMetric(QStyle::PM_ScrollBarExtent), 8);
    EXPECT_EQ(style.pixelMetric(QStyle::PM_FocusFrameHMargin), 0);
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);
    bar.setRange(0, 100);
    bar.resize(bar.sizeHint().width(), 200);
    // The bar takes its preferred width from the style's scroll bar extent, so the metric reaches
    // real widgets too.
    EXPECT_EQ(bar.sizeHint().width(), 8);
}

// The thin bar draws no step buttons, so it has none: its ends page like the rest of the
// track, and the knob reaches both ends.
TEST(PalomirProxyStyle, ScrollBarsHaveNoStepButtonsAndTheKnobRunsTheWholeLength) {
    PalomirProxyStyle style;
    struct Case {
        Qt::Orientation orientation;
        int value;
    };
    for (const Case c : {Case{Qt::Vertical, 0}, Case{Qt::Vertical, 100}, Case{Qt::Horizontal, 0},
                         Case{Qt::Horizontal, 100}}) {
        SCOPED_TRACE(::testing::Message() << int(c.orientation) << " at " << c.value);
        QScrollBar bar(c.orientation);
        bar.setStyle(&style);
        bar.setRange(0, 100);
        bar.setPageStep(25);
        // The range has to be set first. A new bar ends at 99, so a value of 100 set earlier would
        // be cut to 99 and the knob would miss the end.
        bar.setValue(c.value);
        const bool vertical = c.orientation == Qt::Vertical;
        bar.resize(vertical ? QSize(8, 200) : QSize(200, 8));
        // QScrollBar fills its style option in a protected method, so the test copies the bar's
        // state by hand.
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = c.orientation;
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        option.subControls = QStyle::SC_All;
        // initFrom() does not add this flag, while QScrollBar does so for horizontal bars, and
        // styles may read the direction from it.
        if (!vertical) option.state |= QStyle::State_Horizontal;
        for (const QStyle::SubControl step :
             {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine}) {
            EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &option, step, &bar).isEmpty());
        }
        const QRect knob =
            style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        // 25 of 125 units: a fifth of the length.
        EXPECT_EQ(vertical ? knob.height() : knob.width(), 40);
        const int from = vertical ? knob.top() : knob.left();
        // QRect's bottom and right are inclusive: a knob of 40 pixels at the far end covers 160 to
        // 199, so the last coordinate is 199 and not 200.
        const int to = vertical ? knob.bottom() : knob.right();
        if (c.value == 0) {
            EXPECT_EQ(from, 0);
        } else {
            EXPECT_EQ(to, 199);
        }
        // The last pixel of the track is track, not a step button.
        const QPoint end = vertical ? QPoint(4, 199) : QPoint(199, 4);
        // The point tested is at the end away from the knob. At value 0 the knob covers 0 to 39
        // and pixel 199 pages forward; at 100 it covers 160 to 199 and pixel 0 pages back.
        const QPoint start = vertical ? QPoint(4, 0) : QPoint(0, 4);
        const QStyle::SubControl hit = style.hitTestComplexControl(
            QStyle::CC_ScrollBar, &option, c.value == 0 ? end : start, &bar);
        EXPECT_EQ(hit, c.value == 0 ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage);
    }
}

}  // namespace
}  // namespace palomir::style
