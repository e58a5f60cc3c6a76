// The library screen over a real catalog in private folders with photos
// imported through the real backend library, its reveal driven on a virtual
// clock: the content choice, the lens reveal (opening, closing, reopening
// while closing, switching, reduce motion, a lens already shown), the room
// made below the lens, where clicks land with and without a lens, the
// missing-photos card, both notices, a double click opening a photo, and grabs
// of the whole screen.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>

#include "event_loop.hpp"
#include "held_notices_clock.hpp"
#include "imported_library.hpp"
#include "library_scene.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/rating_control.hpp"
#include "palomir/library/filter_bar.hpp"
#include "palomir/library/lens_layer.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_notices.hpp"
#include "palomir/library/library_sidebar.hpp"
#include "palomir/library/library_view.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/photo_grid.hpp"
#include "palomir/library/selection_panel.hpp"
#include "palomir/library/tag_views.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "sample_photos.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runUntil;
using Kind = LibraryLens::Kind;

// The screen in a window of its own, on a virtual clock.
struct Screen {
    // Expectations are used here because a gtest assertion that returns early cannot stand in a
    // constructor. If the window is never exposed the test is marked failed but goes on with the
    // view as it is.
    Screen(LibraryModel& model, style::Ground ground = style::Ground::night,
           bool reduceMotion = false, QSize size = QSize(1200, 800))
        : scene(ground, reduceMotion) {
        auto* column = new QVBoxLayout(&scene.root);
        // With no margins the view fills the window, so the sizes a test asks for are the view's
        // own. The exact positions checked further down, such as a content width of 1200 - 538,
        // rest on this.
        column->setContentsMargins(0, 0, 0, 0);
        // The callback captures this and appends each opened photo's id to the list, so a Screen
        // has to stay where it was built and is neither copied nor moved.
        view = new LibraryView(
            model, [this](const QString& id) { opened << id; }, nullptr, scene.ticker, scene.clock);
        column->addWidget(view);
        scene.root.resize(size);
        scene.root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
    }

    // Lets the reveal run its course.
    void settle(std::chrono::milliseconds time = 2s) {
        // Nothing sleeps here: the virtual clock jumps by the given time and the events this
        // posted are then run. The default of two seconds takes a reveal to its end, while steps
        // of 100 or 120 ms leave it partway.
        scene.clock.advance(time);
        palomir::testing::runPending();
    }

    // The widget a click at a point of the screen reaches.
    QWidget* hit(QPointF at) const {
        // Yields null where no visible child lies at the point. The point is given in the view's
        // coordinates and mapped to the window, because childAt is asked of the window's root.
        return scene.root.childAt(view->mapTo(&scene.root, at.toPoint()));
    }

    testing::Scene scene;
    // Adding the view to the layout makes scene.root its parent, which deletes it. This pointer
    // owns nothing.
    LibraryView* view = nullptr;
    QStringList opened;
};

// Waits (a while at most) for the grid's cells to show their thumbnails, so
// that the grabs show the pictures.
void awaitThumbnails(LibraryView& view) {
    runUntil(
        [&] {
            // Without this check an empty grid would pass the loop below at once and the grab
            // would show no pictures.
            if (view.grid()->cells().empty()) return false;
            // One cell without a thumbnail keeps the wait going. The outcome of the wait is not
            // checked, so after 30 seconds the test carries on and the grab is taken with what is
            // there.
            for (const auto& [id, cell] : view.grid()->cells())
                if (!cell->thumbnail()) return false;
            return true;
        },
        30s);
}

// The walk starts at the widget itself, so a widget counts as within itself. For null the answer
// is false: a click that reaches nothing fails a test for true but passes a test for false, so a
// false result says little without a second check of what was hit instead.
bool within(const QWidget* widget, const QWidget* ancestor) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

// Filters, lenses, arrivals and failures are set on the fixture's model_, and the tests then read
// what a Screen built over it shows. Several Screens can be built over the same model_ in turn, as
// the tests with more than one size or ground do.
class LibraryViewRealTest : public testing::ImportedLibrary {
  protected:
    // The notices these tests look at stay until a test dismisses them.
    client::Clock& modelClock() override { return notices_; }

    testing::HeldNoticesClock notices_{clock_, std::chrono::seconds(1)};

    // Sets the filter and waits for the reload it starts.
    void filterBy(const std::function<void(LibraryFilter&)>& change) {
        // A copy is changed and the whole filter is handed back, so the fields a test does not
        // touch keep their values.
        LibraryFilter filter = model_->filter();
        change(filter);
        model_->setFilter(std::move(filter));
        // A failed assertion in this helper returns from the helper only. The calling test runs
        // on, with the failure already recorded.
        ASSERT_TRUE(runUntil([&] { return !model_->pages().isLoading(); }, 2min));
    }
};

// The message of an empty result is read whole in a narrow window (a small
// screen at double scale): its line wraps inside the content area.
TEST_F(LibraryViewRealTest, TheNothingShownMessageWrapsInsideANarrowColumn) {
    // The filter is set before any window exists, so each of the three screens below is built over
    // a result that is already empty.
    filterBy([](LibraryFilter& f) { f.text = QStringLiteral("no-such-photo"); });
    for (const QSize size : {QSize(1512, 945), QSize(1200, 800), QSize(720, 450)}) {
        SCOPED_TRACE(size.width());
        Screen screen(*model_, style::Ground::night, false, size);
        ASSERT_EQ(screen.view->content(), LibraryView::Content::nothingShown);
        QWidget* area = screen.view->contentArea();
        QLabel* message = nullptr;
        // The label is found by its text, as the content widget may hold other labels. The key for
        // no lens is used because none is open here.
        for (QLabel* label : screen.view->contentWidget()->findChildren<QLabel*>())
            if (label->text() == viewString(NothingShown::messageKey(std::nullopt)))
                message = label;
        ASSERT_NE(message, nullptr);
        // The label's origin is mapped to the content area rather than taken from its geometry, so
        // the offsets of the widgets in between are counted.
        const QRect shown(message->mapTo(area, QPoint(0, 0)), message->size());
        EXPECT_TRUE(area->rect().contains(shown))
            << shown.x() << "," << shown.width() << " in " << area->width();
        // Every word is on a line that the label has room for.
        const QFontMetrics metrics(message->font());
        // The text is laid out again in a box as wide as the label and 10000 high, so that height
        // sets no limit. A word too long for the label then shows as a larger width, and lines
        // that do not fit show as a larger height.
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, message->width(), 10000),
                                 Qt::TextWordWrap | Qt::AlignCenter, message->text());
        EXPECT_LE(needed.width(), message->width());
        EXPECT_LE(needed.height(), message->height());
    }
}

