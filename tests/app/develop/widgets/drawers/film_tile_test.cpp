// The film tile's states on a virtual clock: the grey base, the wipe at its
// start, middle and end, the fade under reduce motion, the pulsing and the
// steady glow, the failure glyph, the chosen and hovered borders, the name,
// and the picture's height from the aspect. Grabs go under test-shots/.

#include "palomir/develop/drawers/film_tile.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPalette>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/drawers/film_drawer.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using namespace std::chrono_literals;
using palomir::viewport::testing::saveShot;

// The wipe test tells preview from base by the red channel alone: a preview must read above 180,
// which 200 passes, and the base below 120. The green has channels 40, 160 and 40, so the base can
// match in all three within 2 only if its colour was taken out.
const QColor kRed(200, 40, 40);
const QColor k_green(40, 160, 40);

// One flat colour, so a sample reads the same however the picture is scaled or cropped into the
// tile. The default 272 by 181 is a ratio of about 1.503, close to the 1.5 the grid is made with.
QImage solid(const QColor& color, QSize size = QSize(272, 181)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The label key here is plain text, and the last test expects "Velvia" back unchanged as the shown
// name.
v1::EnumerationValue film(const std::string& id, const std::string& label) {
    v1::EnumerationValue value;
    value.set_id(id);
    value.set_label_key(label);
    return value;
}

// Two tiles side by side in a grid on a night ground, on a virtual clock.
class FilmTileTest : public ::testing::Test {
  protected:
    // The context is installed on the root before any tile exists, and the whole grid rectangle is
    // realized before the root is shown, because the tests index tiles() right away.
    void SetUp() override {
        context = style::ViewContext::install(&root);
        context->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
        root.setAutoFillBackground(true);
        root.setBackgroundRole(QPalette::Window);
        root.resize(320, 260);
        // Both tiles get the same callbacks, so clicks and hovers add up over the grid and do not
        // tell which tile sent them.
        grid = new FilmGrid(
            {film("classic", "Classic Chrome"), film("velvia", "Velvia")}, 1.5,
            [this](const v1::EnumerationValue& value) {
                return new FilmTile(
                    value, ticker, [this] { ++clicks; },
                    [this](bool hovering) { hovers.push_back(hovering); });
            },
            &root);
        grid->move(20, 20);
        grid->realize(grid->rect());
        root.show();
        QApplication::processEvents();
    }

    // The tiles' callbacks write to clicks and hovers, which are destroyed before root. Deleting
    // the grid here ends the tiles while those members still exist, and a deleted child leaves its
    // parent's list, so root does not delete it again.
    void TearDown() override { delete grid; }

    FilmTile& first() { return *grid->tiles()[0]; }

    // The colour at a point of the first tile's picture.
    QColor at(const QImage& shot, QPointF point) {
        // The grab is in device pixels while the point is in the tile's own coordinates. With the
        // tile's corner at (20, 20) in the root and a ratio of 2, the point (10, 5) reads pixel
        // (60, 50).
        const QPointF where =
            (point + QPointF(first().mapTo(&root, QPoint(0, 0)))) * shot.devicePixelRatio();
        return QColor(shot.pixel(where.toPoint()));
    }

    // No real time passes: the clock jumps by the span, then the event loop runs once so that
    // whatever the jump queued takes effect before the next check.
    void advance(std::chrono::milliseconds span) {
        clock.advance(span);
        QApplication::processEvents();
    }

    // The order of these members matters: the ticker is built from the clock, and both outlive
    // root because members are destroyed in reverse order.
    client::VirtualClock clock;
    style::FrameTicker ticker{clock};
    QWidget root;
    style::ViewContext* context = nullptr;
    FilmGrid* grid = nullptr;
    int clicks = 0;
    std::vector<bool> hovers;
};

TEST_F(FilmTileTest, ThePictureIsAsHighAsTheAspectMakesIt) {
    for (const double aspect : {2.0, 1.5, 0.75, 0.5}) {
        FilmTile::Values values;
        values.aspect = aspect;
        first().setValues(values);
        // The tile is given the height it asks for at this width, so the picture has its full
        // room. An aspect of 2.0 makes it half as high as wide, 0.5 twice as high.
        first().resize(int(FilmTile::kWidth), first().heightForWidth(int(FilmTile::kWidth)));
        EXPECT_DOUBLE_EQ(first().pictureRect().height(), FilmTile::kWidth / aspect) << aspect;
    }
}

TEST_F(FilmTileTest, ThePreviewWipesInFromTheLeadingEdgeOverTheGreyBase) {
    FilmTile::Values values;
    values.base = solid(k_green);
    first().setValues(values);
    QImage shot = saveShot(root, "film-tile-wipe-0");
    const QRectF picture = first().pictureRect();
    // Samples at a tenth and nine tenths of the width lie on opposite sides of the wipe's edge for
    // any progress between 0.35 and 0.65, the range checked below.
    const QPointF left(picture.width() * 0.1, picture.height() / 2);
    const QPointF right(picture.width() * 0.9, picture.height() / 2);
    // Grey: no hue left in the base.
    const QColor grey = at(shot, left);
    EXPECT_NEAR(grey.red(), grey.green(), 2);
    EXPECT_NEAR(grey.green(), grey.blue(), 2);
    EXPECT_EQ(first().developed(), 0);

    // The tile is visible and has shown a base without a preview, so the arriving preview starts
    // the wipe instead of appearing at once.
    values.tile = solid(kRed);
    first().setValues(values);
    EXPECT_TRUE(first().isDeveloping());
    advance(200ms);
    // Halfway through the ease in and out, give or take the frame it starts on.
    EXPECT_GT(first().developed(), 0.35);
    EXPECT_LT(first().developed(), 0.65);
    shot = saveShot(root, "film-tile-wipe-half");
    EXPECT_GT(at(shot, left).red(), 180) << "the leading side shows the preview";
    EXPECT_LT(at(shot, right).red(), 120) << "the trailing side still shows the grey base";

    // With the first 200 ms this makes 600 ms, past the end of the wipe. Progress must then be
    // exactly 1 and both samples pure red, with no grey left mixed in.
    advance(400ms);
    EXPECT_FALSE(first().isDeveloping());
    EXPECT_EQ(first().developed(), 1);
    shot = saveShot(root, "film-tile-wipe-1");
    EXPECT_EQ(at(shot, right), kRed);
    EXPECT_EQ(at(shot, left), kRed);
}

TEST_F(FilmTileTest, UnderReduceMotionThePreviewFadesInAndTheGlowIsSteady) {
    // The first flag turns on reduce motion. It is set before the values so that the glow begins
    // in its steady form.
    context->setAccessibility(true, false, false);
    FilmTile::Values values;
    values.waits = true;
    first().setValues(values);
    EXPECT_DOUBLE_EQ(first().glowOpacity(), FilmTile::kGlowSteady);
    EXPECT_FALSE(first().isBreathing());
    // 700 ms is half of the 1400 ms the pulse needs to rise from low to high, so a pulsing glow
    // would have moved clearly by now.
    advance(700ms);
    EXPECT_DOUBLE_EQ(first().glowOpacity(), FilmTile::kGlowSteady);
    saveShot(root, "film-tile-glow-steady");

    values.base = solid(k_green);
    values.tile = solid(kRed);
    // waits is still true here: an arrived preview outranks it and ends the glow.
    first().setValues(values);
    EXPECT_EQ(first().glowOpacity(), 0) << "no glow once the preview is there";
    advance(100ms);
    const double halfway = first().developed();
    EXPECT_GT(halfway, 0.4);
    EXPECT_LT(halfway, 1);
    const QImage shot = saveShot(root, "film-tile-fade-half");
    // The whole picture mixes evenly: no edge travels.
    const QRectF picture = first().pictureRect();
    const QColor left = at(shot, QPointF(picture.width() * 0.1, picture.height() / 2));
    const QColor right = at(shot, QPointF(picture.width() * 0.9, picture.height() / 2));
    // A wipe would leave red on the left and grey on the right at this moment, while an even mix
    // gives both samples the same value within rounding.
    EXPECT_NEAR(left.red(), right.red(), 2);
    // 250 ms in all, enough for the fade to finish.
    advance(150ms);
    EXPECT_EQ(first().developed(), 1);
}

TEST_F(FilmTileTest, TheGlowPulsesWhileTheSheetIsSlowAndStopsWhenThePreviewArrives) {
    FilmTile::Values values;
    values.waits = true;
    first().setValues(values);
    EXPECT_TRUE(first().isBreathing());
    // No time has passed, so the pulse must stand at its low end almost exactly. It then takes
    // 1400 ms to the high end and 1400 ms back, where the wider tolerance of 0.01 allows for the
    // frame a value was taken on.
    EXPECT_NEAR(first().glowOpacity(), FilmTile::kGlowLow, 1e-6);
    advance(1400ms);
    EXPECT_NEAR(first().glowOpacity(), FilmTile::kGlowHigh, 0.01);
    saveShot(root, "film-tile-glow-bright");
    advance(1400ms);
    EXPECT_NEAR(first().glowOpacity(), FilmTile::kGlowLow, 0.01) << "the pulse reverses";

    // waits stays true through these steps, so the order of precedence shows: a failure stops the
    // glow, clearing it starts the pulse again, and a preview stops it for good.
    values.failed = true;
    first().setValues(values);
    EXPECT_EQ(first().glowOpacity(), 0) << "a failed render shows no glow";
    EXPECT_FALSE(first().isBreathing());
    values.failed = false;
    first().setValues(values);
    EXPECT_TRUE(first().isBreathing());
    values.tile = solid(kRed);
    first().setValues(values);
    EXPECT_FALSE(first().isBreathing());
    EXPECT_EQ(first().glowOpacity(), 0);
}

TEST_F(FilmTileTest, AFailureKeepsTheOldPictureUnderTheGlyph) {
    FilmTile::Values values;
    values.tile = solid(kRed);
    values.failed = true;
    values.waits = true;
    // Coming on screen with its preview: shown at once, no develop-in.
    first().hide();
    first().setValues(values);
    first().show();
    EXPECT_EQ(first().developed(), 1);
    const QImage shot = saveShot(root, "film-tile-failed");
    const QRectF picture = first().pictureRect();
    // The sample is taken near the left side, clear of the glyph in the middle, and its exact red
    // shows the old picture is not tinted by the failure.
    EXPECT_EQ(at(shot, QPointF(picture.width() * 0.1, picture.height() / 2)), kRed);
    const QColor glyph = at(shot, picture.center() + QPointF(0, 3));
    EXPECT_NE(glyph, kRed) << "the warning glyph sits in the middle";
    EXPECT_EQ(first().glowOpacity(), 0);
}

TEST_F(FilmTileTest, BordersAndTheNameFollowChoiceAndHover) {
    FilmTile::Values values;
    values.tile = solid(QColor(30, 30, 30));
    first().setValues(values);
    grid->tiles()[1]->setValues(values);
    // The preview wipes in first, so the clock runs past its end before border pixels are
    // compared.
    advance(500ms);
    const QRectF picture = first().pictureRect();
    // The top row of pixels of the picture, then the next.
    const QPointF edge(picture.center().x(), 0.2);

    // The event is sent straight to the tile, so the test does not depend on where the real
    // pointer is, and sendEvent returns after the tile has handled it.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&first(), &enter);
    EXPECT_TRUE(first().isHovering());
    EXPECT_EQ(hovers, std::vector<bool>{true});
    QImage shot = saveShot(root, "film-tile-hovered");
    const QColor thin = at(shot, edge);
    EXPECT_NE(thin, QColor(30, 30, 30)) << "a thin border while hovered";
    EXPECT_NE(thin, QColor(242, 207, 29));

    values.isChosen = true;
    first().setValues(values);
    EXPECT_TRUE(first().isChecked());
    shot = saveShot(root, "film-tile-chosen-hovered");
    // The sample moves from y 0.2 to y 1.2, the second row, which a border one point thick would
    // not reach. The tile is still hovered, so this also shows which border takes precedence.
    EXPECT_EQ(at(shot, edge + QPointF(0, 1)), QColor(242, 207, 29))
        << "the two-point accent border wins";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&first(), &leave);
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    // A checkable button would normally switch itself off on a click, so the state staying on is
    // the point of the check below.
    first().click();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(first().isChecked()) << "a click leaves the chosen state to the model";
    EXPECT_EQ(first().toolTip(), first().label());
}

TEST_F(FilmTileTest, ALongNameShrinksToItsSmallestSizeThenCutsInTheMiddle) {
    // This tile stands outside the grid with empty callbacks, since the test neither clicks nor
    // hovers it. It is deleted by hand before the fixture's teardown.
    auto* tile = new FilmTile(film("long", "An Extraordinarily Long Film Name Indeed"), ticker, {},
                              {}, &root);
    tile->resize(int(FilmTile::kWidth), 120);
    EXPECT_DOUBLE_EQ(tile->nameScale(), FilmTile::kSmallestNameScale);
    EXPECT_TRUE(tile->shownName().contains(QChar(0x2026)));
    delete tile;
    // The short name is the counterpart: it fits, so it keeps full scale and has no ellipsis.
    EXPECT_DOUBLE_EQ(grid->tiles()[1]->nameScale(), 1);
    EXPECT_EQ(grid->tiles()[1]->shownName(), QStringLiteral("Velvia"));
}

}  // namespace
}  // namespace palomir::develop
