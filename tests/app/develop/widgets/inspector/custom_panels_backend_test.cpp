// The tone curve, colour grading, hue-saturation-brightness and white balance
// panels inside the real adjustment blocks of the inspector, over a develop
// model on the real library: a catalog in a temporary folder with the
// synthetic Bayer photo the build makes, a curve point dragged as drafts and
// one commit, a wheel's three values in one commit, a slider's draft marking
// its band, and a white-balance pick on the photo. Grabs go under test-shots/.

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend_calls.hpp"
#include "develop_backend_fixture.hpp"
#include "event_loop.hpp"
#include "inspector_scene.hpp"
#include "made_raw.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/design/band_picker.hpp"
#include "palomir/design/curve_editor.hpp"
#include "palomir/design/grading_wheel.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "palomir/develop/inspector/curves_panel.hpp"
#include "palomir/develop/inspector/grading_panel.hpp"
#include "palomir/develop/inspector/hsl_panel.hpp"
#include "palomir/develop/inspector/inspector.hpp"
#include "palomir/develop/inspector/white_balance_panel.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "qt_printers.hpp"
#include "real_backend.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop {
namespace {

namespace fs = std::filesystem;
namespace v1 = palomir::v1;
using palomir::testing::runUntil;
using palomir::viewport::testing::saveShot;
using testing::InspectorScene;
using testing::wait;

using palomir::testing::kGenerous;
using testing::kBayerPhoto;
using testing::kCommitDraft;
using testing::kSetDraft;
// Spelled as the backend's observer reports it, since heardCount compares whole method names.
constexpr const char* kPick = "palomir.v1.RenderService/PickWhiteBalance";

// Imports one photo into a fresh library, opens its version in a model and shows the inspector on
// it. Tests act on the widgets and then compare three things: the methods the backend heard, the
// model's value, which follows a draft, and the committed state, which changes only with a new
// revision.
class CustomPanelsOverTheBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::optional<fs::path> bayer = testing::madeRaw(kBayerPhoto);
        // Skipping leaves scene and model null; TearDown still runs and resetting them is then
        // harmless.
        if (!bayer)
            GTEST_SKIP() << "neither the build nor PALOMIR_FIXTURES_DIR has " << kBayerPhoto;
        ASSERT_TRUE(real.start([this](std::string_view method, const v1::ApplyOperationsRequest*) {
            // The observer appends from the backend's thread while tests count from their own, so
            // both take this lock. The name is stored as a string of its own, because a
            // string_view does not keep its characters alive.
            std::lock_guard lock(heardMutex);
            heard.emplace_back(method);
        }));
        // The import works on a copy in the backend's own photo folder, so the built photo stays
        // as it was.
        fs::copy_file(*bayer, real.photos() / "first.dng");
        v1::StartImportRequest import;
        import.set_folder(real.photos().string());
        import.set_actor(v1::ACTOR_USER);
        const auto started = wait(client::CatalogServiceClient(real.host()).startImport(import));
        ASSERT_TRUE(started.ok()) << started.error().message;
        // The answer to the import only names a job, so the photo can be queried once that job is
        // done. The check runs in a helper, where a fatal failure ends just the helper; the
        // wrapper makes it end SetUp too.
        ASSERT_NO_FATAL_FAILURE(testing::expectJobSucceeds(real, started.value().job_id()));
        v1::QueryVersionsRequest query;
        query.set_limit(10);
        const auto versions = wait(client::CatalogServiceClient(real.host()).queryVersions(query));
        ASSERT_TRUE(versions.ok()) << versions.error().message;
        // The limit of 10 leaves room for more, so exactly one version means that the photo was
        // imported once.
        ASSERT_EQ(versions.value().versions_size(), 1);
        model = std::make_unique<DevelopModel>(real.host(), *real.backend().events(), preferences,
                                               clock);
        // The catalogue arrives some time after the model is made, and the inspector's blocks come
        // from its layout, so nothing goes on until it is there.
        ASSERT_TRUE(runUntil([&] { return !model->catalogue().layout().adjustments().empty(); },
                             kGenerous));
        // The viewport gets its size before the version is opened, because settled further down
        // waits for a rendered frame.
        model->layOut(QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), 1);
        model->open(versions.value().versions(0).version_id());
        // The wait also ends on a failure, so that an open that goes wrong is reported with its
        // message and not as a timeout.
        ASSERT_TRUE(
            runUntil([&] { return model->details().has_value() || model->failure().has_value(); },
                     kGenerous));
        ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
        ASSERT_TRUE(settled());
        scene = std::make_unique<InspectorScene>(*model, clock);
        scene->context->setAccessibility(true, false, false);
    }

    void TearDown() override {
        // The scene was built on the model, so it goes first.
        scene.reset();
        model.reset();
    }

    // At rest means that no change waits to be sent, a frame is there and no newer one is
    // expected. A model without work information counts as not settled.
    bool settled() {
        return runUntil(
            [&] {
                return model->work() && model->work()->waitingChanges == 0 &&
                       model->renderViewport().frame() && !model->renderViewport().awaitsFrame();
            },
            kGenerous);
    }

    // Counts from the start of the backend, SetUp included, but never across tests, since each
    // test has its own fixture. A test that needs the calls of one step takes the count before it
    // and compares the difference.
    std::size_t heardCount(const std::string& method) {
        std::lock_guard lock(heardMutex);
        return static_cast<std::size_t>(std::count(heard.begin(), heard.end(), method));
    }

    // Opens only the block's group, unfolds the block and scrolls to it.
    AdjustmentBlock* shownBlock(const std::string& id) {
        // Stays -1 when no group holds the id; all groups are then closed and the expectation
        // below names the id.
        int found = -1;
        for (const InspectorLayout::Group& group : model->catalogue().layout().groups()) {
            const bool holds = std::any_of(group.adjustments.begin(), group.adjustments.end(),
                                           [&](const v1::Adjustment& a) { return a.id() == id; });
            if (holds) found = static_cast<int>(group.group);
            // Closing the other groups keeps the list short, so that the block can be scrolled
            // into view.
            model->arrangement().setGroupOpen(static_cast<int>(group.group), holds);
        }
        EXPECT_GE(found, 0) << id;
        model->arrangement().setAdjustmentUnfolded(QString::fromStdString(id), true);
        QApplication::processEvents();
        AdjustmentBlock* block = scene->inspector->block(QString::fromStdString(id));
        // The cards settle their heights over a few turns of the loop.
        for (int turn = 0; block && turn < 4; ++turn) {
            // Repeated on every turn, because a card that changes its height can push the block
            // out of view after an earlier scroll.
            scene->inspector->adjustmentList()->ensureWidgetVisible(block, 0, 0);
            QApplication::processEvents();
        }
        return block;
    }

    template <typename Panel>
    Panel* panelOf(const std::string& id) {
        // Null when the block is missing and also when its panel is of another type, so callers
        // assert on the result before they use it.
        AdjustmentBlock* block = shownBlock(id);
        return block ? qobject_cast<Panel*>(block->panel()) : nullptr;
    }

    std::optional<v1::ParameterValue> committed(const std::string& adjustment,
                                                const std::string& parameter) {
        // Read from the adjustment state and not from model->value, which already gives the draft
        // while a button is held.
        const std::optional<v1::AdjustmentState> state = model->adjustmentState(adjustment);
        if (!state) return std::nullopt;
        const auto found = state->parameters().find(parameter);
        if (found == state->parameters().end()) return std::nullopt;
        return found->second;
    }

    double committedNumber(const std::string& adjustment, const std::string& parameter) {
        // A missing value and one that is not a number both read as 0, so only an expectation
        // other than 0 proves that something was stored.
        const std::optional<v1::ParameterValue> value = committed(adjustment, parameter);
        return value && value->has_number() ? value->number() : 0.0;
    }

    // Waits for the edit in flight to land as the next revision.
    void landed(std::uint32_t revision) {
        // The caller passes the revision it read before the edit. A failure ends the wait early,
        // so that its message is shown.
        ASSERT_TRUE(runUntil(
            [&] { return (model->revision() > revision && settled()) || model->failure(); },
            kGenerous));
        ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
        // Exactly one step: from revision 4 the edit must end at 5, and a drag that committed
        // twice would be at 6.
        EXPECT_EQ(model->revision(), revision + 1);
    }

    // A press, six moves of `step` and a release, like a person's drag; the
    // check runs while the button is still held.
    void drag(QWidget* target, QPoint from, QPoint step,
              const std::function<void()>& whileHeld = {}) {
        // Positions are counted from the press, not from the last move: a step of (0, -6) ends 36
        // pixels above it, where the release follows.
        QTest::mousePress(target, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 6; ++i) {
            testing::dragTo(target, from + step * i);
            QApplication::processEvents();
        }
        // An ASSERT inside the check leaves only the check, so the button is released in any case.
        if (whileHeld) whileHeld();
        QTest::mouseRelease(target, Qt::LeftButton, {}, from + step * 6);
        QApplication::processEvents();
    }

    // The backend's observer fills these from its own thread until the
    // backend stops, so they outlive it (members end in reverse order).
    std::mutex heardMutex;
    std::vector<std::string> heard;
    palomir::testing::RealBackend real{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    // The model is built on the preferences and the clock, so both are declared before it and end
    // after it.
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::unique_ptr<DevelopModel> model;
    std::unique_ptr<InspectorScene> scene;
};