TEST_F(LibraryViewRealTest, ShowsTheGridOrNothingShownByWhatTheCatalogHolds) {
    Screen screen(*model_);
    EXPECT_EQ(screen.view->content(), LibraryView::Content::grid);
    EXPECT_EQ(screen.view->contentWidget(), screen.view->grid());
    EXPECT_TRUE(screen.view->grid()->isVisible());

    // A filter that matches nothing in a non-empty catalog.
    filterBy([](LibraryFilter& f) { f.text = QStringLiteral("no-such-photo"); });
    ASSERT_TRUE(model_->pages().photos().empty());
    EXPECT_EQ(screen.view->content(), LibraryView::Content::nothingShown);
    auto* nothing = qobject_cast<NothingShown*>(screen.view->contentWidget());
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->message(), viewString(NothingShown::messageKey(std::nullopt)));
    EXPECT_FALSE(screen.view->grid()->isVisible());

    // While a page loads, and while photos arrive, the (empty) grid shows.
    model_->reload(false);
    // The load has only started at this point, since no events have run since the reload. That
    // makes the loading state certain to be seen before the wait below lets it end.
    ASSERT_TRUE(model_->pages().isLoading());
    EXPECT_EQ(screen.view->content(), LibraryView::Content::grid);
    ASSERT_TRUE(runUntil([&] { return !model_->pages().isLoading(); }, 2min));
    EXPECT_EQ(screen.view->content(), LibraryView::Content::nothingShown);

    // Photos on their way in show in the grid's arrivals section.
    Arrivals::Item arriving;
    // An item with just an id and a name is enough for the content to go from the message to the
    // grid. Setting an empty list takes it back, and both changes are seen without running events.
    arriving.id = QUuid::createUuid();
    arriving.name = QStringLiteral("arriving.jpg");
    model_->arrivals().setItems({arriving});
    EXPECT_EQ(screen.view->content(), LibraryView::Content::grid);
    model_->arrivals().setItems({});
    EXPECT_EQ(screen.view->content(), LibraryView::Content::nothingShown);

    // With the lens shown the message is the lens's own.
    model_->openLens(Kind::map);
    ASSERT_TRUE(runUntil([&] { return !model_->pages().isLoading(); }, 2min));
    // The pointer is fetched again because the content has gone to the grid and back since the
    // first one was taken.
    nothing = qobject_cast<NothingShown*>(screen.view->contentWidget());
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->message(), viewString(NothingShown::messageKey(Kind::map)));

    // The open map lens narrows the filter to the area it shows, which holds
    // none of these photos (they have no place); closing it drops that.
    model_->closeLens();
    // The search text outlives the lens, so it has to be cleared as well before the photos can
    // come back.
    filterBy([](LibraryFilter& f) { f.text.clear(); });
    EXPECT_TRUE(
        runUntil([&] { return screen.view->content() == LibraryView::Content::grid; }, 2min));
}

TEST_F(LibraryViewRealTest, ADoubleClickOnACellOpensItsPhoto) {
    Screen screen(*model_);
    PhotoGrid* grid = screen.view->grid();
    // Cell positions come from the grid's layout, so the click has to wait until there are rows.
    ASSERT_TRUE(runUntil([&] { return grid->gridLayout().rows().size() > 0; }, 1min));
    // The index 1 is used both for the photo list and for the cell, which holds because the grid
    // is expected to lay the photos out in list order.
    const QString id = QString::fromStdString(model_->pages().photos()[1].version_id());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                       grid->cellRect(1).center().toPoint());
    // Comparing with a list of one id also shows that the double click opens the photo once and
    // not once for each press.
    EXPECT_EQ(screen.opened, QStringList{id});
}

