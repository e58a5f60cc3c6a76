/*
 * Checks the glass surfaces by their pixels, first as bare painting and then as widgets. The
 * painting tests draw a fixed panel shape over one known opaque colour, work out the blended
 * colour expected at chosen points, and compare within a tolerance. The widget tests put panels
 * into a scene, show its root and only then grab the image, to see what is clipped and what shows
 * through. The last test compares nothing: it fills each surface with the same set of controls and
 * saves pictures for a person to judge.
 */
#include "palomir/design/glass.hpp"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "design_scene.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/card_section.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::design {
namespace {

using testing::composite;
using testing::describe;
using testing::near;
using testing::Scene;
using testing::withOpacity;

// An opaque colour, so the result of painting a translucent fill over it can be calculated. Its
// channels differ, with blue the strongest, so a backdrop showing through also shifts the hue.
constexpr QColor kUnder(90, 120, 150);

// The painter's result over an opaque backdrop of kUnder.
QImage painted(const std::function<void(QPainter&)>& paint, QSize size = QSize(300, 260)) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(kUnder);
    QPainter painter(&image);
    paint(painter);
    // The painter has to finish before the image is converted, as the image must not be read while
    // it is still being painted on.
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The panel covers x 40 to 260 and y 30 to 180 of the 300 by 260 image. That leaves 30 points
// above and 80 below, where the shadow can be sampled.
const QPainterPath panel = style::continuousRoundedRect(QRectF(40, 30, 220, 150), 16);

TEST(PaletteGlass, FillOutlineAndShadow) {
    for (const style::Ground ground : style::kAllGrounds) {
        for (const bool reduce : {false, true}) {
            const style::Theme theme(ground, style::Backdrop::matching, false);
            const QImage image =
                painted([&](QPainter& p) { paintPaletteGlass(p, panel, theme, reduce); });
            // Under reduced transparency the card's fill is used as it is. Otherwise it is laid on
            // at 0.72, so 0.28 of the backdrop remains, about 42 of its 150 in blue.
            const QColor fill =
                reduce ? theme.cardFill() : composite(withOpacity(theme.cardFill(), 0.72), kUnder);
            EXPECT_TRUE(near(image.pixelColor(150, 100), fill))
                << describe(image.pixelColor(150, 100));
            // The one-point outline just inside the top edge.
            EXPECT_TRUE(near(image.pixelColor(150, 30), composite(theme.strongHairline(), fill)))
                << describe(image.pixelColor(150, 30));
            // The shadow falls 16 points down: darker below the panel than above it.
            EXPECT_LT(image.pixelColor(150, 190).lightness(), kUnder.lightness() - 20);
            // The backdrop's lightness is about 120, so 10 points below the panel it must drop
            // under 100. Here, 18 points above the panel, a difference of up to 12 is accepted for
            // the faint upper part of the shadow.
            EXPECT_TRUE(near(image.pixelColor(150, 12), kUnder, 12))
                << describe(image.pixelColor(150, 12));
        }
    }
}

TEST(WindowGlass, NightColourNeverBelow068AndDayIsTheCard) {
    const struct {
        style::Backdrop backdrop;
        bool contrast;
        bool reduce;
        double alpha;
    } cases[] = {
        {style::Backdrop::matching, false, false, 0.68},
        {style::Backdrop::matching, true, false, 0.85},
        {style::Backdrop::grey, false, false, 0.85},
        {style::Backdrop::opposite, false, false, 0.85},
        {style::Backdrop::matching, false, true, 1.0},
    };
    // The colour stays the same in every case and only its opacity varies. Raised contrast or a
    // backdrop that does not match lifts it from 0.68 to 0.85, and reduced transparency makes it
    // 1.
    for (const auto& c : cases) {
        const style::Theme theme(style::Ground::night, c.backdrop, c.contrast);
        const QColor color = nightWindowGlass(theme, c.reduce);
        EXPECT_EQ(color.rgb(), QColor(14, 14, 13).rgb());
        // The tolerance is finer than an 8-bit alpha: 0.68 rounded to 173/255 is 0.678, already
        // more than 0.001 away.
        EXPECT_NEAR(color.alphaF(), c.alpha, 1e-3);
    }
    // Night under reduce transparency: opaque (14, 14, 13), lifted only by the grain.
    const style::Theme night(style::Ground::night, style::Backdrop::matching, false);
    const QImage opaque = painted([&](QPainter& p) { paintWindowGlass(p, panel, night, true); });
    for (const QPoint at : {QPoint(100, 80), QPoint(180, 120), QPoint(220, 160)}) {
        const QColor c = opaque.pixelColor(at);
        // The grain may only lighten, by at most 14, and must stay grey, so red and green move
        // together. Three points are sampled because the grain differs from pixel to pixel.
        EXPECT_GE(c.red(), 14);
        EXPECT_LE(c.red(), 28) << describe(c);
        EXPECT_NEAR(c.red(), c.green(), 1);
    }
    // As glass it lets the backdrop through a little: black at 0.5 under (14, 14, 13) at 0.68.
    const QImage glass = painted([&](QPainter& p) { paintWindowGlass(p, panel, night, false); });
    // The layers are blended from the bottom up. Black at 0.5 turns the backdrop into (45, 60,
    // 75), and the night colour at 0.68 over that gives about (24, 29, 33). The tolerance of 13
    // leaves room for the grain.
    const QColor expected =
        composite(nightWindowGlass(night, false), composite(style::blackAt(0.5), kUnder));
    EXPECT_TRUE(near(glass.pixelColor(100, 80), expected, 13))
        << describe(glass.pixelColor(100, 80));
    // Blue tells the two apart best: about 33 through the glass against 13 before grain when
    // opaque.
    EXPECT_GT(glass.pixelColor(100, 80).blue(), opaque.pixelColor(100, 80).blue());
    // On a day ground the window glass is exactly the card.
    for (const bool reduce : {false, true}) {
        const style::Theme day(style::Ground::day, style::Backdrop::matching, false);
        // Whole images are compared without tolerance, so fill, edge and shadow must all match,
        // and painting twice must give identical pixels.
        EXPECT_EQ(
            painted([&](QPainter& p) { paintWindowGlass(p, panel, day, reduce); }),
            painted([&](QPainter& p) { style::GlassPainter::paintCard(p, panel, day, reduce); }));
    }
}

// Content filling its whole rectangle, corners included.
class Solid final : public QWidget {
  public:
    explicit Solid(QColor color) : color_(color) {}
    QSize sizeHint() const override { return QSize(160, 80); }