TEST_F(CustomPanelsOverTheBackend, TheRgbCurvesPanelPicksChannelsAndADragCommitsOnePointList) {
    CurvesPanel* panel = panelOf<CurvesPanel>("rgb_curves");
    ASSERT_NE(panel, nullptr);
    design::SegmentedControl* channels = panel->channelControl();
    ASSERT_NE(channels, nullptr);
    ASSERT_EQ(channels->options().size(), 3u);
    EXPECT_EQ(channels->selectedIndex(), 0);
    ASSERT_NE(panel->selectedChannel(), nullptr);
    EXPECT_EQ(panel->selectedChannel()->id(), "red");
    EXPECT_EQ(panel->editor()->height(), 200);
    // The histogram comes later than the panel, so the first shot waits for it.
    ASSERT_TRUE(
        runUntil([&] { return !model->renderViewport().curveHistogram().empty(); }, kGenerous));
    saveShot(scene->root, "curves-panel-red");

    // Red is already selected, so only the other two are clicked; blue comes last and is the
    // channel that the colour check and the drag below work on.
    const std::pair<int, const char*> picks[] = {{1, "green"}, {2, "blue"}};
    for (const auto& [segment, id] : picks) {
        SCOPED_TRACE(id);
        QTest::mouseClick(channels->segment(segment), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(panel->channel(), QString::fromLatin1(id));
        EXPECT_EQ(channels->selectedIndex(), segment);
        EXPECT_EQ(panel->selectedChannel()->id(), id);
        saveShot(scene->root, QStringLiteral("curves-panel-%1").arg(id));
    }
    EXPECT_EQ(CurvesPanel::strokeColor(panel->selectedChannel()->id()), QColor(61, 123, 224));

    // A press on the curve's middle adds a point there and drags it up: drafts
    // while the button is held, one commit of the whole list at the release.
    design::CurveEditor* editor = panel->editor();
    // Taken just before the drag: the new point, the revision and the drafts are all judged
    // against these values.
    const std::size_t before = editor->points().size();
    const std::uint32_t revision = model->revision();
    const std::size_t drafts = heardCount(kSetDraft);
    // The editor turns curve coordinates, from 0 to 1 with y upwards, into widget pixels, so the
    // press hits the middle at any editor size.
    const QPoint middle = editor->viewPoint(0.5, 0.5).toPoint();
    drag(editor, middle, QPoint(0, -6), [&] {
        // Drafts are sent asynchronously, so the first one is waited for while the button is down.
        // Only after that does a commit count of 0 say that a draft goes out without a commit.
        ASSERT_TRUE(runUntil([&] { return heardCount(kSetDraft) > drafts; }, kGenerous));
        EXPECT_EQ(heardCount(kCommitDraft), 0u);
        EXPECT_EQ(model->revision(), revision);
        // The model's value is the draft at this point: it has the added point while the revision
        // has not changed.
        const std::optional<v1::ParameterValue> draft = model->value("rgb_curves", "blue");
        ASSERT_TRUE(draft && draft->has_curve());
        EXPECT_EQ(std::size_t(draft->curve().points_size()), before + 1);
        saveShot(scene->root, "curves-panel-blue-dragging");
    });
    ASSERT_NO_FATAL_FAILURE(landed(revision));
    // Six moves and one release, but a single commit in the whole test.
    EXPECT_EQ(heardCount(kCommitDraft), 1u);
    const std::optional<v1::ParameterValue> kept = committed("rgb_curves", "blue");
    ASSERT_TRUE(kept && kept->has_curve());
    ASSERT_EQ(std::size_t(kept->curve().points_size()), before + 1);
    // Picks the added point: with two points before, the index is 2 / 2 + 0 = 1, between the two
    // ends.
    EXPECT_GT(kept->curve().points(int(before / 2 + before % 2)).y(), 0.5) << "the point went up";
    // A channel that was never written may have no stored value, or just its two end points; both
    // count as untouched.
    EXPECT_FALSE(committed("rgb_curves", "red").has_value() &&
                 committed("rgb_curves", "red")->curve().points_size() > 2)
        << "the other channels are untouched";
    EXPECT_EQ(editor->points().size(), before + 1) << "the editor reads the committed curve";

    // A channel id the definition no longer has shows the first channel.
    panel->setChannel("luminance");
    // Only the control falls back to the first segment; the panel keeps the id it was given, as
    // the next line checks.
    EXPECT_EQ(channels->selectedIndex(), 0);
    EXPECT_EQ(panel->channel(), QStringLiteral("luminance"));
}

// The backend refuses a curve without a known interpolation, so the
// unspecified and unnamed cases are the scripted tests'; here a named one
// other than the default goes through the real library unchanged.
TEST_F(CustomPanelsOverTheBackend, TheToneCurveIsWrittenBackWithTheInterpolationItWasReadWith) {
    CurvesPanel* panel = panelOf<CurvesPanel>("tone_curve");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->channelControl(), nullptr) << "one curve, no channel control";
    ASSERT_NE(panel->editor(), nullptr);
    const std::vector<std::string> rows = panel->controls()->shownParameters();
    // The editor draws the curve, so it must not appear as a row as well, while the adjustment's
    // other parameters stay in the rows.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "curve"), 0);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "preserve_colors"), 1);

    v1::ParameterValue stored;
    // The inner point lies off the diagonal at (0.4, 0.5), and the drag further down presses
    // exactly there.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {0.4, 0.5}, {1.0, 1.0}}) {
        v1::CurvePoint* point = stored.mutable_curve()->add_points();
        point->set_x(x);
        point->set_y(y);
    }
    stored.mutable_curve()->set_interpolation(v1::CURVE_INTERPOLATION_CUBIC_SPLINE);
    std::uint32_t revision = model->revision();
    // Sent as an ended change with no drag before it, so it lands as a revision of its own and
    // becomes the value the panel starts from.
    model->setParameter("tone_curve", "curve", stored, style::ChangePhase::ended);
    ASSERT_NO_FATAL_FAILURE(landed(revision));
    const std::optional<v1::ParameterValue> read = model->value("tone_curve", "curve");
    ASSERT_TRUE(read && read->has_curve());
    ASSERT_EQ(read->curve().points_size(), 3);
    EXPECT_EQ(read->curve().interpolation(), v1::CURVE_INTERPOLATION_CUBIC_SPLINE);
    // The editor has followed a value that did not come from its own pointer handling.
    EXPECT_EQ(panel->editor()->points().size(), 3u);
    saveShot(scene->root, "curves-panel-tone-curve");

    // The inner point dragged down: the drafts and the commit keep the
    // interpolation as read.
    design::CurveEditor* editor = panel->editor();
    // The press hits an existing point, so the drag moves it and adds none: the list still has
    // three points at the end.
    const QPoint inner = editor->viewPoint(0.4, 0.5).toPoint();
    revision = model->revision();
    drag(editor, inner, QPoint(0, 4), [&] {
        const std::optional<v1::ParameterValue> draft = model->value("tone_curve", "curve");
        ASSERT_TRUE(draft && draft->has_curve());
        // Checked on the draft too, since a draft that lost the interpolation would show another
        // curve during the drag even if the commit were right.
        EXPECT_EQ(draft->curve().interpolation(), read->curve().interpolation());
        EXPECT_LT(draft->curve().points(1).y(), 0.5);
    });
    ASSERT_NO_FATAL_FAILURE(landed(revision));
    const std::optional<v1::ParameterValue> kept = committed("tone_curve", "curve");
    ASSERT_TRUE(kept && kept->has_curve());
    EXPECT_EQ(kept->curve().interpolation(), v1::CURVE_INTERPOLATION_CUBIC_SPLINE);
    EXPECT_EQ(kept->curve().points_size(), 3);
}