TEST_F(LibraryViewRealTest, TheTagFieldLetsTheKeyboardGoOnAClickOnTheGridOrOnEscape) {
    Screen screen(*model_);
    // A widget reports focus only while its window is the active one, so the focus checks below
    // would fail in a window that is merely visible.
    screen.scene.root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.scene.root));
    PhotoGrid* grid = screen.view->grid();
    TagField* field = screen.view->selectionPanel()->tagField();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->cellRect(0).center().toPoint());
    // One way of leaving the tag field, with a name that goes into the failure message. The loop
    // below runs the same checks after each of them.
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Way> ways{
        {"a click on a photo",
         [&] {
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                               grid->cellRect(1).center().toPoint());
         }},
        {"a click between the photos",
         [&] {
             // The corner 10 points in from the bottom right of the viewport is taken as free of
             // cells.
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                               grid->viewport()->rect().bottomRight() - QPoint(10, 10));
         }},
        {"a click on the stars of the cell under the pointer",
         [&] {
             const QPoint over = grid->cellRect(1).center().toPoint();
             // The live stars belong to the cell under the pointer, so a move with no button held
             // is sent to the viewport first. It carries both the local and the global position,
             // as a real one would.
             QMouseEvent move(QEvent::MouseMove, QPointF(over),
                              QPointF(grid->viewport()->mapToGlobal(over)), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(grid->viewport(), &move);
             design::RatingControl* stars = grid->liveStars();
             // This returns from the lambda only. The loop then goes on to its focus checks, which
             // fail in turn because the field was never left.
             ASSERT_TRUE(stars && stars->isVisible());
             QTest::mouseClick(stars, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
         }},
        {"Escape", [&] { QTest::keyClick(field, Qt::Key_Escape); }},
    };
    // Escape has to stay last in the list: the check after the loop, that the typed text is gone,
    // sees only what the last way left in the field.
    for (const Way& way : ways) {
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(field->hasFocus()) << way.name;
        // Something is typed in each round so that the field is left in the middle of an entry,
        // which is the state that typesTag must no longer report afterwards.
        QTest::keyClicks(field, QStringLiteral("blue"));
        way.leave();
        EXPECT_FALSE(field->hasFocus()) << way.name;
        EXPECT_TRUE(grid->hasFocus()) << way.name;
        EXPECT_FALSE(screen.view->selectionPanel()->typesTag()) << way.name;
    }
    // Escape also drops what was typed, so a later Return adds nothing.
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(LibraryViewRealTest, EscapeInTheSearchFieldGivesTheKeyboardBackToThePhotos) {
    Screen screen(*model_);
    screen.scene.root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen.scene.root));
    FilterBar* bar = screen.view->filterBar();
    // The search is limited to the row of the arrangement in use, because a search of the whole
    // bar could find a field in a row that is not shown.
    auto* field = bar->row(bar->chosenArrangement())->findChild<QLineEdit*>("SearchField");
    ASSERT_TRUE(field);
    PhotoGrid* grid = screen.view->grid();
    // The two rounds leave with text in the field and with an empty field. In both the digits are
    // typed, and in the second they are cleared again before Escape, so Escape is also tested
    // where there is nothing left to keep.
    for (const char* typed : {"7024", ""}) {
        SCOPED_TRACE(typed);
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("7024"));
        if (*typed == '\0') field->clear();
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_FALSE(field->hasFocus());
        EXPECT_TRUE(grid->hasFocus());
        // What was typed stays the search.
        EXPECT_EQ(field->text(), QString::fromLatin1(typed));
        // Empties the field so that the digits of the next round are not added to those of this
        // one.
        field->clear();
    }
}

TEST_F(LibraryViewRealTest, OpensClosesReopensAndSwitchesTheLens) {
    Screen screen(*model_);
    LibraryView& view = *screen.view;
    EXPECT_EQ(view.lensLayer(), nullptr);
    // The effect is looked for on the card's parent and not on the card. It is absent both before
    // a lens opens and after the closing has ended, which the last line of this test checks again.
    EXPECT_EQ(view.sidebarCard()->parentWidget()->graphicsEffect(), nullptr);

    // Opening: the layer comes in with the reveal at 0 and rises to 1.
    model_->openLens(Kind::timeline);
    EXPECT_EQ(view.revealed(), Kind::timeline);
    ASSERT_NE(view.lensLayer(), nullptr);
    // The reveal is exactly 0 because the virtual clock has not moved since the lens was opened.
    EXPECT_EQ(view.reveal(), 0);
    screen.settle(120ms);
    EXPECT_GT(view.reveal(), 0);
    EXPECT_LT(view.reveal(), 1);
    EXPECT_NEAR(view.lensLayer()->reveal(), view.reveal(), 1e-9);
    // The blur grows in step with the reveal up to 5: at a reveal of 0.5 it is 2.5.
    EXPECT_NEAR(view.sideBlur(), 5 * view.reveal(), 1e-9);
    screen.settle();
    EXPECT_DOUBLE_EQ(view.reveal(), 1);

    // Switching kinds keeps the layer and the reveal.
    LensLayer* layer = view.lensLayer();
    model_->openLens(Kind::map);
    EXPECT_EQ(view.revealed(), Kind::map);
    EXPECT_EQ(view.lensLayer(), layer);
    EXPECT_EQ(layer->kind(), Kind::map);
    EXPECT_DOUBLE_EQ(view.reveal(), 1);

    // Closing: the layer stays while the reveal falls and goes at its end.
    model_->closeLens();
    // 100 ms is too short for the closing to end, so the model has no lens any more while the view
    // still reports the map it is hiding.
    screen.settle(100ms);
    EXPECT_EQ(view.revealed(), Kind::map);
    EXPECT_NE(view.lensLayer(), nullptr);
    EXPECT_LT(view.reveal(), 1);

    // Reopened while closing: back to 1, and the earlier closing removes nothing.
    model_->openLens(Kind::timeline);
    EXPECT_EQ(view.lensLayer(), layer);
    // The two seconds go past the moment at which the interrupted closing would have ended, so a
    // removal still due from it would show in the checks below.
    screen.settle();
    EXPECT_DOUBLE_EQ(view.reveal(), 1);
    EXPECT_EQ(view.lensLayer(), layer);
    EXPECT_EQ(view.revealed(), Kind::timeline);

    model_->closeLens();
    screen.settle();
    EXPECT_EQ(view.reveal(), 0);
    EXPECT_EQ(view.revealed(), std::nullopt);
    EXPECT_EQ(view.lensLayer(), nullptr);
    EXPECT_EQ(view.sidebarCard()->parentWidget()->graphicsEffect(), nullptr);
}

TEST_F(LibraryViewRealTest, WithReduceMotionTheLensJumpsToItsEnds) {
    // The last argument turns reduce motion on. There is no settle in this test on purpose: each
    // state is read straight after the call that causes it, with the clock standing still.
    Screen screen(*model_, style::Ground::night, true);
    model_->openLens(Kind::map);
    EXPECT_DOUBLE_EQ(screen.view->reveal(), 1);
    ASSERT_NE(screen.view->lensLayer(), nullptr);
    model_->closeLens();
    EXPECT_EQ(screen.view->reveal(), 0);
    EXPECT_EQ(screen.view->lensLayer(), nullptr);
    EXPECT_EQ(screen.view->revealed(), std::nullopt);
}

