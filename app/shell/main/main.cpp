// The application's entry: the Qt application with the application's style
// and language, one instance per user, the application model over the
// backend with the program's own surroundings, the main window with the root
// view and the menus, the other single windows, and the end of the process,
// which stops the backend.
//
// Command line: files to open (absolute or relative paths, or file URLs);
// "--after-pid <pid>" waits until that process has ended first (the
// relaunch); "--help" and "--version" print their answer and end. A launch while another instance
// runs hands its files to it and ends. PALOMIR_LAUNCH_PROBE: see launch_probe.hpp.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSocketNotifier>
#include <QTranslator>
#include <QVBoxLayout>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include "palomir/client/app_config.hpp"
#include "palomir/client/app_directories.hpp"
#include "palomir/client/app_language.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/build_info.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/marked_name.hpp"
#include "palomir/develop/lens/lens_correction_panel.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/memory_pressure_signal.hpp"
#include "palomir/settings/feed_updater.hpp"
#include "palomir/settings/relaunch.hpp"
#include "palomir/shell/app_delegate.hpp"
#include "palomir/shell/app_menus.hpp"
#include "palomir/shell/app_model.hpp"
#include "palomir/shell/app_screens.hpp"
#include "palomir/shell/launch_probe.hpp"
#include "palomir/shell/lens_profiles_window.hpp"
#include "palomir/shell/main_window.hpp"
#include "palomir/shell/program_start.hpp"
#include "palomir/shell/root_view.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/shell/single_instance.hpp"
#include "palomir/shell/top_bar.hpp"
#include "palomir/shell/window_registry.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"

namespace {

using namespace palomir;

Q_LOGGING_CATEGORY(entryLog, "palomir.entry")

// A relaunched process may wait this long for the old one to end; after
// that it starts all the same and the backend says what it finds.
constexpr std::chrono::minutes kRelaunchWait{2};

// The main window's frame at the last quit, "x,y,width,height".
const QString kWindowFrame = QStringLiteral("window.main.frame");

std::optional<qint64> afterPid(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]));
    return shell::LaunchArguments::parse(arguments, QDir::currentPath()).afterPid;
}

// Qt's own dialog texts in the launch language.
void installQtTranslator(QApplication& application, client::AppLanguage language) {
    auto* translator = new QTranslator(&application);
    QString locale = QStringLiteral("en");
    if (language == client::AppLanguage::japanese) locale = QStringLiteral("ja");
    if (language == client::AppLanguage::chineseSimplified) locale = QStringLiteral("zh_CN");
    if (translator->load(QStringLiteral("qt_") + locale,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

// SIGTERM and SIGINT (a session ending, Ctrl+C in a terminal) end the
// program as closing its windows does, so the backend stops and the
// preferences are written: the handler only writes a byte, which the event
// loop reads.
int terminationPipe[2] = {-1, -1};

void onTermination(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}

std::unique_ptr<QSocketNotifier> quitOnTermination(std::function<void()> quit) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, terminationPipe) != 0) return nullptr;
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(terminationPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [quit = std::move(quit)] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(terminationPipe[0], &byte, 1);
        quit();
    });
    return notifier;
}

// The system's launcher, whose quit ends the program as the Quit command
// does: a relaunch too waits until the edits made so far are stored.
class EndingLauncher final : public settings::Launcher {
  public:
    bool startDetached(const QString& program, const QStringList& arguments) override {
        return settings::processLauncher().startDetached(program, arguments);
    }
    void quit() override {
        if (ending_) {
            ending_();
        } else {
            settings::processLauncher().quit();
        }
    }
    void setEnding(std::function<void()> ending) { ending_ = std::move(ending); }

  private:
    std::function<void()> ending_;
};

// A window of the application that wears the main window's theme.
void wearTheme(QWidget* window, shell::AppModel& app) {
    style::ViewContext* context = style::ViewContext::install(window);
    context->readAccessibility(app.preferences());
    const auto apply = [context, &app] {
        context->setGroundAndBackdrop(app.settings().ground(), app.settings().backdrop());
    };
    apply();
    QObject::connect(&app.settings(), &settings::AppSettings::appearanceChanged, context, apply);
}

