/*
 * Builds a TopBar in a scene and checks its layout, its inks and what clicks, keys and drags on it
 * do. Bar wires the callbacks to its own counters and workspace value, so a test acts on a widget
 * and then reads those fields. Geometry is compared in the bar's coordinates, and events are run
 * after a change so that the layout is current. Drags are made from single mouse events and noted
 * through the move hook. The last test covers the shell's texts and the raw names of the
 * workspaces.
 */
#include "palomir/shell/top_bar.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <QWindow>

#include "palomir/client/strings.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/marked_name.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "shell_scene.hpp"

namespace palomir::shell {
namespace {

using testing::Scene;

// Wider than the room beside the name at the usual bar width, so showing it forces the label to
// cut.
const QString kLongContext =
    "2,481 photos in Holidays 2024 / Iceland and the Faroe Islands, 312 selected, sorted by "
    "capture time, "
    "showing picked and unflagged photos only";

// The ink is a function of the theme rather than a fixed colour, so one label serves both grounds.
// It has no parent yet; the bar it is given to places it.
QWidget* contextLabel(const QString& text) {
    return new design::ElidedLabel(
        text, style::Typography::body(), [](const style::Theme& t) { return t.secondaryInk(); },
        nullptr, Qt::ElideRight);
}

// Its size of 28 is the tools width that the layout test expects when no other tools are set.
QWidget* toolsButton() {
    return new design::IconButton(style::symbol("chevron.down"), "Jobs", false, 28, [] {});
}

// A bar as the root view places it: 10 points in from the window's edges.
struct Bar {
    // The callbacks capture this, so a Bar must not be moved or copied after it is built. A
    // context of std::nullopt becomes a null widget.
    explicit Bar(style::Ground ground, Workspace start = Workspace::library, bool withExport = true,
                 std::optional<QString> context = QString("48 photos"))
        : scene(ground), workspace(start) {
        // Left empty when there is no export, so the bar receives no action at all rather than one
        // that does nothing.
        std::optional<TopBar::Action> exporting;
        if (withExport) exporting = [this] { ++exports; };
        bar = new TopBar([this] { return workspace; }, [this](Workspace w) { workspace = w; },
                         [this] { ++finds; }, exporting, context ? contextLabel(*context) : nullptr,
                         toolsButton(), scene.ticker, &scene.root);
        // Notes the window that a drag is about to move, so the tests can count drags and see
        // which window was meant.
        bar->setMoveHook([this](QWindow* window) { moves.push_back(window); });
        // 980 is the root's width of 1000 less 10 at either edge.
        bar->setGeometry(10, 10, 980, int(TopBar::kCardHeight));
        scene.root.show();
        QApplication::processEvents();
    }
    // mapTo works through any depth of nesting, so widgets inside different cards can be compared
    // in one set of coordinates.
    QRect inBar(QWidget* w) const { return QRect(w->mapTo(bar, QPoint(0, 0)), w->size()); }
    // The strip holds the card of 44 points with 10 above and 10 below: 64.
    QImage shot() { return scene.grab().copy(0, 0, 1000, 64); }

