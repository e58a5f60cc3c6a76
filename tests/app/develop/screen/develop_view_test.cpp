// The develop view over the develop model on the scripted C interface: where
// the cards lie and what the free rectangle is for each state of the row,
// the drawers, the filmstrip toggle, the SDR badge, the order of the two
// failure notices, and the row moving with the gentle spring.

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "develop_model_fixture.hpp"
#include "develop_screen_scene.hpp"
#include "palomir/client/models_model.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/develop/drawers/develop_drawers.hpp"
#include "palomir/develop/drawers/history_drawer.hpp"
#include "palomir/develop/inspector/inspector.hpp"
#include "palomir/develop/parts/drawer_panel.hpp"
#include "palomir/develop/screen/tool_rail.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"

namespace palomir::develop::testing {
namespace {

using L = DevelopLayout;

// The fixture base supplies the scripted interface, clock_, host_, hub_ and preferences_ that the
// tests below use. Each test calls openModel() first and builds its scene on the model it returns.
class DevelopViewTest : public DevelopModelTest {
  protected:
    // Gives back a model with a session already answered, so that a view built next starts from an
    // opened photo instead of an empty one.
    DevelopModel& openModel() {
        DevelopModel& model = makeModel();
        openAnswered("a", session("s"));
        return model;
    }
};

// The rectangles are worked out here without a window. The arguments to of() are the window size,
// the height above the row, the rail's width, the drawer's width, the drawer's span and the
// filmstrip's span. A span is a card's size plus the 10 points of spacing beside it, so 88 stands
// for a filmstrip of 78.
TEST(DevelopLayout, TheRowOfCardsAndTheCentreArea) {
    // 1512 × 945 with 54 points above the row: the row runs from y 64 to 935.
    const L none = L::of(QSizeF(1512, 945), 54, 48, 236, 0, 88);
    // The row keeps 10 points to the window's edges: it starts at 54 + 10 = 64 and ends at 945 -
    // 10 = 935, which makes it 871 high.
    EXPECT_EQ(none.rail, QRectF(10, 64, 48, 871));
    // The inspector is 328 wide and ends 10 points before the right edge: 1512 - 10 - 328 = 1174.
    EXPECT_EQ(none.inspector, QRectF(1174, 64, 328, 871));
    // The centre begins after the rail and one spacing, 10 + 48 + 10 = 68, and ends one spacing
    // before the inspector, at 1164. Its height is what the filmstrip's span leaves: 871 - 88 =
    // 783.
    EXPECT_EQ(none.centre, QRectF(68, 64, 1096, 783));
    EXPECT_EQ(none.filmstrip, QRectF(68, 857, 1096, 78));
    // The toggle is centred on the centre area, whose middle is 68 + 548 = 616, so a 24 point
    // button starts at 604. With the filmstrip shown it straddles the card's upper edge: 857 - 12
    // = 845.
    EXPECT_EQ(none.toggle(true), QRectF(604, 845, 24, 24));
    // In the hidden position the toggle sits 10 points above the bottom of the centre area. This
    // layout still has the filmstrip's span, so that bottom is 847 and the toggle starts at 847 -
    // 10 - 24 = 813.
    EXPECT_EQ(none.toggle(false), QRectF(604, 813, 24, 24));
    // A badge 100 wide is centred on 616 and hangs 10 points below the top of the centre area.
    EXPECT_EQ(none.badge(100), QRectF(566, 74, 100, 26));
    // The notice is placed against the whole window, not the centre area: (1512 - 300) / 2 = 606
    // across, and its bottom is 110 points above the window's, so 945 - 110 - 60 = 775.
    EXPECT_EQ(L::notice(QSizeF(1512, 945), QSizeF(300, 60)), QRectF(606, 775, 300, 60));

    // A drawer takes its width and one spacing from the centre; hidden behind
    // the rail while its span is 0.
    const L film = L::of(QSizeF(1512, 945), 54, 48, 300, 310, 88);
    EXPECT_EQ(film.drawer, QRectF(68, 64, 300, 871));
    // The span of 310 moves the left edge from 68 to 378 and takes the same amount from the width,
    // 1096 - 310 = 786. The right edge stays at 1164.
    EXPECT_EQ(film.centre, QRectF(378, 64, 786, 783));
    // With a span of 0 the drawer keeps its width of 300 and its right edge meets the rail's at 10
    // + 48 = 58, so opening it is a slide and not a change of size.
    EXPECT_EQ(L::of(QSizeF(1512, 945), 54, 48, 300, 0, 88).drawer.right(), 58);

    // No filmstrip: the centre reaches the bottom padding.
    EXPECT_EQ(L::of(QSizeF(1512, 945), 54, 184, 236, 0, 0).centre, QRectF(204, 64, 960, 871));
}

// One step of the walk through the row's states: a change to make and the free rectangle expected
// once it and the steps before it are in force.
struct FreeCase {
    const char* name;
    std::function<void(DevelopModel&, DevelopScreenScene&)> change;
    QRectF free;
};

// Compares the view's free rectangle with the one the model's render viewport works with, so a
// change of the row that reached just one of the two would show up here.
TEST_F(DevelopViewTest, FreeFollowsDrawersNamesTheFilmstripAndTheWindow) {
    DevelopModel& model = openModel();
    DevelopScreenScene scene(model, clock_, nullptr);
    EXPECT_EQ(scene.view->free(), QRectF(68, 64, 1096, 783));
    // The viewport widget fills the window and lies under the cards. The free rectangle is what
    // tells it which part they leave uncovered.
    EXPECT_EQ(scene.view->viewport()->geometry(), QRect(0, 0, 1512, 945));
    // The steps build on each other and their order matters. "names" still has the enhance drawer
    // open, so its left edge is 10 + 184 + 10 + 310 = 514, and "no drawer" keeps both the names
    // and the hidden filmstrip. In the smallest window the inspector starts at 1180 - 10 - 328 =
    // 842, which leaves 832 - 204 = 628 across and 710 - 64 = 646 down.
    const std::vector<FreeCase> cases{
        {"history",
         [](DevelopModel& m, DevelopScreenScene&) { m.arrangement().setDrawer(Drawer::history); },
         QRectF(314, 64, 850, 783)},
        {"looks",
         [](DevelopModel& m, DevelopScreenScene&) { m.arrangement().setDrawer(Drawer::looks); },
         QRectF(314, 64, 850, 783)},
        {"film",
         [](DevelopModel& m, DevelopScreenScene&) { m.arrangement().setDrawer(Drawer::film); },
         QRectF(378, 64, 786, 783)},
        {"enhance",
         [](DevelopModel& m, DevelopScreenScene&) { m.arrangement().setDrawer(Drawer::enhance); },
         QRectF(378, 64, 786, 783)},
        {"names",
         [](DevelopModel& m, DevelopScreenScene&) { m.arrangement().setShowsToolNames(true); },
         QRectF(514, 64, 650, 783)},
        {"no filmstrip",
         [](DevelopModel& m, DevelopScreenScene&) { m.arrangement().setShowsFilmstrip(false); },
         QRectF(514, 64, 650, 871)},
        {"no drawer",
         [](DevelopModel& m, DevelopScreenScene&) { m.arrangement().setDrawer(std::nullopt); },
         QRectF(204, 64, 960, 871)},
        {"the smallest window",
         [](DevelopModel&, DevelopScreenScene& s) { s.resize(QSize(1180, 720)); },
         QRectF(204, 64, 628, 646)},
    };
    // The model and the scene are shared by the whole loop. After a failed step the later ones
    // still run, and SCOPED_TRACE puts the step's name into the message.
    for (const FreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(model, scene);
        QApplication::processEvents();
        EXPECT_EQ(scene.view->free(), c.free);
        // The viewport fits the photo inside it.
        EXPECT_TRUE(c.free.contains(model.renderViewport().free()));
        // Being contained is not enough, since a photo pushed into a corner would pass that too.
        // Equal centres show that the margin is the same on opposite sides.
        EXPECT_EQ(model.renderViewport().free().center(), c.free.center());
    }
}

// Walks through the four drawers by switching directly from one to the next, then closes and
// reopens the last to see whether its panel is reused.
TEST_F(DevelopViewTest, EachDrawerInItsAccentedCardMadeAfreshEachTime) {
    DevelopModel& model = openModel();
    DevelopScreenScene scene(model, clock_, nullptr);
    EXPECT_EQ(scene.view->drawerCard(), nullptr);
    struct Kind {
        Drawer drawer;
        const char* className;
        int width;
    };
    // The widths are the ones the layout cases use: 236 for history and looks, 300 for film and
    // enhance.
    for (const Kind& kind : {Kind{Drawer::history, "palomir::develop::DrawerView", 236},
                             Kind{Drawer::looks, "palomir::develop::LooksList", 236},
                             Kind{Drawer::film, "palomir::develop::FilmDrawer", 300},
                             Kind{Drawer::enhance, "palomir::develop::EnhanceDrawer", 300}}) {
        SCOPED_TRACE(kind.className);
        model.arrangement().setDrawer(kind.drawer);
        // Fatal, because the lines below call through this pointer.
        ASSERT_NE(scene.view->drawer(), nullptr);
        // The class name comes from Qt's meta object, which tells the concrete panel apart
        // although drawer() hands it out as a common type.
        EXPECT_STREQ(scene.view->drawer()->metaObject()->className(), kind.className);
        EXPECT_EQ(scene.view->drawer()->kind(), kind.drawer);
        EXPECT_EQ(scene.view->drawerCard()->width(), kind.width);
        // A drawer runs the full height of the row, 64 to 935, beside the filmstrip and not above
        // it.
        EXPECT_EQ(scene.view->drawerCard()->height(), 871);
        EXPECT_TRUE(scene.view->drawerCard()->isAccented());
    }
    EXPECT_FALSE(scene.view->railCard()->isAccented());
    // A QPointer turns null when its object is destroyed. The loop ended on the enhance drawer and
    // the same kind is opened again below, so a panel that was merely hidden and shown again would
    // leave this pointer set.
    EXPECT_FALSE(scene.view->filmstripCard()->isAccented());
    // Closed and opened again: a new view, with its own state fresh.
    const QPointer<DrawerPanel> first(scene.view->drawer());
    model.arrangement().setDrawer(std::nullopt);
    // Motion is reduced in this scene, so the card is gone as soon as the drawer closes. With
    // motion it would stay until it had slid away.
    EXPECT_EQ(scene.view->drawerCard(), nullptr);
    model.arrangement().setDrawer(Drawer::enhance);
    QApplication::processEvents();
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(scene.view->drawer(), nullptr);
}

// Clicks the real button both ways and checks the arrangement, the card and the button's own look
// after the first click, so the path from press to model and back to the view is covered.
TEST_F(DevelopViewTest, TheFilmstripToggleSitsOnTheCardOrAtTheBottomAndFlipsTheFilmstrip) {
    DevelopModel& model = openModel();
    DevelopScreenScene scene(model, clock_, nullptr);
    FilmstripToggle* toggle = scene.view->filmstripToggle();
    ASSERT_TRUE(model.arrangement().showsFilmstrip());
    EXPECT_TRUE(scene.view->filmstripCard()->isVisible());
    // The same numbers as in the pure layout test, now read from the widgets.
    EXPECT_EQ(scene.view->filmstripCard()->geometry(), QRect(68, 857, 1096, 78));
    EXPECT_EQ(toggle->geometry(), QRect(604, 845, 24, 24));
    EXPECT_EQ(toggle->symbol(), QStringLiteral("chevron.down"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide Filmstrip"));

    // The button is 24 by 24, so (12, 12) is its middle.
    QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_FALSE(model.arrangement().showsFilmstrip());
    EXPECT_FALSE(scene.view->filmstripCard()->isVisible());
    // With the filmstrip gone the centre area ends at 935, and the toggle sits 10 points above
    // that: 935 - 10 - 24 = 901.
    EXPECT_EQ(toggle->geometry(), QRect(604, 901, 24, 24));
    EXPECT_EQ(toggle->symbol(), QStringLiteral("chevron.up"));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show Filmstrip"));
    // The choice is kept in the preferences.
    EXPECT_FALSE(DevelopArrangement(preferences_).showsFilmstrip());

    // The same toggle pointer is used after the move, so the view has to keep the button and not
    // make a new one for each state.
    QTest::mouseClick(toggle, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
    EXPECT_TRUE(model.arrangement().showsFilmstrip());
    EXPECT_TRUE(scene.view->filmstripCard()->isVisible());
}

// The badge exists just while a preview runs: sdrBadge() is null before the preview, after a press
// on the capsule and after the screen loses its headroom.
TEST_F(DevelopViewTest, TheSDRBadgeShowsWhilePreviewingAndEndsThePreview) {
    DevelopModel& model = openModel();
    DevelopScreenScene scene(model, clock_, nullptr);
    // A standard display, as every screen here: no preview, no badge.
    model.updateScreen(1, 1, 1);
    EXPECT_EQ(scene.view->sdrBadge(), nullptr);
    // A screen with headroom, told directly.
    model.updateScreen(2, 4, 1);
    model.setPreviewsSDR(true);
    ASSERT_NE(scene.view->sdrBadge(), nullptr);
    SDRPreviewBadge* badge = scene.view->sdrBadge();
    // The badge widget is larger than the capsule drawn in it, so the capsule's rectangle is moved
    // by the widget's position before it is compared with coordinates of the view.
    const QRect capsule = badge->capsuleRect().translated(badge->pos()).toRect();
    EXPECT_EQ(capsule.height(), 26);
    EXPECT_EQ(capsule.top(), 74);
    // The widget's centre is in whole points while the free rectangle's may fall on a half, hence
    // the tolerance of one.
    EXPECT_NEAR(badge->geometry().center().x(), scene.view->free().center().x(), 1);
    EXPECT_EQ(badge->toolTip(), QStringLiteral("End SDR Preview"));
    scene.shots(QStringLiteral("sdr-badge"));
    // Only the capsule takes the press.
    QTest::mouseClick(badge, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // The press at (2, 2) hits the widget but lies outside the capsule, so the preview goes on.
    EXPECT_TRUE(model.renderViewport().previewsSDR());
    QTest::mouseClick(badge, Qt::LeftButton, Qt::NoModifier, badge->rect().center());
    EXPECT_FALSE(model.renderViewport().previewsSDR());
    EXPECT_EQ(scene.view->sdrBadge(), nullptr);
    // The screen losing its headroom ends the preview too.
    model.setPreviewsSDR(true);
    ASSERT_NE(scene.view->sdrBadge(), nullptr);
    // No call ends the preview here. The change of screen alone has to take the badge away.
    model.updateScreen(1, 1, 1);
    EXPECT_EQ(scene.view->sdrBadge(), nullptr);
}

// Motion needs both a ticker and reduced motion turned off. Time comes from clock_, which the test
// advances by hand, so the states in the middle of the movement can be checked exactly.
TEST_F(DevelopViewTest, TheSDRBadgeFadesInFromAboveAndFadesOutBeforeItGoes) {
    DevelopModel& model = openModel();
    style::FrameTicker ticker(clock_);
    DevelopScreenScene scene(model, clock_, &ticker, QSize(1512, 945), false);
    model.updateScreen(2, 4, 1);
    // Looks the badge up on each call because it comes and goes. A badge without an effect counts
    // as fully opaque. It must not be called while there is no badge.
    const auto opacity = [&] {
        auto* effect =
            qobject_cast<QGraphicsOpacityEffect*>(scene.view->sdrBadge()->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    };
    const auto capsuleTop = [&] {
        SDRPreviewBadge* badge = scene.view->sdrBadge();
        return badge->capsuleRect().translated(badge->pos()).top();
    };

    model.setPreviewsSDR(true);
    ASSERT_NE(scene.view->sdrBadge(), nullptr);
    EXPECT_TRUE(scene.view->isMoving());
    // A short step, so that the badge is caught on its way in and not at rest.
    clock_.advance(std::chrono::milliseconds(30));
    QApplication::processEvents();
    EXPECT_GT(opacity(), 0);
    EXPECT_LT(opacity(), 1);
    EXPECT_LT(capsuleTop(), 74);
    // The badge starts at most 6 points above its place, so on the way its top lies from 68 up to,
    // but not including, 74.
    EXPECT_GE(capsuleTop(), 74 - 6);
    scene.shots(QStringLiteral("sdr-badge-coming-in"));
    // Two seconds are ample for the movement to settle.
    clock_.advance(std::chrono::seconds(2));
    QApplication::processEvents();
    EXPECT_FALSE(scene.view->isMoving());
    // At rest the opacity effect is taken off altogether and not just left at 1.
    EXPECT_EQ(scene.view->sdrBadge()->graphicsEffect(), nullptr);
    EXPECT_EQ(capsuleTop(), 74);

    // Ended, it stays as a picture that takes no press until it has faded.
    model.setPreviewsSDR(false);
    ASSERT_NE(scene.view->sdrBadge(), nullptr);
    EXPECT_TRUE(scene.view->sdrBadge()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Previewing again meanwhile takes the same badge back.
    model.setPreviewsSDR(true);
    // The badge was still fading out, so it has to accept presses again or it would be visible but
    // dead.
    EXPECT_FALSE(scene.view->sdrBadge()->testAttribute(Qt::WA_TransparentForMouseEvents));
    model.setPreviewsSDR(false);
    // The second ending runs to its end this time, and the badge is removed.
    clock_.advance(std::chrono::seconds(2));
    QApplication::processEvents();
    EXPECT_EQ(scene.view->sdrBadge(), nullptr);

    // Reduced motion: in place and gone at once.
    scene.context->setAccessibility(true, false, false);
    // The scene already exists when the setting changes, so the view has to follow it while it
    // runs and not just read it when it is made.
    model.setPreviewsSDR(true);
    ASSERT_NE(scene.view->sdrBadge(), nullptr);
    EXPECT_FALSE(scene.view->isMoving());
    EXPECT_EQ(capsuleTop(), 74);
    model.setPreviewsSDR(false);
    EXPECT_EQ(scene.view->sdrBadge(), nullptr);
}

// Two sources can hold a failure at once, but a single notice is shown. Dismissing it must clear
// the failure that it shows and leave the other one for the next notice.
TEST_F(DevelopViewTest, TheDevelopFailureGoesBeforeTheModelsFailure) {
    DevelopModel& model = openModel();
    client::ModelsModel models(host_, *hub_);
    // The services get a plain pointer to a local object, which is why the test sets it back to
    // null at the end.
    model.services().setAIModels(&models);
    DevelopScreenScene scene(model, clock_, nullptr);
    EXPECT_EQ(scene.view->notice(), nullptr);

    models.setFailure(client::PalomirError(v1::ERROR_CODE_INTERNAL, "models"));
    // The "path" detail is what the notice shows as its subject. The models failure above has
    // none.
    model.setFailure(client::PalomirError(v1::ERROR_CODE_NOT_FOUND, "develop",
                                          {{"path", std::string("/photos/a.dng")}}));
    design::ErrorNotice* notice = scene.view->notice();
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(notice->subjectLabel(), nullptr);
    EXPECT_EQ(notice->subjectLabel()->text(), QStringLiteral("/photos/a.dng"));
    // Near the bottom, over everything, in the middle.
    EXPECT_EQ(notice->geometry().bottom() + 1, 945 - 110);
    // The middle of the window is 1512 / 2 = 756, not the middle of the centre area at 616.
    EXPECT_NEAR(notice->geometry().center().x(), 756, 1);
    // The failure that waits has no hidden notice of its own.
    EXPECT_EQ(scene.view->findChildren<design::ErrorNotice*>().size(), 1);

    // Dismissing the develop failure shows the models failure, without a subject.
    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(model.failure().has_value());
    // The notice is fetched again because the earlier pointer belongs to the failure just
    // dismissed.
    notice = scene.view->notice();
    ASSERT_NE(notice, nullptr);
    // Both ways of having no subject are accepted: no label at all, or one that is hidden.
    EXPECT_TRUE(notice->subjectLabel() == nullptr || notice->subjectLabel()->isHidden());
    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(models.failure().has_value());
    EXPECT_EQ(scene.view->notice(), nullptr);
    model.services().setAIModels(nullptr);
}

// The view must tell failures raised in front of it from those raised elsewhere, although all of
// them arrive through the same models object.
TEST_F(DevelopViewTest, AModelsFailureRaisedBeforeDevelopShowedIsNotShownThere) {
    DevelopModel& model = openModel();
    client::ModelsModel models(host_, *hub_);
    model.services().setAIModels(&models);
    // Raised by an installation in the settings, before develop showed.
    models.setFailure(client::PalomirError(v1::ERROR_CODE_INVALID_ARGUMENT, "settings"));
    {
        // The scene has a block of its own so that its view is destroyed before the second one is
        // made over the same model.
        DevelopScreenScene scene(model, clock_, nullptr);
        EXPECT_EQ(scene.view->notice(), nullptr);
        // Covered by a sheet, a failure is the sheet's.
        scene.context->setWorkspaceCovered(true);
        // This replaces a failure that was already there, so the view cannot go by whether one is
        // set. It has to notice the change and see that it is covered at that moment.
        models.setFailure(client::PalomirError(v1::ERROR_CODE_INTERNAL, "sheet"));
        EXPECT_EQ(scene.view->notice(), nullptr);
        scene.context->setWorkspaceCovered(false);
        // One raised while develop is in front is shown until it goes.
        models.setFailure(client::PalomirError(v1::ERROR_CODE_INTERNAL, "here"));
        ASSERT_NE(scene.view->notice(), nullptr);
        models.setFailure(std::nullopt);
        EXPECT_EQ(scene.view->notice(), nullptr);
        // Left set on purpose: the models object still holds this failure when the next view is
        // made.
        models.setFailure(client::PalomirError(v1::ERROR_CODE_INTERNAL, "again"));
    }
    // Develop left and opened again: the failure it showed is not brought back.
    DevelopScreenScene again(model, clock_, nullptr);
    EXPECT_EQ(again.view->notice(), nullptr);
    model.services().setAIModels(nullptr);
}

// Follows the row in the middle of a movement, at rest, and then with motion reduced, all on the
// hand-driven clock.
TEST_F(DevelopViewTest, TheRowMovesWithTheGentleSpringUnlessMotionIsReduced) {
    DevelopModel& model = openModel();
    style::FrameTicker ticker(clock_);
    DevelopScreenScene scene(model, clock_, &ticker, QSize(1512, 945), false);
    // Counts how often the render viewport is told of a change while the drawer opens.
    QSignalSpy moved(&model.renderViewport(), &RenderViewport::viewportChanged);
    model.arrangement().setDrawer(Drawer::film);
    EXPECT_TRUE(scene.view->isMoving());
    clock_.advance(std::chrono::milliseconds(80));
    QApplication::processEvents();
    // The left edge travels from 68 with no drawer to 378 with the film drawer. Strictly between
    // the two means that the free rectangle moves with the cards and does not jump to the end.
    const QRectF between = scene.view->free();
    EXPECT_GT(between.left(), 68);
    EXPECT_LT(between.left(), 378);
    // The card fades in as it comes out.
    auto* fading =
        qobject_cast<QGraphicsOpacityEffect*>(scene.view->drawerCard()->graphicsEffect());
    ASSERT_NE(fading, nullptr);
    EXPECT_GT(fading->opacity(), 0);
    EXPECT_LT(fading->opacity(), 1);
    clock_.advance(std::chrono::seconds(2));
    QApplication::processEvents();
    EXPECT_FALSE(scene.view->isMoving());
    EXPECT_EQ(scene.view->free(), QRectF(378, 64, 786, 783));
    EXPECT_EQ(scene.view->drawerCard()->graphicsEffect(), nullptr);
    // More than one signal means that the viewport was updated on the way and not just once at the
    // end.
    EXPECT_GT(moved.count(), 1);

    // A closed drawer's card moves out behind the rail, then goes.
    model.arrangement().setDrawer(std::nullopt);
    // The arrangement has no drawer any more, yet the card must live on until its way out is over.
    EXPECT_NE(scene.view->drawerCard(), nullptr);
    clock_.advance(std::chrono::seconds(2));
    QApplication::processEvents();
    EXPECT_EQ(scene.view->drawerCard(), nullptr);

    scene.context->setAccessibility(true, false, false);
    model.arrangement().setShowsToolNames(true);
    EXPECT_FALSE(scene.view->isMoving());
    // No drawer, the wide rail and the filmstrip: 10 + 184 + 10 = 204 from the left, and 871 - 88
    // = 783 high, reached without advancing the clock.
    EXPECT_EQ(scene.view->free(), QRectF(204, 64, 960, 783));
}

// Checks that the cards of the live view land on the rectangles of the layout test, and that the
// rail fills its card's width of 48.
TEST_F(DevelopViewTest, TheViewportInspectorAndRailAreTheModelsOwn) {
    DevelopModel& model = openModel();
    DevelopScreenScene scene(model, clock_, nullptr);
    EXPECT_EQ(scene.view->inspector()->geometry(), QRect(1174, 64, 328, 871));
    EXPECT_EQ(scene.view->railCard()->geometry(), QRect(10, 64, 48, 871));
    EXPECT_EQ(scene.view->rail()->width(), 48);
    scene.shots(QStringLiteral("scripted"));
}

}  // namespace
}  // namespace palomir::develop::testing
