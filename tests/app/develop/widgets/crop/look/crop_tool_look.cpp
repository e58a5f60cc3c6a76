// The crop tool in a real window over the real library, for looking at it
// on a display or under Xvfb; not run by the tests. It imports the build's
// synthetic Bayer photo into a catalog in temporary folders, opens it in the
// crop tool and drags the frame by body, edge and corner, turns it by the
// area outside, draws guides and opens the custom ratio form, saving a grab
// of the window for each into the folder given as the first argument. The
// second argument is the window's width (1512 unless given).

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleFactory>
#include <QTextStream>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>

#include "event_loop.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/crop/custom_ratio_form.hpp"
#include "palomir/develop/crop/guide_overlay.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace {

using namespace palomir;
using namespace std::chrono_literals;
using palomir::testing::runUntil;

// The window behind the viewport. It reads the backdrop colour from its view context at each
// paint, so the day or night ground chosen in main shows wherever no child covers it.
class Root final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

// The call is taken by value, so the coroutine frame owns it while it is suspended, and the result
// is built in place in the caller's optional.
template <typename Response>
client::Task<> awaitInto(client::Call<Response> call,
                         std::optional<client::Result<Response>>* out) {
    out->emplace(co_await std::move(call));
}

// Makes a blocking step out of an asynchronous call: the scope runs the coroutine while the event
// loop turns until the result is in. An empty optional means two minutes went by without an
// answer. A filled one may still hold a failed result, so callers test both.
template <typename Response>
std::optional<client::Result<Response>> wait(client::TaskScope& scope,
                                             client::Call<Response> call) {
    std::optional<client::Result<Response>> out;
    scope.start(awaitInto(std::move(call), &out));
    runUntil([&] { return out.has_value(); }, 2min);
    return out;
}

int fail(const QString& why) {
    QTextStream(stderr) << "crop tool look: " << why << "\n";
    return 1;
}

