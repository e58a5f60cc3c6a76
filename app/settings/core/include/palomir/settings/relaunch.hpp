#pragma once
// Running the application anew: the preferences are written out, the
// program is started detached, without a shell, with "--after-pid" and this
// process's id, so that it waits for this process to end before it starts as
// usual; then this process quits. The launcher does the last two, so tests
// record instead.
#include <QString>
#include <QStringList>

#include "palomir/client/preference_store.hpp"

namespace palomir::settings {

class Launcher {
  public:
    virtual ~Launcher() = default;
    // Starts `program` with `arguments`, detached; false when it did not start.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
    // Ends the application's event loop.
    virtual void quit() = 0;
};

// QProcess::startDetached and QCoreApplication::quit.
class ProcessLauncher final : public Launcher {
  public:
    bool startDetached(const QString& program, const QStringList& arguments) override;
    void quit() override;
};

// The process's launcher.
Launcher& processLauncher();

// The arguments of the new process: "--after-pid" and this process's id.
QStringList relaunchArguments();

// Syncs `preferences`, so the new process reads what this one wrote, then
// starts the program again through `launcher` and quits. A program that does
// not start (or whose path is unknown) is logged; the application quits all
// the same, since what asked for the relaunch left it unable to go on.
void relaunchApplication(client::PreferenceStore& preferences,
                         Launcher& launcher = processLauncher());
// The same with another program: an installed update starts its own.
void relaunchApplication(client::PreferenceStore& preferences, Launcher& launcher,
                         const QString& program);

}  // namespace palomir::settings
