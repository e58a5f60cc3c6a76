/*
 * Sends mouse events to a widget and checks which changed, ended and cancelled calls a
 * DragRecognizer makes. The callbacks write short lines into a list, so the order of the calls is
 * compared too. A drag begins once the pointer is the minimum distance from the press, reports the
 * moves from then on, and finishes with either ended or cancelled, not both. With a minimum of 0
 * the press itself begins it.
 */
#include "palomir/design/drag_recognizer.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

namespace palomir::design {
namespace {

TEST(DragRecognizer, PassesAtTheMinimumDistance) {
    struct Case {
        QPointF start, location;
        double minimum;
        bool passes;
    };
    const Case cases[] = {
        {{10, 10}, {10, 10}, 0, true},  // no minimum: the press itself
        {{10, 10}, {12, 10}, 3, false}, {{10, 10}, {13, 10}, 3, true},  // exactly the distance
        {{10, 10}, {12, 12}, 3, false},                                 // 2.83
        {{10, 10}, {13, 14}, 5, true},                                  // 5 along a diagonal
        {{10, 10}, {7, 10}, 3, true},                                   // any direction
    };
    for (const Case& c : cases)
        EXPECT_EQ(DragRecognizer::passes(c.start, c.location, c.minimum), c.passes)
            << c.location.x() << "," << c.location.y() << " min " << c.minimum;
}

struct Recorded : ::testing::Test {
    Recorded() {
        widget.resize(200, 200);
        recognizer.changed = [this](const DragRecognizer::Drag& d) {
            seen.push_back("changed " + std::to_string(int(d.translation().x())) + "," +
                           std::to_string(int(d.translation().y())));
        };
        recognizer.ended = [this](const DragRecognizer::Drag& d) {
            seen.push_back("ended " + std::to_string(int(d.translation().x())) + "," +
                           std::to_string(int(d.translation().y())));
        };
        recognizer.cancelled = [this] { seen.push_back("cancelled"); };
        widget.show();
    }
    // The move goes straight to the widget with the left button marked as held, so it does not
    // depend on the real cursor.
    void move(QPoint to) {
        QMouseEvent event(QEvent::MouseMove, QPointF(to), widget.mapToGlobal(QPointF(to)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
    // Declared before the recognizer attached to it, so it is built first and destroyed last.
    QWidget widget;
    DragRecognizer recognizer{&widget, 4};
    std::vector<std::string> seen;
};

using Seen = std::vector<std::string>;

TEST_F(Recorded, StartsAfterTheMinimumWithTheTranslationFromThePress) {
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(50, 50));
    // This point is √5, about 2.2, from the press, short of the 4 needed. The next one is exactly
    // 4 away and begins the drag, and its translation is the full 4,0, counted from the press and
    // not from where the minimum was reached.
    move({52, 51});
    EXPECT_EQ(seen, Seen{});
    EXPECT_FALSE(recognizer.isDragging());
    move({54, 50});
    move({40, 70});  // once begun, any distance reports
    move({49, 50});
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(60, 45));
    EXPECT_EQ(seen, (Seen{"changed 4,0", "changed -10,20", "changed -1,0", "ended 10,-5"}));

    // A press and release that never moved far enough is no drag.
    seen.clear();
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(50, 50));
    move({51, 52});
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(51, 52));
    EXPECT_EQ(seen, Seen{});
}

TEST_F(Recorded, LosingTheGrabCancels) {
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(50, 50));
    move({60, 50});
    // This event means the widget has lost the mouse, so a release may not arrive and the drag is
    // cancelled at once.
    QEvent ungrab(QEvent::UngrabMouse);
    QApplication::sendEvent(&widget, &ungrab);
    EXPECT_FALSE(recognizer.isDragging());
    // The release after the cancel ends nothing, and moves report nothing.
    move({70, 50});
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(70, 50));
    EXPECT_EQ(seen, (Seen{"changed 10,0", "cancelled"}));

    seen.clear();
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(50, 50));
    move({50, 60});
    // Hiding the widget in the middle of a drag cancels it too, with no ended call.
    widget.hide();
    EXPECT_EQ(seen, (Seen{"changed 0,10", "cancelled"}));
}

}  // namespace
}  // namespace palomir::design

namespace palomir::design {
namespace {

// Here changed writes the location first and then the translation. The double click must start a
// new drag at 40, or the release at 41 would have nothing to end; its translation is 41 − 40 = 1.
TEST(DragRecognizerWithoutMinimum, ThePressBeginsAndADoubleClickPresses) {
    QWidget widget;
    widget.resize(100, 100);
    DragRecognizer recognizer(&widget, 0);
    std::vector<std::string> seen;
    recognizer.changed = [&](const DragRecognizer::Drag& d) {
        seen.push_back("changed " + std::to_string(int(d.location.x())) + "," +
                       std::to_string(int(d.translation().x())));
    };
    recognizer.ended = [&](const DragRecognizer::Drag& d) {
        seen.push_back("ended " + std::to_string(int(d.translation().x())));
    };
    widget.show();
    QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_TRUE(recognizer.isDragging());
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(30, 30));
    // The platform sends the second press of a double click as a double click.
    QTest::mouseDClick(&widget, Qt::LeftButton, {}, QPoint(40, 30));
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(41, 30));
    EXPECT_EQ(seen,
              (std::vector<std::string>{"changed 30,0", "ended 0", "changed 40,0", "ended 1"}));
}

}  // namespace
}  // namespace palomir::design