TEST_F(CustomPanelsOverTheBackend,
       TheGradingWheelsShowTheStoredRangesAndWriteThreeValuesInOneCommit) {
    GradingPanel* panel = panelOf<GradingPanel>("color_grading");
    ASSERT_NE(panel, nullptr);
    const std::vector<std::string> rows = panel->controls()->shownParameters();
    // A parameter that a wheel already sets must not have a row too; global_hue belongs to no
    // range and so keeps its row.
    for (const std::string& row : rows) EXPECT_FALSE(GradingPanel::ownedByRange(row)) << row;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "global_hue"), 1);

    std::uint32_t revision = model->revision();
    const auto number = [](const std::string& parameter, double n) {
        Change change{"color_grading", parameter, {}};
        change.value.set_number(n);
        return change;
    };
    // Three changes in one call have to land as one revision, which landed checks.
    model->apply({number("shadows_hue", 180), number("midtones_saturation", 50),
                  number("highlights_luminance", -25)},
                 style::ChangePhase::ended);
    ASSERT_NO_FATAL_FAILURE(landed(revision));
    // Wheels count from 0 to 1 where the stored values use degrees and percent: 180 / 360 gives
    // 0.5, 50 / 100 gives 0.5 and -25 / 100 gives -0.25. The values not written read as 0.
    EXPECT_EQ(panel->wheel("shadows")->value(), (style::WheelValue{0.5, 0, 0}));
    EXPECT_EQ(panel->wheel("midtones")->value(), (style::WheelValue{0, 0.5, 0}));
    EXPECT_EQ(panel->wheel("highlights")->value(), (style::WheelValue{0, 0, -0.25}));
    saveShot(scene->root, "grading-panel");

    // The wheel's drag: drafts, then one commit of all three.
    revision = model->revision();
    const std::size_t commits = heardCount(kCommitDraft);
    // The first value is only a draft; the commit must carry the second one, with none of the
    // first left in it.
    panel->setWheel({0.2, 0.3, 0.05}, "midtones", style::ChangePhase::ongoing);
    panel->setWheel({0.25, 0.4, 0.1}, "midtones", style::ChangePhase::ended);
    ASSERT_NO_FATAL_FAILURE(landed(revision));
    EXPECT_EQ(heardCount(kCommitDraft), commits + 1);
    // The way back from wheel to stored values: 0.25 * 360 = 90, 0.4 * 100 = 40 and 0.1 * 100 =
    // 10.
    EXPECT_DOUBLE_EQ(committedNumber("color_grading", "midtones_hue"), 90);
    EXPECT_DOUBLE_EQ(committedNumber("color_grading", "midtones_saturation"), 40);
    EXPECT_DOUBLE_EQ(committedNumber("color_grading", "midtones_luminance"), 10);
    EXPECT_EQ(panel->wheel("midtones")->value(), (style::WheelValue{0.25, 0.4, 0.1}));

    // A pointer drag on the shadows wheel ends as one commit of what it shows.
    design::GradingWheel* wheel = panel->wheel("shadows");
    revision = model->revision();
    // The drag starts at the centre, where the amount is 0, and ends 12 pixels to the right and 12
    // up, so the amount has to grow.
    const QPoint centre = wheel->wheelRect().center().toPoint();
    drag(wheel, centre, QPoint(2, -2));
    ASSERT_NO_FATAL_FAILURE(landed(revision));
    // One commit from setWheel above and one from this drag, both counted from the same start.
    EXPECT_EQ(heardCount(kCommitDraft), commits + 2);
    const style::WheelValue shown = wheel->value();
    EXPECT_GT(shown.amount, 0);
    // Compared with what the wheel shows and not with fixed numbers, as the hue and amount reached
    // depend on the wheel's size in pixels.
    EXPECT_NEAR(committedNumber("color_grading", "shadows_hue"), shown.hue * 360, 1e-9);
    EXPECT_NEAR(committedNumber("color_grading", "shadows_saturation"), shown.amount * 100, 1e-9);
    saveShot(scene->root, "grading-panel-dragged");
}