    Scene scene;
    Workspace workspace;
    TopBar* bar = nullptr;
    int finds = 0;
    int exports = 0;
    std::vector<QWindow*> moves;
};

// `button` is the one that caused the event and `held` the state after it. A press has both, a
// move has no button but one held, and a release has a button and nothing held.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Press, move 20 points to the right in steps, release.
void drag(QWidget* widget, QPoint from) {
    // Ten moves of 2 points each, so the distance grows step by step past the point where a click
    // becomes a drag. All go to the widget that got the press, as Qt does while a button is down.
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int dx = 2; dx <= 20; dx += 2)
        sendMouse(widget, QEvent::MouseMove, from + QPoint(dx, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, from + QPoint(20, 0), Qt::LeftButton,
              Qt::NoButton);
}

TEST(TopBar, PiecesSizesAndSpacing) {
    Bar b(style::Ground::night);
    const QRect card = b.inBar(b.bar->card());
    const QRect find = b.inBar(b.bar->findCard());
    const QRect exporting = b.inBar(b.bar->exportCard());
    EXPECT_EQ(card.height(), 44);
    EXPECT_EQ(card.left(), 0);
    EXPECT_EQ(find.size(), QSize(44, 44));
    // QRect::right() is the last column inside, so right() + 1 is the first free one and the gap
    // of 10 starts there.
    EXPECT_EQ(find.left(), card.right() + 1 + 10);
    EXPECT_EQ(exporting.left(), find.right() + 1 + 10);
    EXPECT_EQ(exporting.right(), b.bar->width() - 1);
    EXPECT_EQ(exporting.height(), 44);
    // The export label: 18 points, symbol, 6, title, 18.
    const double title = QFontMetricsF(style::Typography::label())
                             .horizontalAdvance(appText("app.export").resolved());
    // The fixed parts add up to 55 points. A title of 40.2 would give 95.2, rounded up to 96 so
    // that its last letter is not cut.
    EXPECT_EQ(exporting.width(), int(std::ceil(18 + 13 + 6 + title + 18)));
    // The switch starts after the card's 10 points and its own 78.
    EXPECT_EQ(b.inBar(b.bar->workspaceSwitch()).left(), 10 + 78);
    EXPECT_EQ(b.inBar(b.bar->workspaceSwitch()).center().y(), card.center().y());
    // Tooltips and symbols of the two buttons.
    EXPECT_EQ(b.bar->findButton()->toolTip(), appText("app.command.palette").resolved());
    EXPECT_EQ(b.bar->exportButton()->toolTip(), appText("app.export.help").resolved());
    EXPECT_EQ(b.bar->findButton()->property("symbol").toString(), "magnifyingglass");
    EXPECT_EQ(b.bar->exportButton()->property("symbol").toString(), "square.and.arrow.up");
    // The workspace switch: library then develop, no tooltips, no caption look.
    const auto& options = b.bar->workspaceSwitch()->options();
    // Has to stop the test when it fails, because both options are indexed next.
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].title, appText("app.workspace.library").resolved());
    EXPECT_EQ(options[1].title, appText("app.workspace.develop").resolved());
    EXPECT_FALSE(options[0].help || options[1].help);
    EXPECT_FALSE(b.bar->workspaceSwitch()->isCaption());
}

