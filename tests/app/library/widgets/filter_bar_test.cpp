// The filter bar over a library model on the scripted C interface: the
// arrangement chosen by width, one filter write per pause in typing (on a
// virtual clock), the chips by lens state, the area and span names (a small
// world map; German and Japanese), the menus' emphasis and the size ruler.

#include "palomir/library/filter_bar.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "event_loop.hpp"
#include "library_scene.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/design/fit_chooser.hpp"
#include "palomir/design/rating_control.hpp"
#include "palomir/design/ruler.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/library/span_name.hpp"
#include "scripted_library.hpp"
#include "small_world.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using Kind = LibraryLens::Kind;

// The fixture's model is built from the harness, the preferences and the clock, which are declared
// before it and so outlive it. Each test makes its Scene as a local, so the scene and the bar it
// owns are gone before the model that the bar refers to. A Scene kept in the fixture would need a
// place after model_ for the same reason.
class FilterBarTest : public ::testing::Test {
  protected:
    // The script is set before the model is made, so that a request the model sends while it is
    // being built already meets it.
    FilterBarTest() {
        // The lens's readings are answered with an empty message.
        library_.setScript([](const std::string& method,
                              const std::string&) -> std::optional<palomir::testing::Reply> {
            // Matched as a part of the name, so the service prefix does not matter; any other
            // method gets nullopt, which is no scripted reply.
            if (method.find("WhereAndWhen") != std::string::npos)
                return palomir::testing::Reply(false, std::string());
            return std::nullopt;
        });
        // Made in the body instead of the initializer list, because it has to follow setScript().
        model_ =
            std::make_unique<LibraryModel>(harness_.host(), harness_.hub(), preferences_,
                                           QUrl::fromLocalFile("/copies"), modelClock_, 1 << 24);
        serve();
    }

    // Answers twice with the event loop run in between: handling the first answers can send new
    // requests, and the second round answers those. Tests call it after each step that goes
    // through the model, before they read the result.
    void serve() {
        library_.serve();
        palomir::testing::runPending();
        library_.serve();
    }

    // Puts a new bar 10 points below the top of a root 60 high and waits until the window is
    // exposed, so that visibility and geometry can be read. The root is the bar's parent and
    // deletes it; bar_ merely points at it and must not be used once the scene is gone.
    FilterBar* show(testing::Scene& scene, int width = 1100) {
        bar_ = new FilterBar(*model_, scene.ticker, scene.clock, &scene.root);
        // The map is handed over as a function, so the bar fetches it by a call and need not have
        // it when it is made.
        bar_->setWorldMap([] { return testing::smallWorld(); });
        scene.root.resize(width, 60);
        bar_->setGeometry(0, 10, width, 40);
        scene.root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene.root));
        return bar_;
    }

    // Each arrangement has a search field of its own, so the field is looked up anew at each call.
    // A pointer kept across a resize could belong to a row that is no longer the chosen one.
    QLineEdit* field() const {
        return bar_->row(bar_->chosenArrangement())->findChild<QLineEdit*>("SearchField");
    }

    // Finds a child of the chosen row by both type and name, and gives null when either does not
    // match. FlagsMenu, for one, is null in a row with segmented flags, so a test picks its width
    // before it asks.
    template <typename T>
    T* inRow(const char* name) const {
        return bar_->row(bar_->chosenArrangement())->findChild<T*>(QString::fromLatin1(name));
    }

    // Changes a copy of the current filter and writes it back whole, so calls add up: a test that
    // sets the area and then the clock ends with both.
    void setFilter(const std::function<void(LibraryFilter&)>& change) {
        LibraryFilter filter = model_->filter();
        change(filter);
        model_->setFilter(std::move(filter));
        serve();
    }

    // Declared first because library_ takes it in its initializer; members are built in this order
    // and destroyed in reverse.
    palomir::testing::ModelHarness harness_;
    palomir::testing::ScriptedLibrary library_{harness_};
    client::MemoryPreferenceStore preferences_;
    client::VirtualClock modelClock_;
    std::unique_ptr<LibraryModel> model_;
    FilterBar* bar_ = nullptr;
};

