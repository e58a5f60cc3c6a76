// The photo grid in a real window, for looking at it on a display (or under
// Xvfb); not run by the tests. It writes sample photos with capture data into
// private folders, imports them through the real backend and keeps a screen
// grab of each step under test-shots/xvfb/: the grid, scrolled, resized,
// pinched by Ctrl+wheel, with a photo whose file went missing, and with
// arrivals at the top while a second folder imports. Arguments: "day" for
// the day ground; a number for how many photos (60 unless given);
// "library=<folder>" to look over the grid benchmark's library (its "data"
// and "cache" folders) instead: every page loaded, the grid at its start,
// middle and end and pinched, and arrivals over it, nothing written.

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "event_loop.hpp"
#include "look_application.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/library/arrival_transfer.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/photo_grid.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"
#include "sample_photos.hpp"

namespace {

using namespace palomir;
using namespace std::chrono_literals;

// Waits the full 600 ms, as the condition never holds, so that the event loop can paint and
// animate before the screen is saved.
void shoot(const QString& name) {
    palomir::testing::runUntil([] { return false; }, 600ms);
    palomir::testing::LookApplication::saveScreen(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/xvfb"),
                                                  name);
}

// Until every cell has its picture (at most half a minute).
void settle(const library::PhotoGrid& grid) {
    palomir::testing::runUntil(
        [&] {
            // One cell without a thumbnail keeps the wait going; with no cells at all it ends at
            // once. The result of the wait is dropped, so after 30 seconds the caller goes on with
            // whatever is there.
            for (const auto& [id, cell] : grid.cells())
                if (!cell->thumbnail()) return false;
            return true;
        },
        30s);
}

// Sends one wheel step as a plain mouse would: no pixel delta and no scroll phase. An angle of 120
// is one notch (15 degrees in eighths); positive turns away from the user. The event may live on
// the stack because sendEvent delivers it before returning. The short wait after it lets the view
// react between notches.
void wheel(QWidget* view, QPointF at, int angle, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
    palomir::testing::runUntil([] { return false; }, 30ms);
}

// Arrivals that never land by themselves; the look program moves them on.
class StandStill final : public library::ArrivalTransfer {
  public:
    // Does nothing, so cancelling an arrival has no transfer to stop.
    void cancel(const QUuid&) override {}
};

// The grid over an existing library (the benchmark's), read only.
int lookOverLibrary(const QString& folder, bool day) {
    // Both variables must be set before the backend is made, since they point it at the
    // benchmark's folders instead of the user's own.
    qputenv("XDG_DATA_HOME", QDir(folder).filePath("data").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", QDir(folder).filePath("cache").toLocal8Bit());
    client::Backend backend(client::linkedBackend(),
                            QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)),
                            std::nullopt);
    client::TaskScope scope;
    scope.start(backend.start());
    // Waits for the start to end either way. A failure and a timeout both leave a state other than
    // ready, and the check below turns them away.
    palomir::testing::runUntil(
        [&] { return backend.state().kind != client::Backend::State::Kind::starting; }, 2min);
    if (backend.state().kind != client::Backend::State::Kind::ready) {
        std::fprintf(stderr, "the backend did not start over %s\n",
                     folder.toLocal8Bit().constData());
        return 1;
    }
    client::SystemClock clock;
    client::MemoryPreferenceStore preferences;
    auto model = std::make_unique<library::LibraryModel>(
        backend.host(), *backend.events(), preferences,
        QUrl::fromLocalFile(QDir(folder).filePath("Copies")), clock);
    library::LibraryModel& library = *model;
    palomir::testing::runUntil(
        [&] {
            // The condition also drives the paging: when no load is running and photos are
            // lacking, it asks for more by naming the last loaded index. With 300 of 1000 loaded
            // it passes 299, and it goes on until 1000 are there.
            if (!library.pages().isLoading() && !library.pages().isLoadingMore() &&
                qsizetype(library.pages().photos().size()) < library.pages().total())
                library.loadMoreIfNeeded(qsizetype(library.pages().photos().size()) - 1);
            // The total must be above zero, or 0 >= 0 would end the wait before the first page
            // arrived. An empty library therefore waits out the ten minutes.
            return !library.pages().isLoading() && library.pages().total() > 0 &&
                   qsizetype(library.pages().photos().size()) >= library.pages().total();
        },
        10min);
    std::printf("%lld photos loaded\n", static_cast<long long>(library.pages().photos().size()));
    library.viewSettings().setShowsCaptureData(true);