TEST_F(LibraryViewRealTest, AScreenShownWithALensOpenRevealsItFromZero) {
    // The lens is opened before the screen exists, so the view finds it in the model when it is
    // built and gets no change to react to.
    model_->openLens(Kind::timeline);
    Screen screen(*model_);
    EXPECT_EQ(screen.view->revealed(), Kind::timeline);
    EXPECT_EQ(screen.view->reveal(), 0);
    screen.settle();
    EXPECT_DOUBLE_EQ(screen.view->reveal(), 1);
}

TEST(BeneathTheLens, PaddingAndLabelFollowTheBandHeight) {
    struct Case {
        double height, reveal, padding;
        QPointF label;
    };
    // The paddings at a reveal of 1 fit 0.62 of the height less 30, and not below 0: 800 gives 496
    // - 30 = 466, 1000 gives 620 - 30 = 590, and 40 gives 24.8 - 30, so 0. The label lies 6 below
    // a part that scales with the reveal, 436 for a height of 800, so at 0.5 it is at 218 + 6 =
    // 224. The reveal of 1.02 shows that values beyond 1 scale on and are not cut off.
    const Case cases[] = {
        {800, 1, 466, {6, 442}},   {800, 0, 0, {6, 6}},
        {800, 0.5, 233, {6, 224}}, {40, 1, 0, {6, 6}},
        {1000, 1, 590, {6, 566}},  {800, 1.02, 466 * 1.02, {6, 436 * 1.02 + 6}},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(BeneathTheLens::padding(c.height, c.reveal), c.padding, 1e-9)
            << c.height << " " << c.reveal;
        EXPECT_NEAR(BeneathTheLens::labelOffset(c.height, c.reveal).x(), c.label.x(), 1e-9);
        EXPECT_NEAR(BeneathTheLens::labelOffset(c.height, c.reveal).y(), c.label.y(), 1e-9)
            << c.height;
    }
    // The three stops are the opacity down the faded stretch with the lens fully shown, from clear
    // at the top to full at the bottom. At a reveal of 0 the top is full as well, so nothing is
    // faded.
    const BeneathTheLens::Fade shown = BeneathTheLens::fade(1);
    EXPECT_DOUBLE_EQ(shown.top, 0);
    EXPECT_DOUBLE_EQ(shown.middle, 0.55);
    EXPECT_DOUBLE_EQ(shown.bottom, 1);
    EXPECT_DOUBLE_EQ(BeneathTheLens::fade(0).top, 1);
}

TEST_F(LibraryViewRealTest, TheContentMovesBelowTheLensWithItsCountLabel) {
    Screen screen(*model_);
    LibraryView& view = *screen.view;
    // Taken before the lens opens, to compare with the area it leaves. In a window 1200 wide the
    // sides take 538 points, 234 on the left and so 304 on the right.
    const QRect before = view.contentArea()->geometry();
    EXPECT_EQ(before.top(), 60);
    EXPECT_EQ(before.left(), 234);
    EXPECT_EQ(before.width(), 1200 - 538);
    EXPECT_FALSE(view.countLabel()->isVisible());

    // A filter that matches nothing makes the count 0 under either lens, so the texts below can be
    // compared exactly.
    filterBy([](LibraryFilter& f) { f.text = QStringLiteral("no-such-photo"); });
    model_->openLens(Kind::timeline);
    screen.settle();
    ASSERT_TRUE(runUntil([&] { return !model_->pages().isLoading(); }, 2min));
    // The count the load ends with lays the label out over posted events.
    screen.settle();
    const QRect after = view.contentArea()->geometry();
    // 466 is the padding for a height of 800 at a full reveal, the same figure as in the table of
    // the test above. The label's 442 below comes from there too.
    EXPECT_EQ(after.top(), 60 + 466);
    // The bottom edge stays, so the area gets shorter by the padding and is not pushed out of the
    // window.
    EXPECT_EQ(after.bottom(), before.bottom());
    EXPECT_TRUE(view.countLabel()->isVisible());
    EXPECT_EQ(view.countLabel()->pos(), QPoint(234 + 6, 60 + 442));
    EXPECT_EQ(view.countText(),
              viewString(QStringLiteral("library.lens.inSpan %lld"), {std::int64_t(0)}));
    // The fade lies on the content's own offscreen picture.
    EXPECT_NE(view.contentArea()->graphicsEffect(), nullptr);

    // The count text follows the kind of lens at once, so no settling is needed between the switch
    // and the check.
    model_->openLens(Kind::map);
    EXPECT_EQ(view.countText(),
              viewString(QStringLiteral("library.lens.inView %lld"), {std::int64_t(0)}));
}

TEST_F(LibraryViewRealTest, SideCardsTakeClicksThroughTheGapsOnlyWithoutALens) {
    Screen screen(*model_);
    LibraryView& view = *screen.view;
    // Both points are taken before the lens opens, so the same two spots are tested with and
    // without it.
    const QPointF inSidebar = view.sidebarCard()->geometry().center();
    const QPointF inPanel = view.panelCard()->geometry().center();
    EXPECT_TRUE(within(screen.hit(inSidebar), view.sidebar()));
    EXPECT_TRUE(within(screen.hit(inPanel), view.selectionPanel()));

    model_->openLens(Kind::timeline);
    screen.settle();
    // This alone would also pass if the point reached no widget at all, so the next check names
    // the layer as what is hit.
    EXPECT_FALSE(within(screen.hit(inSidebar), view.sidebar()));
    // The layer's band or backdrop, whose ignored clicks go to the layer.
    EXPECT_TRUE(within(screen.hit(inSidebar), view.lensLayer()));
    EXPECT_TRUE(within(screen.hit(inPanel), view.lensLayer()));
    // A point 300 lower in the same column has to reach the layer as well, not only one at the
    // height of the card's centre.
    EXPECT_TRUE(within(screen.hit(inSidebar + QPointF(0, 300)), view.lensLayer()));

    // A click there lands on the backdrop, which closes the lens; the cards
    // take clicks again as soon as the lens is hidden.
    QTest::mouseClick(screen.scene.root.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      view.mapTo(&screen.scene.root, inSidebar.toPoint()));
    EXPECT_EQ(model_->lens().shown(), std::nullopt);
    EXPECT_NE(view.lensLayer(), nullptr);
    // The closing layer is still there, yet the click has to go past it to the sidebar. The order
    // matters: after the settle below the layer is gone and this would prove nothing.
    EXPECT_TRUE(within(screen.hit(inSidebar), view.sidebar()));
    screen.settle();
    EXPECT_EQ(view.lensLayer(), nullptr);
}

