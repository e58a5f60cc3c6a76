// The develop viewport and the inspector in a real 1512 × 945 window over the
// real library with the synthetic Bayer photo, walked through the way a
// person would: every group opened and scrolled to, a block folded, the
// exposure slider dragged while the photo follows, the adjustment switched
// off and a block dragged to a new place. Each step grabs the screen into
// the folder given as the first argument. With the argument "panels" it walks
// the custom panels instead: the tone curves (each channel, a point dragged),
// the grading wheels (one dragged), the colour bands and the white balance
// (a pick on the photo). Not run by the tests; run it on a display, for
// example under xvfb-run with private XDG folders.

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>

#include "backend_calls.hpp"
#include "event_loop.hpp"
#include "made_raw.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/design/band_picker.hpp"
#include "palomir/design/card_section.hpp"
#include "palomir/design/curve_editor.hpp"
#include "palomir/design/grading_wheel.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "palomir/develop/inspector/adjustment_reorder.hpp"
#include "palomir/develop/inspector/curves_panel.hpp"
#include "palomir/develop/inspector/grading_panel.hpp"
#include "palomir/develop/inspector/hsl_panel.hpp"
#include "palomir/develop/inspector/inspector.hpp"
#include "palomir/develop/inspector/white_balance_panel.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"
#include "task_waits.hpp"

