/*
 * Checks where a frameless window's close, minimise and zoom buttons stand and what clicking them
 * does. Each test shows its own window with a placement inside, changes something such as the
 * size, the window state, the appearance or the parent, and then asks the placement for its
 * buttons. Some effects arrive only with the event loop, so processEvents stands between such a
 * change and its check; where it is missing, the test is about what has or has not happened yet.
 */
#include "palomir/shell/window_buttons.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "palomir/design/card.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/shell/top_bar.hpp"
#include "shell_scene.hpp"

namespace palomir::shell {
namespace {

using Kind = WindowButton::Kind;

// A frameless window as the root view makes it, with the placement behind
// its content.
struct Window {
    explicit Window(bool canGrow = true, style::Ground ground = style::Ground::night)
        : scene(ground) {
        scene.root.setWindowFlag(Qt::FramelessWindowHint);
        // A fixed size makes the minimum and the maximum equal, which leaves the window no room to
        // grow.
        if (canGrow)
            scene.root.resize(1000, 600);
        else
            scene.root.setFixedSize(1000, 600);
        // The band is 64 high and the leading offset is 26, so a button 14 high stands at y = (64
        // - 14) / 2 = 25.
        placement = new WindowButtonsPlacement(64, 26, &scene.root);
        scene.root.show();
        QApplication::processEvents();
    }
    // A missing button and a hidden one both give the null rectangle. A test that must tell them
    // apart looks at the pointer from button() as well.
    QRect place(Kind kind) const {
        WindowButton* b = placement->button(kind);
        return b && b->isVisible() ? b->geometry() : QRect();
    }
    testing::Scene scene;
    WindowButtonsPlacement* placement;
};

TEST(WindowButtonsPlacement, ButtonsLineUpAtTheLeadingOffsetCentredInTheBand) {
    struct Case {
        bool canGrow;
        QRect close, minimise, zoom;
    };
    // Each button starts 20 after the one before it: 14 for the button and a gap of 6.
    const Case cases[] = {
        {true, {26, 25, 14, 14}, {46, 25, 14, 14}, {66, 25, 14, 14}},
        // A window that cannot grow has no zoom button; the others stay.
        {false, {26, 25, 14, 14}, {46, 25, 14, 14}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canGrow ? "can grow" : "fixed size");
        Window w(c.canGrow);
        EXPECT_EQ(w.placement->hostWindow(), &w.scene.root);
        EXPECT_EQ(w.place(Kind::close), c.close);
        EXPECT_EQ(w.place(Kind::minimise), c.minimise);
        EXPECT_EQ(w.place(Kind::zoom), c.zoom);
        EXPECT_EQ(w.placement->button(Kind::zoom) != nullptr, c.canGrow);
        // Resizing keeps them in the band.
        if (c.canGrow) {
            w.scene.root.resize(1200, 800);
            QApplication::processEvents();
            EXPECT_EQ(w.place(Kind::zoom), c.zoom);
        }
        // Other values are placed at once.
        w.placement->setLeading(40);
        w.placement->setBarHeight(44);
        // 40 + 20 = 60 across and (44 - 14) / 2 = 15 down, read without running the event loop in
        // between.
        EXPECT_EQ(w.place(Kind::minimise), QRect(60, 15, 14, 14));
    }
}

TEST(WindowButtonsPlacement, HiddenInFullScreenAndPlacedAgainOnLeaving) {
    Window w;
    w.scene.root.showFullScreen();
    QApplication::processEvents();
    for (Kind kind : {Kind::close, Kind::minimise, Kind::zoom}) EXPECT_EQ(w.place(kind), QRect());
    w.scene.root.showNormal();
    QApplication::processEvents();
    EXPECT_EQ(w.place(Kind::close), QRect(26, 25, 14, 14));
    EXPECT_EQ(w.place(Kind::zoom), QRect(66, 25, 14, 14));
}

TEST(WindowButtonsPlacement, AnAppearanceChangePlacesThemAgainOnTheNextTurn) {
    Window w;
    WindowButton* close = w.placement->button(Kind::close);
    close->move(300, 300);  // as if something else had moved it
    w.scene.context->setGroundAndBackdrop(style::Ground::day, style::Backdrop::matching);
    // Still where it was put: the change only schedules the placing, so geometry read in the same
    // turn is the old one.
    EXPECT_EQ(close->pos(), QPoint(300, 300));
    QApplication::processEvents();
    EXPECT_EQ(close->geometry(), QRect(26, 25, 14, 14));
}

TEST(WindowButtonsPlacement, ButtonsActOnTheirWindow) {
    Window w;
    QTest::mouseClick(w.placement->button(Kind::zoom), Qt::LeftButton, {}, QPoint(7, 7));
    EXPECT_TRUE(w.scene.root.isMaximized());
    QTest::mouseClick(w.placement->button(Kind::zoom), Qt::LeftButton, {}, QPoint(7, 7));
    EXPECT_FALSE(w.scene.root.isMaximized());
    // The circle is the hit area: its corner is outside.
    QTest::mouseClick(w.placement->button(Kind::minimise), Qt::LeftButton, {}, QPoint(1, 1));
    // From (1, 1) to the centre (7, 7) is about 8.5, more than the circle's radius of 7, although
    // the point is inside the square widget.
    EXPECT_FALSE(w.scene.root.isMinimized());
    QTest::mouseClick(w.placement->button(Kind::minimise), Qt::LeftButton, {}, QPoint(7, 7));
    EXPECT_TRUE(w.scene.root.isMinimized());
    w.scene.root.showNormal();
    QTest::mouseClick(w.placement->button(Kind::close), Qt::LeftButton, {}, QPoint(7, 7));
    EXPECT_FALSE(w.scene.root.isVisible());
}

TEST(WindowButtonsPlacement, LeavingTheWindowTakesTheButtonsAlong) {
    Window first;
    Window second;
    first.placement->setParent(&second.scene.root);
    // Setting a new parent hides a widget, so it has to be shown again before its buttons can
    // appear in the second window.
    first.placement->show();
    QApplication::processEvents();
    EXPECT_EQ(first.placement->hostWindow(), &second.scene.root);
    EXPECT_EQ(first.scene.root.findChildren<WindowButton*>().size(), 0);
    ASSERT_NE(first.placement->button(Kind::close), nullptr);
    EXPECT_EQ(first.placement->button(Kind::close)->window(), &second.scene.root);
    // The three buttons that moved over must go with their placement; if they stayed behind, the
    // count below would be six.
    delete first.placement;
    EXPECT_EQ(second.scene.root.findChildren<WindowButton*>().size(), 3);  // the second's own
}

TEST(WindowButtonsPlacement, ShotOfTheTopBandWithTheTopBar) {
    for (style::Ground ground : style::kAllGrounds) {
        Window w(true, ground);
        Workspace workspace = Workspace::library;
        auto* bar = new TopBar([&] { return workspace; }, [&](Workspace v) { workspace = v; },
                               [] {}, [] {}, nullptr, nullptr, w.scene.ticker, &w.scene.root);
        bar->setGeometry(10, 10, 980, 44);
        bar->show();
        // The bar became a child of the root after the placement did, and Qt stacks later siblings
        // on top, so the buttons are placed again now that the bar exists.
        w.placement->reposition();
        QApplication::processEvents();
        // The buttons lie on the card, in the room before the switch.
        const QRect card(bar->mapTo(&w.scene.root, QPoint(0, 0)), bar->card()->size());
        EXPECT_TRUE(card.contains(w.place(Kind::close)));
        EXPECT_LT(w.place(Kind::zoom).right(),
                  bar->workspaceSwitch()->mapTo(&w.scene.root, QPoint(0, 0)).x());
        // Both centres are rounded to whole numbers: rows 25 to 38 give 31, and so do rows 10 to
        // 53 of a card 44 high.
        EXPECT_EQ(w.place(Kind::close).center().y(), card.center().y());
        testing::saveShot(w.scene.grab().copy(0, 0, 1000, 64),
                          "shell_window_band_" + testing::groundName(ground));
        // Hovered: the close button shows its glyph on the failure colour.
        QTest::mouseMove(w.placement->button(Kind::close), QPoint(7, 7));
        QEnterEvent enter(QPointF(7, 7), QPointF(7, 7), QPointF(7, 7));
        // sendEvent delivers at once, so the hover state can be read on the next line without the
        // event loop.
        QApplication::sendEvent(w.placement->button(Kind::close), &enter);
        EXPECT_TRUE(w.placement->button(Kind::close)->isHovering());
        testing::saveShot(w.scene.grab().copy(0, 0, 200, 64).scaled(800, 256),
                          "shell_window_buttons_hover_" + testing::groundName(ground));
    }
}

}  // namespace
}  // namespace palomir::shell