TEST_F(LibraryViewRealTest, TheMissingPhotosCardGoesWithALensAndComesBackAfterIt) {
    // The file is deleted behind the model's back. The count of missing photos changes only when
    // the deletion has been noticed, so the wait has to come before the filter is set.
    std::filesystem::remove(trip_ / "t2.jpg");
    ASSERT_TRUE(runUntil([&] { return model_->sources().missing == 1; }, 2min));
    filterBy([](LibraryFilter& f) { f.source = LibrarySource::missing(); });
    {
        // The day screen lives in a block of its own, so its window is gone before the night one
        // is built over the same model.
        Screen day(*model_, style::Ground::day);
        awaitThumbnails(*day.view);
        testing::saveShot(day.scene.root, "library-view-missing-day");
    }
    Screen screen(*model_);
    ASSERT_NE(screen.view->missingPhotos(), nullptr);
    const QRect card = screen.view->missingPhotos()->geometry();
    EXPECT_EQ(card.top(), 60);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge and 10
    // for the gap. A card 50 high from 60 has its bottom at 109, and the area then starts at 120.
    EXPECT_EQ(screen.view->contentArea()->geometry().top(), card.bottom() + 1 + 10);
    awaitThumbnails(*screen.view);
    testing::saveShot(screen.scene.root, "library-view-missing-night");

    model_->openLens(Kind::map);
    EXPECT_EQ(screen.view->missingPhotos(), nullptr);
    screen.settle();
    model_->closeLens();
    screen.settle(100ms);
    // The closing is under way but not over. The card has to wait for its end and must not come
    // back while the lens is still on screen.
    EXPECT_EQ(screen.view->missingPhotos(), nullptr);
    screen.settle();
    EXPECT_NE(screen.view->missingPhotos(), nullptr);
}

// Finds no file manager for whatever it is asked to show.
class NoFileManager final : public design::FileReveal {
  public:
    // Both requests end in showFolders, so whichever one the sidebar makes is recorded and
    // reported as failed.
    void showItems(const QStringList& paths, Failed failed) override { showFolders(paths, failed); }
    void showFolders(const QStringList& paths, Failed failed) override {
        asked << paths;
        // The callback may be empty, so it is tested first. It is called before showFolders
        // returns, which lets the test look for the notice right after the menu action, without
        // waiting.
        if (failed) failed();
    }
    QStringList asked;
};

TEST_F(LibraryViewRealTest, AFolderNoFileManagerCanShowIsToldInANoticeUntilDismissed) {
    Screen screen(*model_);
    LibraryView& view = *screen.view;
    LibrarySidebar& sidebar = *view.sidebar();
    // Shared with the sidebar, so the test can still read which paths were asked for after handing
    // it over.
    const auto reveal = std::make_shared<NoFileManager>();
    sidebar.setReveal(reveal);
    // The folder row's menu, opened as a right click opens it.
    int row = -1;
    QString folder;
    // Takes the first row that stands for a folder that is present. Rows without a folder are
    // passed over, and row stays at -1 if there is none, which the assertion after the loop
    // catches.
    for (std::size_t i = 0; i < sidebar.rows()->rows().size(); ++i) {
        const SidebarRow& each = sidebar.rows()->rows()[i];
        if (!each.folder || !each.folder->present()) continue;
        row = int(i);
        folder = QString::fromStdString(each.folder->path());
        break;
    }
    ASSERT_GE(row, 0);
    const QRect place = sidebar.list()->visualRect(sidebar.rows()->index(row));
    // The signal is emitted directly with the centre of the row, in the list's coordinates. The
    // menu is then open and can be found by its object name.
    emit sidebar.list()->customContextMenuRequested(place.center());
    auto* menu = sidebar.findChild<QMenu*>(QStringLiteral("folderMenu"));
    ASSERT_NE(menu, nullptr);
    QAction* show = nullptr;
    // The action is picked by its object name, so the test does not depend on the wording of the
    // menu.
    for (QAction* action : menu->actions())
        if (action->objectName() == QStringLiteral("folderShow")) show = action;
    ASSERT_NE(show, nullptr);
    show->trigger();
    menu->close();
    EXPECT_EQ(reveal->asked, QStringList{folder});
    ASSERT_NE(view.revealNotice(), nullptr) << "the press did nothing at all";
    QStringList texts;
    // Two searches gather the texts because the notice may use plain labels and elided ones, and
    // the line looked for may be in either.
    for (const QLabel* label : view.revealNotice()->findChildren<QLabel*>()) texts << label->text();
    for (const auto* label : view.revealNotice()->findChildren<design::ElidedLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("No file manager found")))
        << texts.join(" / ").toStdString();
    ASSERT_NE(view.revealNotice()->subjectLabel(), nullptr);
    EXPECT_EQ(view.revealNotice()->subjectLabel()->text(), folder) << "the folder it was asked for";
    // The place is read only after the notice has come to rest. In a view 800 high its lower edge
    // is then at 776.
    screen.settle();
    EXPECT_EQ(view.revealNotice()->geometry().bottom() + 1, view.height() - 24);
    testing::saveShot(screen.scene.root, "library-view-reveal-failed-night");
    view.revealNotice()->dismissButton()->click();
    // The accessor lets go of the notice at once, while the widget itself may still be sliding
    // out. Only after the settle below must it be gone from the children as well.
    EXPECT_EQ(view.revealNotice(), nullptr);
    screen.settle();
    EXPECT_TRUE(view.findChildren<design::ErrorNotice*>().isEmpty());
}

