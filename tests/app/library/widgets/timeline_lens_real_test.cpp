// The timeline lens in the real lens layer over a real catalog in private
// folders, its dated photos imported through the real backend library (their
// bins from the backend's where-and-when answer): the pile hit test, clicks
// selecting piles in the real selection (Ctrl toggling, a click between piles
// clearing it), drag, wheel and Ctrl+wheel moving or zooming the camera,
// double clicks expanding a pile or opening the last photo of an hour, the
// window's wheel heard over the stage whatever lies under the pointer (and
// not while the workspace is covered), events outside the stage passing
// through, and grabs of each unit, lit and selected
// piles, the time box and a unit change half way, by day and by night.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTimeZone>
#include <QWheelEvent>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "event_loop.hpp"
#include "imported_library.hpp"
#include "library_scene.hpp"
#include "palomir/library/lens_layer.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/timeline_lens.hpp"
#include "palomir/library/timeline_pile.hpp"
#include "real_library.hpp"
#include "sample_photos.hpp"

namespace palomir::library {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runUntil;
using Kind = LibraryLens::Kind;

QDateTime utc(int year, int month, int day, int hour, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// Two photos in July 2023, four in March 2024 (two in one day), one in June
// 2024 and one in January 2025.
const std::vector<QDateTime> taken{
    utc(2023, 7, 14, 9), utc(2023, 7, 14, 9, 30), utc(2024, 3, 2, 12), utc(2024, 3, 9, 10),
    utc(2024, 3, 9, 15), utc(2024, 3, 20, 12),    utc(2024, 6, 1, 12), utc(2025, 1, 5, 12)};

class TimelineLensRealTest : public testing::LibraryImport {
  protected:
    void SetUp() override {
        ASSERT_TRUE(real_.start());
        const std::filesystem::path days = real_.photos() / "Days";
        ASSERT_TRUE(QDir(QString::fromStdString(real_.photos().string())).mkpath("Days"));
        for (std::size_t i = 0; i < taken.size(); ++i) {
            testing::SamplePhoto photo = testing::samplePhoto(std::int64_t(i));
            photo.captured = taken[i];
            photo.size = i % 3 == 1 ? QSize(64, 96) : QSize(96, 64);
            ASSERT_TRUE(
                testing::writeSamplePhoto(days / ("d" + std::to_string(i) + ".jpg"), photo));
        }
        ASSERT_NO_FATAL_FAILURE(importAll(real_.photos() / "Copies", taken.size()));
        model_->openLens(Kind::timeline);
        ASSERT_TRUE(
            runUntil([&] { return model_->lens().moments().size() == taken.size(); }, 2min));
    }

    void TearDown() override {
        layer_ = nullptr;
        scene_.reset();
        model_.reset();
    }

    // The layer over a window of its own with the lens installed and the
    // camera on `camera`.
    TimelineLens* show(const TimelineCamera& camera, style::Ground ground = style::Ground::night,
                       QSize size = QSize(1200, 800)) {
        return make(camera, ground, size);
    }
    // The same with the camera where the lens put it.
    TimelineLens* showAsMade() {
        return make(std::nullopt, style::Ground::night, QSize(1200, 800));
    }

    TimelineLens* make(const std::optional<TimelineCamera>& camera, style::Ground ground,
                       QSize size) {
        scene_ = std::make_unique<testing::Scene>(ground);
        scene_->root.resize(size);
        layer_ = new LensLayer(
            *model_, Kind::timeline, LensGeometry{QSizeF(size)}, 1,
            [this](const QString& id) { opened_ << id; }, scene_->ticker, &scene_->root);
        layer_->setGeometry(QRect(QPoint(0, 0), size));
        lens_ = TimelineLens::install(*model_, *layer_, scene_->ticker,
                                      [this](const QString& id) { opened_ << id; });
        if (camera) model_->lens().setTimelineCamera(*camera);
        scene_->root.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&scene_->root));
        return lens_;
    }

    QStringList binIDs(TimeUnit unit, std::int64_t index) {
        const TimelineBins& bins = model_->lens().timelineBins(unit);
        const auto found = bins.versions.find(index);
        return found == bins.versions.end() ? QStringList() : found->second;
    }

