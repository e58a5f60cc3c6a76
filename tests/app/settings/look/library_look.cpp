// The library tab in a real window over a real backend with a new catalog
// and the process's own XDG folders (give it private ones), for looking at it
// under Xvfb; not run by the tests. It saves screen grabs under the folder
// given as its argument: the tab loaded, the history-steps menu, the card
// asking for fewer steps, the RAW row before and after making the program
// the default opener; then prints the user's mimeapps.list as read back.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "event_loop.hpp"
#include "look_application.hpp"
#include "palomir/client/catalog_settings_model.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/library_settings.hpp"
#include "palomir/settings/settings_theme.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "real_backend.hpp"

using namespace palomir;
using palomir::testing::runUntil;

namespace {

QString shots;

// Lets the window draw what changed (a look program, not a test: it may wait).
void settle() {
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
}

void grab(const QString& name) {
    settle();
    QApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/") + name +
                                                      QStringLiteral(".png"));
}

}  // namespace

int main(int argc, char** argv) {
    palomir::testing::LookApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Palomir"));
    shots = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("test-shots/xvfb");
    QDir().mkpath(shots);

    client::SettingsPreferenceStore preferences;
    client::Strings::setLaunchLanguage(client::chooseLaunchLanguage(preferences));
    settings::AppSettings appSettings(preferences);
    // Made before the backend, which gives itself data folders of its own.
    auto opener = std::make_unique<settings::RawFilesOpener>();
    const QString mimeApps = opener->places().userMimeAppsFile();

    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    if (!real.start()) {
        qCritical("the backend did not start");
        return 1;
    }
    client::CatalogSettingsModel model(real.host());

    QWidget window;
    window.setWindowTitle(QStringLiteral("Library"));
    settings::wearSettingsTheme(&window, appSettings);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* tab = new settings::LibrarySettings(model, preferences, std::move(opener));
    column->addWidget(design::windowGlass(tab));
    window.setGeometry(40, 40, settings::LibrarySettings::kWidth, 560);
    window.show();

    runUntil([&] { return model.settings().has_value(); }, std::chrono::minutes(1));
    grab(QStringLiteral("library-01-loaded"));

    QMenu* menu = tab->historyStepsPicker()->pickerMenu();
    menu->popup(
        tab->historyStepsPicker()->mapToGlobal(QPoint(0, tab->historyStepsPicker()->height())));
    grab(QStringLiteral("library-02-history-menu"));
    menu->close();

    tab->chooseHistorySteps(200);
    grab(QStringLiteral("library-03-fewer-steps-card"));
    if (tab->card()) tab->card()->keepButton()->click();

    grab(QStringLiteral("library-04-raw-before"));
    if (tab->useForRawFilesButton()) tab->useForRawFilesButton()->click();
    runUntil([&] { return tab->opener().opensWithPalomir() || tab->opener().failed(); },
             std::chrono::seconds(30));
    grab(QStringLiteral("library-05-raw-after"));

    QFile file(mimeApps);
    std::printf("%s:\n%s", qPrintable(mimeApps),
                file.open(QIODevice::ReadOnly) ? file.readAll().constData() : "(missing)\n");
    std::printf("opens with Palomir: %s, failed: %s\n",
                tab->opener().opensWithPalomir() ? "yes" : "no",
                tab->opener().failed() ? "yes" : "no");
    preferences.sync();
    return 0;
}