TEST_F(LibraryViewRealTest, ShowsAndDismissesBothNotices) {
    Screen screen(*model_);
    LibraryView& view = *screen.view;
    model_->imports().noteArrived(3);
    model_->setFailure(
        client::PalomirError(102, "the disk is full", {{"path", std::string("/photos/a.jpg")}}));
    // Both notices exist as soon as the model has been told, before any time has passed. Their
    // places are compared only after the settle.
    ASSERT_NE(view.arrivalNotice(), nullptr);
    ASSERT_NE(view.errorNotice(), nullptr);
    screen.settle();
    // The arrival notice above the error notice, 24 points above the bottom edge.
    EXPECT_LT(view.arrivalNotice()->geometry().bottom(), view.errorNotice()->geometry().top());
    EXPECT_EQ(view.errorNotice()->geometry().bottom() + 1, view.height() - 24);
    // One is taken off because bottom() is the last row inside the arrival notice: with that at
    // 691 and the error notice starting at 700 the gap is 700 - 691 - 1 = 8.
    EXPECT_EQ(view.errorNotice()->geometry().top() - view.arrivalNotice()->geometry().bottom() - 1,
              8);
    awaitThumbnails(view);
    testing::saveShot(screen.scene.root, "library-view-notices-night");

    // Dismissing has to reach the model too. If the failure or the arrivals stayed there, they
    // would still stand for the next notice to be built from.
    view.errorNotice()->dismissButton()->click();
    EXPECT_EQ(model_->failure(), std::nullopt);
    EXPECT_EQ(view.errorNotice(), nullptr);
    view.arrivalNotice()->dismissButton()->click();
    EXPECT_EQ(model_->imports().arrived(), std::nullopt) << "dismissing clears what arrived";
    EXPECT_EQ(view.arrivalNotice(), nullptr);
    // Both slide out and go.
    screen.settle();
    EXPECT_TRUE(view.findChildren<ArrivalNotice*>().isEmpty());
    EXPECT_TRUE(view.findChildren<design::ErrorNotice*>().isEmpty());

    // A new arrival shows again.
    model_->imports().noteArrived(1);
    // Shows that the earlier dismissal cleared only what had arrived by then and does not hold
    // back later arrivals.
    EXPECT_NE(view.arrivalNotice(), nullptr);
}