    // A point on the pile of a bin of the current camera, 10 above the axis.
    QPoint onPile(std::int64_t index) const {
        const TimelineCamera camera = model_->lens().timelineCamera();
        return QPoint(int(std::round(camera.x(index, 1200))), int(lens_->layout().base - 10));
    }

    void click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(scene_->root.windowHandle(), Qt::LeftButton, modifiers, at);
    }

    bool selected(const QStringList& ids) const {
        for (const QString& id : ids)
            if (!model_->selection().isSelectedInLens(id)) return false;
        return !ids.isEmpty();
    }

    // A wheel event at a point of the lens, delivered as the window would:
    // to the topmost widget there.
    void wheel(QPointF at, QPoint angle, QPoint pixels = QPoint(),
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointF global = lens_->mapToGlobal(at);
        QWidget* target = scene_->root.childAt(scene_->root.mapFromGlobal(global).toPoint());
        if (!target) target = &scene_->root;
        QWheelEvent event(target->mapFromGlobal(global), global, pixels, angle, Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    // Lets the lens layer's unit change run until its progress reaches `p`.
    void morphTo(double p) {
        for (int frame = 0; frame < 500; ++frame) {
            if (layer_->timeline().progress(layer_->animatedPhase()) >= p) return;
            scene_->clock.advance(4ms);
            palomir::testing::runPending();
        }
    }

    // Until the prints of the piles in view have their thumbnails.
    void awaitThumbnails() {
        const bool all = runUntil(
            [&] {
                for (const PileItem& pile : lens_->piles())
                    for (const QString& id : TimelinePile::shownIDs(pile.ids))
                        if (!lens_->hasThumbnail(id)) {
                            layer_->band()->repaint();
                            return false;
                        }
                return true;
            },
            30s);
        EXPECT_TRUE(all) << "the prints in view have their thumbnails";
    }

    std::unique_ptr<testing::Scene> scene_;
    LensLayer* layer_ = nullptr;
    TimelineLens* lens_ = nullptr;
    QStringList opened_;
};

TEST(TimelineLens, ScrollDeltasTakeTheLargerAxis) {
    struct Case {
        QPoint angle;
        QPoint pixels;
        double delta;
    };
    for (const Case& c : {
             Case{{0, 120}, {}, 12},     // one notch: 12 points
             Case{{0, -240}, {}, -24},   // Qt's sign, two notches back
             Case{{120, 0}, {}, 12},     // a sideways wheel
             Case{{0, 60}, {}, 6},       // half a notch of a fine wheel
             Case{{0, 120}, {0, 5}, 5},  // pixel deltas as given
             Case{{}, {-7, 3}, -7},      // a diagonal trackpad scroll: the larger one
             Case{{}, {4, 4}, 4},        // equal: the vertical one
             Case{{}, {4, -4}, -4},
         }) {
        EXPECT_DOUBLE_EQ(TimelineLens::scrollDelta(c.angle, c.pixels), c.delta)
            << c.angle.x() << "," << c.angle.y() << " / " << c.pixels.x() << "," << c.pixels.y();
    }
}

TEST_F(TimelineLensRealTest, PilesAreHitWithinTheirFrameAndRoomForTheCount) {
    TimelineLens* lens = show({TimeUnit::year, 2024, 1});
    const TimelineLayout layout = lens->layout();
    ASSERT_EQ(layout.base, 444);
    const double height = layout.pileHeight(5, 5, 55.5);  // 2024: the fullest
    const double top = layout.base - TimelinePile::hitHeight(height, 55.5);
    struct Case {
        QPointF at;
        std::optional<std::int64_t> pile;
    };
    for (const Case& c : {
             Case{{600, 440}, 2024}, Case{{600 + 27.75 + 6, 440}, 2024},  // the frame's right edge
             Case{{600 + 27.75 + 6.5, 440}, std::nullopt},
             Case{{600, top}, 2024},  // the count's room
             Case{{600, top - 0.5}, std::nullopt},
             Case{{600, 444.5}, std::nullopt},  // below the axis
             Case{{526, 440}, 2023}, Case{{674, 440}, 2025},
             Case{{748, 440}, std::nullopt},  // 2026 holds no photos
         }) {
        EXPECT_EQ(lens->pileIndex(c.at), c.pile) << c.at.x() << "," << c.at.y();
    }
}

TEST_F(TimelineLensRealTest, FitsTheCameraToThePhotosTimesWhenTheyArrive) {
    // The data read before the lens was made, then read again for another
    // filter (the photos' names all hold a "d").
    for (const bool readAgain : {false, true}) {
        SCOPED_TRACE(readAgain ? "another filter" : "read before");
        if (readAgain) {
            const std::int64_t readings = model_->lens().readings();
            model_->lens().setTimelineCamera({TimeUnit::hour, 0, 1});
            LibraryFilter filter = model_->filter();
            filter.text = QStringLiteral("d");
            model_->setFilter(filter);
            ASSERT_TRUE(runUntil([&] { return model_->lens().readings() > readings; }, 2min));
            ASSERT_EQ(model_->lens().moments().size(), taken.size());
        } else {
            showAsMade();
        }
        const TimelineCamera camera = model_->lens().timelineCamera();
        const TimelineLayout layout = lens_->layout();
        for (const QDateTime& time : {taken.front(), taken.back()}) {
            const double x = camera.x(index(camera.unit, time.toSecsSinceEpoch()), layout.width);
            EXPECT_GE(x, layout.stageMin) << time.toString(Qt::ISODate).toStdString();
            EXPECT_LE(x, layout.stageMax) << time.toString(Qt::ISODate).toStdString();
        }
        EXPECT_FALSE(model_->lens().timelineNeedsFit());
    }
}

TEST_F(TimelineLensRealTest, ClicksSelectPilesAndAClickBetweenThemClears) {
    show({TimeUnit::year, 2024, 1});
    const QStringList y2023 = binIDs(TimeUnit::year, 2023);
    const QStringList y2024 = binIDs(TimeUnit::year, 2024);
    ASSERT_EQ(y2023.size(), 2);
    ASSERT_EQ(y2024.size(), 5);

    click(onPile(2024));
    EXPECT_TRUE(selected(y2024));
    EXPECT_FALSE(selected(y2023));
    EXPECT_EQ(model_->selection().value().anchor, std::optional<QString>(y2024.last()));

    // Ctrl toggles the pile into the selection, and out again.
    click(onPile(2023), Qt::ControlModifier);
    EXPECT_TRUE(selected(y2024));
    EXPECT_TRUE(selected(y2023));
    click(onPile(2023), Qt::ControlModifier);
    EXPECT_FALSE(selected(y2023));
    EXPECT_TRUE(selected(y2024));

    // Between piles, inside the stage.
    click(QPoint(563, 300));
    EXPECT_FALSE(selected(y2024));
    EXPECT_EQ(model_->lens().shown(), Kind::timeline);

    // During a unit change a click between piles does nothing.
    click(onPile(2024));
    layer_->moveTimeline(TimelineCamera{TimeUnit::month, 2024 * 12 + 2, 0.75});
    ASSERT_TRUE(layer_->timeline().morph);
    click(QPoint(563, 300));
    EXPECT_TRUE(selected(y2024));

    // Outside the stage the click reaches the layer, which closes the lens.
    click(QPoint(100, 300));
    EXPECT_EQ(model_->lens().shown(), std::nullopt);
}

TEST_F(TimelineLensRealTest, DragAndWheelPanAndCtrlWheelZooms) {
    TimelineLens* lens = show({TimeUnit::month, 2024 * 12 + 2, 1});
    const auto center = [&] { return model_->lens().timelineCamera().center; };

    // 74 points to the right at scale 1: one bin back; vertical movement is ignored.
    QWindow* window = scene_->root.windowHandle();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(500, 300));
    QTest::mouseMove(window, QPoint(502, 301));  // within 3 points: no drag yet
    EXPECT_EQ(center(), 2024 * 12 + 2);
    QTest::mouseMove(window, QPoint(540, 340));
    QTest::mouseMove(window, QPoint(574, 250));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(574, 250));
    EXPECT_DOUBLE_EQ(center(), 2024 * 12 + 1);

    // A notch moves the centre back by 12 / 74 of a bin; pixel deltas as given.
    wheel(QPointF(600, 300), QPoint(0, 120));
    EXPECT_DOUBLE_EQ(center(), 2024 * 12 + 1 - 12.0 / 74);
    wheel(QPointF(600, 300), QPoint(0, 0), QPoint(0, -37));
    EXPECT_DOUBLE_EQ(center(), 2024 * 12 + 1 - 12.0 / 74 + 0.5);

    // Outside the stage the wheel is not taken.
    const double before = center();
    wheel(QPointF(100, 300), QPoint(0, 120));
    EXPECT_EQ(center(), before);

    // Ctrl+wheel zooms about the pointer: 1.1 per notch.
    wheel(QPointF(600, 300), QPoint(0, 120), QPoint(), Qt::ControlModifier);
    EXPECT_NEAR(model_->lens().timelineCamera().scale, 1.1, 1e-9);
    EXPECT_NEAR(center(), before, 1e-9);  // zoomed about the middle
    wheel(QPointF(700, 300), QPoint(0, 120), QPoint(), Qt::ControlModifier);
    EXPECT_NEAR(model_->lens().timelineCamera().scale, 1.21, 1e-9);

    // The Ctrl+wheel run ends when idle; then a touchpad's pinch zooms by its own steps.
    scene_->clock.advance(1s);
    palomir::testing::runPending();
    const auto native = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2,
                                  QPointF(600, 300), QPointF(600, 300),
                                  lens->mapToGlobal(QPointF(600, 300)), value, QPointF());
        QApplication::sendEvent(lens, &event);
    };
    native(Qt::BeginNativeGesture, 0);
    native(Qt::ZoomNativeGesture, 0.1);
    EXPECT_NEAR(model_->lens().timelineCamera().scale, 1.21 * 1.1, 1e-9);
    native(Qt::ZoomNativeGesture, -0.5);
    EXPECT_NEAR(model_->lens().timelineCamera().scale, 1.21 * 1.1 * 0.5, 1e-9);
    native(Qt::EndNativeGesture, 0);
}