    style::FrameTicker ticker(clock);
    QWidget window;
    window.resize(1280, 800);
    style::ViewContext* context = style::ViewContext::install(&window);
    context->setGroundAndBackdrop(day ? style::Ground::day : style::Ground::night,
                                  style::Backdrop::matching);
    window.setAutoFillBackground(true);
    window.setPalette(style::ViewContext::palette(context->theme()));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* grid = new library::PhotoGrid(library, ticker, clock, [](const QString&) {});
    column->addWidget(grid);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the window was not shown\n");
    settle(*grid);
    shoot("library-grid-start");
    QScrollBar* bar = grid->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    settle(*grid);
    shoot("library-grid-middle");
    // Three Ctrl notches at the middle of the 1280 by 800 window.
    for (int i = 0; i < 3; ++i)
        wheel(grid->viewport(), QPointF(640, 400), 120, Qt::ControlModifier);
    // The pinch has to be over before the pictures are awaited, as the cells can still change
    // while it lasts.
    palomir::testing::runUntil([&] { return !grid->pinch(); }, 2s);
    settle(*grid);
    shoot("library-grid-middle-pinched");
    bar->setValue(bar->maximum());
    settle(*grid);
    shoot("library-grid-end");
    auto transfer = std::make_shared<StandStill>();
    for (int n = 0; n < 3; ++n) {
        library::Arrivals::Item item(QUuid::createUuid(), QString("arriving-%1.jpg").arg(n));
        // The first arrival keeps its fraction unset; the others stand at 0.3 and 0.6, so both
        // looks are in one grab.
        if (n > 0) item.fraction = 0.3 * n;
        library.arrivals().add(item, transfer);
    }
    bar->setValue(0);
    settle(*grid);
    shoot("library-grid-arrivals");
    library.arrivals().cancelAll();
    // Taken down from the top: the grid works on the model, and the model on the backend's host
    // and events, so the backend stops last.
    delete grid;
    model.reset();
    backend.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    palomir::testing::LookApplication application(argc, argv);
    const bool day = palomir::testing::LookApplication::day();
    int count = 60;
    for (const QString& argument : QApplication::arguments().mid(1)) {
        bool number = false;
        const int given = argument.toInt(&number);
        // Words such as "day" fail to convert, and zero or negative numbers are passed over, so
        // the count stays at 60. Of several numbers the last one counts.
        if (number && given > 0) count = given;
    }

    QString libraryFolder;
    // 8 is the length of "library=", so "library=/a/b" gives "/a/b".
    for (const QString& argument : QApplication::arguments().mid(1))
        if (argument.startsWith("library=")) libraryFolder = argument.mid(8);
    // Leaves before the private backend is started and any sample is written. An empty folder name
    // falls through to the ordinary run.
    if (!libraryFolder.isEmpty()) return lookOverLibrary(libraryFolder, day);

    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    if (!real.start()) {
        std::fprintf(stderr, "the backend did not start\n");
        return 1;
    }
    const std::filesystem::path shoot1 = real.photos() / "Shoot";
    // A sibling of Shoot, not a folder inside it, so the first import doesn't take in the photos
    // written here later.
    const std::filesystem::path later = real.photos() / "Later";
    std::filesystem::create_directories(shoot1);
    std::filesystem::create_directories(later);
    std::vector<std::filesystem::path> files;
    for (int n = 0; n < count; ++n) {
        library::testing::SamplePhoto photo = library::testing::samplePhoto(n);
        photo.size = photo.size * 6;
        const std::filesystem::path file =
            shoot1 / QString("P%1.jpg").arg(n, 5, 10, QChar('0')).toStdString();
        library::testing::writeSamplePhoto(file, photo);
        files.push_back(file);
    }

    client::SystemClock clock;
    client::MemoryPreferenceStore preferences;
    auto model = std::make_unique<library::LibraryModel>(
        real.host(), *real.backend().events(), preferences,
        QUrl::fromLocalFile(QString::fromStdString((real.photos() / "Copies").string())), clock);
    library::LibraryModel& library = *model;
    client::TaskScope scope;
    // Model and folder are passed as parameters because the coroutine outlives the lambda object,
    // whose captures would be gone.
    scope.start([](library::LibraryModel& m, QUrl folder) -> client::Task<> {
        co_await m.imports().startImport(folder, {});
    }(library, QUrl::fromLocalFile(QString::fromStdString(shoot1.string()))));
    // The list is expected to hold no more than its first page at this point, so a count above the
    // page size waits for that page and not for the whole import.
    const std::size_t shown =
        std::min<std::size_t>(std::size_t(count), library::LibraryModel::kPageSize);
    if (!palomir::testing::runUntil([&] { return library.pages().photos().size() == shown; },
                                    10min)) {
        std::fprintf(stderr, "the import did not end\n");
        return 1;
    }
    library.viewSettings().setShowsCaptureData(true);

    style::FrameTicker ticker(clock);
    QWidget window;
    window.resize(1280, 800);
    style::ViewContext* context = style::ViewContext::install(&window);
    context->setGroundAndBackdrop(day ? style::Ground::day : style::Ground::night,
                                  style::Backdrop::matching);
    window.setAutoFillBackground(true);
    window.setPalette(style::ViewContext::palette(context->theme()));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* grid = new library::PhotoGrid(library, ticker, clock, [](const QString&) {});
    column->addWidget(grid);
    const auto idAt = [&](std::size_t index) {
        return QString::fromStdString(library.pages().photos()[index].version_id());
    };
    // The indexes here and below aren't checked, and the missing-file step reaches photo 5, so the
    // run needs at least six photos.
    library.marks().setRating(4, idAt(0));
    library.marks().setFlag(palomir::v1::FLAG_PICKED, idAt(1));
    library.marks().setFlag(palomir::v1::FLAG_REJECTED, idAt(4));
    library.selection().select(idAt(2), false, false);
    library.selection().select(idAt(3), true, false);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the window was not shown\n");
    // Puts the pointer over cell 6, which has no mark and isn't selected, so that hovering is seen
    // by itself.
    QTest::mouseMove(grid->viewport(), grid->cellRect(6).center().toPoint());
    settle(*grid);
    shoot("photo-grid");

