// The develop viewport in a real 1512 × 945 window over the real library,
// for looking at it on a display or under Xvfb; not run by the tests. It
// imports the build's synthetic Bayer photo into a catalog in temporary
// folders, opens it and walks through the photo fitted, at 100 %, panned,
// each compare mode (the split divider dragged), and the eyedropper's loupe,
// saving a grab of the window for each into the folder given as the first
// argument. "day" as a further argument: the day ground.

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleFactory>
#include <QTextStream>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <optional>

#include "event_loop.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/viewport/compare_layers.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace {

using namespace palomir;
using namespace std::chrono_literals;
using palomir::testing::runUntil;

// The window behind the viewport. It paints nothing but the backdrop colour of the theme that
// applies to it, so whatever its child leaves unpainted shows the chosen ground.
class Root final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

// Bridges a coroutine call to plain code by storing its result through a pointer when the call
// completes. The call is taken by value so that the coroutine's own frame keeps it alive across
// the suspension.
template <typename Response>
client::Task<> awaitInto(client::Call<Response> call,
                         std::optional<client::Result<Response>>* out) {
    out->emplace(co_await std::move(call));
}

// Turns an asynchronous call into a blocking one: the task starts in the scope and the event loop
// runs until the result is there. An empty return means two minutes passed without an answer,
// while a filled one may still hold an error, so callers check both.
template <typename Response>
std::optional<client::Result<Response>> wait(client::TaskScope& scope,
                                             client::Call<Response> call) {
    std::optional<client::Result<Response>> out;
    scope.start(awaitInto(std::move(call), &out));
    runUntil([&] { return out.has_value(); }, 2min);
    return out;
}

int fail(const QString& why) {
    QTextStream(stderr) << "develop viewport look: " << why << "\n";
    return 1;
}

