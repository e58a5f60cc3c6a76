// What the program settles before its application exists: the help and
// version answers, and the displays Qt could not use.
#include "palomir/shell/program_start.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <string>

namespace palomir::shell {
namespace {

// An empty optional means the program goes on to start; a text is what it prints instead.
TEST(CommandLineAnswer, HelpAndVersionAreAnsweredAndEverythingElseStarts) {
    const QString version = QStringLiteral("1.2.3");
    const QString build = QStringLiteral("1002003");
    const QString versionLine = QStringLiteral("Palomir 1.2.3 (build 1002003)\n");
    // The first option decides, so "--version --help" gives the version line. After "--" the rest
    // are file names, so "-- --help" starts the program.
    const struct {
        const char* what;
        QStringList arguments;
        std::optional<QString> starts;  // the answer's first line
    } cases[] = {
        {"nothing", {}, std::nullopt},
        {"files", {QStringLiteral("/photos/a.dng")}, std::nullopt},
        {"the version", {QStringLiteral("--version")}, versionLine},
        {"the version after a file",
         {QStringLiteral("a.dng"), QStringLiteral("--version")},
         versionLine},
        {"the help", {QStringLiteral("--help")}, QStringLiteral("Usage: Palomir")},
        {"the short help", {QStringLiteral("-h")}, QStringLiteral("Usage: Palomir")},
        {"the first of both", {QStringLiteral("--version"), QStringLiteral("--help")}, versionLine},
        {"a file named like an option",
         {QStringLiteral("--"), QStringLiteral("--help")},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> answer = commandLineAnswer(c.arguments, version, build);
        // An assertion rather than an expectation: it leaves the test on a mismatch, so the row's
        // text is not dereferenced when it is empty.
        ASSERT_EQ(answer.has_value(), c.starts.has_value());
        if (answer) {
            EXPECT_TRUE(answer->startsWith(*c.starts)) << answer->toStdString();
        }
    }
    // The help names every option the program reads.
    const QString help = *commandLineAnswer({QStringLiteral("--help")}, version, build);
    // An option or variable added to the help belongs in this list too.
    for (const char* option :
         {"--help", "--version", "--after-pid", "PALOMIR_LOG_LEVEL", "PALOMIR_CONFIG"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

TEST(DisplayProblem, OnlyADisplayQtCanUseLetsTheProgramStart) {
    QTemporaryDir withWayland;
    QTemporaryDir without;
    // An empty file with the plugin's name is enough for the rows below, so the check must go by
    // the name and not load the library.
    QFile plugin(withWayland.filePath(QStringLiteral("libqwayland-generic.so")));
    ASSERT_TRUE(plugin.open(QIODevice::WriteOnly));
    plugin.close();
    // This folder holds a different platform's plugin, so finding just some plugin does not count
    // as Wayland support.
    QFile other(without.filePath(QStringLiteral("libqxcb.so")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    // A compositor's socket, as a session has one in its runtime folder.
    QTemporaryDir runtime;
    // A plain file takes the socket's place, so the check must be content with a path that exists.
    QFile socket(runtime.filePath(QStringLiteral("wayland-0")));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
    const QByteArray runtimeFolder = QFile::encodeName(runtime.path());

    using Environment = std::map<std::string, QByteArray>;
    // A bare WAYLAND_DISPLAY is looked up in XDG_RUNTIME_DIR: "wayland-0" finds the file made
    // above, "wayland-9" does not and gives "no socket at". A full path needs no runtime folder.
    // With DISPLAY set, the Wayland plugin may be absent, and a chosen QT_QPA_PLATFORM passes with
    // no display at all.
    const struct {
        const char* what;
        Environment environment;
        QStringList folders;
        const char* problem;  // a word of the message, or none
    } cases[] = {
        {"X11", {{"DISPLAY", ":0"}}, {without.path()}, nullptr},
        {"X11 beside Wayland",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         {without.path()},
         nullptr},
        {"Wayland with its plugin",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtimeFolder}},
         {without.path(), withWayland.path()},
         nullptr},
        {"Wayland named by its socket's path",
         {{"WAYLAND_DISPLAY", runtimeFolder + "/wayland-0"}},
         {withWayland.path()},
         nullptr},
        {"Wayland with its plugin but no compositor",
         {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", runtimeFolder}},
         {withWayland.path()},
         "no socket at"},
        {"Wayland without its plugin",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtimeFolder}},
         {without.path()},
         "qt6-wayland"},
        {"no display", {}, {withWayland.path()}, "no display is set"},
        {"a platform chosen", {{"QT_QPA_PLATFORM", "offscreen"}}, {without.path()}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Variables come from the row and not from the process, so the session running the tests
        // cannot change the outcome. An unset one reads as a null QByteArray, as with qgetenv.
        const auto read = [&](const char* name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? QByteArray() : found->second;
        };
        const std::optional<QString> problem = displayProblem(read, c.folders);
        // Stopping here on a mismatch keeps a null word from reaching the comparison below.
        ASSERT_EQ(problem.has_value(), c.problem != nullptr);
        if (problem) {
            // Only a telling part of the message is compared, so the wording around it can change
            // freely.
            EXPECT_TRUE(problem->contains(QLatin1String(c.problem))) << problem->toStdString();
        }
    }
}

}  // namespace
}  // namespace palomir::shell