// A widget of the window that takes every wheel event reaching it.
class WheelCatcher final : public QWidget {
  public:
    using QWidget::QWidget;
    int heard = 0;

  protected:
    void wheelEvent(QWheelEvent* event) override {
        ++heard;
        event->accept();
    }
};

TEST_F(TimelineLensRealTest, TheWindowsWheelIsHeardOverTheStageUnlessTheWorkspaceIsCovered) {
    TimelineLens* lens = show({TimeUnit::month, 2024 * 12 + 2, 1});
    // Widgets over the stage and beside it, above the lens.
    auto* overStage = new WheelCatcher(&scene_->root);
    overStage->setGeometry(500, 250, 200, 100);
    auto* beside = new WheelCatcher(&scene_->root);
    beside->setGeometry(20, 250, 150, 100);
    overStage->show();
    beside->show();
    ASSERT_EQ(scene_->root.childAt(600, 300), overStage);
    ASSERT_EQ(scene_->root.childAt(100, 300), beside);

    struct Case {
        const char* name;
        QPointF at;
        bool covered;
        bool pans;
        bool widgetHears;  // the catcher under the pointer
    };
    for (const Case& c : {
             Case{"over a widget above the stage", {600, 300}, false, true, false},
             Case{"on the stage beside that widget", {800, 300}, false, true, false},
             Case{"over a widget beside the stage", {100, 300}, false, false, true},
             Case{"a sheet covers the workspace", {600, 300}, true, false, true},
             Case{"beside the stage, covered", {100, 300}, true, false, true},
         }) {
        SCOPED_TRACE(c.name);
        scene_->context->setWorkspaceCovered(c.covered);
        EXPECT_EQ(lens->watchesScrolls(), !c.covered);
        const double before = model_->lens().timelineCamera().center;
        const int overHeard = overStage->heard;
        const int besideHeard = beside->heard;
        wheel(c.at, QPoint(0, 120));
        const double moved = model_->lens().timelineCamera().center - before;
        EXPECT_NEAR(moved, c.pans ? -12.0 / 74 : 0, 1e-9);
        // What the lens does not take reaches the widget under the pointer.
        EXPECT_EQ(overStage->heard - overHeard + beside->heard - besideHeard,
                  c.widgetHears ? 1 : 0);
    }

    // Uncovered again, and a Ctrl+wheel over the widget above the stage zooms.
    scene_->context->setWorkspaceCovered(false);
    const int heard = overStage->heard;
    wheel(QPointF(600, 300), QPoint(0, 120), QPoint(), Qt::ControlModifier);
    EXPECT_NEAR(model_->lens().timelineCamera().scale, 1.1, 1e-9);
    EXPECT_EQ(overStage->heard, heard);

    // A hidden lens hears nothing.
    lens->hide();
    EXPECT_FALSE(lens->watchesScrolls());
    const double before = model_->lens().timelineCamera().center;
    wheel(QPointF(800, 300), QPoint(0, 120));
    EXPECT_EQ(model_->lens().timelineCamera().center, before);
}

