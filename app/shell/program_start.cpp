/*
 * Answers, as text or nullopt, what has to be known before a window can open: whether the command
 * line asks only for the help or the version, and whether a display can be reached.
 * platformPluginFolders gives a folder list of the kind displayProblem searches. Nothing here
 * prints or ends the process; that is left to the caller. displayProblem reads the environment
 * only through the function it is given, so it can run on made-up values.
 */
#include "palomir/shell/program_start.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace palomir::shell {

namespace {

const char* const kHelp =
    "Usage: Palomir [--after-pid PID] [PHOTO | FOLDER | FILE-URL]...\n"
    "\n"
    "Palomir is a non-destructive photo editor. The photos and folders named\n"
    "are imported into the library, as when a file manager opens them, and a\n"
    "single photo opens in develop. While Palomir runs, a second start hands\n"
    "its files to the running one and ends.\n"
    "\n"
    "Options:\n"
    "  --help           print this help and end\n"
    "  --version        print the version and end\n"
    "  --after-pid PID  wait until the process PID has ended, then start\n"
    "\n"
    "Environment:\n"
    "  PALOMIR_LOG_LEVEL    the lowest level logged: debug, info, notice (the\n"
    "                       default), error or fault\n"
    "  PALOMIR_LOG_PRIVATE  1: log private values (paths, names) too\n"
    "  PALOMIR_CONFIG       the deployment's configuration file\n"
    "  XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME  where the library,\n"
    "                       caches and preferences are kept\n";

}  // namespace

// The first match from the left wins: "--version --help" gives the version. Paths and other
// options are passed over without complaint, and nullopt means that no text was asked for.
std::optional<QString> commandLineAnswer(const QStringList& arguments, const QString& version,
                                         const QString& build) {
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return QString::fromLatin1(kHelp);
        if (argument == QLatin1String("--version"))
            return QStringLiteral("Palomir %1 (build %2)\n").arg(version, build);
        // What follows belongs to the option before it.
        if (argument == QLatin1String("--")) break;
    }
    return std::nullopt;
}

std::optional<QString> displayProblem(const std::function<QByteArray(const char*)>& environment,
                                      const QStringList& platformFolders) {
    // Either variable settles the matter by being set. Its value is not tried out, so a DISPLAY
    // that leads nowhere also gives nullopt.
    if (!environment("QT_QPA_PLATFORM").isEmpty() || !environment("DISPLAY").isEmpty())
        return std::nullopt;
    if (environment("WAYLAND_DISPLAY").isEmpty()) {
        return QStringLiteral(
            "no display is set: the windows need an X11 display (DISPLAY) or a "
            "Wayland one (WAYLAND_DISPLAY)");
    }
    // The compositor's socket: the name itself when absolute, else in the
    // runtime folder.
    const QString wayland = QString::fromLocal8Bit(environment("WAYLAND_DISPLAY"));
    // With XDG_RUNTIME_DIR=/run/user/1000 and WAYLAND_DISPLAY=wayland-0 this is
    // /run/user/1000/wayland-0.
    const QString socket =
        QDir::isAbsolutePath(wayland)
            ? wayland
            : QString::fromLocal8Bit(environment("XDG_RUNTIME_DIR")) + QLatin1Char('/') + wayland;
    for (const QString& folder : platformFolders) {
        // The plugin is looked for by file name and not loaded. A folder that does not exist lists
        // nothing and is skipped like an empty one.
        if (QDir(folder).entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files).isEmpty())
            continue;
        // The first folder with a plugin decides, since the socket is the same whichever folder is
        // looked at.
        if (QFileInfo::exists(socket)) return std::nullopt;
        return QStringLiteral(
                   "WAYLAND_DISPLAY names a Wayland display that is not there (no socket at %1), "
                   "and no X11 display (DISPLAY) is set")
            .arg(socket);
    }
    return QStringLiteral(
        "a Wayland display is set (WAYLAND_DISPLAY) but Qt's Wayland plugin is not "
        "installed, and no X11 display (DISPLAY) is set: install the Debian package "
        "qt6-wayland (scripts/setup does), or set DISPLAY to an X11 display");
}

QStringList platformPluginFolders() {
    QStringList folders;
    // "/a::/b" gives /a/platforms and /b/platforms; an empty part, if kept, would add /platforms
    // at the root.
    for (const QString& folder :
         qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.push_back(folder + QStringLiteral("/platforms"));
    const QString platforms = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!platforms.isEmpty()) folders.push_back(platforms);
    // Qt's own folder is added whatever the environment says, so the list is never empty.
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    return folders;
}

}  // namespace palomir::shell
