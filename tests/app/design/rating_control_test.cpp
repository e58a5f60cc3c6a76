/*
 * Checks a row of five stars from its geometry up to its painted colours. Pure functions come
 * first: which star a position belongs to and how the glow's phase moves along the row. The
 * control tests then send clicks, hovers and accessibility actions and read the numbers passed to
 * the callback, which Rated collects; the control leaves its own rating as it was. The glow is
 * followed through the frame ticker, which may tick only while there is something to animate. The
 * last test paints the three forms on each ground and compares single pixels.
 */
#include "palomir/design/rating_control.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "palomir/client/clock.hpp"
#include "palomir/style/reference_time.hpp"
#include "palomir/style/rim_overlays.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/style_texts.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {
namespace {

using namespace std::chrono_literals;

// A star is 1.2 times the size wide and the next begins 1.55 times the size further on. Each gap
// goes half to either neighbour, so the first one, 12 to 15.5, splits at 13.75. Positions outside
// the row count as the first or the last star, so there is no position without a star.
TEST(RatingStarIndex, StarsGapsAndBothEnds) {
    // Size 10: star n spans (n-1)*15.5 .. +12; gaps 12..15.5 etc.
    const struct {
        double x;
        int star;
    } cases[] = {
        {-50, 1},  {0, 1},    {6, 1},    {12, 1}, {13.7, 1}, {13.8, 2}, {15.5, 2},
        {27.5, 2}, {29.2, 2}, {29.3, 3}, {50, 4}, {62, 5},   {74, 5},   {500, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(RatingControl::starIndex(c.x, 10), c.star) << c.x;
    // The gap between 2 and 3 (27.5 to 31) splits at its middle.
    EXPECT_EQ(RatingControl::starIndex(29.24, 10), 2);
    EXPECT_EQ(RatingControl::starIndex(29.26, 10), 3);
    // At size 14 star 5 begins at 86.8, so 87.8 lies just inside it; the boundaries have to scale
    // with the size.
    EXPECT_EQ(RatingControl::starIndex(4 * 1.55 * 14 + 1, 14), 5);
}

// The phase swings between 0 and 1 as a sine with a period of 1.4 s: it starts at 0.5 and is at
// its top after a quarter, 0.35 s.
TEST(RatingGlow, PhaseRunsAlongTheRow) {
    EXPECT_NEAR(ratingGlowPhase(0, 0), 0.5, 1e-12);
    EXPECT_NEAR(ratingGlowPhase(0.35, 0), 1, 1e-12);
    // Star 2 lags star 1 by 0.7 radians: 0.7 / (2π) of 1.4 s later.
    const double lag = 0.7 / (2 * M_PI) * 1.4;
    // The lag comes to about 0.156 s. Comparing at 10 s shows that it still holds after several
    // periods.
    EXPECT_NEAR(ratingGlowPhase(10 + lag, 2), ratingGlowPhase(10, 1), 1e-9);
}

// The surroundings a rating control needs. The ticker refers to the clock, so the clock is
// declared first, and the context is installed on the root before the constructor's body uses it.
// Controls are created after the scene and so are gone before their parent.
struct RatingScene {
    RatingScene(style::Ground ground, style::MarkGround mark = style::MarkGround::card) {
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        if (mark != style::MarkGround::card) style::ViewContext::overrideMarkGround(&root, mark);
        root.resize(200, 60);
        style::setReferenceOffset(500.2);
    }
    client::VirtualClock clock;
    style::FrameTicker ticker{clock};
    QWidget root;
    style::ViewContext* context = style::ViewContext::install(&root);
};

struct Rated {
    std::vector<int> calls;
    // The callback captures this, so the Rated object has to outlive the control that calls it.
    RatingControl::OnRate onRate() {
        return [this](int n) { calls.push_back(n); };
    }
};

// A click on the star that equals the rating clears it to 0; a click on another star reports that
// star, lower or higher.
TEST(RatingControl, ClicksHoverAndAdjustActionsCallOnRate) {
    RatingScene scene(style::Ground::night);
    const double size = 10;
    // The x position inside a star, its centre by default. Star 4 begins at 46.5, so its centre is
    // 52.5, cut down to 52.
    const auto at = [&](int star, double frac = 0.5) {
        return QPoint(int((star - 1) * 1.55 * size + 12 * frac), 6);
    };
    const struct {
        int rating;
        QPoint position;
        int rated;
    } cases[] = {
        {3, at(3), 0},        {3, at(4), 4},         {0, at(1), 1},         {5, at(5), 0},
        {2, QPoint(0, 6), 1}, {1, QPoint(28, 6), 2}, {1, QPoint(30, 6), 3}, {4, QPoint(73, 6), 5},
    };
    // x = 28 and x = 30 lie in the same gap, 27.5 to 31, on either side of its middle, so they
    // rate 2 and 3.
    for (const auto& c : cases) {
        Rated rated;
        RatingControl control(c.rating, size, false, false, rated.onRate(), scene.ticker,
                              &scene.root);
        scene.root.show();
        QTest::mouseClick(&control, Qt::LeftButton, {}, c.position);
        ASSERT_EQ(rated.calls.size(), 1u) << c.rating << " @" << c.position.x();
        EXPECT_EQ(rated.calls[0], c.rated) << c.rating << " @" << c.position.x();
        EXPECT_EQ(control.rating(), c.rating) << "the control never sets its own rating";
    }
    // Adjust actions, clamped but always called.
    const struct {
        int rating;
        bool up;
        int rated;
    } actions[] = {{5, true, 5}, {0, false, 0}, {2, true, 3}, {2, false, 1}};
    // At either end the callback still gets a call, with the unchanged number: up from 5 reports 5
    // and down from 0 reports 0.
    for (const auto& a : actions) {
        Rated rated;
        RatingControl control(a.rating, size, false, false, rated.onRate(), scene.ticker,
                              &scene.root);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&control);
        ASSERT_NE(face, nullptr);
        ASSERT_NE(face->actionInterface(), nullptr);
        face->actionInterface()->doAction(a.up ? QAccessibleActionInterface::increaseAction()
                                               : QAccessibleActionInterface::decreaseAction());
        ASSERT_EQ(rated.calls.size(), 1u);
        EXPECT_EQ(rated.calls[0], a.rated);
    }
}

// A null callback makes the control display only: it does not react to the pointer and an
// accessibility action has no effect. The accent form is used because that is the one that would
// glow and tick on hover.
TEST(RatingControl, WithoutOnRateNothingChanges) {
    RatingScene scene(style::Ground::night);
    RatingControl control(3, 10, false, true, nullptr, scene.ticker, &scene.root);
    scene.root.show();
    QTest::mouseMove(&control, QPoint(70, 6));
    EXPECT_FALSE(control.hovered());
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(70, 6));
    QAccessible::queryAccessibleInterface(&control)->actionInterface()->doAction(
        QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(control.rating(), 3);
    EXPECT_FALSE(scene.ticker.isTicking());
}

TEST(RatingControl, AccessibilityTexts) {
    RatingScene scene(style::Ground::night);
    // 0 has a text of its own, and 7 lies beyond the five stars, where the value still has to
    // match ratingStarsText for the same number.
    for (const int rating : {0, 3, 7}) {
        RatingControl control(rating, 10, false, false, nullptr, scene.ticker, &scene.root);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&control);
        EXPECT_EQ(face->text(QAccessible::Name), control.accessibleLabel());
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
        const QString value = face->text(QAccessible::Value);
        if (rating == 0)
            EXPECT_EQ(value, control.accessibleValue());
        else
            EXPECT_EQ(value, style::ratingStarsText(rating));
        EXPECT_EQ(face->childCount(), 0);
    }
}

// Follows the ticker through hover, leave and reduced motion. A ticker left running would go on
// asking for frames with nothing to animate.
TEST(RatingControl, HoverPreviewsAndGlowTicksOnlyWhileHovering) {
    RatingScene scene(style::Ground::night);
    Rated rated;
    RatingControl control(3, 14, false, true, rated.onRate(), scene.ticker, &scene.root);
    control.move(10, 10);
    scene.root.show();
    // Five points into star 5, which begins at 86.8. The rating is 3, so a glow there comes from
    // the hover and not from the rating.
    QTest::mouseMove(&control, QPoint(int(4 * 1.55 * 14 + 5), 8));
    ASSERT_EQ(control.hovered(), 5);
    EXPECT_TRUE(control.isGlowOn(5));
    EXPECT_TRUE(scene.ticker.isTicking());
    // The glows live in a sibling under the row, one star size larger on every side.
    auto* glow = scene.root.findChild<style::RimOverlay*>();
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->geometry(), control.geometry().adjusted(-14, -14, 14, 14));
    EXPECT_TRUE(glow->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(glow)->state().invisible);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&control, &leave);
    EXPECT_FALSE(control.hovered());
    EXPECT_FALSE(control.isGlowOn(1));
    EXPECT_FALSE(scene.ticker.isTicking());
    // Reduce motion switching on under a resting pointer stops the glow.
    QTest::mouseMove(&control, QPoint(30, 8));
    EXPECT_TRUE(scene.ticker.isTicking());
    scene.context->setAccessibility(true, false, false);
    // No mouse event came in between, so the control has to react to the change of the context
    // itself.
    EXPECT_FALSE(scene.ticker.isTicking());
    QCoreApplication::sendEvent(&control, &leave);
    // Under reduce motion the preview stays but nothing glows or ticks.
    scene.context->setAccessibility(true, false, false);
    QTest::mouseMove(&control, QPoint(5, 8));
    EXPECT_EQ(control.hovered(), 1);
    EXPECT_FALSE(control.isGlowOn(1));
    EXPECT_FALSE(scene.ticker.isTicking());
}