// A window whose only content is `content`, at the content's size.
QWidget* holding(QWidget* window, QWidget* content, bool fixed) {
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content);
    if (fixed) column->setSizeConstraint(QLayout::SetFixedSize);
    return window;
}

}  // namespace

int main(int argc, char** argv) {
    {
        QStringList arguments;
        for (int i = 1; i < argc; ++i) arguments.push_back(QString::fromLocal8Bit(argv[i]));
        const std::optional<QString> answer =
            shell::commandLineAnswer(arguments, QString::fromUtf8(client::build_info::kVersion),
                                     QString::fromUtf8(client::build_info::kBuild));
        if (answer) {
            std::fputs(answer->toLocal8Bit().constData(), stdout);
            return 0;
        }
    }
    // Qt ends the process when it finds no display it can use; say why instead.
    if (const std::optional<QString> problem = shell::displayProblem(
            [](const char* name) { return qgetenv(name); }, shell::platformPluginFolders())) {
        std::fprintf(stderr, "Palomir: %s\n", problem->toLocal8Bit().constData());
        return 1;
    }
    // The relaunch: the old process still holds the catalog and the
    // single-instance socket until it has ended.
    if (const std::optional<qint64> pid = afterPid(argc, argv)) {
        qCInfo(entryLog) << "waiting for process" << *pid << "to end";
        if (!shell::waitForProcessEnd(*pid, kRelaunchWait)) {
            qCWarning(entryLog) << "process" << *pid << "is still running; starting all the same";
        }
    }

    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Palomir"));
    QApplication::setDesktopFileName(QStringLiteral("palomir"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/palomir/icons/palomir.svg")));
    QApplication::setStyle(new style::PalomirProxyStyle);
    QApplication::setQuitOnLastWindowClosed(true);

    const shell::LaunchArguments arguments =
        shell::LaunchArguments::parse(QApplication::arguments().mid(1), QDir::currentPath());

    // One instance per user: a running one takes the files.
    std::unique_ptr<shell::SingleInstance> instance;
    std::vector<QUrl> handedOver;
    std::function<void(std::vector<QUrl>)> received = [&handedOver](std::vector<QUrl> files) {
        handedOver.insert(handedOver.end(), files.begin(), files.end());
    };
    if (const auto folders = client::AppDirectories::make(); folders.ok()) {
        const QString path =
            shell::SingleInstance::socketPath(folders.value().sockets.toLocalFile());
        if (shell::SingleInstance::handOver(path, arguments.files)) {
            qCInfo(entryLog) << "handed" << arguments.files.size()
                             << "file(s) to the running instance";
            return 0;
        }
        instance = std::make_unique<shell::SingleInstance>(
            path, [&received](std::vector<QUrl> files) { received(std::move(files)); });
        if (!instance->listen()) {
            // Another launch won the race: hand over to it instead.
            if (shell::SingleInstance::handOver(path, arguments.files)) return 0;
            qCWarning(entryLog) << "running without the single-instance socket";
        }
    }
    // Without usable folders the backend's start reports why.

    client::SettingsPreferenceStore preferences;
    const client::AppLanguage language = client::chooseLaunchLanguage(preferences);
    client::Strings::setLaunchLanguage(language);
    installQtTranslator(application, language);

    client::SystemClock clock;
    EndingLauncher launcher;
    const client::AppConfig config = client::AppConfig::load();
    shell::AppModel::Surroundings surroundings(
        preferences, config, std::make_unique<client::Backend>(client::linkedBackend()), clock,
        launcher, [] { return std::make_unique<library::MemoryPressureSignal>(); });
    // The updater over the configured feed; without a feed the model makes none.
    surroundings.updaterFactory = settings::feedUpdaterFactory(config, preferences, launcher);
    shell::AppModel app(std::move(surroundings));

    style::FrameTicker ticker(clock);
    shell::AppScreens screens(clock, ticker);
    shell::MainWindow window;
    shell::AppDelegate delegate([&window] {
        if (window.isMinimized()) window.showNormal();
        window.raise();
        window.activateWindow();
    });
    style::ViewContext* context = style::ViewContext::install(&window);
    context->readAccessibility(preferences);
    auto* root = new shell::RootView(app, screens, clock, ticker, &window);
    window.setContent(root);
    window.setOnShown([&delegate, &app] { delegate.attach(app); });
    // The window closes, and the program ends, only once the edits made so
    // far are stored: the backend stops when the program ends.
    window.setBeforeClosing([&app] { return app.finishEdits(); });
    const auto quit = [&window] {
        window.closeThen([] {
            QApplication::closeAllWindows();
            QCoreApplication::quit();
        });
    };
    launcher.setEnding(quit);

    // Files from the command line, and those later launches hand over.
    delegate.open(arguments.files);
    delegate.open(std::move(handedOver));
    received = [&delegate](std::vector<QUrl> files) {
        qCInfo(entryLog) << "received" << files.size() << "file(s) from another launch";
        delegate.open(std::move(files));
    };

    // The other windows, one of each.
    shell::WindowRegistry windows;
    windows.declare(QStringLiteral("settings"), [&app, &screens] {
        auto* settingsWindow = new QWidget;
        settingsWindow->setWindowTitle(shell::appText("app.menu.settings").resolved());
        wearTheme(settingsWindow, app);
        // Fixed to the content's size, so the window follows the tab's height.
        return holding(settingsWindow, screens.settingsView(app), true);
    });
    windows.declare(QStringLiteral("lens-profiles"), [&app, &screens, &ticker] {
        return new shell::LensProfilesWindow(app, screens, ticker);
    });
    // The lens correction panel opens the manager by its window's identifier.
    develop::setWindowOpener([&windows](const QString& id) { windows.open(id); });
    windows.declare(QStringLiteral("about"), [&app, &screens] {
        auto* about = new shell::DraggedByBackground;
        about->setWindowTitle(shell::appText("app.about").resolved());
        wearTheme(about, app);
        // Read each time the window is made.
        const client::AppConfig config = app.config();
        return holding(about, screens.aboutView(app.settings(), config.version, config.build),
                       true);
    });
    app.setClosesSettingsWindow([&windows] { windows.close(QStringLiteral("settings")); });
    // The gear under the library's sidebar opens the same window as Ctrl+,.
    screens.setOpensSettings([&windows] { windows.open(QStringLiteral("settings")); });

    // The menus: the desktop's menu bar when it has one, else from the
    // marked name in the top bar.
    shell::AppCommands menus(
        shell::AppCommands::Source{[&app] { return app.commands(app.workspace()); },
                                   [&app] { return app.isCovered(); },
                                   [&app] { return app.canCheckForUpdates(); }},
        shell::AppCommands::Actions{[&windows] { windows.open(QStringLiteral("about")); },
                                    [&windows] { windows.open(QStringLiteral("settings")); },
                                    [&app] { app.updates().checkForUpdates(true); }, quit},
        &window);
    menus.follow(app);
    auto menuBar = std::make_unique<QMenuBar>();
    menus.addTo(*menuBar);
    if (!menuBar->isNativeMenuBar()) {
        menuBar.reset();
        root->setOnMarkedName([root, &menus] {
            QWidget* name = root->topBar()->markedName();
            const QPoint at = name ? name->mapToGlobal(QPoint(0, name->height())) : QCursor::pos();
            menus.combinedMenu()->popup(at);
        });
    }

    if (const std::optional<QString> probe = shell::launchProbePath()) {
        root->setOnLibraryPainted([path = *probe] { shell::recordLaunchPainted(path); });
    }

    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application,
                     [&delegate, &preferences, &window, &app] {
                         // Where the user was, for the next start, as a desktop program keeps it.
                         preferences.set(
                             client::PreferenceValue(shell::frameText(window.keptFrame())),
                             kWindowFrame);
                         if (library::LibraryModel* library = app.library()) library->saveState();
                         delegate.terminate();
                         preferences.sync();
                     });

    const std::unique_ptr<QSocketNotifier> termination = quitOnTermination(quit);
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        // The primary screen's area first: a window with no kept frame opens there.
        areas.removeOne(primary->availableGeometry());
        areas.prepend(primary->availableGeometry());
    }
    window.setOpeningFrame(shell::openingFrame(
        shell::frameFromText(preferences.stringValue(kWindowFrame, QString())),
        shell::MainWindow::kDefaultSize, shell::MainWindow::kMinimumSize, areas));
    window.show();
    const int code = QApplication::exec();
    develop::setWindowOpener(nullptr);
    // The windows go before the models they show.
    window.setOnShown({});
    delete root;
    return code;
}
