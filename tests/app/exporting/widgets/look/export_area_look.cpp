// The export page's settings area over the real library in a frameless
// window, for looking at under Xvfb; not run by the tests. Twenty pictures
// the program writes are imported into private folders; the page shows the
// panel and the footer, an export runs with the panel dimmed and is stopped
// half way, the rest is exported again and sent to the background, and its
// end shows as a notice over the window. Then the page at a narrower width.
// Saves screen grabs into the folder given as its first argument and quits.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <functional>

#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/exporting/export_footer.hpp"
#include "palomir/exporting/export_notices.hpp"
#include "palomir/exporting/export_page.hpp"
#include "palomir/exporting/export_settings_area.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace {

using namespace palomir;
namespace v1 = palomir::v1;

// Bridges a call to a plain optional: it waits for the call and writes the result through out,
// which points at a local of finish(). The call is taken by value, so it lives in the coroutine's
// own frame.
template <typename Response>
client::Task<> into(client::Call<Response> call, std::optional<client::Result<Response>>* out) {
    out->emplace(co_await std::move(call));
}

// Keeps the event loop turning until the condition holds or the limit passes. The condition is
// tested again on every turn and once more at the end, so it may run many times; it may also wait
// itself, as the import query below does. A timeout gives false and nothing else, and the callers
// here carry on regardless.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The condition never holds, so this lasts the full time. Unlike a sleep it keeps handling events,
// and animations, painting and the export go on meanwhile.
void pause(int ms) {
    waitFor([] { return false; }, std::chrono::milliseconds(ms));
}

// Makes an asynchronous call look like a blocking one. An empty optional means no answer within
// two minutes; a filled one can still hold an error, so callers that need the value test both.
template <typename Response>
std::optional<client::Result<Response>> finish(client::Call<Response> call) {
    client::TaskScope scope;
    std::optional<client::Result<Response>> out;
    scope.start(into(std::move(call), &out));
    waitFor([&] { return out.has_value(); });
    return out;
}

QImage madePicture(int i) {
    QImage image(3000, 2000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3000, 2000);
    // Each picture moves the hue on by 17 degrees, and the remainder keeps it in the range
    // fromHsv() accepts: for i = 19 the first colour has hue 323 and the second 373 - 360 = 13.
    gradient.setColorAt(0, QColor::fromHsv(i * 17 % 360, 140, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 17 + 50) % 360, 200, 110));
    painter.fillRect(image.rect(), gradient);
    // The white square moves 60 pixels right with each picture, which tells neighbours apart.
    painter.fillRect(QRect(i * 60, 100, 120, 120), Qt::white);
    return image;
}

// The library behind the page: a plain dark ground.
class Ground final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(40, 40, 44)); }
};

}  // namespace