// A background to paint the stars on: a diagonal gradient in place of a photo, or the theme's
// plain backdrop colour. The theme is looked up from the widget itself, so the context has to be
// installed on it before it is painted.
class RatingBackdrop final : public QWidget {
  public:
    explicit RatingBackdrop(bool photo) : photo_(photo) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (photo_) {
            QLinearGradient g(0, 0, width(), height());
            g.setColorAt(0, QColor(70, 110, 150));
            g.setColorAt(1, QColor(200, 170, 120));
            p.fillRect(rect(), g);
        } else {
            p.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
        }
    }
    bool photo_;
};

// Six controls per picture, one row for each form, with a resting control on the left and a
// hovered one on the right. Both grounds with and without the photo give four pictures.
TEST(RatingControl, FormsOnNightDayAndPhoto) {
    for (const style::Ground ground : style::kAllGrounds) {
        for (const bool photo : {false, true}) {
            client::VirtualClock clock;
            style::FrameTicker ticker(clock);
            style::setReferenceOffset(500.2);
            RatingBackdrop root(photo);
            style::ViewContext* context = style::ViewContext::install(&root);
            context->setGroundAndBackdrop(ground, style::Backdrop::matching);
            if (photo) style::ViewContext::overrideMarkGround(&root, style::MarkGround::photo);
            root.resize(260, 130);
            Rated rated;
            // plain, on photo, accent; each resting and hovered.
            RatingControl* controls[6];
            for (int i = 0; i < 6; ++i) {
                const int form = i / 2;
                controls[i] =
                    new RatingControl(3, 14, form == 1, form == 2, rated.onRate(), ticker, &root);
                // The columns start at x = 10 and 130, the rows at y = 10, 50 and 90; the sample
                // points further down are built on these numbers.
                controls[i]->move(10 + (i % 2) * 120, 10 + form * 40);
            }
            root.show();
            for (int i = 1; i < 6; i += 2) {
                // A move straight to each control, without the enter and leave a cursor would
                // cause.
                const QPointF local(3 * 1.55 * 14 + 5, 8);
                QMouseEvent move(QEvent::MouseMove, local, controls[i]->mapToGlobal(local),
                                 Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(controls[i], &move);
                // Checked before painting, since a hover that failed would otherwise show up as a
                // puzzling colour difference.
                ASSERT_EQ(controls[i]->hovered(), 4);
            }
            const QImage image = root.grab().toImage();
            const QString name = QString("rating_controls_") +
                                 (ground == style::Ground::night ? "night" : "day") +
                                 (photo ? "_photo" : "");
            // Saving does not create a missing folder, so it has to exist first.
            QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
            ASSERT_TRUE(image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png"));
            // The centre of star 4 while hovering star 4 in the plain form: accent yellow.
            const QPoint star4(130 + int(3 * 1.55 * 14 + 8.4), 10 + 9);
            // Colours are compared exactly, which works because the samples lie at the centre of a
            // star, away from smoothed edges. With a rating of 3, star 4 is lit by the hover
            // preview alone.
            EXPECT_EQ(image.pixelColor(star4).rgb(), style::rimAccent().rgb())
                << name.toStdString();
            // Star 2 of the resting plain form: primary ink (white on a photo form row).
            const QPoint star2(10 + int(1.55 * 14 + 8.4), 10 + 9);
            EXPECT_EQ(image.pixelColor(star2).rgb(),
                      style::ViewContext::themeOf(&root).primaryInk().rgb())
                << name.toStdString();
            const QPoint photoStar2(10 + int(1.55 * 14 + 8.4), 50 + 9);
            // The same star one row lower, in the photo form. It has to be white on the plain
            // backdrops too, where the primary ink may be dark.
            EXPECT_EQ(image.pixelColor(photoStar2).rgb(), QColor(Qt::white).rgb())
                << name.toStdString();
        }
    }
}

}  // namespace
}  // namespace palomir::design
