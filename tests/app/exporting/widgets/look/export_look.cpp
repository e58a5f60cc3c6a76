// The export page over the real library in a frameless window, for looking
// at under Xvfb; not run by the tests. Twelve pictures the program writes
// (and the build's synthetic Bayer DNG when it is there) are imported into
// private folders and drawn as a library grid, the photos all selected; then
// the export page arrives with its flights, takes a frame and a watermark,
// opens its presets menu and leaves back to the grid. It saves screen grabs
// into the folder given as its first argument and quits.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "look_application.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/exporting/export_header.hpp"
#include "palomir/exporting/export_page.hpp"
#include "palomir/exporting/photo_tray.hpp"
#include "palomir/library/thumbnail_store.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace {

using namespace palomir;

// Where the library grid would have drawn each photo, and the pictures in it.
class Library final : public QWidget {
  public:
    // One entry for each photo, in the same order, since the thumbnails are filled in by index. A
    // picture stays null until its thumbnail has come.
    std::vector<std::pair<QRectF, QImage>> cells;
    std::set<int> hidden;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const style::Theme theme = style::ViewContext::themeOf(this);
        p.fillRect(rect(), theme.backdropColor());
        // The ring is drawn before the picture is looked at, so a cell still waiting for its
        // thumbnail already shows as selected.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto& [cell, image] = cells[i];
            // The selection ring of the library's cells.
            p.setPen(QPen(QColor(242, 207, 29), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(cell.adjusted(-4, -4, 4, 4), 8, 8);
            // Also keeps the division below from meeting a height of zero.
            if (image.isNull()) continue;
            const double aspect = double(image.width()) / image.height();
            QRectF fitted = cell;
            // A picture wider than the cell keeps the cell's width, a narrower one its height. In
            // a cell of 175 by 140 (aspect 1.25), a 600 by 400 picture becomes about 175 by 117
            // and a 400 by 600 one about 93 by 140.
            if (aspect > cell.width() / cell.height()) {
                fitted.setHeight(cell.width() / aspect);
            } else {
                fitted.setWidth(cell.height() * aspect);
            }
            // Changing width or height keeps the top left corner, so the rectangle has to be
            // centred afterwards.
            fitted.moveCenter(cell.center());
            p.drawImage(fitted, image);
        }
    }
};

// The hue moves on by 41 degrees with each picture and wraps at 360, so i = 9 starts at 369 - 360
// = 9. Circle and line are placed by fractions of the size and suit every shape.
QImage madePicture(int i, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv((i * 41) % 360, 140, 235));
    gradient.setColorAt(1, QColor::fromHsv((i * 41 + 60) % 360, 210, 90));
    painter.fillRect(image.rect(), gradient);
    const int ring = size.height() / 30;  // whole pixels
    painter.setPen(QPen(QColor(255, 255, 255, 150), ring));
    painter.drawEllipse(
        QRectF(size.width() * 0.6, size.height() * 0.18, size.height() * 0.3, size.height() * 0.3));
    painter.drawLine(QPointF(0, size.height() * 0.78), QPointF(size.width(), size.height() * 0.66));
    return image;
}

// Serves both the grid and the export page. Host and id are taken by value, because the coroutine
// is still using them after its caller has moved on; the store is a bare pointer and has to
// outlive the task. An error becomes an empty result, which leaves the picture out.
client::Task<std::optional<QImage>> storeThumbnail(library::ThumbnailStore* store,
                                                   std::shared_ptr<client::PalomirHost> host,
                                                   QString id, std::int64_t edge) {
    library::ThumbnailResult result =
        co_await store->thumbnail(id.toStdString(), std::uint32_t(edge), host);
    if (!result.ok()) co_return std::nullopt;
    co_return result.value().image;
}

template <typename Response>
client::Task<> into(client::Call<Response> call, std::optional<client::Result<Response>>* out) {
    client::Result<Response> result = co_await std::move(call);
    out->emplace(std::move(result));
}

