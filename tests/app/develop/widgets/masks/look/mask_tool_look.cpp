// The mask tool in a real window over the real library, for looking at it on
// a display or under Xvfb with a real pointer; not run by the tests. It
// imports the build's synthetic Bayer photo into a catalog in temporary
// folders, opens it in the mask tool, adds a mask of the kind given
// (linear, radial, brush or pick), writes the handles' places in screen
// coordinates into "<folder>/mask-look-<kind>.txt", one "name x y" a line,
// and stays open until the file "<folder>/mask-look-stop" appears, so that a
// pointer driver (xdotool) can drag the handles and a screen grab can be
// taken; the file "<folder>/mask-look-erase" turns the brush to erasing.
// Arguments: the folder, the kind, and "day" for the day ground.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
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
#include "palomir/develop/masks/mask_overlay.hpp"
#include "palomir/develop/masks/pick_hint.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace {

using namespace palomir;
using namespace std::chrono_literals;
using palomir::testing::runUntil;

// Works through one straight sequence in main: start the backend, import the photo, wait for its
// version, build the model and window, add the mask, write the places, then idle. Service calls
// run as coroutines in a task scope while a nested event loop turns until the answer is there, so
// asynchronous work reads as sequential code. Checked steps that fail end the program with a
// reason on stderr and exit code 1. Backend, model and window are locals declared in that order,
// so the window is destroyed before the model it shows, and the model before the backend.
class Root final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

// The call is taken by value, so the coroutine's own frame keeps it alive across the suspension.
template <typename Response>
client::Task<> awaitInto(client::Call<Response> call,
                         std::optional<client::Result<Response>>* out) {
    out->emplace(co_await std::move(call));
}

// An empty optional means that the two minutes ran out, while a filled one may still hold an
// error. Callers therefore test the optional first and ok() second.
template <typename Response>
std::optional<client::Result<Response>> wait(client::TaskScope& scope,
                                             client::Call<Response> call) {
    std::optional<client::Result<Response>> out;
    scope.start(awaitInto(std::move(call), &out));
    runUntil([&] { return out.has_value(); }, 2min);
    return out;
}