// Delivers a left-button mouse event straight to the widget, without the window system. The
// position is in the target's own coordinates; the buttons are those held after the event, so a
// press passes the left button and a release passes none.
void send(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt accepts this policy only before the application object exists. PassThrough keeps a
    // fractional display scale such as 1.5 unrounded.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    // Qt draws Fusion itself, so the controls do not change with the desktop's native style.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) return fail("give the folder for the grabs");
    const QString& shots = arguments[1];
    QDir().mkpath(shots);
    const bool day = arguments.contains("day");

    const std::filesystem::path photo = std::filesystem::path(PALOMIR_LOOK_MADE_FIXTURES_DIR) /
                                        "raw" / "synthetic_bayer_rggb_1200.dng";
    if (!std::filesystem::exists(photo)) return fail("the build has not made the photo");

    client::TaskScope scope;
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_LOOK_KERNEL_LIBRARY)));
    if (!real.start()) return fail("the backend did not start");
    std::filesystem::copy_file(photo, real.photos() / "look.dng");
    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    // A successful answer only says that the import has started; the photo turns up in the catalog
    // later, hence the polling below.
    const auto started = wait(scope, client::CatalogServiceClient(real.host()).startImport(import));
    if (!started || !started->ok()) return fail("the import did not start");
    v1::QueryVersionsRequest query;
    query.set_limit(10);
    std::string id;
    // Each round asks the catalog and accepts only an answer with exactly one version. If that
    // never comes within three minutes the id stays empty, which is what the check afterwards
    // looks at.
    runUntil(
        [&] {
            const auto versions =
                wait(scope, client::CatalogServiceClient(real.host()).queryVersions(query));
            if (versions && versions->ok() && versions->value().versions_size() == 1) {
                id = versions->value().versions(0).version_id();
                return true;
            }
            // A condition that never holds makes this a 50 ms pause between queries during which
            // events are still handled.
            runUntil([] { return false; }, 50ms);
            return false;
        },
        3min);
    if (id.empty()) return fail("the photo was not imported");

    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    develop::DevelopModel model(real.host(), *real.backend().events(), preferences, clock);
    runUntil([&] { return !model.catalogue().layout().adjustments().empty(); }, 2min);

    // Declared after the model, so the window and the viewport it owns are destroyed before the
    // model the viewport was built on.
    Root root;
    root.resize(1512, 945);
    style::ViewContext* context = style::ViewContext::install(&root);
    context->setGroundAndBackdrop(day ? style::Ground::day : style::Ground::night,
                                  style::Backdrop::matching);
    auto* view = new develop::DevelopViewport(model, clock, &root);
    // The viewport fills the whole window; the free rectangle set next runs from x 84 to 1172,
    // which is 1088 wide.
    view->setGeometry(root.rect());
    // The tool rail's and the inspector's cards leave this much uncovered.
    view->setFree(QRectF(84, 0, 1512 - 84 - 340, 945));
    root.show();
    // A top-level widget has a window handle only once it has been shown, so this has to follow
    // show().
    root.windowHandle()->requestActivate();
    runUntil([&] { return root.isVisible(); }, 10s);

    // A frame alone is not enough, since the one from the previous step is still there after a
    // change. The wait also needs an open work with no change waiting and no frame outstanding.
    const auto settled = [&] {
        return runUntil(
            [&] {
                return model.work() && model.work()->waitingChanges == 0 &&
                       model.renderViewport().frame() && !model.renderViewport().awaitsFrame();
            },
            2min);
    };
    const auto shot = [&](const QString& name) {
        // Let animations end and the window's paint reach the screen.
        runUntil([] { return false; }, 900ms);
        // Reads the pixels from the screen instead of rendering the widget again, so the grab
        // holds what was really displayed.
        const QPixmap grab = root.screen()->grabWindow(root.winId());
        grab.save(shots + "/" + name + (day ? "-day" : "-night") + ".png");
    };

    model.open(id);
    // Only this first wait ends the run. The later ones may time out and the grab is taken all the
    // same.
    if (!settled()) return fail("the photo did not show");
    // Something to compare against: a warmer, brighter photo.
    model.setParameter("exposure", "exposure_ev", 0.7, style::ChangePhase::ended);
    settled();
    shot("develop-look-fit");

    model.toggleZoom(model.renderViewport().visibleGeometry().center());
    settled();
    shot("develop-look-100");

    send(view, QEvent::MouseButtonPress, QPointF(700, 470), Qt::LeftButton);
    // Ten moves of 18 left and 9 up: the last lands on (520, 380), the very point of the release,
    // so the release adds no movement.
    for (int step = 1; step <= 10; ++step) {
        send(view, QEvent::MouseMove, QPointF(700 - 18 * step, 470 - 9 * step), Qt::LeftButton);
    }
    send(view, QEvent::MouseButtonRelease, QPointF(520, 380), Qt::NoButton);
    settled();
    shot("develop-look-panned");
    model.setZoom(develop::Zoom::fit());
    settled();

    const std::vector<std::pair<develop::Compare, QString>> modes = {
        {develop::Compare::before, "before"},
        {develop::Compare::split, "split"},
        {develop::Compare::sideBySide, "side-by-side"}};
    // The same toggle enters and leaves a mode, so each one starts from the plain fitted photo.
    for (const auto& [compare, name] : modes) {
        model.toggleCompare(compare);
        // The before picture is a frame of its own that settled() does not look at, so it is
        // awaited separately.
        runUntil([&] { return model.renderViewport().beforeFrame().has_value(); }, 2min);
        settled();
        if (compare == develop::Compare::split) {
            develop::SplitDivider* divider = view->splitDivider();
            runUntil([&] { return divider->isVisible(); }, 10s);
            const QRectF shown = model.renderViewport().visibleGeometry();
            const QPoint grip = divider->rect().center();
            send(divider, QEvent::MouseButtonPress, grip, Qt::LeftButton);
            // The goal lies 30 % across the shown photo in the viewport's coordinates, but events
            // need the divider's. For a photo starting at x 100 and 1000 wide, the goal is x 400
            // before mapping.
            const QPointF to = divider->mapFromParent(
                QPointF(shown.left() + shown.width() * 0.3, shown.center().y()));
            send(divider, QEvent::MouseMove, to, Qt::LeftButton);
            send(divider, QEvent::MouseButtonRelease, to, Qt::NoButton);
        }
        shot("develop-look-compare-" + name);
        model.toggleCompare(compare);
        settled();
    }

    model.whiteBalancePick().togglePicksWhiteBalance();
    const QPointF centre = model.renderViewport().visibleGeometry().center() + QPointF(-120, 60);
    // Both the real pointer and a move event go to the spot; the event holds no button, so it is a
    // hover and not a drag.
    QCursor::setPos(view->mapToGlobal(centre.toPoint()));
    send(view, QEvent::MouseMove, centre, Qt::NoButton);
    shot("develop-look-loupe");
    return 0;
}