TEST_F(TimelineLensRealTest, TheShownSpanNarrowsTheFilterAfterItsPause) {
    show({TimeUnit::month, 2024 * 12 + 2, 1});
    const auto shownSpan = [&] { return model_->lens().timelineCamera().span(234, 896, 1200); };
    // Drag March 2024 to the stage's left end: the span starts later.
    QWindow* window = scene_->root.windowHandle();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
    QTest::mouseMove(window, QPoint(500, 300));
    QTest::mouseMove(window, QPoint(300, 300));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    const std::optional<ClockSpan> span = shownSpan();
    ASSERT_TRUE(span);
    EXPECT_EQ(span->unit, TimeUnit::month);
    EXPECT_TRUE(runUntil([&] { return model_->filter().clock == span; }, 30s));
    EXPECT_EQ(span->from,
              start(TimeUnit::month, 2024 * 12 + 2));  // March now stands at the left end
}

TEST_F(TimelineLensRealTest, ALensOpenedAndClosedUntouchedLeavesNoSpanBehind) {
    // The lens is made before its data lands, over a camera far from the
    // photos, in a window so narrow that the fitted years leave some photos
    // out: the narrowing must still go with the lens, since the lens chose it.
    model_->closeLens();
    model_->reloadLens(true);
    const QSize narrow(640, 800);
    make(TimelineCamera{TimeUnit::year, 1990, 1}, style::Ground::night, narrow);
    std::vector<std::optional<ClockSpan>> spans;
    QObject::connect(model_.get(), &LibraryModel::filterChanged, lens_,
                     [&] { spans.push_back(model_->filter().clock); });
    model_->openLens(Kind::timeline);
    ASSERT_TRUE(runUntil([&] { return model_->filter().clock.has_value(); }, 2min));
    const TimelineLayout layout = lens_->layout();
    const std::optional<ClockSpan> fitted =
        model_->lens().timelineCamera().span(layout.stageMin, layout.stageMax, layout.width);
    ASSERT_TRUE(fitted);
    ASSERT_TRUE(model_->lens().hasMoments(fitted->from, fitted->until))
        << "the fitted span leaves photos out";
    // The first span the filter takes is the fitted one, and no later one
    // follows on its own.
    EXPECT_FALSE(runUntil([&] { return spans.size() > 1; }, 1s));
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans.front(), fitted);

    model_->toggleLens(Kind::timeline);
    EXPECT_EQ(model_->lens().shown(), std::nullopt);
    EXPECT_EQ(model_->filter().clock, std::nullopt);
}