// Holds two things together: the natural widths fall strictly from one arrangement to the next,
// and a shrinking bar takes the arrangements in that same order without skipping one or going
// back.
TEST_F(FilterBarTest, NarrowingStepsThroughTheArrangementsInOrderAtEachScale) {
    // With chips, whose names only the first three arrangements write.
    setFilter([](LibraryFilter& f) {
        // The box reads south, west, north, east in degrees, so this one spans 48 to 49 north and
        // 2 to 3 east.
        f.area = map::GeoBox{48, 2, 49, 3};
        // May 2024 in UTC, from its first second to its last; the end belongs to the span.
        f.clock = ClockSpan{1714521600, 1717199999, TimeUnit::month};
    });
    testing::Scene scene;
    FilterBar* bar = show(scene, 1900);
    EXPECT_EQ(bar->chosenArrangement(), 0);
    std::vector<int> widths;
    // The rows exist side by side whichever is chosen, so each can be measured without resizing
    // the bar to it.
    for (int index = 0; index < FilterBar::kArrangements; ++index)
        widths.push_back(bar->row(index)->sizeHint().width());
    // Strictly smaller: of two equally wide rows the later one could never be reached by
    // narrowing.
    for (int index = 1; index < FilterBar::kArrangements; ++index)
        EXPECT_LT(widths[index], widths[index - 1]);
    std::vector<int> seen;
    // No events are run between the resize and the question, so the bar has to choose its
    // arrangement within the resize itself.
    for (int width = 1900; width >= 200; width -= 10) {
        bar->resize(width, 40);
        // Notes an arrangement when it differs from the last one noted. A flicker between two
        // would leave 0, 1, 0 here and fail the comparison, where a set of seen values would hide
        // it.
        if (seen.empty() || seen.back() != bar->chosenArrangement())
            seen.push_back(bar->chosenArrangement());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    // Each arrangement's settings: segmented flags but for the last, titles
    // and names as the arrangement says.
    for (int index = 0; index < FilterBar::kArrangements; ++index) {
        // Compares the settings an arrangement declares with the widgets its row really holds, so
        // the two cannot drift apart.
        const FilterBar::Arrangement a = FilterBar::arrangement(index);
        QWidget* row = bar->row(index);
        EXPECT_EQ(row->findChild<design::SegmentedControl*>("FlagSegments") != nullptr,
                  !a.flagsAsMenu)
            << index;
        EXPECT_EQ(row->findChild<FilterMenu*>("FlagsMenu") != nullptr, a.flagsAsMenu) << index;
        EXPECT_EQ(row->findChild<QLineEdit*>("SearchField")->width(), a.compact ? 70 : 160)
            << index;
        EXPECT_EQ(row->findChild<design::Ruler*>("SizeRuler")->width(), a.compact ? 72 : 118)
            << index;
    }
    for (int index = 0; index < FilterBar::kArrangements; ++index) {
        // The row's natural width plus the inset at both ends, the least room that holds the row
        // whole. The pictures count from 1, the arrangements from 0.
        bar->resize(widths[std::size_t(index)] + 2 * int(FilterBar::kInset), 40);
        testing::saveShot(*bar, QStringLiteral("filter-bar-%1-night").arg(index + 1));
    }
    scene.context->setGroundAndBackdrop(style::Ground::day, style::Backdrop::matching);
    // The loop above left the bar at its last and narrowest width, so the first arrangement needs
    // its room again.
    bar->resize(widths[0] + 2 * int(FilterBar::kInset), 40);
    testing::saveShot(*bar, QStringLiteral("filter-bar-1-day"));
}

// The main window is never narrower than 1180 points on a screen that holds
// it; the bar gets what the side cards leave of that.
constexpr int kNarrowestWindow = 1180;

// Takes the two side cards, the padding at both edges and the two gaps between the three columns
// off the window's width. The tests below sweep in window widths through this, so they follow the
// view's constants when those change.
int barWidthIn(int window) {
    return int(window - 2 * LibraryView::kPadding - LibraryView::kSidebarWidth -
               LibraryView::kPanelWidth - 2 * LibraryView::kSpacing);
}

// Sweeps the bar through the widths of windows from 1920 down to the narrowest, and at each one
// measures what is visible in the chosen row: nothing may leave the inset area, and no two
// neighbours may overlap.
TEST_F(FilterBarTest, EveryControlAndChipHasAPlaceOfItsOwnAtEveryWidthTheWindowAllows) {
    testing::Scene scene;
    FilterBar* bar = show(scene, barWidthIn(1512));
    // The chips come while the bar is on screen, as when lenses close.
    setFilter([](LibraryFilter& f) { f.area = map::GeoBox{48, 2, 49.5, 4.5}; });
    setFilter([](LibraryFilter& f) {
        // From the start of 2006 to the end of 2025 in UTC, so the chip has to name a span of
        // twenty years.
        f.clock = ClockSpan{1136073600, 1767225599, TimeUnit::year};
        f.minimumRating = 3;
    });
    for (int width = barWidthIn(1920); width >= barWidthIn(kNarrowestWindow); width -= 6) {
        bar->resize(width, 40);
        QWidget* row = bar->row(bar->chosenArrangement());
        // Lays the row out at once. Qt puts off the layout after a change to the event loop, which
        // does not run in this sweep, so the geometry read below could otherwise be an old one.
        row->layout()->activate();
        std::vector<std::pair<QString, QRect>> placed;
        const auto note = [&](QWidget* widget, const QString& name) {
            // Asks about visibility within the bar, whatever the window's own state. A hidden
            // widget keeps its last geometry, which would count as an overlap.
            if (!widget->isVisibleTo(bar)) return;
            // Positions are relative to the parent, and a chip sits deeper than the row's items;
            // mapping to the bar gives them common coordinates.
            placed.emplace_back(name, QRect(widget->mapTo(bar, QPoint(0, 0)), widget->size()));
        };
        // Spacers and nested layouts have no widget and are passed over; an unnamed item is
        // reported by its index.
        for (int i = 0; i < row->layout()->count(); ++i)
            if (QWidget* item = row->layout()->itemAt(i)->widget())
                note(item, item->objectName().isEmpty() ? QStringLiteral("item %1").arg(i)
                                                        : item->objectName());
        // The chips are not direct items of the row's layout, so the loop above does not meet
        // them.
        for (LensChip* chip : row->findChildren<LensChip*>()) note(chip, chip->objectName());
        // Allows one pixel of rounding at each end: with an inset of 10, a widget might start at 9
        // and end 9 before the bar's right edge.
        const QRect inside =
            bar->rect().adjusted(int(FilterBar::kInset) - 1, 0, 1 - int(FilterBar::kInset), 0);
        for (std::size_t i = 0; i < placed.size(); ++i) {
            EXPECT_TRUE(inside.contains(placed[i].second))
                << width << ": " << placed[i].first.toStdString() << " leaves the bar";
            for (std::size_t j = i + 1; j < placed.size(); ++j) {
                // A chip lies within the chips' own item, which is not a neighbour.
                const bool nested = placed[i].second.contains(placed[j].second) ||
                                    placed[j].second.contains(placed[i].second);
                if (nested) continue;
                EXPECT_FALSE(placed[i].second.intersects(placed[j].second))
                    << width << ": " << placed[i].first.toStdString() << " and "
                    << placed[j].first.toStdString();
            }
        }
        // Stops at the first width that fails, which is the widest one, and saves a picture of it;
        // the widths below would mostly repeat the same message.
        if (HasFailure()) {
            testing::saveShot(*bar, QStringLiteral("filter-bar-crowded-%1").arg(width));
            break;
        }
    }
}

// Narrower than even the most compact row (a small screen at double scale):
// every control keeps its natural size, in order and apart, and the bar cuts
// the row at its end instead of squeezing every control to a sliver.
TEST_F(FilterBarTest, BelowTheMostCompactRowEveryControlKeepsItsNaturalSize) {
    testing::Scene scene;
    FilterBar* bar = show(scene, barWidthIn(1512));
    setFilter([](LibraryFilter& f) {
        f.clock = ClockSpan{1136073600, 1767225599, TimeUnit::year};
    });
    // Measured after the span is set, so the chip's width is part of it.
    const int compact = bar->row(FilterBar::kArrangements - 1)->sizeHint().width();
    // One width just short of the row, and two that are far too small for it.
    for (const int width : {compact - 40, 300, 182}) {
        SCOPED_TRACE(width);
        bar->resize(width, 40);
        // When no arrangement fits, the last one is still the choice; the checks below are about
        // that row, so the test ends here if another is shown.
        ASSERT_EQ(bar->chosenArrangement(), FilterBar::kArrangements - 1);
        QWidget* row = bar->row(bar->chosenArrangement());
        row->layout()->activate();
        // Starts at -1 so that a first item at x = 0 passes the strict comparison.
        int end = -1;
        for (int i = 0; i < row->layout()->count(); ++i) {
            QWidget* item = row->layout()->itemAt(i)->widget();
            if (!item || !item->isVisibleTo(bar)) continue;
            // Compared with the layout item's hint, the size the layout itself works with, so a
            // squeezed control shows up as a smaller width.
            EXPECT_EQ(item->width(), row->layout()->itemAt(i)->sizeHint().width())
                << i << " " << item->objectName().toStdString();
            EXPECT_GT(item->x(), end) << i;
            // QRect's right edge is the last pixel inside: an item at 0 that is 70 wide ends at
            // 69, and a neighbour that touches it at 70 still counts as apart.
            end = item->geometry().right();
        }
    }
}

// Unlike the sweep above, this one never calls activate(): a row that comes out right only when
// its layout is forced would pass there and fail here.
TEST_F(FilterBarTest, ChipsAndControlsStayApartAsTheProgramLaysThemOutWithoutHelp) {
    testing::Scene scene;
    FilterBar* bar = show(scene, barWidthIn(1512));
    // Both narrowings, a rating and a flag, arriving one after the other
    // while the bar is on screen; only the event loop lays the rows out.
    setFilter([](LibraryFilter& f) { f.area = map::GeoBox{48, 2, 49.5, 4.5}; });
    setFilter([](LibraryFilter& f) { f.flags = FlagFilter::rejected; });
    setFilter([](LibraryFilter& f) {
        f.clock = ClockSpan{1136073600, 1767225599, TimeUnit::year};
        f.minimumRating = 3;
    });
    for (int width = barWidthIn(1512); width >= barWidthIn(kNarrowestWindow); width -= 12) {
        bar->resize(width, 40);
        // Delivers the layout requests that the resize and the chips have posted, as the running
        // program's loop would.
        palomir::testing::runPending();
        QWidget* row = bar->row(bar->chosenArrangement());
        const auto placeOf = [bar](const QWidget* widget) {
            return QRect(widget->mapTo(bar, QPoint(0, 0)), widget->size());
        };
        const QList<LensChip*> chips = row->findChildren<LensChip*>();
        // The area and the span have a chip each, the rating and the flag none. Without this check
        // a row with no chips would pass the loop below unexamined.
        ASSERT_EQ(chips.size(), 2) << width;
        std::vector<std::pair<QString, QRect>> placed;
        for (LensChip* chip : chips) {
            placed.emplace_back(chip->objectName(), placeOf(chip));
            const QAbstractButton* clear = chip->findChild<QAbstractButton*>("ChipClear");
            ASSERT_NE(clear, nullptr);
            // The button's geometry is in its parent's coordinates and the chip's rect in its own,
            // which match for a direct child of the chip.
            EXPECT_TRUE(chip->rect().contains(clear->geometry()))
                << width << ": " << chip->objectName().toStdString();
            EXPECT_TRUE(bar->rect().contains(placeOf(clear)))
                << width << ": the clear button of " << chip->objectName().toStdString()
                << " is hidden";
        }
        // Names controls of several arrangements: a row has either the segments or the menu for
        // the flags, and whatever it lacks or hides is skipped.
        for (const char* name : {"FlagSegments", "FlagsMenu", "MinimumRating", "SearchField",
                                 "MapLensButton", "TimelineLensButton", "FilesMenu"})
            if (QWidget* widget = row->findChild<QWidget*>(QString::fromLatin1(name));
                widget && widget->isVisibleTo(bar))
                placed.emplace_back(QString::fromLatin1(name), placeOf(widget));
        for (std::size_t i = 0; i < placed.size(); ++i)
            for (std::size_t j = i + 1; j < placed.size(); ++j)
                EXPECT_FALSE(placed[i].second.intersects(placed[j].second))
                    << width << ": " << placed[i].first.toStdString() << " and "
                    << placed[j].first.toStdString();
        if (HasFailure()) {
            testing::saveShot(*bar, QStringLiteral("filter-bar-unhelped-%1").arg(width));
            break;
        }
    }
}

// The bar's pause runs on scene.clock, which show() gave it, while the model has modelClock_,
// which stands still here. The times below are therefore exact, however slow the machine is.
TEST_F(FilterBarTest, TypingWritesTheFilterOncePerPauseAsTyped) {
    setFilter([](LibraryFilter& f) { f.text = QStringLiteral("sea"); });
    testing::Scene scene;
    show(scene);
    // The field starts with the filter's text, and nothing is written for it.
    EXPECT_EQ(field()->text(), QStringLiteral("sea"));
    // The spy is attached after the first text and the bar are in place, so it counts the writes
    // that come from typing.
    QSignalSpy writes(model_.get(), &LibraryModel::filterChanged);
    // Far longer than the pause, so a write set off by filling in the field would have come by
    // now.
    scene.clock.advance(1s);
    EXPECT_EQ(writes.count(), 0);

    field()->clear();
    QTest::keyClicks(field(), "a");
    scene.clock.advance(100ms);
    QTest::keyClicks(field(), "b");
    scene.clock.advance(200ms);
    QTest::keyClicks(field(), "c");
    // Each key starts the pause again: the keys fall at 0, 100 and 300 ms, and now it is 549 ms,
    // 249 after the last. A pause counted from the first key would have written at 250.
    scene.clock.advance(249ms);
    EXPECT_EQ(writes.count(), 0);
    EXPECT_TRUE(bar_->isSearchPending());
    // The 250th millisecond after the last key ends the pause, and one write carries the three
    // letters.
    scene.clock.advance(1ms);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(model_->filter().text, QStringLiteral("abc"));

    // Typed and deleted back within the pause: nothing changes.
    QTest::keyClicks(field(), "d");
    scene.clock.advance(100ms);
    QTest::keyClick(field(), Qt::Key_Backspace);
    // The pause runs out with the field at "abc" again, which the filter already holds, so the
    // model announces no change.
    scene.clock.advance(1s);
    EXPECT_EQ(writes.count(), 1);

    // Spaces at the ends reach the filter unchanged; a cleared field writes "".
    QTest::keyClicks(field(), "  ");
    QTest::keyClick(field(), Qt::Key_Home);
    QTest::keyClicks(field(), " ");
    // No time passed between the three key steps, so the spaces at both ends arrive in one write,
    // the second of this test.
    scene.clock.advance(250ms);
    EXPECT_EQ(model_->filter().text, QStringLiteral(" abc  "));
    field()->selectAll();
    QTest::keyClick(field(), Qt::Key_Delete);
    scene.clock.advance(250ms);
    EXPECT_EQ(model_->filter().text, QString());
    // One write for "abc", one for the spaces and one for the emptied field.
    EXPECT_EQ(writes.count(), 3);
    // The other arrangements' fields show the same text.
    for (int index = 0; index < FilterBar::kArrangements; ++index)
        EXPECT_EQ(bar_->row(index)->findChild<QLineEdit*>("SearchField")->text(), QString());

    // A bar that leaves the screen within the pause writes nothing.
    QTest::keyClicks(field(), "x");
    // Hiding drops the waiting text instead of writing it early, so the model still holds the
    // empty text a second later.
    bar_->hide();
    scene.clock.advance(1s);
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(model_->filter().text, QString());
}

// Follows a chip through its life: it is there while its condition is set and its lens is closed,
// goes while the lens is shown, comes back when the lens closes, and goes for good when its clear
// button removes the condition.
TEST_F(FilterBarTest, ChipsShowTheNarrowingsOfClosedLenses) {
    testing::Scene scene;
    show(scene, 1600);
    const map::GeoBox paris{48, 2, 49, 3};
    const ClockSpan may{1714521600, 1717199999, TimeUnit::month};
    setFilter([&](LibraryFilter& f) {
        f.area = paris;
        f.clock = may;
    });
    QList<LensChip*> chips = bar_->row(0)->findChildren<LensChip*>();
    ASSERT_EQ(chips.size(), 2);
    // The map-area chip first.
    EXPECT_LT(chips[0]->x(), chips[1]->x());
    EXPECT_EQ(chips[0]->objectName(), QStringLiteral("AreaChip"));
    EXPECT_EQ(chips[0]->name(),
              viewString(QStringLiteral("library.lens.near %@"), {QStringLiteral("Paris")}));
    EXPECT_TRUE(chips[0]->isNamed());
    EXPECT_EQ(chips[1]->name(), spanName(may, QLocale(QLocale::English)));
    // Unnamed in the compact arrangements, the name still its tooltip.
    LensChip* compact = bar_->row(4)->findChild<LensChip*>("AreaChip");
    ASSERT_NE(compact, nullptr);
    EXPECT_FALSE(compact->isNamed());
    EXPECT_LT(compact->width(), chips[0]->width());
    EXPECT_TRUE(compact->toolTip().contains(QStringLiteral("Paris")));
    testing::saveShot(*bar_, QStringLiteral("filter-bar-chips-night"));
    // The names follow the window's locale.
    const QLocale german(QLocale::German, QLocale::Germany);
    // Changes the locale alone, with no filter write and no events run, so the bar has to rename
    // its chips at once.
    scene.context->setLocale(german);
    EXPECT_EQ(bar_->row(0)->findChild<LensChip*>("SpanChip")->name(), spanName(may, german));
    scene.context->setLocale(QLocale(QLocale::English));

    // The shown lens's own narrowing has no chip.
    model_->lens().setShown(Kind::map);
    EXPECT_EQ(bar_->row(0)->findChild<LensChip*>("AreaChip"), nullptr);
    EXPECT_NE(bar_->row(0)->findChild<LensChip*>("SpanChip"), nullptr);
    model_->lens().setShown(std::nullopt);
    // Looked up again, since the row had no such chip a moment ago and an earlier pointer may be
    // stale.
    LensChip* area = bar_->row(0)->findChild<LensChip*>("AreaChip");
    ASSERT_NE(area, nullptr);
    area->clearButton()->click();
    serve();
    EXPECT_EQ(model_->filter().area, std::nullopt);
    // Clearing one chip must not take the other narrowing with it.
    EXPECT_EQ(model_->filter().clock, may);
    EXPECT_EQ(bar_->row(0)->findChild<LensChip*>("AreaChip"), nullptr);
}

// One lens at most is shown: a click on the other button switches over, and a click on the button
// that is on closes its lens.
TEST_F(FilterBarTest, LensButtonsToggleAndFollowTheShownLens) {
    testing::Scene scene;
    show(scene, 1600);
    auto* map = inRow<LensButton>("MapLensButton");
    auto* timeline = inRow<LensButton>("TimelineLensButton");
    timeline->click();
    serve();
    EXPECT_EQ(model_->lens().shown(), Kind::timeline);
    EXPECT_TRUE(timeline->isOn());
    map->click();
    serve();
    EXPECT_EQ(model_->lens().shown(), Kind::map);
    EXPECT_TRUE(map->isOn());
    EXPECT_FALSE(timeline->isOn());
    testing::saveShot(*bar_, QStringLiteral("filter-bar-map-on-night"));
    map->click();
    serve();
    EXPECT_EQ(model_->lens().shown(), std::nullopt);
    EXPECT_FALSE(map->isOn());
    // A click leaves no focus behind, which the buttons would not show and
    // Space would press.
    for (LensButton* button : {map, timeline}) {
        // A mouse event instead of click(), because click() does not go through the focus handling
        // of a press.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        serve();
        EXPECT_FALSE(button->hasFocus());
        // hasFocus() is also false when the window is not active, so the root is asked too for the
        // child that would get the focus.
        EXPECT_NE(scene.root.focusWidget(), button);
    }
}

// areaName() is called without a bar, so the box, the locale, the map and the photos are the whole
// input. The expected names go through the same string table, which leaves the choice and order of
// the places as the thing tested.
TEST(FilterBarNames, AreaNamesFromTheWorldMap) {
    const std::shared_ptr<const map::WorldMap> world = testing::smallWorld();
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    const QString area = viewString(QStringLiteral("library.lens.area"));
    const auto near = [](const QString& name) {
        return viewString(QStringLiteral("library.lens.near %@"), {name});
    };
    const auto nearTwo = [](const QString& a, const QString& b) {
        return viewString(QStringLiteral("library.lens.nearTwo %@ %@"), {a, b});
    };
    // Holds the map as a plain pointer, which may be null; world keeps it alive for the length of
    // the test.
    struct Case {
        map::GeoBox box;
        QLocale locale;
        const map::WorldMap* map;
        QString name;
    };
    const Case cases[] = {
        {{48, 2, 49, 3}, german, world.get(), near("Paris")},
        {{48, 2, 49, 3}, japanese, world.get(), near("Paris-ja")},
        // Three places inside: the first two in the map's order.
        {{5, -5, 15, 5}, german, world.get(), nearTwo("Near", "Too small")},
        {{-60, -60, -50, -50}, german, world.get(), area},
        // Across the 180th meridian.
        {{-5, 170, 5, -170}, german, world.get(), near("Dateline")},
        // Before the map is there.
        {{48, 2, 49, 3}, german, nullptr, area},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterBar::areaName(c.box, c.locale, c.map), c.name) << c.name.toStdString();

    // With the places of the photos the area keeps: named where they are,
    // the place of the most photos first, whatever else the box holds.
    struct Kept {
        map::GeoBox box;
        std::vector<map::GeoPoint> photos;
        QString name;
    };
    // The first box gave "Near" and "Too small" without photos; the three photos around 10.4, 0.1
    // now make it "Nearer" alone. In the second, two photos lie by "Exactly three" and one by
    // Paris, so two beats one and Paris comes second.
    const Kept kept[] = {
        {{5, -5, 15, 5}, {{10.4, 0.1}, {10.41, 0.1}, {10.45, 0.12}}, near("Nearer")},
        {{-60, -60, 60, 60},
         {{48.85, 2.35}, {-23, 10.1}, {-23.01, 10.1}},
         nearTwo("Exactly three", "Paris")},
        // No place near the photos: the places in the box, here none.
        {{-60, -60, -50, -50}, {{-55, -55}}, area},
    };
    for (const Kept& k : kept)
        EXPECT_EQ(FilterBar::areaName(k.box, german, world.get(), k.photos), k.name)
            << k.name.toStdString();
}

// The skeletons are ICU patterns, in which j stands for the hour as the locale writes it. The one
// for hours has no year, so neither do the names of hours.
TEST(FilterBarNames, SpanNamesByUnitInUtc) {
    EXPECT_EQ(QString::fromStdU16String(spanSkeleton(TimeUnit::year)), QStringLiteral("y"));
    EXPECT_EQ(QString::fromStdU16String(spanSkeleton(TimeUnit::month)), QStringLiteral("yMMM"));
    EXPECT_EQ(QString::fromStdU16String(spanSkeleton(TimeUnit::day)), QStringLiteral("yMMMd"));
    EXPECT_EQ(QString::fromStdU16String(spanSkeleton(TimeUnit::hour)), QStringLiteral("MMMdj"));
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // 2024-03-01 to the end of April 2024; the year 2023; a day; 23:00 to 23:59 on 5 May 2024.
    const ClockSpan months{1709251200, 1714521599, TimeUnit::month};
    // The end is the last second of the span; one second more would reach into 2024 and turn one
    // year into two.
    const ClockSpan year{1672531200, 1704067199, TimeUnit::year};
    const ClockSpan day{1714867200, 1714953599, TimeUnit::day};
    // This hour shows the need for UTC: read one hour further east, it would start at midnight and
    // be named after 6 May.
    const ClockSpan hour{1714950000, 1714953599, TimeUnit::hour};
    struct Case {
        ClockSpan span;
        QLocale locale;
        QString name;
    };
    // A span over two months writes what they share once, here the year; a span of a single unit
    // is written as one date.
    const Case cases[] = {
        {months, german, QString::fromUtf8("März–Apr. 2024")},
        {months, japanese, QString::fromUtf8("2024年3月～4月")},
        {year, german, QStringLiteral("2023")},
        {day, german, QStringLiteral("5. Mai 2024")},
        {hour, german, QStringLiteral("5. Mai, 23 Uhr")},
        {hour, japanese, QString::fromUtf8("5月5日 23時")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spanName(c.span, c.locale), c.name) << spanName(c.span, c.locale).toStdString();
}

TEST_F(FilterBarTest, MenusTurnToThePrimaryInkOnlyAwayFromTheirDefaults) {
    testing::Scene scene;
    // Narrow enough for the last arrangement, the one with the flags as a menu; in the others
    // flags would be null.
    show(scene, 600);
    ASSERT_EQ(bar_->chosenArrangement(), 4);
    auto* flags = inRow<FilterMenu>("FlagsMenu");
    auto* files = inRow<FilterMenu>("FilesMenu");
    auto* sort = inRow<FilterMenu>("SortMenu");
    auto* display = inRow<FilterMenu>("DisplayMenu");
    // Set by the test itself, so that the display menu starts out plain and its later emphasis
    // comes from the capture data alone.
    model_->viewSettings().setShowsHistograms(false);
    EXPECT_FALSE(flags->isEmphasised());
    EXPECT_FALSE(files->isEmphasised());
    EXPECT_FALSE(display->isEmphasised());
    EXPECT_FALSE(sort->isEmphasised());

    // Choices through the menus' own items.
    const auto pick = [](FilterMenu* menu, const QString& title) {
        // Looks through the menu's top level for the title and triggers the action as a choice
        // would, without opening the menu. False means that no item has that title.
        for (QAction* action : menu->pickerMenu()->actions())
            if (action->text() == title) {
                action->trigger();
                return true;
            }
        return false;
    };
    ASSERT_TRUE(pick(flags, viewString(QStringLiteral("library.flags.picked"))));
    ASSERT_TRUE(pick(files, viewString(QStringLiteral("library.files.raw"))));
    ASSERT_TRUE(pick(sort, viewString(QStringLiteral("library.sort.fileName"))));
    ASSERT_TRUE(pick(sort, viewString(QStringLiteral("library.filter.descending"))));
    ASSERT_TRUE(pick(display, viewString(QStringLiteral("library.filter.captureData"))));
    serve();
    EXPECT_EQ(model_->filter().flags, FlagFilter::picked);
    EXPECT_EQ(model_->filter().files, FileFilter::raw);
    EXPECT_EQ(model_->filter().sort, LibrarySort::fileName);
    EXPECT_TRUE(model_->filter().descending);
    EXPECT_TRUE(model_->viewSettings().showsCaptureData());
    EXPECT_TRUE(flags->isEmphasised());
    EXPECT_TRUE(files->isEmphasised());
    EXPECT_TRUE(display->isEmphasised());
    // The sort menu stays plain even though both its key and its direction have just been changed.
    EXPECT_FALSE(sort->isEmphasised());
    EXPECT_EQ(flags->shownTitle(), viewString(QStringLiteral("library.flags.picked")));
    testing::saveShot(*bar_, QStringLiteral("filter-bar-5-emphasis-night"));
}

// Both controls are worked past the point where something should change: the stars back to no
// condition, the ruler beyond both its ends.
TEST_F(FilterBarTest, TheRatingAndTheSizeRulerWriteWithinTheirBounds) {
    testing::Scene scene;
    show(scene, 1600);
    auto* stars = inRow<design::RatingControl>("MinimumRating");
    ASSERT_NE(stars, nullptr);
    QTest::mouseClick(stars, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(stars->width() * 0.5), stars->height() / 2));
    serve();
    // Which star lies at half the width is the control's affair, so the test asks merely for some
    // rating.
    const std::int64_t rated = model_->filter().minimumRating;
    EXPECT_GT(rated, 0);
    // The current star again clears the condition.
    QTest::mouseClick(stars, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(stars->width() * 0.5), stars->height() / 2));
    serve();
    EXPECT_EQ(model_->filter().minimumRating, 0);

    auto* ruler = inRow<design::Ruler>("SizeRuler");
    EXPECT_EQ(ruler->range().lower, 60);
    EXPECT_EQ(ruler->range().upper, 420);
    // 360 points over 30 divisions make 12 for each.
    EXPECT_EQ(ruler->divisions(), 30);
    // More steps than there are divisions, so the surplus ones must stop at 420; the 60 steps down
    // do the same at the lower end. The row height is read without serve(), as the ruler writes it
    // straight to the view settings.
    for (int i = 0; i < 40; ++i) ruler->increment();
    EXPECT_EQ(model_->viewSettings().rowHeight(), 420);
    for (int i = 0; i < 60; ++i) ruler->decrement();
    EXPECT_EQ(model_->viewSettings().rowHeight(), 60);
}

}  // namespace
}  // namespace palomir::library