  protected:
    // The temporary painter lives until the end of the statement, so it is closed before the event
    // returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

  private:
    QColor color_;
};

// Each panel is sampled one point in from its top left corner. That point is about 21 from the
// centre of the corner's curve, whose radius is 16, so it lies outside the shape: red there means
// the square content was not clipped. The sample at (300, 60) is the middle of the window panel
// and proves that its content is drawn at all.
TEST(GlassPanels, PaletteGlassDoesNotClipWindowGlassDoes) {
    Scene scene(style::Ground::night);
    GlassPanel* palette =
        paletteGlass(new Solid(Qt::red), style::roundedRectShape(16), &scene.root);
    GlassPanel* window = windowGlass(new Solid(Qt::red), style::roundedRectShape(16), &scene.root);
    palette->setGeometry(20, 20, 160, 80);
    window->setGeometry(220, 20, 160, 80);
    scene.root.show();
    const QImage image = scene.grab();
    EXPECT_EQ(image.pixelColor(21, 21), QColor(Qt::red))
        << "overflowing content shows outside the glass";
    EXPECT_NE(image.pixelColor(221, 21), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(300, 60), QColor(Qt::red));
}

TEST(GlassPanels, AWholeWindowsGlassIsOpaqueWhateverTheSetting) {
    // Reduced transparency is off, so an opaque result cannot come from that setting.
    Scene scene(style::Ground::night, false, false);
    GlassPanel* background = windowGlass(new QWidget, &scene.root);
    background->setGeometry(scene.root.rect());
    scene.root.show();
    const QImage image = scene.grab();
    // Two of the points lie close to opposite corners, where a rounded shape would leave the
    // backdrop uncovered.
    for (const QPoint at : {QPoint(1, 1), QPoint(240, 160), QPoint(478, 318)}) {
        const QColor c = image.pixelColor(at);
        EXPECT_LE(c.red(), 30) << describe(c);
        EXPECT_NEAR(c.red(), c.blue(), 2) << "no backdrop shows through";
    }
}

// A panel of every control, on every surface, for a person to look at.
QWidget* sampler(style::FrameTicker& ticker, QString* choice, bool* expanded) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto* title = new TextLabel(
        "Crop", style::Typography::heading(), [](const style::Theme& t) { return t.primaryInk(); },
        false);
    layout->addWidget(title);
    // The callbacks hold the caller's pointers rather than copies, so choice and expanded must
    // stay valid for as long as the controls may call them.
    auto* segmented = new SegmentedControl(
        {{"free", "Free", std::nullopt},
         {"original", "Original", std::nullopt},
         {"square", "1:1", std::nullopt}},
        [choice] { return *choice; }, [choice](const QString& v) { *choice = v; }, false, ticker);
    layout->addWidget(segmented);
    auto* section = new CardSection(
        "Guides", [expanded] { return *expanded; }, [expanded](bool v) { *expanded = v; }, nullptr,
        new IconButton(style::symbol("xmark"), "Reset", false, 20, nullptr),
        new TextLabel(
            "Thirds, golden ratio and diagonals.", style::Typography::body(),
            [](const style::Theme& t) { return t.ink(); }, true),
        ticker);
    layout->addWidget(section);
    // A section that stays closed: its getter always answers false and its setter drops the new
    // value. The picture thus shows an open and a closed section together.
    layout->addWidget(new CardSection(
        "Overlay", [] { return false; }, [](bool) {}, nullptr, nullptr,
        new TextLabel(
            "Hidden", style::Typography::body(), [](const style::Theme& t) { return t.ink(); },
            true),
        ticker));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new IconButton(style::symbol("checkmark"), "Show guides", true, 26, nullptr));
    // The stretch takes the spare width, keeping the icon at the left and the two text buttons at
    // the right.
    row->addStretch(1);
    row->addWidget(new SecondaryButton("Reset"));
    row->addWidget(new PrimaryButton("Done"));
    layout->addLayout(row);
    return column;
}

