// The top bar with the jobs button during a real import of a few thousand small
// JPEGs, in private folders, for looking at under Xvfb; not run by the tests.
// It saves screen grabs into the folder given as its one argument: the ring
// alone, the named import, the open list with the import and the finished
// file check, the import stopping and cancelled; then it quits.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <memory>

#include "look_application.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/jobs_model.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/exporting/jobs_button.hpp"
#include "palomir/shell/top_bar.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace {

using namespace palomir;

class Root final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

// Only starts the import and logs the job's id or the error; how the import goes on is seen
// through the jobs model. Host and folder are taken by value, so they stay valid while the
// coroutine waits.
client::Task<> importFolder(std::shared_ptr<client::PalomirHost> host,
                            std::filesystem::path folder) {
    v1::StartImportRequest request;
    request.set_folder(folder.string());
    request.set_actor(v1::ACTOR_USER);
    client::Result<v1::StartImportResponse> started =
        co_await client::CatalogServiceClient(host).startImport(request);
    qInfo("import started: %s",
          started.ok() ? started.value().job_id().c_str() : started.error().message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir config, runtime;
    // Has to come before the application and the backend, which would otherwise find the user's
    // own folders.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    palomir::testing::LookApplication application(argc, argv);
    const QString shots =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("test-shots/xvfb");
    QDir().mkpath(shots);

    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    if (!real.start()) {
        qCritical("the backend did not start");
        return 1;
    }
    client::SystemClock clock;
    style::FrameTicker ticker(clock);
    // Made before the import starts, so that the job is followed from its beginning.
    client::JobsModel model(real.host(), *real.backend().events(), clock);

    Root root;
    root.setWindowFlag(Qt::FramelessWindowHint);
    root.resize(1180, 420);
    style::ViewContext::install(&root)->setGroundAndBackdrop(style::Ground::night,
                                                             style::Backdrop::matching);
    auto* button = new exporting::JobsButton(model, {}, clock, ticker);
    shell::Workspace workspace = shell::Workspace::library;
    auto* bar =
        new shell::TopBar([&] { return workspace; }, [&](shell::Workspace w) { workspace = w; },
                          [] {}, [] {}, nullptr, button, ticker);
    auto* column = new QVBoxLayout(&root);
    column->setContentsMargins(10, 10, 10, 0);
    // The layout makes the bar a child of the root, which then deletes it.
    column->addWidget(bar);
    column->addStretch(1);
    root.move(0, 0);
    root.show();

    const std::filesystem::path folder = real.photos() / "jpegs";
    std::filesystem::create_directories(folder);
    // The number of files makes the import last long enough to be named, opened in the list and
    // stopped.
    for (int i = 0; i < 5000; ++i) {
        // Distinct pictures, so none is taken for a duplicate.
        QImage picture(320, 240, QImage::Format_RGB32);
        // The red and green parts together differ for every i: 300 gives 44 and 12. The last one,
        // 4999, has 19 * 12 = 228 for green, still within a colour's range.
        picture.fill(QColor(i % 256, (i / 256) * 12, 120));
        // The painter is a temporary and ends with this statement, so the picture is free again
        // before it is saved.
        QPainter(&picture).drawText(picture.rect(), Qt::AlignCenter, QString::number(i));
        picture.save(QString::fromStdString((folder / ("P" + std::to_string(i) + ".jpg")).string()),
                     "JPEG", 80);
    }
    client::TaskScope scope;
    const auto grab = [&](const QString& name) {
        QScreen* screen = QGuiApplication::primaryScreen();
        screen->grabWindow(0, 0, 0, 1180, 420).save(shots + "/" + name + ".png");
        qInfo("saved %s (%zu active, %zu jobs)", qPrintable(name), model.active().size(),
              model.jobs().size());
    };
    // Each step waits for what it shows rather than for a time.
    int step = 0;
    // Ticks spent waiting for the open list.
    int waited = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const exporting::JobsSummary summary = button->summary();
        // True for any active job, not only for the import.
        const bool importing = !model.active().empty();
        switch (step) {
            case 0:
                if (importing) {
                    // The step moves on at once while the picture is taken 150 ms later, when the
                    // ring has had time to appear.
                    QTimer::singleShot(150, [&] { grab("1_ring_alone"); });
                    ++step;
                }
                break;
            case 1:
                // A job is shown only once it has been named; until then the ring stands alone and
                // this step keeps waiting.
                if (summary.shown && importing) {
                    grab("2_named");
                    button->setShowsList(true);
                    ++step;
                } else if (!importing) {
                    // Without a running import there is nothing left to open or stop, so the later
                    // pictures are given up.
                    qInfo("the import ended before it was named");
                    application.quit();
                }
                break;
            case 2:
                // The popover's window takes a few turns to appear.
                if (++waited < 15) break;
                grab("3_list_open");
                if (exporting::JobList* list = button->list()) {
                    for (exporting::JobRow* row : list->rows()) {
                        // Jobs that have ended are in the list too, so the first active row is
                        // looked for. The loop ends with the click and does not touch the rows
                        // again.
                        if (client::isActive(row->job())) {
                            row->cancelButton()->click();
                            break;
                        }
                    }
                }
                ++step;
                break;
            case 3:
                // One tick after the click, to catch the job while it is still stopping.
                grab("4_stopping");
                ++step;
                break;
            case 4:
                if (!importing) {
                    // All four delays count from this moment: the list is grabbed at 300 ms,
                    // closed at 500 and the bar grabbed at 900, before the program quits at 1000.
                    QTimer::singleShot(300, [&] { grab("5_cancelled_list"); });
                    QTimer::singleShot(500, [&] { button->setShowsList(false); });
                    QTimer::singleShot(900, [&] { grab("6_closed"); });
                    QTimer::singleShot(1000, [&] { application.quit(); });
                    // Leads to a step without a case. Staying here would set these timers again on
                    // every tick.
                    ++step;
                }
                break;
            default:
                break;
        }
    });
    poll.start();
    // Starts once the event loop is running, with the bar already on screen.
    QTimer::singleShot(200, [&] { scope.start(importFolder(real.host(), folder)); });
    // Ends the program after a minute, whatever step it has reached.
    QTimer::singleShot(60000, [&] { application.quit(); });
    return application.exec();
}