TEST(TopBar, TheMarkedNameSitsInTheMiddleWhileBothSidesFit) {
    struct Case {
        const char* name;
        std::optional<QString> context;
        int toolsWidth;  // 0: the jobs button
        bool centred;
    };
    // The name is centred on the card, not on the space left between its neighbours. The first
    // three contexts differ greatly in length and must give the same centre.
    const Case cases[] = {
        {"short", QString("48 photos"), 0, true},
        {"none", std::nullopt, 0, true},
        // A context gives up what it cannot show: it needs no more than its share.
        {"long", kLongContext, 0, true},
        // Tools wider than half the free width push the name towards the switch.
        {"wide tools", QString("48 photos"), 380, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar b(style::Ground::night, Workspace::library, true, c.context);
        // The tools are replaced on a bar that is already shown, so the events must run for the
        // new width to reach the layout.
        if (c.toolsWidth) {
            auto* wide = new QWidget;
            wide->setFixedSize(c.toolsWidth, 28);
            b.bar->setTools(wide);
            QApplication::processEvents();
        }
        const QRect card = b.inBar(b.bar->card());
        const QRect name = b.inBar(b.bar->markedName());
        if (c.centred) {
            EXPECT_NEAR(name.center().x(), card.center().x(), 1);
        } else {
            // The 20 points keep a rounding difference from passing as a shift; the next check
            // sees that the name stops short of the switch.
            EXPECT_LT(name.center().x(), card.center().x() - 20);
            EXPECT_GE(name.left(), b.inBar(b.bar->workspaceSwitch()).right() + 18);
        }
        EXPECT_EQ(name.center().y(), card.center().y());
        // The trailing group ends 10 points before the card's end.
        const QRect tools = b.inBar(b.bar->tools());
        EXPECT_EQ(tools.right(), card.right() - 10);
        EXPECT_EQ(tools.width(), c.toolsWidth ? c.toolsWidth : 28);
        if (c.context) {
            const QRect context = b.inBar(b.bar->context());
            // An exact gap of 14 points between the context and the tools, while the distance to
            // the name below is only a minimum.
            EXPECT_EQ(context.right() + 1 + 14, tools.left());
            EXPECT_GE(context.left(), name.right() + 18);
        } else {
            EXPECT_EQ(b.bar->context(), nullptr);
        }
    }
}

// On a small screen the card is narrower than switch, name and trailing group
// together: the name leaves, and the switch keeps its whole width.
TEST(TopBar, TheMarkedNameGivesWayBeforeTheSwitchIsCut) {
    struct Case {
        int barWidth;
        bool named;
    };
    // The name must still show at 700 and be gone at 600; the exact width between them where it
    // leaves is not fixed here.
    const Case cases[] = {{980, true}, {700, true}, {600, false}, {560, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.barWidth);
        Bar b(style::Ground::night);
        // The bar is narrowed after it was shown at 980, so the name has to leave during a new
        // layout, not just stay away from the start.
        b.bar->setGeometry(10, 10, c.barWidth, int(TopBar::kCardHeight));
        QApplication::processEvents();
        QWidget* switcher = b.bar->workspaceSwitch();
        const QRect shown = b.inBar(switcher);
        // The size hint is the width the switch asks for; anything less would cut a segment.
        EXPECT_EQ(shown.width(), switcher->sizeHint().width());
        EXPECT_EQ(b.bar->markedName()->isVisible(), c.named);
        if (c.named) {
            EXPECT_GE(b.inBar(b.bar->markedName()).left(), shown.right() + 18);
        }
        EXPECT_LE(shown.right(), b.inBar(b.bar->tools()).left());
    }
}

TEST(TopBar, ALongContextStaysOnOneLine) {
    Bar b(style::Ground::night, Workspace::library, true, kLongContext);
    // The cast is valid because Bar makes its context with contextLabel, which returns an
    // ElidedLabel.
    auto* context = static_cast<design::ElidedLabel*>(b.bar->context());
    const QRect card = b.inBar(b.bar->card());
    const QRect line = b.inBar(context);
    // The height of one line of the body font, rounded up. A wrapped text would be at least twice
    // as high.
    EXPECT_EQ(line.height(), int(std::ceil(QFontMetricsF(style::Typography::body()).height())));
    EXPECT_GT(line.top(), card.top());
    EXPECT_LT(line.bottom(), card.bottom());
    // Cut at its end to the room left, still inside the card.
    EXPECT_TRUE(context->shownText().endsWith(QChar(0x2026))) << context->shownText().toStdString();
    EXPECT_GE(line.left(), b.inBar(b.bar->markedName()).right() + 18);
}

// A context whose width is set, as the library's counts grow and shrink.
class SizedContext final : public QWidget {
  public:
    // updateGeometry() tells the layout above that the size hint has changed. Without it the new
    // width would be stored but the widget would keep its old place.
    void setWidth(int width) {
        width_ = width;
        updateGeometry();
    }
    QSize sizeHint() const override { return QSize(width_, 16); }

  private:
    int width_ = 60;
};

TEST(TopBar, AContextThatAsksForAnotherWidthIsLaidOutAgain) {
    Bar b(style::Ground::night, Workspace::library, true, std::nullopt);
    auto* context = new SizedContext;
    b.bar->setContext(context);
    QApplication::processEvents();
    EXPECT_EQ(context->width(), 60);
    // One width above the first 60 and one below it, so the context must be able to shrink as well
    // as grow.
    for (const int width : {180, 40}) {
        context->setWidth(width);
        // Two rounds, so that events posted while the first is handling the new layout are run
        // before the width is read.
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(context->width(), width);
    }
}

TEST(TopBar, ShotsOfBothWorkspacesWithAndWithoutExportAndContext) {
    struct Case {
        const char* name;
        Workspace workspace;
        bool withExport;
        std::optional<QString> context;
    };
    const Case cases[] = {
        {"library_export", Workspace::library, true, QString("48 photos")},
        {"develop_export", Workspace::develop, true, QString("DSC_0412.NEF")},
        {"library_no_export", Workspace::library, false, QString("No photos")},
        {"library_long_context", Workspace::library, true, kLongContext},
        {"develop_no_context", Workspace::develop, false, std::nullopt},
    };
    for (style::Ground ground : style::kAllGrounds)
        for (const Case& c : cases) {
            Bar b(ground, c.workspace, c.withExport, c.context);
            // No segment may be selected, so the index is optional and is checked before it is
            // read below.
            ASSERT_TRUE(b.bar->workspaceSwitch()->selectedIndex());
            EXPECT_EQ(*b.bar->workspaceSwitch()->selectedIndex(),
                      c.workspace == Workspace::library ? 0 : 1);
            testing::saveShot(
                b.shot(), QString("shell_top_bar_%1_%2").arg(c.name, testing::groundName(ground)));
        }
}

TEST(TopBar, ExportLabelInkAndPresses) {
    for (style::Ground ground : style::kAllGrounds)
        for (bool withExport : {true, false}) {
            SCOPED_TRACE(std::string(withExport ? "with" : "without") + " export, " +
                         testing::groundName(ground).toStdString());
            Bar b(ground, Workspace::library, withExport);
            const style::Theme theme = b.scene.context->theme();
            const QImage image = b.shot();
            // inBar gives the bar's coordinates while the image starts at the root's corner; the
            // bar lies 10 points in from both edges.
            const QRect button = b.inBar(b.bar->exportButton()).translated(10, 10);
            // The title's core pixels, beyond the symbol.
            const QRect title(button.left() + 18 + 13 + 6, button.top() + 12,
                              button.width() - 18 - 13 - 6 - 18, 20);
            // From here `ground` is a colour and hides the loop's variable of that name. The pixel
            // is 8 points into the padding of 18, before the symbol, so it shows the bare surface.
            const QColor ground = image.pixelColor(button.left() + 8, button.center().y());
            // The edges of letters blend with the surface, so the pixel farthest from it is the
            // one closest to the full ink. The tolerance of 12 applies to the channel that differs
            // most.
            const QColor core = testing::strongest(image, title, ground);
            const QColor expected = withExport ? theme.primaryInk() : theme.secondaryInk();
            EXPECT_LE(testing::distance(core, expected), 12)
                << testing::describe(core) << " wanted " << testing::describe(expected);
            EXPECT_EQ(b.bar->exportButton()->isEnabled(), withExport);
            // Clicked without an action too: the button is disabled then, and the count must stay
            // 0.
            QTest::mouseClick(b.bar->exportButton(), Qt::LeftButton, {},
                              b.bar->exportButton()->rect().center());
            EXPECT_EQ(b.exports, withExport ? 1 : 0);
            QTest::mouseClick(b.bar->findButton(), Qt::LeftButton, {},
                              b.bar->findButton()->rect().center());
            EXPECT_EQ(b.finds, 1);
            // A click on a button must not start a window move.
            EXPECT_TRUE(b.moves.empty());
        }
    // The action can come and go while the bar lives.
    Bar b(style::Ground::day, Workspace::library, false);
    // Adds 10 where Bar's own action adds 1, so the total shows that this action ran, and ran
    // once.
    b.bar->setOnExport([&b] { b.exports += 10; });
    QTest::mouseClick(b.bar->exportButton(), Qt::LeftButton, {},
                      b.bar->exportButton()->rect().center());
    EXPECT_EQ(b.exports, 10);
}

TEST(TopBar, AClickedButtonKeepsNoFocusSoSpaceAndReturnPressNothing) {
    // The buttons show no focus: a key after a click must not press them.
    Bar b(style::Ground::night);
    for (QAbstractButton* button : {b.bar->findButton(), b.bar->exportButton()}) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // hasFocus() is also false when the window is not active, so the next line asks the window
        // which child would have the focus.
        EXPECT_FALSE(button->hasFocus());
        EXPECT_NE(b.scene.root.focusWidget(), button);
    }
    ASSERT_EQ(b.finds, 1);
    ASSERT_EQ(b.exports, 1);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        // Sends the key where a real one would go: to the focused child, or to the window when
        // there is none.
        QWidget* target = b.scene.root.focusWidget();
        QTest::keyClick(target ? target : &b.scene.root, key);
    }
    EXPECT_EQ(b.finds, 1);
    EXPECT_EQ(b.exports, 1);
}