TEST(GlassPanels, EveryControlOnEverySurfaceOnNightAndDay) {
    for (const style::Ground ground : style::kAllGrounds) {
        for (const bool reduce : {false, true}) {
            Scene scene(ground, true, reduce);
            scene.root.resize(1040, 380);
            // All four samplers of a round share these two values, so the surfaces show the same
            // state and differ only in their glass.
            QString choice = "original";
            bool expanded = true;
            // Left, top, right and bottom. The shadow falls 16 points down, so a reach of 30
            // becomes 30 - 16 = 14 above and 30 + 16 = 46 below.
            const QMargins shadow(30, 14, 30, 46);
            Card* card = Card::standard(sampler(scene.ticker, &choice, &expanded), true);
            card->setParent(&scene.root);
            GlassPanel* palette = paletteGlass(sampler(scene.ticker, &choice, &expanded),
                                               style::roundedRectShape(16), &scene.root);
            GlassPanel* window = windowGlass(sampler(scene.ticker, &choice, &expanded),
                                             style::roundedRectShape(16), &scene.root);
            GlassPanel* photo = overPhotoGlass(sampler(scene.ticker, &choice, &expanded),
                                               style::roundedRectShape(16), true, &scene.root);
            palette->setShadowMargins(shadow);
            window->setShadowMargins(shadow);
            photo->setShadowMargins(shadow);
            photo->hide();
            card->setGeometry(20, 20, 300, card->sizeHint().height());
            // The shadow margins are part of the panel's rectangle: 360 less 30 on either side
            // leaves 300, and 6 + 14 = 20, so the visible panel matches the card in width and top
            // edge.
            palette->setGeometry(310, 6, 360, palette->sizeHint().height());
            window->setGeometry(650, 6, 360, window->sizeHint().height());
            scene.root.show();
            const QString name = testing::groundName(ground) + (reduce ? "_opaque" : "_glass");
            testing::saveShot(scene.grab(), "design_surfaces_" + name);
            // The over-photo glass over a photograph-like gradient.
            card->hide();
            palette->hide();
            window->hide();
            auto* picture = new QWidget(&scene.root);
            // A plain child widget paints no background of its own. With this set, Qt fills it
            // with the palette's window brush, which is the gradient below.
            picture->setAutoFillBackground(true);
            QPalette colours;
            QLinearGradient gradient(0, 0, 400, 330);
            gradient.setColorAt(0, QColor(60, 110, 160));
            gradient.setColorAt(1, QColor(210, 170, 110));
            colours.setBrush(QPalette::Window, gradient);
            picture->setPalette(colours);
            picture->setGeometry(0, 0, 420, 380);
            // A child added to a parent that is already visible stays hidden until it is shown
            // itself.
            picture->show();
            photo->setGeometry(20, 6, 360, photo->sizeHint().height());
            // The picture was created after the panel and so lies above it; without raising the
            // panel, the gradient would cover the glass.
            photo->raise();
            photo->show();
            testing::saveShot(scene.grab().copy(0, 0, 420, 380), "design_over_photo_glass_" + name);
        }
    }
}

}  // namespace
}  // namespace palomir::design