int main(int argc, char** argv) {
    // Declared before everything else, so the folders are removed only after the application and
    // the backend are gone. The variables have to be set before either of these starts and reads
    // them.
    QTemporaryDir config, runtime;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QApplication application(argc, argv);
    QApplication::setStyle(new style::PalomirProxyStyle());
    const QString shots =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("test-shots/xvfb");
    QDir().mkpath(shots);

    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    if (!real.start()) return 1;
    // The names run from Made 100 to Made 119. All have three digits, so sorting them as text
    // gives the same order as by number.
    for (int i = 0; i < 20; ++i) {
        madePicture(i).save(
            QString::fromStdString(
                (real.photos() / ("Made " + std::to_string(100 + i) + ".jpg")).string()),
            "JPEG", 92);
    }
    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    // The answer only says that the import was started. Whether photos arrive is seen by the query
    // below.
    finish(client::CatalogServiceClient(real.host()).startImport(import));
    std::vector<v1::VersionSummary> found;
    // Asks again until all twenty are there. If time runs out, the program goes on with what it
    // has, and the log line tells how many that is.
    waitFor([&] {
        v1::QueryVersionsRequest query;
        query.set_limit(40);
        const auto queried = finish(client::CatalogServiceClient(real.host()).queryVersions(query));
        // A good answer replaces the list, so repeated queries add no duplicates; a failed one
        // leaves the last list in place.
        if (queried && queried->ok())
            found.assign(queried->value().versions().begin(), queried->value().versions().end());
        return found.size() >= 20;
    });
    qInfo("imported %zu photos", found.size());

    client::SystemClock clock;
    style::FrameTicker ticker(clock);
    client::MemoryPreferenceStore preferences;
    QTemporaryDir exports;
    client::AppDirectories folders;
    // The exported files go to a temporary folder too and disappear with it.
    folders.exports = QUrl::fromLocalFile(exports.filePath(QStringLiteral("Exports")));
    exporting::ExportModel model(real.host(), *real.backend().events(), preferences, clock,
                                 folders);

    std::vector<exporting::ExportPhoto> photos;
    v1::AssetSelector selector;
    for (const v1::VersionSummary& v : found) {
        // 1.5 is the aspect of the 3000 by 2000 pictures. The last argument is left empty: there
        // is no grid here, so a photo has no place to come from.
        photos.emplace_back(
            QString::fromStdString(v.version_id()), QString::fromStdString(v.name()), 1.5,
            exporting::FileNameSample{QString::fromStdString(v.name()), {}, {}, {}}, std::nullopt);
        selector.mutable_versions()->add_version_ids(v.version_id());
    }

    Ground window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.resize(1532, 860);
    style::ViewContext::install(&window)->setGroundAndBackdrop(style::Ground::night,
                                                               style::Backdrop::matching);
    // The grab below takes the screen from its top left corner, so the window has to sit exactly
    // there.
    window.move(0, 0);
    window.show();

    // Takes the picture from the screen and not from a widget, so whatever lies over the window is
    // in it. The size is read at each call and follows the later resize.
    const auto grab = [&](const QString& name) {
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 0, 0, window.width(), window.height())
            .save(shots + "/" + name + ".png");
        qInfo("saved %s", qPrintable(name));
    };
    QPointer<exporting::ExportPage> page;
    // The page is placed once over the window as it is now, without a layout; after a resize a new
    // page is opened. Its picture source gives no image and its closing callback does nothing.
    const auto openPage = [&] {
        page = new exporting::ExportPage(
            model, nullptr, photos, std::int64_t(photos.size()), selector, 88,
            [](QString, std::int64_t) -> client::Task<std::optional<QImage>> {
                co_return std::nullopt;
            },
            [] {}, clock, ticker, &window);
        page->setGeometry(window.rect());
        page->show();
        pause(1500);
    };
    const auto footer = [&] {
        return qobject_cast<exporting::ExportSettingsArea*>(page->settingsArea())->footer();
    };

    openPage();
    grab(QStringLiteral("area_1_idle_1512"));
    footer()->button(QStringLiteral("start"))->click();
    // There is no run before the export starts, so that is tested first. Two written files put the
    // export visibly under way.
    waitFor([&] { return page->run() && page->run()->written().size() >= 2; });
    pause(400);
    grab(QStringLiteral("area_2_exporting_dimmed"));
    // Four of twenty leave enough work for the stop to interrupt and for the second export to do.
    waitFor([&] { return page->run() && page->run()->written().size() >= 4; });
    if (QPushButton* stop = footer()->button(QStringLiteral("stop"))) stop->click();
    // The click only asks for the stop; the picture has to wait for the phase that follows it.
    waitFor(
        [&] { return page->run() && page->run()->state() == exporting::ExportRun::Phase::ended; });
    pause(800);
    grab(QStringLiteral("area_3_stopped"));

    if (QPushButton* again = footer()->button(QStringLiteral("again"))) again->click();
    // The run has to be exporting again before it can be sent to the background.
    waitFor([&] {
        return page->run() && page->run()->state() == exporting::ExportRun::Phase::exporting;
    });
    if (QPushButton* background = footer()->button(QStringLiteral("background")))
        background->click();
    // Either sign means that the page has left. The short limit keeps the program going if neither
    // shows.
    waitFor([&] { return !page->isVisible() || page->chromeProgress() <= 0; },
            std::chrono::seconds(5));
    // Only the page goes. The model stays, and the notices made from it next show how the export
    // ended.
    delete page;
    auto* notices = new exporting::ExportNotices(model, ticker, &window);
    notices->move(window.width() - exporting::ExportNotice::kWidth - 16, 16);
    notices->show();
    waitFor([&] { return !notices->cards().empty(); });
    pause(1200);
    // Logs each card's real height beside the one it asks for, so a squeezed card shows up in
    // numbers too.
    for (exporting::ExportNotice* card : notices->cards()) {
        qInfo("notice %s: %dx%d at %d,%d, hint %d", qPrintable(card->title()), card->width(),
              card->height(), card->x(), card->y(), card->sizeHint().height());
    }
    grab(QStringLiteral("area_4_notice_over_window"));
    delete notices;

    window.resize(1200, 800);
    openPage();
    grab(QStringLiteral("area_5_idle_1180"));
    delete page;
    return 0;
}