TEST_F(CustomPanelsOverTheBackend, ASlidersDraftMarksItsBandBeforeTheCommit) {
    HSLPanel* panel = panelOf<HSLPanel>("hsl");
    ASSERT_NE(panel, nullptr);
    // Orange is the band shown at first, and the rows are only those of the shown band, named by
    // kind and band.
    EXPECT_EQ(panel->band(), QStringLiteral("orange"));
    EXPECT_EQ(panel->controls()->shownParameters(),
              (std::vector<std::string>{"hue_orange", "saturation_orange", "brightness_orange"}));
    EXPECT_TRUE(panel->changedBands().isEmpty());
    saveShot(scene->root, "hsl-panel");

    design::BandPicker* picker = panel->picker();
    // Cell 3 is green's; the same index is used for isChanged during the drag.
    QTest::mouseClick(picker, Qt::LeftButton, {}, picker->cellRect(3).center().toPoint());
    QApplication::processEvents();
    EXPECT_EQ(panel->band(), QStringLiteral("green"));
    EXPECT_EQ(panel->controls()->shownParameters(),
              (std::vector<std::string>{"hue_green", "saturation_green", "brightness_green"}));

    design::ParameterSlider* slider = panel->controls()->slider("saturation_green");
    ASSERT_NE(slider, nullptr);
    const std::uint32_t revision = model->revision();
    const QPoint pressed = slider->trackRect().center().toPoint();
    drag(slider, pressed, QPoint(6, 0), [&] {
        // The mark has to come from the draft: the committed value is still missing or 0 at this
        // moment, as the next check shows.
        EXPECT_TRUE(picker->isChanged(3)) << "the draft marks green";
        EXPECT_FALSE(committed("hsl", "saturation_green").has_value() &&
                     committed("hsl", "saturation_green")->number() != 0);
        saveShot(scene->root, "hsl-panel-green-dragging");
    });
    ASSERT_NO_FATAL_FAILURE(landed(revision));
    // Only a value away from 0 is asked for, since the number reached depends on the length of the
    // track.
    EXPECT_GT(std::abs(committedNumber("hsl", "saturation_green")), 1e-9);
    EXPECT_EQ(panel->changedBands(), QSet<QString>{QStringLiteral("green")});
}