// Returns the exit code, so that main can report and leave in one statement.
int fail(const QString& why) {
    QTextStream(stderr) << "mask tool look: " << why << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt takes this policy only before the application object exists. PassThrough keeps fractional
    // scales such as 1.25 unrounded.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // Read from the application and not from argv, since Qt removes its own options, such as
    // -platform, from the list. The program name counts, so folder and kind make three entries.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 3)
        return fail("give the folder and the kind (linear, radial, brush, pick)");
    const QString& folder = arguments[1];
    const QString& kind = arguments[2];
    QDir().mkpath(folder);
    const bool day = arguments.contains("day");

    const std::filesystem::path photo = std::filesystem::path(PALOMIR_LOOK_MADE_FIXTURES_DIR) /
                                        "raw" / "synthetic_bayer_rggb_1200.dng";
    if (!std::filesystem::exists(photo)) return fail("the build has not made the photo");

    client::TaskScope scope;
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_LOOK_KERNEL_LIBRARY)));
    if (!real.start()) return fail("the backend did not start");
    // The import works on a copy, which leaves the build's fixture untouched.
    std::filesystem::copy_file(photo, real.photos() / "look.dng");
    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    const auto started = wait(scope, client::CatalogServiceClient(real.host()).startImport(import));
    if (!started || !started->ok()) return fail("the import did not start");
    v1::QueryVersionsRequest query;
    query.set_limit(10);
    std::string id;
    // The answer to the import call only says that it has started, so the catalog is polled until
    // exactly one version is listed. The result of the wait is not used: after a timeout the id is
    // still empty, and the check below catches that.
    runUntil(
        [&] {
            const auto versions =
                wait(scope, client::CatalogServiceClient(real.host()).queryVersions(query));
            if (versions && versions->ok() && versions->value().versions_size() == 1) {
                id = versions->value().versions(0).version_id();
                return true;
            }
            // A condition that is never true makes a pause of 50 ms in which events are still
            // handled.
            runUntil([] { return false; }, 50ms);
            return false;
        },
        3min);
    if (id.empty()) return fail("the photo was not imported");

    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    develop::DevelopModel model(real.host(), *real.backend().events(), preferences, clock);
    // The model's catalogue fills asynchronously; the photo is opened after its layout has
    // adjustments or the time has run out.
    runUntil([&] { return !model.catalogue().layout().adjustments().empty(); }, 2min);

    Root root;
    root.resize(1512, 945);
    root.move(0, 0);
    style::ViewContext* context = style::ViewContext::install(&root);
    context->setGroundAndBackdrop(day ? style::Ground::day : style::Ground::night,
                                  style::Backdrop::matching);
    auto* view = new develop::DevelopViewport(model, clock, &root);
    view->setGeometry(root.rect());
    // Leaves a strip of 84 at the left edge, so the free area is 1512 - 84 = 1428 wide.
    view->setFree(QRectF(84, 0, 1512 - 84, 945));
    root.show();
    // A top-level widget has a window handle only once its native window is created, so this has
    // to follow show().
    root.windowHandle()->requestActivate();
    runUntil([&] { return root.isVisible(); }, 10s);

    // Settled means that the version's work is loaded, no change is waiting, a frame is there and
    // no newer one is awaited. The null test on work() must come first, as the next condition
    // dereferences it. False means that two minutes passed.
    const auto settled = [&] {
        return runUntil(
            [&] {
                return model.work() && model.work()->waitingChanges == 0 &&
                       model.renderViewport().frame() && !model.renderViewport().awaitsFrame();
            },
            2min);
    };
    model.open(id);
    if (!settled()) return fail("the photo did not show");
    model.selectTool(develop::Tool::mask);
    settled();
    // Looked up only after the switch to the mask tool has settled.
    auto* overlay = view->findChild<develop::MaskOverlay*>();
    if (!overlay) return fail("no mask overlay");

    // A kind that matches none of these adds no mask; the three general places are still written.
    if (kind == "linear") model.maskEditing().addMask(develop::PartKind::linearGradient);
    if (kind == "radial") model.maskEditing().addMask(develop::PartKind::radialGradient);
    if (kind == "brush") {
        model.maskEditing().addMask(develop::PartKind::brush);
        // Changes a copy of the current settings, so that the fields other than size and feather
        // keep their values.
        develop::BrushSettings brush = model.maskEditing().brush();
        brush.size = 30;
        brush.feather = 50;
        model.maskEditing().setBrush(brush);
    }
    if (kind == "pick") model.maskEditing().addMask(develop::PartKind::colorRange);
    settled();
    runUntil([&] { return overlay->anchorsSettled(); }, 2min);
    runUntil([] { return false; }, 500ms);

    // Where the handles are, for the pointer driver.
    QFile places(folder + "/mask-look-" + kind + ".txt");
    if (!places.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail("cannot write the places");
    QTextStream out(&places);
    // Takes a point in the overlay's coordinates and writes it in screen coordinates, rounded to
    // whole pixels: 10.6 becomes 11.
    const auto write = [&](const char* name, QPointF at) {
        const QPoint global = overlay->mapToGlobal(at.toPoint());
        out << name << " " << global.x() << " " << global.y() << "\n";
    };
    const std::vector<QPointF> points = overlay->points();
    const QSizeF size = overlay->size();
    write("topleft", QPointF(0, 0));
    write("bottomright", QPointF(size.width(), size.height()));
    write("middle", QPointF(size.width() / 2, size.height() / 2));
    if (kind == "linear" && points.size() == 2) {
        write("start", points[0]);
        write("end", points[1]);
        // The middle of the line: a start at (100, 200) and an end at (300, 400) give (200, 300).
        write("move", (points[0] + points[1]) / 2);
    }
    if (kind == "radial" && points.size() == 1 && overlay->jacobian()) {
        const develop::RadialLayout layout{overlay->anchors()[0], *overlay->jacobian()};
        const v1::RadialGradient gradient = model.maskEditing().selectedPart()->radial_gradient();
        const auto [sizeAt, turnAt] = layout.handles(gradient, size);
        write("centre", points[0]);
        write("size", sizeAt);
        write("turn", turnAt);
        // The point (1, 0) is mapped with the scale 1 - feather / 100: a feather of 30 gives 0.7,
        // and one of 0 gives 1.
        write("feather",
              layout.transform(gradient, size, 1 - gradient.feather() / 100).map(QPointF(1, 0)));
    }
    if (kind == "pick" && overlay->pickHint()) {
        const auto* hint = overlay->pickHint();
        // The rectangle is in the hint's own coordinates, so the hint's position is added before
        // write maps it from the overlay.
        write("cancel", hint->cancelRect().translated(hint->pos()).center());
    }
    // Closed before the long wait, so that the complete file can be read while the window is open.
    places.close();

    // "<folder>/mask-look-erase" turns the brush to erasing.
    const QString stop = folder + "/mask-look-stop";
    const QString erase = folder + "/mask-look-erase";
    runUntil(
        [&] {
            // Polled again and again, so the action is set only when it is not erasing already.
            if (QFile::exists(erase) &&
                model.maskEditing().partAction() != develop::PartAction::erase)
                model.maskEditing().setPartAction(develop::PartAction::erase);
            return QFile::exists(stop);
        },
        10min);
    // A stop file left behind would end the next run in the same folder at once.
    QFile::remove(stop);
    return 0;
}