// `at` is in the target's own coordinates. `buttons` is the state after the event: the left button
// for a press or a move, none for a release. sendEvent delivers at once, so the target has handled
// the event on return.
void send(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt takes this policy only before the application object exists. PassThrough keeps a scale
    // such as 1.5 as it is instead of rounding it.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) return fail("give the folder for the grabs");
    const QString& shots = arguments[1];
    QDir().mkpath(shots);
    const bool day = arguments.contains("day");
    // toInt gives 0 for text that is not a number, so "shots day" keeps 1512 on the day ground,
    // while "shots 1200 day" gives 1200. Zero and negative widths fall back to 1512 as well.
    const int width =
        arguments.size() > 2 && arguments[2].toInt() > 0 ? arguments[2].toInt() : 1512;

    const std::filesystem::path photo = std::filesystem::path(PALOMIR_LOOK_MADE_FIXTURES_DIR) /
                                        "raw" / "synthetic_bayer_rggb_1200.dng";
    if (!std::filesystem::exists(photo)) return fail("the build has not made the photo");

    client::TaskScope scope;
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_LOOK_KERNEL_LIBRARY)));
    if (!real.start()) return fail("the backend did not start");
    // The photo has to be in the folder before the import is asked to read it. It is the one file
    // this program puts there, which the count of one version below relies on.
    std::filesystem::copy_file(photo, real.photos() / "look.dng");
    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    // An ok answer says that the import has started, not that the photo is in the catalog. The
    // polling below waits for that.
    const auto started = wait(scope, client::CatalogServiceClient(real.host()).startImport(import));
    if (!started || !started->ok()) return fail("the import did not start");
    v1::QueryVersionsRequest query;
    query.set_limit(10);
    std::string id;
    // Each try is a whole query with its own nested event loop. `id` is filled only once exactly
    // one version is listed, so an empty `id` afterwards stands for the timeout too.
    runUntil(
        [&] {
            const auto versions =
                wait(scope, client::CatalogServiceClient(real.host()).queryVersions(query));
            if (versions && versions->ok() && versions->value().versions_size() == 1) {
                id = versions->value().versions(0).version_id();
                return true;
            }
            // A condition that is never true makes runUntil a plain pause that still handles
            // events. It spaces the queries 50 ms apart.
            runUntil([] { return false; }, 50ms);
            return false;
        },
        3min);
    if (id.empty()) return fail("the photo was not imported");

    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    develop::DevelopModel model(real.host(), *real.backend().events(), preferences, clock);
    // An empty layout counts as a catalogue that has not arrived yet, so the viewport is built
    // once there are adjustments to work with.
    runUntil([&] { return !model.catalogue().layout().adjustments().empty(); }, 2min);

    Root root;
    root.resize(width, 945);
    style::ViewContext* context = style::ViewContext::install(&root);
    context->setGroundAndBackdrop(day ? style::Ground::day : style::Ground::night,
                                  style::Backdrop::matching);
    auto* view = new develop::DevelopViewport(model, clock, &root);
    view->setGeometry(root.rect());
    // The tool rail's card leaves this much uncovered.
    view->setFree(QRectF(84, 0, width - 84, 945));
    root.show();
    // windowHandle() is null until the native window exists, and show() creates it, so this has to
    // follow show().
    root.windowHandle()->requestActivate();
    runUntil([&] { return root.isVisible(); }, 10s);

    const auto settled = [&] {
        return runUntil(
            [&] {
                // Settled means that no change is still waiting, a frame is there and no newer one
                // is due. work() is tested first because it can be empty. The result is false if
                // this takes over two minutes.
                return model.work() && model.work()->waitingChanges == 0 &&
                       model.renderViewport().frame() && !model.renderViewport().awaitsFrame();
            },
            2min);
    };
    const auto shot = [&](const QString& name) {
        // Let animations end and the window's paint reach the screen.
        runUntil([] { return false; }, 900ms);
        // The grab is taken from the screen rather than by painting the widget again, so it holds
        // what really reached the display. At the default width on the night ground,
        // "crop-look-edge" becomes crop-look-edge-1512-night.png.
        const QPixmap grab = root.screen()->grabWindow(root.winId());
        grab.save(shots + "/" + name + "-" + QString::number(width) + (day ? "-day" : "-night") +
                  ".png");
    };

    model.open(id);
    if (!settled()) return fail("the photo did not show");
    model.selectTool(develop::Tool::crop);
    settled();
    // The crop layers are looked up by type among the viewport's children once the tool is
    // selected and its turn area is visible.
    runUntil([&] { return view->findChild<develop::CropTurnArea*>()->isVisible(); }, 10s);
    auto* area = view->findChild<develop::CropTurnArea*>();
    auto* overlay = view->findChild<develop::CropOverlay*>();
    auto* options = view->findChild<develop::CropOptions*>();
    // Takes fractions of the visible photo and gives a viewport point. With the photo at (100, 50)
    // and 800 by 600 in size, (0.85, 0.5) gives (780, 350). The geometry is read anew at each
    // call, so it follows changes made by earlier drags.
    const auto onPhoto = [&](double x, double y) {
        const QRectF photo = model.renderViewport().visibleGeometry();
        return photo.topLeft() + QPointF(x * photo.width(), y * photo.height());
    };
    // A drag in viewport points on whichever layer takes the press.
    const auto drag = [&](QPointF from, QPointF to) {
        // The layer under the starting point gets the whole gesture, even when the path leaves it,
        // as with a real mouse grab. With no child there the drag does nothing.
        QWidget* target = view->childAt(from.toPoint());
        if (!target) return;
        const QPointF offset = target->mapTo(view, QPointF());
        send(target, QEvent::MouseButtonPress, from - offset, Qt::LeftButton);
        // Twelve equal moves, so that the tool sees a gesture and not one jump. The last one lands
        // exactly on `to`, where the release follows.
        for (int step = 1; step <= 12; ++step) {
            send(target, QEvent::MouseMove, from + (to - from) * step / 12.0 - offset,
                 Qt::LeftButton);
        }
        send(target, QEvent::MouseButtonRelease, to - offset, Qt::NoButton);
    };
    shot("crop-look-entered");

    // The press lands 3 pixels inside the photo's corner, so it is still over the layers while
    // near enough to the corner to take it. The edge drag below starts 2 pixels inside for the
    // same reason.
    drag(onPhoto(0, 0) + QPointF(3, 3), onPhoto(0.15, 0.12));
    shot("crop-look-corner");
    drag(onPhoto(1, 0.5) - QPointF(2, 0), onPhoto(0.85, 0.5));
    shot("crop-look-edge");
    drag(onPhoto(0.5, 0.5), onPhoto(0.45, 0.55));
    shot("crop-look-body");
    // The sent events do not move the real pointer, so it is placed by hand over the area outside
    // the frame.
    QCursor::setPos(area->mapToGlobal(onPhoto(0.05, 0.05).toPoint() - area->pos()));
    // A turn by the area outside the frame, a few degrees clockwise.
    {
        const QPointF centre = model.renderViewport().visibleGeometry().center();
        // At 0.48 of the height the arc starts just below the photo's top edge, which is 0.5 from
        // the centre. For a height of 800 that is 384, or 16 pixels inside.
        const double radius = model.renderViewport().visibleGeometry().height() * 0.48;
        const QPointF from = centre + QPointF(0, -radius);
        send(area, QEvent::MouseButtonPress, from - area->pos(), Qt::LeftButton);
        for (int step = 1; step <= 12; ++step) {
            // With y pointing down, -90 degrees is straight above the centre. Half a degree per
            // step reaches -84 at step 12, six degrees clockwise, and the release repeats that
            // last point.
            const double a = (-90 + 0.5 * step) * 3.14159265358979 / 180;
            send(area, QEvent::MouseMove,
                 centre + radius * QPointF(std::cos(a), std::sin(a)) - area->pos(), Qt::LeftButton);
        }
        const double a = -84 * 3.14159265358979 / 180;
        send(area, QEvent::MouseButtonRelease,
             centre + radius * QPointF(std::cos(a), std::sin(a)) - area->pos(), Qt::NoButton);
    }
    settled();
    shot("crop-look-turned");

    model.cropGuides().setDrawsGuides(true);
    runUntil([&] { return overlay->guides()->isVisible(); }, 10s);
    shot("crop-look-guides-hint");
    drag(onPhoto(0.2, 0.15), onPhoto(0.24, 0.85));
    // The first guide must be in the model before the second is drawn, so that each wait counts
    // one finished drag.
    runUntil([&] { return model.cropGuides().guides().size() == 1; }, 2min);
    drag(onPhoto(0.1, 0.7), onPhoto(0.9, 0.66));
    runUntil([&] { return model.cropGuides().guides().size() == 2; }, 2min);
    settled();
    shot("crop-look-guides");
    model.cropGuides().setDrawsGuides(false);
    settled();

    options->enterRatio();
    // ratioForm() may be null until the form has been opened, so it is tested before its
    // visibility.
    runUntil([&] { return options->ratioForm() && options->ratioForm()->isVisible(); }, 10s);
    runUntil([] { return false; }, 900ms);
    {
        // The popover is a window of its own: the whole screen shows both.
        const QPixmap grab = root.screen()->grabWindow(0);
        grab.save(shots + "/crop-look-custom-ratio-" + QString::number(width) +
                  (day ? "-day" : "-night") + ".png");
    }
    return 0;
}
