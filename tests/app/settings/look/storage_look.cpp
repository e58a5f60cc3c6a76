// The storage and models tabs in a real window over a real library of
// imported photos, thumbnails, edits and copied photos (give it private XDG
// folders), for looking at them under Xvfb; not run by the tests. It clears
// the thumbnails, opens the library section, shows both cards of the copies'
// and the library's removals (keeping everything), installs a model whose
// download the backend refuses, and saves screen grabs under the folder given
// as its argument.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>

#include "palomir/client/settings_preference_store.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/glass.hpp"
#include "palomir/settings/app_settings.hpp"
#include "palomir/settings/models_tab.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/settings_theme.hpp"
#include "palomir/settings/storage_parts.hpp"
#include "palomir/settings/storage_settings.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "storage_library.hpp"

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
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Palomir"));
    QApplication::setStyle(new style::PalomirProxyStyle);
    shots = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("test-shots/xvfb");
    QDir().mkpath(shots);

    client::SettingsPreferenceStore preferences;
    client::Strings::setLaunchLanguage(client::chooseLaunchLanguage(preferences));
    settings::AppSettings appSettings(preferences);

    settings::testing::StorageLibrary library;
    if (!library.make()) {
        qCritical("the library could not be made");
        return 1;
    }
    client::StorageModel storage(library.host());
    storage.setCopies(library.copies());
    client::ModelsModel models(library.host(), *library.real().backend().events());

    client::SystemClock clock;
    style::FrameTicker ticker(clock);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Storage and Models"));
    settings::wearSettingsTheme(&window, appSettings);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* storageTab = new settings::StorageSettings(
        storage, [] {}, ticker);
    storageTab->setMinimumWidth(600);
    row->addWidget(design::windowGlass(storageTab));
    auto* modelsTab = new settings::ModelsSettings(models, ticker);
    modelsTab->setMinimumWidth(600);
    row->addWidget(design::windowGlass(modelsTab));
    window.setGeometry(20, 20, 1220, 760);
    window.show();

    runUntil(
        [&] {
            return storage.use(palomir::v1::STORAGE_KIND_THUMBNAILS) &&
                   storage.use(palomir::v1::STORAGE_KIND_THUMBNAILS)->bytes() > 0 &&
                   storage.copiesCount() > 0 && !models.models().empty();
        },
        std::chrono::minutes(1));
    grab(QStringLiteral("storage-01-before"));

    for (settings::StorageRow* storageRow : storageTab->rows()) {
        if (storageRow->place() == settings::StoragePlace::thumbnails && storageRow->actionButton())
            storageRow->actionButton()->click();
    }
    runUntil([&] { return storage.freed().has_value() && !storage.freeing(); },
             std::chrono::minutes(1));
    grab(QStringLiteral("storage-02-after-thumbnails"));

    storageTab->disclosure()->click();
    grab(QStringLiteral("storage-03-library-open"));

    for (settings::StorageRemoval::Case which :
         {settings::StorageRemoval::Case::copies, settings::StorageRemoval::Case::library}) {
        const QString name = which == settings::StorageRemoval::Case::copies
                                 ? QStringLiteral("copies")
                                 : QStringLiteral("library");
        if (QAbstractButton* button = storageTab->removalButton(which)) button->click();
        grab(QStringLiteral("storage-04-") + name + QStringLiteral("-first-card"));
        if (storageTab->card()) storageTab->card()->actionButton()->click();
        grab(QStringLiteral("storage-05-") + name + QStringLiteral("-second-card"));
        if (storageTab->card()) storageTab->card()->keepButton()->click();
    }
    grab(QStringLiteral("storage-06-kept"));

    // A model this build cannot install says why in its row, its Install
    // disabled; the first that can be installed is tried.
    grab(QStringLiteral("models-01-rows"));
    for (const settings::ModelsSettings::Row& modelRow : modelsTab->rows()) {
        if (modelRow.button && modelRow.button->isEnabled() &&
            modelRow.button->text() ==
                settings::settingsText("settings.models.install").resolved()) {
            modelRow.button->click();
            runUntil([&] { return models.failure().has_value(); }, std::chrono::minutes(1));
            grab(QStringLiteral("models-02-installed-or-refused"));
            break;
        }
    }
    return 0;
}