TEST_F(CustomPanelsOverTheBackend, TheEyedropperTogglesPickingAndAPickShowsCustomValues) {
    WhiteBalancePanel* panel = panelOf<WhiteBalancePanel>("white_balance");
    ASSERT_NE(panel, nullptr);
    const std::vector<std::string> rows = panel->controls()->shownParameters();
    // The mode has a row of its own; the pick at the end of the test is read back from it.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "mode"), 1);
    design::IconButton* eyedropper = panel->eyedropper();
    ASSERT_NE(eyedropper, nullptr);
    saveShot(scene->root, "white-balance-panel");

    // The first press turns picking on and the second turns it off again, with no pick made and
    // the tool still edit.
    QTest::mouseClick(eyedropper, Qt::LeftButton);
    EXPECT_TRUE(model->whiteBalancePick().picksWhiteBalance());
    EXPECT_TRUE(eyedropper->isOn());
    saveShot(scene->root, "white-balance-panel-picking");
    QTest::mouseClick(eyedropper, Qt::LeftButton);
    EXPECT_FALSE(model->whiteBalancePick().picksWhiteBalance());
    EXPECT_EQ(model->tool(), Tool::edit);

    // From the crop tool a press switches to edit and picks. The inspector's
    // list is disabled outside the edit tool, so the press comes from a panel
    // of its own, as any other place showing it would.
    const v1::Adjustment* definition = nullptr;
    for (const v1::Adjustment& adjustment : model->catalogue().layout().adjustments())
        if (adjustment.id() == "white_balance") definition = &adjustment;
    ASSERT_NE(definition, nullptr);
    // A local child of the scene's root: it is destroyed when the test body ends, before TearDown
    // drops the scene, and a QObject leaves its parent's list then, so it is not deleted twice.
    WhiteBalancePanel alone(*model, *definition, &scene->root);
    model->selectTool(Tool::crop);
    ASSERT_EQ(model->tool(), Tool::crop);
    QApplication::processEvents();
    EXPECT_FALSE(scene->inspector->adjustmentList()->isEnabled());
    alone.eyedropper()->click();
    EXPECT_EQ(model->tool(), Tool::edit);
    EXPECT_TRUE(model->whiteBalancePick().picksWhiteBalance());
    EXPECT_TRUE(alone.eyedropper()->isOn());
    // Leaves the model at rest after the change of tools, so that the revision read below belongs
    // to no edit still under way.
    ASSERT_TRUE(settled());

    // A pick on the photo ends picking; the rows show what the backend answered.
    panel = panelOf<WhiteBalancePanel>("white_balance");
    ASSERT_NE(panel, nullptr);
    const std::uint32_t revision = model->revision();
    model->whiteBalancePick().pickWhiteBalance(0.5, 0.5);
    // Read before the answer is waited for: picking ends with the pick itself and not with the new
    // revision.
    EXPECT_FALSE(panel->eyedropper()->isOn());
    ASSERT_NO_FATAL_FAILURE(landed(revision));
    // One call in the whole test, so switching the eyedropper on and off above sent none.
    EXPECT_EQ(heardCount(kPick), 1u);
    const std::optional<v1::ParameterValue> mode = committed("white_balance", "mode");
    ASSERT_TRUE(mode && mode->has_enumeration());
    EXPECT_EQ(mode->enumeration(), "custom");
    ParameterControls* controls = panel->controls();
    EXPECT_EQ(controls->choice("mode")->selection(), QStringLiteral("custom"));
    // Both rows have to exist before they are read.
    ASSERT_NE(controls->slider("temperature_k"), nullptr);
    ASSERT_NE(controls->slider("tint"), nullptr);
    // The temperature and tint are the backend's answer for this photo, so the rows are compared
    // with the committed values and not with fixed numbers.
    EXPECT_DOUBLE_EQ(controls->slider("temperature_k")->value(),
                     committedNumber("white_balance", "temperature_k"));
    EXPECT_DOUBLE_EQ(controls->slider("tint")->value(), committedNumber("white_balance", "tint"));
    // committedNumber gives 0 for a missing value, so this shows that a temperature really was
    // stored.
    EXPECT_GT(committedNumber("white_balance", "temperature_k"), 0);
    saveShot(scene->root, "white-balance-panel-picked");
}

}  // namespace
}  // namespace palomir::develop