TEST_F(TimelineLensRealTest, DoubleClicksExpandAPileOrOpenTheLastPhotoOfAnHour) {
    show({TimeUnit::month, 2024 * 12 + 2, 1});
    QTest::mouseDClick(scene_->root.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       onPile(2024 * 12 + 2));
    const TimelineCamera days = model_->lens().timelineCamera();
    EXPECT_EQ(days.unit, TimeUnit::day);
    EXPECT_EQ(days.scale, 0.75);
    ASSERT_TRUE(layer_->timeline().morph);
    EXPECT_EQ(layer_->timeline().morph->from.unit, TimeUnit::month);
    // March's 31 days (55.5 points each) are wider than the stage: centred in it.
    const std::int64_t first = index(TimeUnit::day, start(TimeUnit::month, 2024 * 12 + 2));
    const double stageMiddle = (234 + 896) / 2.0;
    EXPECT_NEAR(days.x(first, 1200) + 55.5 * 15, stageMiddle, 1e-6);

    // At hours the double click opens the pile's last photo.
    morphTo(1);
    const std::int64_t hour = index(TimeUnit::hour, utc(2024, 3, 9, 10).toSecsSinceEpoch());
    model_->lens().setTimelineCamera({TimeUnit::hour, double(hour), 1});
    scene_->clock.advance(2s);
    palomir::testing::runPending();
    QTest::mouseDClick(scene_->root.windowHandle(), Qt::LeftButton, Qt::NoModifier, onPile(hour));
    EXPECT_EQ(opened_, QStringList{binIDs(TimeUnit::hour, hour).last()});
    EXPECT_EQ(model_->lens().timelineCamera().unit, TimeUnit::hour);
}

