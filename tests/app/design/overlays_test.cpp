/*
 * Checks three ways of placing widgets: LayerStack stretches its children over one another,
 * FitChooser shows the first candidate that fits the width, and Popover sits next to an anchor.
 * The choice of a width and the placement of a frame are static functions, tested with plain
 * numbers first. The widgets are then resized, clicked and typed at to show that they follow the
 * same rules.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "palomir/design/fit_chooser.hpp"
#include "palomir/design/layer_stack.hpp"
#include "palomir/design/popover.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {
namespace {

TEST(LayerStack, EveryChildTakesTheWholeRect) {
    LayerStack stack;
    stack.resize(300, 200);
    auto* back = new QWidget(&stack);
    auto* front = new QWidget(&stack);
    stack.show();
    EXPECT_EQ(back->geometry(), QRect(0, 0, 300, 200));
    stack.resize(320, 180);
    EXPECT_EQ(back->geometry(), QRect(0, 0, 320, 180));
    EXPECT_EQ(front->geometry(), QRect(0, 0, 320, 180));
    // childAt gives the topmost child, and a later sibling starts in front. Raising `back` must
    // change that order without the stack undoing it.
    EXPECT_EQ(stack.childAt(10, 10), front);
    back->raise();
    EXPECT_EQ(stack.childAt(10, 10), back);
}

TEST(FitChooserChoose, TheFirstThatFitsElseTheLast) {
    struct Case {
        std::vector<int> widths;
        int available;
        std::size_t chosen;
    };
    // An exact fit counts: 300 fits in 300, but 299 moves on to index 1. At 50 nothing fits and
    // the last is taken. An empty list gives 0, which is not a valid index into it.
    const Case cases[] = {
        {{300, 200, 100}, 400, 0}, {{300, 200, 100}, 300, 0}, {{300, 200, 100}, 299, 1},
        {{300, 200, 100}, 150, 2}, {{300, 200, 100}, 50, 2},  {{}, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitChooser::choose(c.widths, c.available), c.chosen) << c.available;
}

QWidget* fixedHint(int width) {
    auto* widget = new QLabel(QString::number(width));
    widget->setFixedWidth(width);
    return widget;
}

TEST(FitChooser, ChoosesAgainOnResize) {
    QWidget* wide = fixedHint(300);
    QWidget* narrow = fixedHint(120);
    FitChooser chooser({wide, narrow});
    chooser.resize(320, 30);
    chooser.show();
    EXPECT_EQ(chooser.chosen(), wide);
    EXPECT_TRUE(wide->isVisible());
    chooser.resize(200, 30);
    EXPECT_EQ(chooser.chosen(), narrow);
    EXPECT_FALSE(wide->isVisible());
    // Now neither 300 nor 120 fits, so the last candidate stays.
    chooser.resize(100, 30);
    EXPECT_EQ(chooser.chosen(), narrow);
}

TEST(PopoverPlacement, BelowCentredElseAboveAndOnScreen) {
    const QRect screen(0, 0, 800, 600);
    struct Case {
        QRect anchor;
        QRect frame;
    };
    // The frame is 6 away from the anchor: 100 + 20 + 6 = 126. In the second case it would end at
    // 546 + 100 = 646, past 600, so it goes above at 520 − 6 − 100 = 414. At the left, centring
    // gives 20 − 100 = −80, held at 0; at the right 680 is held at 800 − 200 = 600.
    const Case cases[] = {
        {{300, 100, 100, 20}, {250, 126, 200, 100}},  // below, centred
        {{300, 520, 100, 20}, {250, 414, 200, 100}},  // no room below: above
        {{0, 100, 40, 20}, {0, 126, 200, 100}},       // held on screen at the left
        {{760, 100, 40, 20}, {600, 126, 200, 100}},   // and at the right
    };
    for (const Case& c : cases)
        EXPECT_EQ(Popover::placement(c.anchor, QSize(200, 100), screen), c.frame) << c.anchor.y();
}

TEST(Popover, ClosesOnEscape) {
    QWidget window;
    window.resize(400, 300);
    style::ViewContext::install(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* content = new QLabel("Sort by capture time");
    auto* popover = new Popover(content, &window);
    int closed = 0;
    popover->closed = [&] { ++closed; };
    popover->showAt(QRect(150, 40, 100, 24));
    EXPECT_TRUE(popover->isVisible());
    // The anchor is given in the window's coordinates and ends at 40 + 24 = 64, while the
    // popover's geometry is global, hence the mapping.
    EXPECT_EQ(popover->geometry().top(), window.mapToGlobal(QPoint(0, 64 + Popover::kGap)).y());

    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    popover->grab().save(QString(PALOMIR_TEST_SHOTS_DIR) + "/design_popover.png");

    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(closed, 1);

    // A click outside closes it as well.
    popover->showAt(QRect(150, 40, 100, 24));
    ASSERT_TRUE(popover->isVisible());
    // The click is sent to the popover itself, so the point in the window is turned into the
    // popover's coordinates, where it falls outside its frame.
    QTest::mouseClick(popover, Qt::LeftButton, {},
                      popover->mapFromGlobal(window.mapToGlobal(QPoint(20, 250))));
    EXPECT_FALSE(popover->isVisible());
    // A count of 2 shows that the popover can be shown again after closing and that each closing
    // calls back once.
    EXPECT_EQ(closed, 2);
}

}  // namespace
}  // namespace palomir::design