namespace {

using namespace palomir;
using namespace std::chrono_literals;
using palomir::testing::runUntil;
namespace v1 = palomir::v1;

// The window is placed at 0, 0 in this size and the shots take the primary screen, so a smaller
// display would cut them off.
constexpr int k_width = 1512;
constexpr int kHeight = 945;

// Returns 1 so that a caller can report and leave in one statement; main() hands the value on as
// the exit code, also when it comes from walkPanels().
int failed(const char* what) {
    std::cerr << "inspector look: " << what << "\n";
    return 1;
}

void pause(std::chrono::milliseconds time) {
    // The condition is never true, so the wait lasts for the full time while events are still
    // handled. A plain sleep would hold up painting, timers and answers from the backend.
    runUntil([] { return false; }, time);
}

void grab(const QString& folder, const QString& name) {
    // Gives repaints and short animations time to end before the screen is read.
    pause(400ms);
    const QString file = folder + "/" + name + ".png";
    // Window 0 stands for the whole screen. A shot that cannot be saved is reported, but the walk
    // goes on with the next step.
    if (!QGuiApplication::primaryScreen()->grabWindow(0).save(file))
        std::cerr << "could not save " << file.toStdString() << "\n";
}

void moveWithButton(QWidget* target, QPoint to) {
    // A move has no button of its own, hence NoButton, while the held button goes into the buttons
    // state. Without LeftButton there, a widget that checks the state would take the move for
    // hovering.
    QMouseEvent event(QEvent::MouseMove, QPointF(to), target->mapToGlobal(QPointF(to)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Opens only the group of the adjustment, unfolds it and scrolls to it.
develop::AdjustmentBlock* showBlock(develop::DevelopModel& model, develop::Inspector& inspector,
                                    const char* id) {
    for (const develop::InspectorLayout::Group& group : model.catalogue().layout().groups()) {
        const bool holds = std::any_of(group.adjustments.begin(), group.adjustments.end(),
                                       [&](const v1::Adjustment& a) { return a.id() == id; });
        // Each group is set, not just the one that holds the adjustment, so the groups opened by
        // an earlier call close again.
        model.arrangement().setGroupOpen(static_cast<int>(group.group), holds);
    }
    model.arrangement().setAdjustmentUnfolded(QString::fromLatin1(id), true);
    // The list has to lay itself out anew before the scroll, or it would scroll to the block's old
    // place.
    pause(300ms);
    // The block can be null for an unknown id, so callers check the result before they use it.
    develop::AdjustmentBlock* block = inspector.block(QString::fromLatin1(id));
    if (block) inspector.adjustmentList()->ensureWidgetVisible(block, 0, 0);
    return block;
}

// A drag of ten steps on `target`, each waiting for the photo to show its
// draft; grabs half way.
void dragShown(develop::DevelopModel& model, QWidget* target, QPoint from, QPoint step,
               const QString& folder, const QString& name) {
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 10; ++i) {
        moveWithButton(target, from + step * i);
        // Read after the move, so it covers the draft this move asked for. The wait accepts a
        // later number as well, since a newer frame also includes this step. When the time runs
        // out the drag simply goes on.
        const int request = model.renderViewport().draftRequest();
        runUntil([&] { return model.renderViewport().shownDraftRequest() >= request; }, 30s);
        // Taken with the button still down, so the shot shows the draft and not the committed
        // value.
        if (i == 6) grab(folder, name);
    }
    // Releases where the tenth move ended, so the release adds no distance. A step of (0, -5) ends
    // 50 pixels above the start.
    QTest::mouseRelease(target, Qt::LeftButton, {}, from + step * 10);
}

int walkPanels(develop::DevelopModel& model, develop::Inspector& inspector,
               develop::DevelopViewport& viewport, const std::function<bool()>& settled,
               const QString& folder) {
    // Starts at 2 because main() has already saved 01-open.
    int shot = 2;
    const auto name = [&](const char* what) {
        // Pads the number to two digits so that the shots sort in the order they were taken. Each
        // call uses up a number, so call it once for each shot.
        return QStringLiteral("%1-%2").arg(shot++, 2, 10, QLatin1Char('0')).arg(what);
    };

    // The tone curves: each channel, then a point of the blue one dragged up.
    develop::AdjustmentBlock* block = showBlock(model, inspector, "rgb_curves");
    // The cast gives null when the block holds another kind of panel, so a block with generic rows
    // ends the walk here just as a missing one does.
    auto* curves = block ? qobject_cast<develop::CurvesPanel*>(block->panel()) : nullptr;
    if (!curves || !curves->channelControl()) return failed("no RGB curves panel");
    grab(folder, name("curves-red"));
    // The first shot is taken before any click, so segment 0 needs none. The loop ends on segment
    // 2, which leaves the blue channel selected for the drag that follows.
    for (int segment = 1; segment < 3; ++segment) {
        QTest::mouseClick(curves->channelControl()->segment(segment), Qt::LeftButton);
        grab(folder, name(segment == 1 ? "curves-green" : "curves-blue"));
    }
    design::CurveEditor* editor = curves->editor();
    dragShown(model, editor, editor->viewPoint(0.5, 0.5).toPoint(), QPoint(0, -5), folder,
              name("curves-dragging"));
    // Waits until the released change is saved and its frame has arrived. The result is not looked
    // at, so a timeout leads to a shot of whatever is shown by then.
    settled();
    grab(folder, name("curves-committed"));
    block = showBlock(model, inspector, "tone_curve");
    if (!block) return failed("no tone curve block");
    grab(folder, name("tone-curve"));

    // The grading wheels: the mid-tones puck dragged out.
    block = showBlock(model, inspector, "color_grading");
    auto* grading = block ? qobject_cast<develop::GradingPanel*>(block->panel()) : nullptr;
    if (!grading) return failed("no grading panel");
    grab(folder, name("grading"));
    design::GradingWheel* wheel = grading->wheel("midtones");
    // Ten steps of (-2, -3) take the puck from the centre to 20 pixels left and 30 up.
    dragShown(model, wheel, wheel->wheelRect().center().toPoint(), QPoint(-2, -3), folder,
              name("grading-dragging"));
    settled();
    grab(folder, name("grading-committed"));

    // The colour bands: green picked, its saturation dragged.
    block = showBlock(model, inspector, "hsl");
    auto* hsl = block ? qobject_cast<develop::HSLPanel*>(block->panel()) : nullptr;
    if (!hsl) return failed("no HSL panel");
    grab(folder, name("hsl"));
    // Cells count from 0, so 3 is the fourth band. The click goes to the picker itself, at the
    // middle of that cell.
    QTest::mouseClick(hsl->picker(), Qt::LeftButton, {},
                      hsl->picker()->cellRect(3).center().toPoint());
    // Lets the controls follow the picked band before its slider is looked up.
    pause(100ms);
    // Without this slider the drag and its shot are left out and the numbering runs on without a
    // gap.
    if (design::ParameterSlider* saturation = hsl->controls()->slider("saturation_green")) {
        inspector.adjustmentList()->ensureWidgetVisible(saturation);
        // Ten steps of -6 end 60 pixels left of the middle of the track.
        dragShown(model, saturation, saturation->trackRect().center().toPoint(), QPoint(-6, 0),
                  folder, name("hsl-dragging"));
        settled();
    }
    grab(folder, name("hsl-committed"));

    // The white balance: the eyedropper on, then a click on the photo.
    block = showBlock(model, inspector, "white_balance");
    auto* balance = block ? qobject_cast<develop::WhiteBalancePanel*>(block->panel()) : nullptr;
    if (!balance) return failed("no white balance panel");
    grab(folder, name("white-balance"));
    QTest::mouseClick(balance->eyedropper(), Qt::LeftButton);
    grab(folder, name("white-balance-picking"));
    const QRectF photo = model.renderViewport().visibleGeometry();
    // Read before the click: if it were read afterwards, a change that had already arrived would
    // be missed and the wait below would run its full minute.
    const std::uint32_t revision = model.revision();
    // The point lies 30% across and 60% down the visible photo. A photo of 1000 × 600 at (100, 50)
    // would be clicked at (400, 410).
    QTest::mouseClick(
        &viewport, Qt::LeftButton, {},
        (photo.topLeft() + QPointF(photo.width() * 0.3, photo.height() * 0.6)).toPoint());
    // The new revision is awaited first, because settled() can still be true from the state before
    // the click, when the pick has not yet become a change.
    runUntil([&] { return model.revision() != revision; }, 1min);
    settled();
    grab(folder, name("white-balance-picked"));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt takes this policy only before the application object exists. PassThrough keeps a
    // fractional screen scale as it is instead of rounding it.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QStringList arguments = QApplication::arguments();
    // The folder is the first argument by position, while "day" and "panels" are looked for
    // anywhere in the list. Run with "panels" alone, the program walks the panels and also saves
    // into a folder of that name.
    const QString folder = arguments.size() > 1 ? arguments[1] : QStringLiteral("test-shots/xvfb");
    QDir().mkpath(folder);

    const std::optional<std::filesystem::path> photo =
        develop::testing::madeRaw("synthetic_bayer_rggb_1200.dng");
    if (!photo) return failed("the build has not made the synthetic Bayer photo");
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    if (!real.start()) return failed("the backend did not start");
    // The photo must be in the folder before the import is started on it.
    std::filesystem::copy_file(*photo, real.photos() / "first.dng");
    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    const auto started =
        develop::testing::wait(client::CatalogServiceClient(real.host()).startImport(import));
    if (!started.ok()) return failed("the import did not start");
    v1::GetJobRequest job;
    job.set_job_id(started.value().job_id());
    // The answer to the start only names the job, so its state is polled. Any state but queued or
    // running ends the loop, a failed one too; the query below then tells whether a photo came in.
    for (;;) {
        const auto answer =
            develop::testing::wait(client::JobServiceClient(real.host()).getJob(job));
        if (!answer.ok()) return failed("the import's job is unknown");
        const v1::JobState state = answer.value().job().state();
        if (state != v1::JOB_STATE_QUEUED && state != v1::JOB_STATE_RUNNING) break;
        pause(20ms);
    }
    v1::QueryVersionsRequest query;
    query.set_limit(1);
    const auto versions =
        develop::testing::wait(client::CatalogServiceClient(real.host()).queryVersions(query));
    // With a limit of 1, any other count means that nothing was found.
    if (!versions.ok() || versions.value().versions_size() != 1)
        return failed("the photo was not imported");

    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    // The model is given the host, the events, the preferences and the clock, all declared above
    // it, so they are destroyed after it.
    auto model = std::make_unique<develop::DevelopModel>(real.host(), *real.backend().events(),
                                                         preferences, clock);
    // The group and block lookups further down read this layout, so the walk waits for it to be
    // loaded before it builds the inspector.
    runUntil([&] { return !model->catalogue().layout().adjustments().empty(); }, 2min);

    // Declared after the model, so the window and its children, which are given the model, are
    // destroyed before it.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Palomir"));
    style::ViewContext* context = style::ViewContext::install(&window);
    context->setGroundAndBackdrop(
        arguments.contains("day") ? style::Ground::day : style::Ground::night,
        style::Backdrop::matching);
    window.setAutoFillBackground(true);
    window.setBackgroundRole(QPalette::Window);
    window.setGeometry(0, 0, k_width, kHeight);
    auto* viewport = new develop::DevelopViewport(*model, clock, &window);
    viewport->setGeometry(0, 0, k_width, kHeight);
    // The photo gets what the inspector leaves: the window's width less the inspector's and its
    // margin of 8 on either side, hence 16.
    viewport->setFree(QRectF(0, 0, k_width - develop::Inspector::kWidth - 16, kHeight));
    auto* inspector = new develop::Inspector(*model, clock, &window);
    inspector->setGeometry(k_width - develop::Inspector::kWidth - 8, 8, develop::Inspector::kWidth,
                           kHeight - 16);
    window.show();
    model->open(versions.value().versions(0).version_id());
    const auto settled = [&] {
        return runUntil(
            [&] {
                // All parts are needed: without the count of waiting changes, a frame from before
                // the last edit would pass, and without awaitsFrame(), one that is about to be
                // replaced would.
                return model->work() && model->work()->waitingChanges == 0 &&
                       model->renderViewport().frame() && !model->renderViewport().awaitsFrame();
            },
            2min);
    };
    if (!settled()) return failed("the photo did not open");
    grab(folder, "01-open");
    if (arguments.contains("panels")) {
        // The outcome is kept instead of returned at once, so the photo is closed in the same way
        // whether the walk succeeded or failed.
        const int outcome = walkPanels(*model, *inspector, *viewport, settled, folder);
        model->open(std::nullopt);
        pause(200ms);
        inspector->deleteLater();
        return outcome;
    }

    // Every group, opened and scrolled to.
    int shot = 2;
    // Groups stay open as the loop goes on, unlike in showBlock(), so the list grows and each card
    // has to be scrolled to.
    for (const int group : inspector->groupOrder()) {
        model->arrangement().setGroupOpen(group, true);
        pause(100ms);
        inspector->adjustmentList()->ensureWidgetVisible(inspector->groupCard(group), 0, 0);
        grab(folder, QStringLiteral("%1-group-%2").arg(shot++, 2, 10, QLatin1Char('0')).arg(group));
    }
    // The loop leaves the list at the last group, while the steps below work on the light group.
    inspector->adjustmentList()->ensureWidgetVisible(inspector->groupCard(v1::UI_GROUP_LIGHT), 0,
                                                     0);
    pause(100ms);

    // A block folded.
    const std::vector<QString> light = inspector->blockOrder(v1::UI_GROUP_LIGHT);
    // Exposure is passed over when it comes first and another block follows, since its slider is
    // dragged next and has to stay unfolded.
    const QString other =
        light.front() == "exposure" && light.size() > 1 ? light[1] : light.front();
    if (develop::AdjustmentBlock* block = inspector->block(other); block && block->foldButton())
        QTest::mouseClick(block->foldButton(), Qt::LeftButton, {}, QPoint(30, 12));
    grab(folder, QStringLiteral("%1-folded").arg(shot++, 2, 10, QLatin1Char('0')));

    // The exposure slider dragged: the photo follows the drafts.
    develop::AdjustmentBlock* exposure = inspector->block("exposure");
    auto* controls =
        exposure ? qobject_cast<develop::ParameterControls*>(exposure->panel()) : nullptr;
    design::ParameterSlider* slider = controls ? controls->slider("exposure_ev") : nullptr;
    if (!slider) return failed("no exposure slider");
    inspector->adjustmentList()->ensureWidgetVisible(slider);
    const QPoint start = slider->trackRect().center().toPoint();
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step) {
        // Each step adds 5 pixels, so the shot at step 5 shows the handle 25 pixels right of the
        // middle and the release comes at 50.
        moveWithButton(slider, start + QPoint(step * 5, 0));
        const int request = model->renderViewport().draftRequest();
        runUntil([&] { return model->renderViewport().shownDraftRequest() >= request; }, 30s);
        if (step == 5)
            grab(folder, QStringLiteral("%1-slider-dragging").arg(shot++, 2, 10, QLatin1Char('0')));
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, start + QPoint(50, 0));
    settled();
    grab(folder, QStringLiteral("%1-slider-committed").arg(shot++, 2, 10, QLatin1Char('0')));

    // Switched off: the photo loses the exposure, the controls dim.
    const std::uint32_t revision = model->revision();
    if (exposure->powerButton()) QTest::mouseClick(exposure->powerButton(), Qt::LeftButton);
    runUntil([&] { return model->revision() != revision; }, 1min);
    settled();
    grab(folder, QStringLiteral("%1-switched-off").arg(shot++, 2, 10, QLatin1Char('0')));

    // The last block of the light group dragged onto the first.
    if (light.size() > 1) {
        develop::AdjustmentBlock* moved = inspector->block(light.back());
        develop::Reorderable* target = inspector->blockItem(light.front());
        // The events hold a pointer to this data, so it has to outlive all three of them.
        QMimeData data;
        // Has to come before the enter event: it also marks the block as dragged in the
        // arrangement, which the text alone does not do.
        data.setText(moved->beginDrag());
        const QPoint middle = target->rect().center();
        // Sent by hand because a real QDrag runs its own loop until the drop, which would leave no
        // moment for a shot. The order enter, move, drop is the one Qt itself uses.
        QDragEnterEvent enter(middle, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(middle, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        inspector->adjustmentList()->ensureWidgetVisible(target);
        // Taken between the move and the drop, while the drag still hovers over the target.
        grab(folder, QStringLiteral("%1-drag-landing").arg(shot++, 2, 10, QLatin1Char('0')));
        QDropEvent drop(QPointF(middle), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // Longer than the other pauses, to let the list come to rest in its new order.
        pause(600ms);
        grab(folder, QStringLiteral("%1-dragged").arg(shot++, 2, 10, QLatin1Char('0')));
    }
    // Closes the photo while the window, the model and the backend still exist; the pause lets the
    // events this sets off be handled before they are destroyed.
    model->open(std::nullopt);
    pause(200ms);
    inspector->deleteLater();
    return 0;
}