TEST_F(TimelineLensRealTest, PilesAreAccessibleButtonsThatSelectAndOpen) {
    TimelineLens* lens = show({TimeUnit::year, 2024, 1});
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(lens);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount(), 3);  // 2023, 2024, 2025
    QAccessibleInterface* pile = group->child(1);
    ASSERT_NE(pile, nullptr);
    EXPECT_EQ(pile->role(), QAccessible::Button);
    EXPECT_EQ(pile->text(QAccessible::Name), QStringLiteral("2024"));
    EXPECT_EQ(pile->text(QAccessible::Value), QStringLiteral("5 photos"));
    EXPECT_EQ(group->indexOfChild(pile), 1);
    EXPECT_FALSE(pile->state().selected);
    QAccessibleActionInterface* actions = pile->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), "library.lens.open"}));
    EXPECT_EQ(actions->localizedActionName("library.lens.open"), QStringLiteral("Open"));

    // The default action selects the pile.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(selected(binIDs(TimeUnit::year, 2024)));
    EXPECT_TRUE(pile->state().selected);

    // The named action expands it; during the unit change no pile is listed.
    actions->doAction("library.lens.open");
    EXPECT_EQ(model_->lens().timelineCamera().unit, TimeUnit::month);
    EXPECT_EQ(group->childCount(), 0);
    morphTo(1);
    EXPECT_GT(group->childCount(), 0);  // the month piles in view
}

TEST_F(TimelineLensRealTest, GrabsAtEachScale) {
    for (const style::Ground ground : {style::Ground::night, style::Ground::day}) {
        const QString name = testing::groundName(ground);
        struct Unit {
            TimelineCamera camera;
            const char* name;
        };
        const std::int64_t day = index(TimeUnit::day, utc(2024, 3, 9, 0).toSecsSinceEpoch());
        for (const Unit& unit : {Unit{{TimeUnit::year, 2024, 1}, "year"},
                                 Unit{{TimeUnit::month, 2024 * 12 + 2, 1}, "month"},
                                 Unit{{TimeUnit::day, double(day), 1}, "day"},
                                 Unit{{TimeUnit::hour, double(day) * 24 + 12, 0.6}, "hour"}}) {
            show(unit.camera, ground);
            awaitThumbnails();
            testing::saveShot(scene_->root,
                              QStringLiteral("timeline-%1-%2").arg(QLatin1String(unit.name), name));
        }
        // A selected pile and a hovered one with its time box.
        show({TimeUnit::year, 2024, 1}, ground);
        awaitThumbnails();
        click(onPile(2023));
        QTest::mouseMove(scene_->root.windowHandle(), onPile(2024));
        ASSERT_EQ(lens_->hovered(), std::optional<std::int64_t>(2024));
        testing::saveShot(scene_->root, QStringLiteral("timeline-lit-%1").arg(name));
        // Half way from years to months.
        QTest::mouseMove(scene_->root.windowHandle(), QPoint(300, 150));
        layer_->moveTimeline(TimelineCamera{TimeUnit::month, 2024 * 12 + 5, 0.75});
        morphTo(0.5);
        testing::saveShot(scene_->root, QStringLiteral("timeline-morph-%1").arg(name));
    }
}

}  // namespace
}  // namespace palomir::library
