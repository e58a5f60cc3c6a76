#pragma once
// What the program settles before it makes its application: the command
// line's answers that need no window (the help and the version, printed to
// standard output), and a display Qt cannot use, which Qt itself would answer
// by ending the process. Pure functions; any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace palomir::shell {

// The text to print for "--help" or "--version" among `arguments` (without
// the program itself), the first of them that comes; nothing when neither is
// there and the program starts.
std::optional<QString> commandLineAnswer(const QStringList& arguments, const QString& version,
                                         const QString& build);

// Why no window can be shown: neither an X11 nor a Wayland display is named,
// or only a Wayland one is while Qt's Wayland plugin is in none of
// `platformFolders` or no compositor's socket is where the name says;
// nothing when Qt can start (or QT_QPA_PLATFORM chooses for it).
// `environment` reads a variable (empty when unset).
std::optional<QString> displayProblem(const std::function<QByteArray(const char*)>& environment,
                                      const QStringList& platformFolders);

// The folders Qt loads its platform plugins from: those of QT_PLUGIN_PATH
// and QT_QPA_PLATFORM_PLUGIN_PATH, then Qt's own.
QStringList platformPluginFolders();

}  // namespace palomir::shell
