/*
 * Checks that a WindowAnchor reports which window it sits in and whether that window has a sheet,
 * and that it lets clicks through. Reports turns the two callbacks into a list of short texts, and
 * each check takes the list and empties it, so it sees what happened since the last one. The first
 * test moves one anchor between windows step by step, so its later checks depend on the sheets and
 * parents left by the earlier ones.
 */
#include "palomir/design/window_anchor.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "palomir/design/sheet_presenter.hpp"

namespace palomir::design {
namespace {

// The anchor's reports, in order, as short texts.
struct Reports {
    std::vector<std::string> seen;
    // The callbacks capture `this`, so reports land in the object make was called on and not in a
    // copy of it.
    WindowAnchor* make(QWidget* parent) {
        return new WindowAnchor(
            [this](QWidget* window) {
                seen.push_back("moved " +
                               (window ? window->objectName() : QString("none")).toStdString());
            },
            [this](bool attached) { seen.push_back(attached ? "sheet true" : "sheet false"); },
            parent);
    }
    // Exchanging with an empty list clears the log, so a report left over from one step would show
    // up in the next check.
    std::vector<std::string> take() { return std::exchange(seen, {}); }
};

using AnchorSeen = std::vector<std::string>;

class AnchorWindow : public QWidget {
  public:
    explicit AnchorWindow(const char* name) {
        // The name is what "moved ..." prints, so it tells the windows apart in the reports.
        setObjectName(name);
        resize(240, 160);
    }
};

void presentCard(QWidget* window) {
    SheetPresenter::of(window)->present(new QLabel("card"), nullptr, nullptr);
}

TEST(WindowAnchor, ReportsItsWindowAndThatWindowsSheetsOnly) {
    AnchorWindow first("first"), second("second");
    // The anchor sits inside a host, not directly in the window, so it has to follow changes
    // further up its chain of parents.
    auto* host = new QWidget(&first);
    Reports reports;
    WindowAnchor* anchor = reports.make(host);
    EXPECT_EQ(reports.take(), AnchorSeen{});  // no window shown yet

    first.show();
    EXPECT_EQ(reports.take(), (AnchorSeen{"moved first", "sheet false"}));

    // Placed into a window whose sheet is open: the sheet at once.
    second.show();
    presentCard(&second);
    Reports late;
    // Made without a parent; setParent then hands it to `second`, which deletes it.
    WindowAnchor* lateAnchor = late.make(nullptr);
    lateAnchor->setParent(&second);
    EXPECT_EQ(late.take(), (AnchorSeen{"moved second", "sheet true"}));

    // The other window's sheets say nothing to the first anchor.
    SheetPresenter::of(&second)->dismiss();
    presentCard(&second);
    EXPECT_EQ(reports.take(), AnchorSeen{});
    presentCard(&first);
    EXPECT_EQ(reports.take(), AnchorSeen{"sheet true"});
    SheetPresenter::of(&first)->dismiss();
    EXPECT_EQ(reports.take(), AnchorSeen{"sheet false"});

    // Moving the host view to the other window, where a sheet shows.
    host->setParent(&second);
    // The host's parent changes, not the anchor's own. Qt also hides a widget when its parent
    // changes, and the reports come all the same.
    EXPECT_EQ(reports.take(), (AnchorSeen{"moved second", "sheet true"}));
    presentCard(&first);
    SheetPresenter::of(&first)->dismiss();
    EXPECT_EQ(reports.take(), AnchorSeen{});
    SheetPresenter::of(&second)->dismiss();
    EXPECT_EQ(reports.take(), AnchorSeen{"sheet false"});

    // Replaced callbacks take the later reports; replacing reports nothing.
    Reports replaced;
    // This replaces the sheet callback alone; moves still go to `reports`, as "moved none" below
    // shows.
    anchor->setSheet([&replaced](bool attached) {
        replaced.seen.push_back(attached ? "sheet true" : "sheet false");
    });
    EXPECT_EQ(replaced.take(), AnchorSeen{});
    presentCard(&second);
    EXPECT_EQ(replaced.take(), AnchorSeen{"sheet true"});
    SheetPresenter::of(&second)->dismiss();
    // Drops the "sheet false" of this dismissal.
    replaced.take();

    // Removal: no window and nothing about sheets, then or later.
    anchor->setSheet([&reports](bool attached) {
        reports.seen.push_back(attached ? "sheet true" : "sheet false");
    });
    // The host becomes a top-level widget itself, yet the anchor reports no window rather than the
    // host.
    host->setParent(nullptr);
    EXPECT_EQ(reports.take(), AnchorSeen{"moved none"});
    presentCard(&second);
    presentCard(&first);
    EXPECT_EQ(reports.take(), AnchorSeen{});
    // Without a parent nothing else deletes the host, which takes the anchor with it.
    delete host;
}

class ClickTarget : public QWidget {
  public:
    using QWidget::QWidget;
    int presses = 0;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        // Accepting the press keeps Qt from passing it on to the parent window.
        event->accept();
    }
};

TEST(WindowAnchor, ClicksOnItReachTheViewBeneath) {
    AnchorWindow window("window");
    auto* target = new ClickTarget(&window);
    target->setGeometry(20, 20, 200, 120);
    Reports reports;
    WindowAnchor* anchor = reports.make(&window);
    anchor->setGeometry(target->geometry());
    // The anchor covers the target exactly and lies on top, so it would take the click if it
    // reacted to the mouse.
    anchor->raise();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.childAt(QPoint(60, 60)), target);

    // Clicking the window handle lets Qt find the widget at (60, 60) itself. A click sent to the
    // target directly would skip that search and prove nothing about the anchor.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(target->presses, 1);
}

}  // namespace
}  // namespace palomir::design