TEST(TopBar, ChoosingASegmentWritesTheCallersWorkspace) {
    Bar b(style::Ground::night, Workspace::library);
    design::SegmentButton* develop = b.bar->workspaceSwitch()->segment(1);
    // The bar changes the workspace through the setter it was given, so the result is read from
    // Bar's own field.
    QTest::mouseClick(develop, Qt::LeftButton, {}, develop->rect().center());
    EXPECT_EQ(b.workspace, Workspace::develop);
    EXPECT_TRUE(b.moves.empty());
    // The bar cannot notice a value changed from outside. workspaceChanged() makes it read the
    // getter again, so the value has to be set before the call.
    b.workspace = Workspace::library;
    b.bar->workspaceChanged();
    EXPECT_EQ(b.bar->workspaceSwitch()->selectedIndex(), 0);
}

TEST(TopBar, ADragOnTheCardMovesTheWindowButNotOneOnTheButtons) {
    // The widget and the point are functions because each case builds a new bar, whose widgets do
    // not exist yet when the table is made.
    struct Case {
        const char* name;
        std::function<QWidget*(TopBar&)> widget;
        std::function<QPoint(TopBar&)> at;
        bool moves;
    };
    const Case cases[] = {
        {"gap between switch and name", [](TopBar& bar) { return bar.cardArea(); },
         [](TopBar& bar) {
             // geometry() is relative to the switch's parent, so the parent's position is added to
             // reach the card area's coordinates. Height 22 is the middle of the 44 points.
             const QRect sw = bar.workspaceSwitch()->geometry().translated(
                 bar.workspaceSwitch()->parentWidget()->pos());
             return QPoint(sw.right() + 30, 22);
         },
         true},
        {"card's leading space", [](TopBar& bar) { return bar.cardArea(); },
         [](TopBar&) { return QPoint(40, 8); }, true},
        {"marked name", [](TopBar& bar) { return static_cast<QWidget*>(bar.markedName()); },
         [](TopBar& bar) { return bar.markedName()->rect().center(); }, true},
        {"context", [](TopBar& bar) { return bar.context(); },
         [](TopBar& bar) { return bar.context()->rect().center(); }, true},
        {"find button", [](TopBar& bar) { return static_cast<QWidget*>(bar.findButton()); },
         [](TopBar& bar) { return bar.findButton()->rect().center(); }, false},
        {"export button", [](TopBar& bar) { return static_cast<QWidget*>(bar.exportButton()); },
         [](TopBar& bar) { return bar.exportButton()->rect().center(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar b(style::Ground::night);
        drag(c.widget(*b.bar), c.at(*b.bar));
        if (c.moves) {
            // The drag sends ten moves but may start the window move only once.
            ASSERT_EQ(b.moves.size(), 1u);
            EXPECT_EQ(b.moves[0], b.scene.root.windowHandle());
            EXPECT_EQ(b.exports, 0);
        } else {
            EXPECT_TRUE(b.moves.empty());
        }
    }
}

TEST(TopBar, ADoubleClickOnTheCardTogglesMaximised) {
    // Fixed here so that the result does not hang on the double click time of the desktop running
    // the test.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
    Bar b(style::Ground::night);
    ASSERT_FALSE(b.scene.root.isMaximized());
    // The name lies on top of the card area, so a double click on it has to have the same effect
    // as one on the bare card.
    for (QWidget* on : {b.bar->cardArea(), static_cast<QWidget*>(b.bar->markedName())}) {
        QTest::mouseDClick(on, Qt::LeftButton, {},
                           on == b.bar->cardArea() ? QPoint(40, 22) : on->rect().center());
        EXPECT_TRUE(b.scene.root.isMaximized());
        // Toggles back by a direct call rather than by more clicks, which leaves the window as the
        // next round expects it.
        b.bar->titleBarDoubleClick();
        EXPECT_FALSE(b.scene.root.isMaximized());
    }
    // A double click on the find button is two presses of it, nothing more.
    QTest::mouseDClick(b.bar->findButton(), Qt::LeftButton, {},
                       b.bar->findButton()->rect().center());
    EXPECT_FALSE(b.scene.root.isMaximized());
    EXPECT_TRUE(b.moves.empty());

    // Without a shown window there is nothing to zoom.
    Scene hidden(style::Ground::night);
    // Also the barest bar there is: no export action, no context and no tools.
    TopBar bar([] { return Workspace::library; }, [](Workspace) {}, [] {}, std::nullopt, nullptr,
               nullptr, hidden.ticker, &hidden.root);
    bar.titleBarDoubleClick();
    EXPECT_FALSE(hidden.root.isMaximized());
    // Maximising a hidden window the usual way would show it as well, so staying hidden is checked
    // too.
    EXPECT_FALSE(hidden.root.isVisible());
}

TEST(TopBar, AClickOnTheMarkedNameRunsItsCallbackWhenGiven) {
    Bar b(style::Ground::night);
    int clicks = 0;
    // No callback is set yet, so this click must pass without effect; the count of 1 below belongs
    // to the second click.
    QTest::mouseClick(b.bar->markedName(), Qt::LeftButton, {},
                      b.bar->markedName()->rect().center());
    b.bar->setOnMarkedName([&clicks] { ++clicks; });
    QTest::mouseClick(b.bar->markedName(), Qt::LeftButton, {},
                      b.bar->markedName()->rect().center());
    EXPECT_EQ(clicks, 1);
    // A drag that starts on it moves the window instead.
    drag(b.bar->markedName(), b.bar->markedName()->rect().center());
    // Still 1 after the drag, so its release was not taken for a click. The single move also shows
    // that the two clicks before it moved nothing.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(b.moves.size(), 1u);
    // A click elsewhere on the card is not one on the name.
    QTest::mouseClick(b.bar->cardArea(), Qt::LeftButton, {}, QPoint(40, 22));
    EXPECT_EQ(clicks, 1);
}

// Goes through the whole key table in three languages, so a key added to the table without a text
// in one of them fails here with its name.
TEST(ShellTexts, EveryKeyInEveryLanguage) {
    for (client::AppLanguage language :
         {client::AppLanguage::english, client::AppLanguage::chineseSimplified,
          client::AppLanguage::japanese}) {
        const client::Strings strings = client::Strings::compiledIn(language);
        SCOPED_TRACE(strings.language().toStdString());
        for (const char* key : kShellTextKeys) {
            const QString text = strings.text(appText(key));
            // A text equal to its key means that the language has no entry for it.
            EXPECT_NE(text, QString::fromUtf8(key)) << key;
            EXPECT_FALSE(text.isEmpty()) << key;
        }
    }
    // Raw names are matched with their case: "develop" is known and "Develop" gives nothing. The
    // loop below checks that each workspace survives the way to its raw name and back.
    EXPECT_EQ(workspaceFromRaw("develop"), Workspace::develop);
    EXPECT_EQ(workspaceFromRaw("Develop"), std::nullopt);
    for (Workspace w : kAllWorkspaces) EXPECT_EQ(workspaceFromRaw(rawValue(w)), w);
}

}  // namespace
}  // namespace palomir::shell