TEST_F(LibraryViewRealTest, AnImportThatFailedShowsWhichFileAndWhyBetweenTheOtherNotices) {
    Screen screen(*model_);
    LibraryView& view = *screen.view;
    // A picture file of no bytes, alone in its folder.
    const QDir photos(QString::fromStdString(real_.photos().string()));
    ASSERT_TRUE(photos.mkpath(QStringLiteral("Damaged")));
    // Opening for writing creates the file, and closing it without a write leaves it at zero
    // bytes, so it has a picture's name but no picture in it.
    QFile empty(photos.filePath(QStringLiteral("Damaged/empty.jpg")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const std::optional<std::optional<QString>> started = await(model_->imports().startImport(
        QUrl::fromLocalFile(photos.filePath(QStringLiteral("Damaged"))), {}));
    // Both levels have to be filled: the outer one by the wait and the inner one by the import
    // itself.
    ASSERT_TRUE(started && *started);
    ASSERT_TRUE(runUntil(
        [&] {
            // There may be no result yet while the import runs, so its presence is tested before
            // its problems are read.
            return model_->imports().importResult() &&
                   model_->imports().importResult()->hasProblems();
        },
        2min));
    ASSERT_NE(view.importNotice(), nullptr);
    // This reference holds only while the notice exists, so after the dismissal at the end it is
    // not used again.
    ImportNotice& notice = *view.importNotice();
    EXPECT_EQ(notice.summary(), ImportNotice::summaryText(*model_->imports().importResult()));
    // The folder holds one file, so there is one line, and that line starts with the file's name
    // rather than its path.
    ASSERT_EQ(notice.detailLines().size(), 1);
    EXPECT_TRUE(notice.detailLines()[0].startsWith(QStringLiteral("empty.jpg")))
        << notice.detailLines()[0].toStdString();
    // The other two are raised after the import notice, yet it has to end up between them:
    // arrivals on top, the import in the middle, the error at the bottom.
    model_->imports().noteArrived(2);
    model_->setFailure(client::PalomirError(102, "the disk is full"));
    screen.settle();
    ASSERT_NE(view.arrivalNotice(), nullptr);
    ASSERT_NE(view.errorNotice(), nullptr);
    EXPECT_LT(view.arrivalNotice()->geometry().bottom(), notice.geometry().top());
    EXPECT_LT(notice.geometry().bottom(), view.errorNotice()->geometry().top());
    notice.detailsButton()->click();
    screen.settle();
    EXPECT_TRUE(notice.showsDetails());
    // Opening the details makes the notice taller. It has to grow without running into the error
    // notice beneath it.
    EXPECT_LT(notice.geometry().bottom(), view.errorNotice()->geometry().top())
        << "room for the details";
    testing::saveShot(screen.scene.root, "library-view-import-notice-night");
    notice.dismissButton()->click();
    EXPECT_EQ(model_->imports().importResult(), std::nullopt);
    EXPECT_EQ(view.importNotice(), nullptr);
}

// Photos with capture times and places, so that both lenses show them and the
// grid keeps them when a lens narrows the filter.
class DatedLibraryViewRealTest : public LibraryViewRealTest {
  protected:
    // The sample is chosen by the index, and its own time and place are kept. Only the size is
    // replaced, by 360 by 240.
    bool writePhoto(const std::filesystem::path& file, std::size_t i) override {
        testing::SamplePhoto photo = testing::samplePhoto(std::int64_t(i));
        photo.size = QSize(360, 240);
        return testing::writeSamplePhoto(file, photo);
    }
};

// Five photos over 35 years and five cities far apart: a lens that opens on
// them in a window of usual size may leave some out of what it shows first.
class SpreadLibraryViewRealTest : public LibraryViewRealTest {
  protected:
    bool writePhoto(const std::filesystem::path& file, std::size_t i) override {
        static const int years[] = {1990, 2000, 2010, 2020, 2025};
        static const std::pair<double, double> places[] = {
            {38.72, -9.14}, {41.9, 12.5}, {48.86, 2.35}, {35.68, 139.69}, {-33.87, 151.21}};
        // Year and place are picked by the same index, so each of the first five photos has its
        // own pair and a sixth would repeat the first. Index 3 gives noon on 1 June 2020 at 35.68,
        // 139.69. The time is in UTC so that it does not depend on the zone of the machine.
        testing::SamplePhoto photo = testing::samplePhoto(std::int64_t(i));
        photo.size = QSize(360, 240);
        photo.captured = QDateTime(QDate(years[i % 5], 6, 1), QTime(12, 0), Qt::UTC);
        photo.place = places[i % 5];
        return testing::writeSamplePhoto(file, photo);
    }
};

TEST_F(SpreadLibraryViewRealTest, ALensTheUserLeftAloneLeavesEveryPhotoShownHoweverItCloses) {
    // Runs the command with this id the way a key or the palette would. perform() returns the
    // action, and the second pair of parentheses calls it. If the command is absent or disabled
    // nothing happens, and the check that no lens is shown then fails.
    const auto perform = [&](const QString& id) {
        for (const design::Command& command : model_->commands())
            if (command.id() == id && command.isEnabled()) command.perform()();
    };
    // The view and the kind are passed in and not captured, because the list of ways is built
    // before the screens and serves all of them.
    struct Way {
        const char* name;
        std::function<void(LibraryView&, Kind)> close;
    };
    const std::vector<Way> ways = {
        {"its key or the palette",
         [&](LibraryView&, Kind kind) {
             perform(kind == Kind::map ? QStringLiteral("library.map")
                                       : QStringLiteral("library.timeline"));
         }},
        {"Escape", [&](LibraryView&, Kind) { perform(QStringLiteral("library.lens.close")); }},
        {"its close button",
         [](LibraryView& view, Kind) {
             // The button is found by the name of its symbol, in the layer of the current opening,
             // since each closing takes the layer away.
             auto* button =
                 view.lensLayer()->findChild<design::IconButton*>(style::symbol("xmark"));
             ASSERT_TRUE(button);
             QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
         }},
        {"a click on the backdrop",
         [](LibraryView& view, Kind) {
             LensLayer* layer = view.lensLayer();
             // The point is at the middle of the layer, 12 above its lower edge, where the
             // backdrop is expected: 720, 888 for a layer of 1440 by 900.
             QTest::mouseClick(layer, Qt::LeftButton, {},
                               QPoint(layer->width() / 2, layer->height() - 12));
         }},
    };
    for (const QSize size : {QSize(1440, 900), QSize(2560, 1440)}) {
        Screen screen(*model_, style::Ground::night, false, size);
        ASSERT_TRUE(runUntil([&] { return !model_->pages().isLoading(); }, 2min));
        for (const Kind kind : {Kind::timeline, Kind::map}) {
            for (const Way& way : ways) {
                // The flag only names the round in a failure. The second round opens the lens on
                // the same screen that has just closed it, so anything left over from the first
                // would show.
                for (const bool reopening : {false, true}) {
                    SCOPED_TRACE(std::to_string(size.width()) +
                                 (kind == Kind::map ? ", map, " : ", timeline, ") + way.name +
                                 (reopening ? ", reopened" : ", first opening"));
                    // A toggle opens the lens only if none is shown, so each round depends on the
                    // one before having closed it. The assertion below stops the test if that
                    // failed.
                    model_->toggleLens(kind);
                    ASSERT_EQ(model_->lens().shown(), kind);
                    // The lens reads, fits and reports what it shows, and
                    // any later report of the settling window lands too.
                    runUntil(
                        [&] {
                            // Each poll moves the virtual clock on by 50 ms, because the lens runs
                            // on that clock while the backend answers in real time. Without it the
                            // wait would see no progress in the lens.
                            screen.settle(50ms);
                            // The map reports what it shows as an area and the timeline as a clock
                            // span, so each kind is waited for by its own field.
                            return kind == Kind::map ? model_->filter().area.has_value()
                                                     : model_->filter().clock.has_value();
                        },
                        30s);
                    runUntil(
                        [&] {
                            // Never true, so the wait lasts its full 600 ms of real time, with the
                            // virtual clock moving on at each poll.
                            screen.settle(50ms);
                            return false;
                        },
                        600ms);
                    way.close(*screen.view, kind);
                    screen.settle();
                    EXPECT_EQ(model_->lens().shown(), std::nullopt);
                    // Both fields are checked whichever lens was open, so a narrowing left behind
                    // by either is found.
                    EXPECT_EQ(model_->filter().area, std::nullopt);
                    EXPECT_EQ(model_->filter().clock, std::nullopt);
                    EXPECT_TRUE(runUntil(
                        [&] {
                            // All five photos have to be back, and the load has to be over, as a
                            // count read during a load could be that of the earlier page.
                            return !model_->pages().isLoading() &&
                                   model_->pages().photos().size() == 5u;
                        },
                        30s));
                }
            }
        }
    }
}

TEST_F(DatedLibraryViewRealTest, GrabsOfTheWholeScreenAtEachScale) {
    for (style::Ground ground : {style::Ground::night, style::Ground::day}) {
        Screen screen(*model_, ground, false, QSize(1512, 945));
        ASSERT_TRUE(runUntil([&] { return !screen.view->grid()->cells().empty(); }, 1min));
        // Thumbnails come from the real backend.
        awaitThumbnails(*screen.view);
        screen.settle();
        const QString name = testing::groundName(ground);
        // The first cell's top and a point 110 points lower, in the window's device pixels.
        const auto samples = [&](const QImage& grab) {
            // The cell's place is read anew at each call. The lens moves the content down, so the
            // same two spots of the first photo are found before and after.
            PhotoGrid* grid = screen.view->grid();
            const QRectF cell = grid->cellRect(0);
            // Widget positions are in points and the picture is in device pixels: at a ratio of 2
            // the point 300, 100 is the pixel 600, 200.
            const double ratio = grab.devicePixelRatio();
            const auto at = [&](double y) {
                const QPoint point = grid->viewport()->mapTo(
                    &screen.scene.root, QPointF(cell.center().x(), cell.top() + y).toPoint());
                return grab.pixelColor((QPointF(point) * ratio).toPoint());
            };
            return std::pair{at(3), at(113)};
        };
        // The sum of the differences in red, green and blue, from 0 to 765. Colours 200, 120, 80
        // and 170, 100, 60 differ by 30 + 20 + 20 = 70, which the first limit below counts as
        // faded.
        const auto distance = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        // This grab has to be taken before the lens opens, as the unfaded colours to compare with.
        const auto [sharpTop, sharpLow] =
            samples(testing::saveShot(screen.scene.root, "library-view-" + name));
        model_->openLens(Kind::timeline);
        // Opening narrows the filter to the lens's span, which reloads the
        // grid: wait for its new page and thumbnails, then let its fades end.
        ASSERT_TRUE(runUntil(
            [&] {
                // The reload needs real time and the reveal virtual time, so the clock is moved on
                // inside the wait.
                screen.settle(20ms);
                return model_->filter().clock && !model_->pages().isLoading() &&
                       !screen.view->grid()->cells().empty();
            },
            1min));
        awaitThumbnails(*screen.view);
        screen.settle();
        ASSERT_FALSE(screen.view->grid()->cellRect(0).isNull());
        // Below the lens the content's top fades in from clear.
        const auto [fadedTop, fadedLow] =
            samples(testing::saveShot(screen.scene.root, "library-view-timeline-" + name));
        // The same points of the same photo: its top faded, lower down as it was.
        EXPECT_GT(distance(fadedTop, sharpTop), 60) << name.toStdString();
        EXPECT_LT(distance(fadedLow, sharpLow), 12) << name.toStdString();
        // The blurred cards cover their own places, shrunk towards their outer edges.
        const QImage side = screen.view->sideImage();
        const double ratio = side.devicePixelRatio();
        for (const QRect card :
             {screen.view->sidebarCard()->geometry(), screen.view->panelCard()->geometry()}) {
            const QPoint centre = (QPointF(card.center()) * ratio).toPoint();
            // The centre of each card has to be nearly opaque, on a scale to 255, even after the
            // blur and the shrinking.
            EXPECT_GT(qAlpha(side.pixel(centre)), 200) << card.x();
        }
        const QRect sidebar = screen.view->sidebarCard()->geometry();
        // The sidebar shrinks towards the left, so a strip along its right edge is left bare. The
        // point 2 in from that edge must be fully clear.
        EXPECT_EQ(qAlpha(side.pixel(
                      (QPointF(sidebar.right() - 2, sidebar.center().y()) * ratio).toPoint())),
                  0);
        model_->openLens(Kind::map);
        screen.settle();
        testing::saveShot(screen.scene.root, "library-view-map-" + name);
        model_->closeLens();
        // 160 ms stops the closing partway, so that the next grab shows the lens while it goes.
        screen.settle(160ms);
        testing::saveShot(screen.scene.root, "library-view-closing-" + name);
        screen.settle();
    }
}

// Built on a fixture that is used here without importing photos, so the test starts the backend
// and makes its own model.
class EmptyLibraryViewRealTest : public real_library::RealLibraryTest {};

TEST_F(EmptyLibraryViewRealTest, AnEmptyCatalogShowsTheEmptyCardUnlessAnImportRuns) {
    ASSERT_TRUE(real_.start());
    // Declared before the screens, so the model outlives the views built over it.
    LibraryModel model(real_.host(), *real_.backend().events(), preferences_, QUrl(), clock_);
    // The empty card is to be judged on a finished first load, as the content also depends on
    // whether a page is loading.
    ASSERT_TRUE(runUntil([&] { return !model.pages().isLoading(); }, 2min));
    {
        Screen night(model);
        testing::saveShot(night.scene.root, "library-view-empty-night");
    }
    Screen screen(model, style::Ground::day);
    EXPECT_EQ(screen.view->content(), LibraryView::Content::emptyLibrary);
    EXPECT_NE(qobject_cast<EmptyLibrary*>(screen.view->contentWidget()), nullptr);
    testing::saveShot(screen.scene.root, "library-view-empty-day");

    palomir::v1::Job job;
    job.set_job_id("import");
    // A job with nothing but an id counts as an import that runs. The catalog is still empty, but
    // the empty card gives way to the message at once, and comes back when the job is taken away.
    model.imports().setImporting(job);
    EXPECT_EQ(screen.view->content(), LibraryView::Content::nothingShown);
    model.imports().setImporting(std::nullopt);
    EXPECT_EQ(screen.view->content(), LibraryView::Content::emptyLibrary);
}

}  // namespace
}  // namespace palomir::library
