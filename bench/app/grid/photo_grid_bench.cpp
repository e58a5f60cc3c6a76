// One scroll step of the photo grid (a wheel notch to the finished paint) at
// the start, the middle and the end of a library of 100 000 small JPEGs with
// capture data, imported once through the backend (StartImport) and kept in
// the build folder, with every page loaded; thumbnails cached (the step
// lands where the pictures were already had) and not (the thumbnail store
// keeps nothing). Beside it, in the same run, a bare scroll area painting the
// same visible rectangles from cached pixmaps. Counters: median and 99th
// percentile of each over ten passes of 40 steps, in milliseconds (aim: 8 ms
// a step for the grid), and of the grid's repaint alone (paint_*).
// PALOMIR_GRID_BENCH_PHOTOS sets another library size.

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "palomir/client/backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/photo_grid.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"
#include "sample_photos.hpp"

namespace palomir::library {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the event loop until the condition holds or the limit passes. The condition is tested
// before each pass, so one already met costs no pass. Nothing tells the caller which way the wait
// ended, so a caller that cares must look at the state again afterwards. Events are handled on
// this thread, which is how started tasks and models move forward while the bench waits.
void spin(const std::function<bool()>& done,
          std::chrono::seconds limit = std::chrono::seconds(3600)) {
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The number of passes is fixed, so this ends even when timers keep firing. Events posted while
// one pass runs can be handled in the next. It does not wait for work still under way elsewhere;
// use spin with a condition for that.
void drain() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

std::int64_t libraryCount() {
    const char* given = std::getenv("PALOMIR_GRID_BENCH_PHOTOS");
    // Text that is not a number reads as 0, and zero or a negative number falls back to 100 000,
    // so "abc" and "-5" both give the full library.
    const std::int64_t count = given ? std::atoll(given) : 100'000;
    return count > 0 ? count : 100'000;
}

// The library's folders in the build folder: the photos, the backend's data
// and cache; written and imported once, marked complete after the import.
struct LibraryFolders {
    std::filesystem::path root;
    std::filesystem::path photos() const { return root / "photos"; }
    std::filesystem::path data() const { return root / "data"; }
    std::filesystem::path cache() const { return root / "cache"; }
    // Only its existence is tested. It is created after a successful import, so a run broken off
    // earlier imports again.
    std::filesystem::path marker() const { return root / "complete"; }
};

// Carries a task's result out to a caller that waits in spin. The result is stored before the flag
// is set, so a caller that sees the flag can read it. The flag also tells a task that ended with
// nullopt from one still running. Both pointers must stay valid until the task ends.
client::Task<> keep(client::Task<std::optional<QString>> task, std::optional<QString>* into,
                    bool* done) {
    *into = co_await std::move(task);
    *done = true;
}

client::Task<> keepJob(client::Task<std::optional<palomir::v1::Job>> task,
                       std::optional<palomir::v1::Job>* into, bool* done) {
    *into = co_await std::move(task);
    *done = true;
}

// The bare comparison: the same content height and scrolling, painting the
// rectangles it is given from cached pixmaps.
class BareArea final : public QAbstractScrollArea {
  public:
    struct Tile {
        QRectF rect;  // in the content
        QPixmap picture;
    };

    BareArea() {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
    }
    void setContent(double height, std::vector<Tile> tiles) {
        tiles_ = std::move(tiles);
        // The last position shows the bottom of the content: a height of 5000 in a viewport of 800
        // gives 0 to 4200. Content shorter than the viewport gives 0 to 0 and does not scroll.
        verticalScrollBar()->setRange(0, std::max(0, int(height) - viewport()->height()));
        verticalScrollBar()->setSingleStep(40);
        // Qt caps a wheel scroll at one page step, so this must be larger than a notch. At Qt's
        // default of three lines a notch, the single step of 40 moves 120 px.
        verticalScrollBar()->setPageStep(viewport()->height());
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        const double offset = verticalScrollBar()->value();
        const QRectF exposed(event->rect());
        for (const Tile& tile : tiles_) {
            // From content to viewport coordinates: a tile at y 5000 with the bar at 4900 is drawn
            // at 100. Tiles outside the exposed rectangle are passed over.
            const QRectF at = tile.rect.translated(0, -offset);
            if (at.intersects(exposed)) painter.drawPixmap(at.topLeft(), tile.picture);
        }
    }
    // Only marks the viewport for painting; the paint itself happens in the repaint that measure
    // times.
    void scrollContentsBy(int, int) override { viewport()->update(); }

  private:
    std::vector<Tile> tiles_;
};

// Holds the backend, the model and the two windows compared. The constructor sets the folders,
// open must then succeed once, and after that measure can run for each benchmark case on the same
// loaded library.
class Bench {
  public:
    Bench() {
        // The count is part of the name, so each library size keeps its own photos, data and
        // marker, and changing the size does not mix two libraries.
        folders_.root = std::filesystem::path(PALOMIR_BENCH_WORK_DIR) /
                        ("grid-library-" + std::to_string(libraryCount()));
        std::filesystem::create_directories(folders_.photos());
        std::filesystem::create_directories(folders_.data());
        std::filesystem::create_directories(folders_.cache());
        // The environment has to be in place before open starts the backend. Data and cache stay
        // in the build folder between runs, while the runtime folder is a temporary one for this
        // run.
        setenv("XDG_DATA_HOME", folders_.data().c_str(), 1);
        setenv("XDG_CACHE_HOME", folders_.cache().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
    }

    // Returns false after printing the reason. The order matters: photos are written before the
    // import, the import needs a ready backend and a model, and the grid is built once every page
    // is loaded.
    bool open() {
        // Read once, ahead of the import that creates the marker, so the two tests below agree.
        const bool imported = std::filesystem::exists(folders_.marker());
        if (!imported && !writePhotos()) return false;
        backend_ = std::make_unique<client::Backend>(
            client::linkedBackend(), QUrl::fromLocalFile(QStringLiteral(PALOMIR_KERNELS_PATH)),
            std::nullopt);
        scope_.start(backend_->start());
        spin([&] { return backend_->state().kind != client::Backend::State::Kind::starting; });
        if (backend_->state().kind != client::Backend::State::Kind::ready)
            return fail("the backend did not start");
        model_ = std::make_unique<LibraryModel>(
            backend_->host(), *backend_->events(), preferences_,
            QUrl::fromLocalFile(QString::fromStdString((folders_.root / "Copies").string())),
            clock_);
        spin([&] { return !model_->pages().isLoading(); });
        if (!imported && !import()) return false;
        // Every page loaded.
        spin([&] {
            // The condition itself drives the loading: whenever no further page is on its way, it
            // names the last loaded photo as the one needed, which asks for the next page. With
            // 500 photos loaded that is index 499.
            if (!model_->pages().isLoadingMore() &&
                qsizetype(model_->pages().photos().size()) < model_->pages().total())
                model_->loadMoreIfNeeded(qsizetype(model_->pages().photos().size()) - 1);
            return !model_->pages().isLoading() &&
                   qsizetype(model_->pages().photos().size()) >= model_->pages().total() &&
                   model_->pages().total() > 0;
        });
        std::fprintf(stderr, "%lld photos loaded\n",
                     static_cast<long long>(model_->pages().photos().size()));

        // Both windows have the same size and no margins, so the grid and the bare area are laid
        // out in equal space.
        window_.resize(1280, 800);
        style::ViewContext* context = style::ViewContext::install(&window_);
        context->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
        auto* column = new QVBoxLayout(&window_);
        column->setContentsMargins(0, 0, 0, 0);
        // The layout gives the grid to window_ and the bare area to bareWindow_, which delete
        // them; the members are plain pointers that own nothing.
        grid_ = new PhotoGrid(*model_, ticker_, clock_, [](const QString&) {});
        column->addWidget(grid_);
        bareWindow_.resize(1280, 800);
        auto* bareColumn = new QVBoxLayout(&bareWindow_);
        bareColumn->setContentsMargins(0, 0, 0, 0);
        bare_ = new BareArea;
        bareColumn->addWidget(bare_);
        window_.show();
        bareWindow_.show();
        drain();
        return true;
    }

    // Steps around `fraction` of the scroll range: half down, half back up.
    void measure(benchmark::State& state, double fraction, bool cached) {
        QScrollBar* bar = grid_->verticalScrollBar();
        const int steps = 40;
        // The steps go 20 down and 20 up, so at the end of the range the start is pulled back by
        // 20 × 120 = 2400 px to leave room below. A maximum of 100 000 gives 50 000 for the middle
        // and 97 600 for the end. In a short library the clamp stops this at 0.
        const int start =
            std::clamp(int(bar->maximum() * fraction) - (fraction >= 1 ? steps / 2 * 120 : 0), 0,
                       bar->maximum());
        model_->thumbnails().store().setLimitFraction(cached ? 1.0 : 0.0);
        bar->setValue(start);
        drain();
        if (cached) {
            // Walk the steps once so that their pictures are had.
            for (int i = 0; i < steps; ++i) {
                step(grid_->viewport(), i < steps / 2 ? -120 : 120);
                // Each wait is capped at 60 seconds, so a picture that does not arrive delays the
                // run without hanging it.
                spin([&] { return allShown(); }, std::chrono::seconds(60));
            }
            bar->setValue(start);
            spin([&] { return allShown(); }, std::chrono::seconds(60));
        }
        // Every pass's steps count: ten passes of 40 steps give the 99th
        // percentile four steps below the slowest.
        std::vector<double> gridTimes;
        std::vector<double> bareTimes;
        std::vector<double> paintTimes;
        for (auto _ : state) {
            bar->setValue(start);
            drain();
            std::vector<std::vector<BareArea::Tile>> seen;
            for (int i = 0; i < steps; ++i) {
                QElapsedTimer timer;
                timer.start();
                // The wheel event is delivered before step returns and repaint paints at once, so
                // the timer covers the whole step. If scrolling takes 1 ms and the total is 3.5
                // ms, paintTimes gets 2.5 ms.
                step(grid_->viewport(), i < steps / 2 ? -120 : 120);
                const qint64 stepped = timer.nsecsElapsed();
                grid_->viewport()->repaint();
                gridTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
                paintTimes.push_back(double(timer.nsecsElapsed() - stepped) / 1e6);
                state.PauseTiming();
                // Taken after the step, so entry i holds the cells at the position step i reached.
                // Making pixmaps and draining events stay outside both the step timer and the
                // benchmark's own time.
                seen.push_back(tiles());
                drain();
                state.ResumeTiming();
            }
            // The same rectangles, painted from pixmaps, over the same scroll.
            state.PauseTiming();
            // The range must be set before the value, since a scroll bar clamps its value to the
            // range it has.
            bare_->setContent(grid_->gridLayout().contentHeight(), {});
            bare_->verticalScrollBar()->setValue(start);
            drain();
            state.ResumeTiming();
            for (int i = 0; i < steps; ++i) {
                state.PauseTiming();
                // The tiles are those recorded after the grid's step i, put in place before the
                // bare area makes the same step.
                bare_->setContent(grid_->gridLayout().contentHeight(), seen[std::size_t(i)]);
                state.ResumeTiming();
                QElapsedTimer timer;
                timer.start();
                step(bare_->viewport(), i < steps / 2 ? -120 : 120);
                bare_->viewport()->repaint();
                bareTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
        state.counters["grid_median_ms"] = percentile(gridTimes, 0.5);
        state.counters["grid_p99_ms"] = percentile(gridTimes, 0.99);
        state.counters["paint_median_ms"] = percentile(paintTimes, 0.5);
        state.counters["paint_p99_ms"] = percentile(paintTimes, 0.99);
        state.counters["bare_median_ms"] = percentile(bareTimes, 0.5);
        state.counters["bare_p99_ms"] = percentile(bareTimes, 0.99);
        state.counters["photos"] = double(model_->pages().photos().size());
        // Undoes the zero limit of an uncached case, so that it does not outlast this call.
        model_->thumbnails().store().setLimitFraction(1.0);
    }

  private:
    static bool fail(const char* why) {
        std::fprintf(stderr, "%s\n", why);
        return false;
    }

    bool writePhotos() {
        const std::int64_t count = libraryCount();
        std::fprintf(stderr, "writing %lld sample photos once\n", static_cast<long long>(count));
        // Photo 12345 becomes F012/P012345.jpg. The first number of each thousand creates the
        // folder, and files already there are kept, so a broken-off run carries on where it
        // stopped.
        for (std::int64_t n = 0; n < count; ++n) {
            const std::filesystem::path folder =
                folders_.photos() / QString("F%1").arg(n / 1000, 3, 10, QChar('0')).toStdString();
            if (n % 1000 == 0) std::filesystem::create_directories(folder);
            const std::filesystem::path file =
                folder / QString("P%1.jpg").arg(n, 6, 10, QChar('0')).toStdString();
            if (std::filesystem::exists(file)) continue;
            if (!testing::writeSamplePhoto(file, testing::samplePhoto(n)))
                return fail("a sample photo could not be written");
        }
        return true;
    }

    // Two waits in turn: first for the job's id, where nullopt means the import did not start,
    // then for the job's outcome. The marker is written only after success.
    bool import() {
        std::fprintf(stderr, "importing the sample photos once\n");
        std::optional<QString> job;
        bool started = false;
        scope_.start(
            keep(model_->imports().startImport(
                     QUrl::fromLocalFile(QString::fromStdString(folders_.photos().string())), {}),
                 &job, &started));
        spin([&] { return started; });
        if (!job) return fail("the import did not start");
        std::optional<palomir::v1::Job> ended;
        bool done = false;
        scope_.start(keepJob(model_->jobOutcomes().outcome(*job), &ended, &done));
        spin([&] { return done; });
        if (!ended || ended->state() != palomir::v1::JOB_STATE_SUCCEEDED)
            return fail("the import failed");
        QFile marker(QString::fromStdString(folders_.marker().string()));
        marker.open(QIODevice::WriteOnly);
        marker.write(QByteArray::number(qlonglong(libraryCount())));
        // The job can end before the model shows its photos, so this waits for the pages to catch
        // up; open then loads the rest.
        spin(
            [&] {
                return !model_->pages().isLoading() && model_->pages().total() >= libraryCount();
            },
            std::chrono::seconds(600));
        return true;
    }

    // Looks only at the cells the grid holds now, and is true when it holds none.
    bool allShown() const {
        for (const auto& [id, cell] : grid_->cells())
            if (!cell->thumbnail()) return false;
        return true;
    }

    // Sends one wheel notch to the middle of the view. Qt counts 120 to a notch, and a negative
    // angle scrolls down. The pixel delta is left empty, so the angle decides the distance.
    static void step(QWidget* view, int angle) {
        const QPointF at(view->width() / 2.0, view->height() / 2.0);
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }

    // The cells of the grid as rectangles of the content with a pixmap each.
    std::vector<BareArea::Tile> tiles() {
        std::vector<BareArea::Tile> tiles;
        for (const auto& [id, cell] : grid_->cells()) {
            const QRectF rect = grid_->gridLayout().cellRect(cell->index());
            // The size is part of the key, so a cell laid out at another size gets a new pixmap. A
            // pixmap is kept as first made: a cell that had no thumbnail then stays dark gray
            // under that key.
            const QString key =
                id + "/" + QString::number(rect.width()) + "x" + QString::number(rect.height());
            auto found = pixmaps_.find(key);
            if (found == pixmaps_.end()) {
                QPixmap picture(rect.size().toSize());
                picture.fill(Qt::darkGray);
                if (cell->thumbnail()) {
                    QPainter p(&picture);
                    p.drawImage(QRectF(QPointF(0, 0), rect.size()), cell->thumbnail()->image);
                }
                found = pixmaps_.emplace(key, picture).first;
            }
            tiles.push_back({rect, found->second});
        }
        return tiles;
    }

    // Nearest rank on a sorted copy. For the 400 steps of ten passes, 0.99 gives ceil(396) - 1 =
    // 395, with four slower values above it, and 0.5 gives index 199. No values give 0.
    static double percentile(std::vector<double> values, double p) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        const auto at = std::size_t(
            std::clamp(std::ceil(p * double(values.size())) - 1, 0.0, double(values.size() - 1)));
        return values[at];
    }

    // Members are destroyed from last to first, so the order here counts: the windows, and the
    // grid in them, go before the ticker, model and clock the grid was given.
    LibraryFolders folders_;
    QTemporaryDir runtime_;
    client::SystemClock clock_;
    client::MemoryPreferenceStore preferences_;
    std::unique_ptr<client::Backend> backend_;
    std::unique_ptr<LibraryModel> model_;
    style::FrameTicker ticker_{clock_};
    QWidget window_;
    QWidget bareWindow_;
    PhotoGrid* grid_ = nullptr;
    BareArea* bare_ = nullptr;
    std::map<QString, QPixmap> pixmaps_;
    // Declared last so that it is destroyed first, ahead of the model and backend its tasks work
    // on.
    client::TaskScope scope_;
};

// Benchmark functions receive only their state, so the shared bench reaches them through this
// pointer. It is set only while main runs the benchmarks.
Bench* bench = nullptr;

void BM_GridScrollStep(benchmark::State& state) {
    // The first argument picks the place: 0 the start, 1 the middle, 2 the end.
    const double fractions[] = {0, 0.5, 1};
    bench->measure(state, fractions[state.range(0)], state.range(1) != 0);
}
// One iteration is a whole pass of 40 steps on each side, so the time the library reports is per
// pass; the counters give the times per step.
BENCHMARK(BM_GridScrollStep)
    ->ArgNames({"where", "cached"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::library

int main(int argc, char** argv) {
    // The platform and the rounding policy take effect only if set before the application object
    // is made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        // The block ends the bench, with its widgets and pixmaps, while the application still
        // exists, which Qt requires.
        palomir::library::Bench bench;
        if (!bench.open()) return 1;
        palomir::library::bench = &bench;
        benchmark::RunSpecifiedBenchmarks();
        palomir::library::bench = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
