/*
 * Restarts the application by starting it again as a separate process and then quitting this one.
 * Both steps go through a Launcher, so a caller can put another in place of the real one.
 */
#include "palomir/settings/relaunch.hpp"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>

namespace palomir::settings {

namespace {

Q_LOGGING_CATEGORY(relaunchLog, "palomir.relaunch")

}  // namespace

bool ProcessLauncher::startDetached(const QString& program, const QStringList& arguments) {
    // The program and its arguments go to the system as they are: no shell
    // reads them.
    return QProcess::startDetached(program, arguments);
}

void ProcessLauncher::quit() { QCoreApplication::quit(); }

Launcher& processLauncher() {
    static ProcessLauncher launcher;
    return launcher;
}

QStringList relaunchArguments() {
    // Tells the new process which one it follows: with process id 4321 the arguments are
    // "--after-pid" and "4321".
    return {QStringLiteral("--after-pid"), QString::number(QCoreApplication::applicationPid())};
}

void relaunchApplication(client::PreferenceStore& preferences, Launcher& launcher) {
    relaunchApplication(preferences, launcher, QCoreApplication::applicationFilePath());
}

void relaunchApplication(client::PreferenceStore& preferences, Launcher& launcher,
                         const QString& program) {
    // Comes before the start, since the new process may read the preferences at once.
    preferences.sync();
    if (!launcher.startDetached(program, relaunchArguments())) {
        qCCritical(relaunchLog).noquote()
            << "the application could not be started again:" << program;
    }
    // Reached after a failed start too, which is just logged.
    launcher.quit();
}

}  // namespace palomir::settings