    // Negative angles scroll down: six notches, each handled before the next.
    for (int i = 0; i < 6; ++i) wheel(grid->viewport(), QPointF(400, 300), -120, Qt::NoModifier);
    settle(*grid);
    shoot("photo-grid-scrolled");

    window.resize(900, 700);
    settle(*grid);
    shoot("photo-grid-resized");

    // The photo is looked up in content coordinates, so the scroll offset is added: scrolled down
    // by 1000, viewport height 300 means 1300. The centre of its cell is then a viewport point for
    // the wheel. A point between photos gives no index, and photo 0 is used.
    const QPointF at =
        grid->cellRect(grid->gridLayout().photoAt(QPointF(450, grid->offset() + 300)).value_or(0))
            .center();
    for (int i = 0; i < 4; ++i) wheel(grid->viewport(), at, 120, Qt::ControlModifier);
    palomir::testing::runUntil([&] { return !grid->pinch(); }, 2s);
    settle(*grid);
    shoot("photo-grid-pinched");
    // Eight notches back after four forward, which ends four below the size the pinching began
    // with.
    for (int i = 0; i < 8; ++i) wheel(grid->viewport(), at, -120, Qt::ControlModifier);
    palomir::testing::runUntil([&] { return !grid->pinch(); }, 2s);
    settle(*grid);
    shoot("photo-grid-pinched-small");

    // Back to the start, where photo 5 is, so that its change can be seen.
    grid->verticalScrollBar()->setValue(0);
    // The name is copied, as the list may change while the event loop runs. The file is then
    // deleted on disk without telling the model, and the wait lasts until the photo's status says
    // it is missing.
    const std::string gone = library.pages().photos()[5].file_name();
    std::filesystem::remove(shoot1 / gone);
    palomir::testing::runUntil(
        [&] { return library.pages().photos()[5].status() == palomir::v1::FILE_STATUS_MISSING; },
        1min);
    settle(*grid);
    shoot("photo-grid-missing");

    // Arrivals at the top while another folder imports.
    for (int n = 0; n < 6; ++n) {
        // Numbers from 1000 up give other samples than the first import, which in the default run
        // used 0 to 59.
        library::testing::SamplePhoto photo = library::testing::samplePhoto(1000 + n);
        photo.size = photo.size * 6;
        library::testing::writeSamplePhoto(later / ("L" + std::to_string(n) + ".jpg"), photo);
    }
    auto transfer = std::make_shared<StandStill>();
    for (int n = 0; n < 5; ++n) {
        library::Arrivals::Item item(QUuid::createUuid(), QString("arriving-%1.jpg").arg(n));
        // The five arrivals show different stages: no fraction yet, then 0.2, 0.4 and 0.6, and the
        // last one complete and importing. Its preview is read from L0.jpg, so the files have to
        // be written before this loop.
        if (n > 0) item.fraction = 0.2 * n;
        if (n == 4) {
            item.isImporting = true;
            item.fraction = 1;
            item.preview = QImage(QString::fromStdString((later / "L0.jpg").string()));
        }
        library.arrivals().add(item, transfer);
    }
    library.arrivals().select(library.arrivals().items()[1].id, false);
    // Started before the grab, so that the arrivals are seen while a real import is running.
    scope.start([](library::LibraryModel& m, QUrl folder) -> client::Task<> {
        co_await m.imports().startImport(folder, {});
    }(library, QUrl::fromLocalFile(QString::fromStdString(later.string()))));
    // Tile rectangles are relative to the arrivals section, so its top left corner is added to get
    // a viewport point: a centre of (100, 50) in a section at (0, 20) becomes (100, 70).
    QTest::mouseMove(grid->viewport(), (grid->arrivalsSection().tiles()[2].rect.center() +
                                        grid->sectionRect().topLeft())
                                           .toPoint());
    settle(*grid);
    shoot("photo-grid-arrivals");
    palomir::testing::runUntil(
        [&] { return library.pages().photos().size() >= std::min<std::size_t>(shown + 6, 400); },
        2min);
    library.arrivals().cancelAll();
    // Taking the front item relies on cancelAll leaving at least one arrival in the list; that one
    // is removed by its id.
    library.arrivals().removeItems({library.arrivals().items().front().id});
    settle(*grid);
    shoot("photo-grid-imported");

    // The window would delete the grid only at the end of main, after the model is gone, so the
    // grid is deleted first by hand.
    delete grid;
    model.reset();
    return 0;
}