// Turns events until the call has answered or two minutes are over. Empty means no answer came; a
// filled result can still be an error.
template <typename Response>
std::optional<client::Result<Response>> finish(client::Call<Response> call) {
    client::TaskScope scope;
    std::optional<client::Result<Response>> out;
    scope.start(into(std::move(call), &out));
    QDeadlineTimer deadline(std::chrono::minutes(2));
    while (!out && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir config, runtime;
    // Set before the application and the backend are made, so that both find the temporary folders
    // and not the user's own.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    palomir::testing::LookApplication application(argc, argv);
    const QString shots =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("test-shots/xvfb");
    // Only the exact word day as second argument gives the light ground; anything else, or
    // nothing, gives the dark one.
    const bool day = argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("day");
    QDir().mkpath(shots);

    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    if (!real.start()) {
        qCritical("the backend did not start");
        return 1;
    }
    // Used twice over for the twelve pictures. Three are wider than the grid's cell aspect of 1.25
    // and three narrower, so both ways of fitting are seen.
    const QSize shapes[] = {{600, 400}, {400, 600}, {500, 500}, {640, 360}, {600, 450}, {450, 600}};
    int written = 0;
    for (int i = 0; i < 12; ++i) {
        const QString path = QString::fromStdString(
            (real.photos() / ("Made " + std::to_string(i + 1) + ".jpg")).string());
        // Counts the pictures that really reached the disk, for the log line after the import.
        if (madePicture(i, shapes[i % 6]).save(path, "JPEG", 90)) ++written;
    }
    const std::filesystem::path bayer = std::filesystem::path(PALOMIR_TEST_MADE_FIXTURES_DIR) /
                                        "raw" / "synthetic_bayer_rggb_1200.dng";
    // The raw file is an extra; without it the look works with the twelve pictures alone.
    if (std::filesystem::exists(bayer))
        std::filesystem::copy_file(bayer, real.photos() / "Bayer.dng");

    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    finish(client::CatalogServiceClient(real.host()).startImport(import));
    std::vector<v1::VersionSummary> found;
    QDeadlineTimer deadline(std::chrono::minutes(2));
    // The import goes on after its call has answered, so the library is asked again until twelve
    // photos are there. The limit of 13 leaves room for the raw file, but the loop does not wait
    // for it.
    while (found.size() < 12 && !deadline.hasExpired()) {
        v1::QueryVersionsRequest query;
        query.set_limit(13);
        const auto queried = finish(client::CatalogServiceClient(real.host()).queryVersions(query));
        if (queried && queried->ok())
            found.assign(queried->value().versions().begin(), queried->value().versions().end());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    // The grid is two rows of six, so a thirteenth photo is dropped. Which one goes depends on the
    // order of the answer.
    if (found.size() > 12) found.resize(12);
    qInfo("imported %zu of %d photos", found.size(), written);

    client::SystemClock clock;
    style::FrameTicker ticker(clock);
    client::MemoryPreferenceStore preferences;
    QTemporaryDir exports;
    client::AppDirectories folders;
    folders.exports = QUrl::fromLocalFile(exports.filePath(QStringLiteral("Exports")));
    exporting::ExportModel model(real.host(), *real.backend().events(), preferences, clock,
                                 folders);
    // Declared before the window and the task scope, so it outlives the thumbnail tasks that hold
    // its address.
    library::ThumbnailStore store;

    Library window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(1280, 800);
    style::ViewContext::install(&window)->setGroundAndBackdrop(
        day ? style::Ground::day : style::Ground::night, style::Backdrop::matching);
    std::vector<exporting::ExportPhoto> photos;
    v1::AssetSelector selector;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const v1::VersionSummary& v = found[i];
        // The shown size goes first, and the stored size stands in where it is zero.
        const double w = v.shown_width() ? v.shown_width() : v.width();
        const double h = v.shown_height() ? v.shown_height() : v.height();
        const std::size_t row = i / 6;
        // Photo 7 is in row 1, column 1, so its cell starts at 60 + 195 = 255 and 120 + 170 = 290.
        // The sixth column ends at 1210, inside the window's 1280.
        const QRectF cell(60 + double(i % 6) * 195, 120 + double(row) * 170, 175, 140);
        // Without a height there is nothing to divide by, so 3:2 is assumed.
        const double aspect = h > 0 ? w / h : 1.5;
        // The photo's place is its picture fitted into the cell, as the grid draws it.
        QRectF place = cell;
        // The same fitting as in the grid's paintEvent(). The two have to change together, or the
        // photo's place no longer matches the picture drawn there.
        if (aspect > cell.width() / cell.height()) {
            place.setHeight(cell.width() / aspect);
        } else {
            place.setWidth(cell.height() * aspect);
        }
        place.moveCenter(cell.center());
        photos.emplace_back(QString::fromStdString(v.version_id()),
                            QString::fromStdString(v.name()), aspect, exporting::FileNameSample{},
                            place);
        selector.mutable_versions()->add_version_ids(v.version_id());
        // Added in step with the photo, so both have the same index. The cells are complete before
        // the first task starts.
        window.cells.emplace_back(cell, QImage());
    }
    window.move(0, 0);
    window.show();

    client::TaskScope scope;
    // The grid's own pictures, from the same store.
    for (std::size_t i = 0; i < photos.size(); ++i) {
        // The lambda captures nothing and gets all it needs as arguments. The closure is gone at
        // the end of this statement while the coroutine goes on, so captures would dangle;
        // arguments are kept in the coroutine's frame.
        scope.start([](library::ThumbnailStore* s, std::shared_ptr<client::PalomirHost> host,
                       QString id, Library* grid, std::size_t index) -> client::Task<> {
            std::optional<QImage> image =
                co_await storeThumbnail(s, std::move(host), std::move(id), 256);
            // Without an image the cell keeps its null picture and shows the ring alone.
            if (image) grid->cells[index].second = *image;
            grid->update();
        }(&store, real.host(), photos[i].id, &window, i));
    }

    // Grabs the screen, so the presets menu, a window of its own, is in the picture. The size
    // repeats that of the window above, and both have to change together.
    const auto grab = [&](const QString& name) {
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, 1280, 800)
            .save(shots + "/" + name + ".png");
        qInfo("saved %s", qPrintable(name));
    };
    QPointer<exporting::ExportPage> page;
    // Set by the page's closing callback and read by the step that deletes the page.
    bool closed = false;
    const auto openPage = [&] {
        const std::shared_ptr<client::PalomirHost>& host = real.host();
        // The picture source holds its own copy of the host pointer, which keeps the host alive as
        // long as the page may ask for pictures. The store is held by reference.
        page = new exporting::ExportPage(
            model, nullptr, photos, std::int64_t(photos.size()), selector, 88,
            [&store, host](QString id, std::int64_t edge) {
                return storeThumbnail(&store, host, std::move(id), edge);
            },
            [&] { closed = true; }, clock, ticker, &window);
        page->setGeometry(window.rect());
        page->show();
    };

    // Each step waits for what it shows.
    int step = 0;
    // When the flights were first seen, in the step's own time; -1 until then.
    qint64 flying = -1;
    QTimer poll;
    poll.setInterval(10);
    QElapsedTimer since;
    since.start();
    // Runs every 10 ms and handles just the current step. The clock is restarted as a step hands
    // over, so t is the time spent in the present one, except after the timeout of step 1.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const qint64 t = since.elapsed();
        switch (step) {
            case 0:
                // Gives the window and the grid's thumbnails time to appear before the first
                // picture.
                if (t > 1500) {
                    grab("1_library_selected");
                    openPage();
                    since.restart();
                    ++step;
                }
                break;
            case 1:
                // A few frames after the flights set off.
                if (page && !page->flights().empty()) {
                    if (flying < 0) flying = t;
                    // Counted from the first sight of a flight and not from the opening: if
                    // flights are first seen at 40 ms, the grab comes at the first tick after 190.
                    if (t - flying > 150) {
                        grab("2_arriving_flights");
                        since.restart();
                        ++step;
                    }
                }
                // Goes on without the picture if no flight was caught. The clock is not restarted
                // here, so the next step finds its 800 ms already over.
                if (t > 10000) ++step;
                break;
            case 2:
                // An empty list alone could also mean that the flights have not set off yet, hence
                // the least time.
                if (page && page->flights().empty() && t > 800) {
                    grab("3_arrived");
                    v1::PictureFrame frame;
                    frame.set_shape(v1::FRAME_SHAPE_BORDER);
                    frame.set_tone(v1::FRAME_TONE_WHITE);
                    // Frame and watermark are set on the model and not through the page's
                    // controls; the page has to follow.
                    model.setFrame(frame);
                    model.setWatermark(
                        exporting::ExportModel::textWatermark(QStringLiteral("© Palomir")));
                    // Qt menus take a single ampersand as the mark of a shortcut key, so this name
                    // shows whether it comes through in the menu.
                    model.savePreset(QStringLiteral("Web & Mail"));
                    model.savePreset(QStringLiteral("Print"));
                    since.restart();
                    ++step;
                }
                break;
            case 3: {
                bool rendered = true;
                for (exporting::TrayPhoto* tile : page->tray()->tiles()) {
                    // Only tiles near the view are waited for. A tile is ready when it shows a
                    // rendered picture, has no newer one under way and that picture was made with
                    // the watermark; the key is read only once a rendered picture is known to be
                    // there.
                    if (tile->isNear() && (!tile->showsRendered() || tile->isRendering() ||
                                           !tile->renderedKey()->watermark)) {
                        rendered = false;
                    }
                }
                // Takes at least a second, and after twenty the picture is taken as things stand.
                if ((rendered && t > 1000) || t > 20000) {
                    grab("4_frame_and_watermark");
                    QToolButton* button = page->header()->presetsButton();
                    // Built again right before it opens, after the two presets were saved. popup()
                    // returns at once, so this timer keeps running and can grab the open menu.
                    page->header()->rebuildMenu();
                    page->header()->presetsMenu()->popup(
                        button->mapToGlobal(QPoint(0, button->height() + 4)));
                    since.restart();
                    ++step;
                }
                break;
            }
            case 4:
                if (t > 600) {
                    grab("5_presets_menu");
                    page->header()->presetsMenu()->close();
                    since.restart();
                    ++step;
                }
                break;
            case 5:
                if (t > 300) {
                    // Only begins the leaving. The page reports its end through the callback, and
                    // the next step takes its picture on the way.
                    page->close();
                    since.restart();
                    ++step;
                }
                break;
            case 6:
                if (t > 130) {
                    grab("6_leaving");
                    since.restart();
                    ++step;
                }
                break;
            case 7:
                if (closed) {
                    // Deleted from the timer and not from the callback, where the page would be
                    // destroyed in the middle of its own call.
                    delete page;
                    since.restart();
                    ++step;
                }
                break;
            case 8:
                if (t > 300) {
                    grab("7_back_in_library");
                    application.quit();
                }
                break;
            default:
                break;
        }
    });
    poll.start();
    // Ends the program after two minutes even if a step never gets what it waits for.
    QTimer::singleShot(120000, [&] { application.quit(); });
    return application.exec();
}
