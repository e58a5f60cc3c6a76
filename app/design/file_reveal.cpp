/*
 * Shows files or folders in the desktop's file manager over D-Bus, and opens plain folders through
 * an opener when that cannot be done. A request is turned into file URIs and sent without waiting;
 * a missing bus or an error reply leads to the fallback. The failed callback runs when no usable
 * path was given or when the fallback opened nothing, so it may come before the call returns or
 * later from the event loop.
 */
#include "palomir/design/file_reveal.hpp"

#include <sys/stat.h>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace palomir::design {

namespace {

Q_LOGGING_CATEGORY(lcReveal, "palomir.library.reveal")

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");

// Only absolute, clean paths are taken; anything else is dropped.
QStringList absolutePaths(const QStringList& paths) {
    QStringList kept;
    for (const QString& path : paths) {
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0))) continue;
        kept.push_back(QDir::cleanPath(path));
    }
    return kept;
}

}  // namespace

std::shared_ptr<FileReveal> FileReveal::desktop() {
    static const std::shared_ptr<FileReveal> shared =
        std::make_shared<DesktopFileReveal>(QDBusConnection::sessionBus());
    return shared;
}

bool isPlainDirectory(const QString& path) {
    // A null character would end the C string handed to lstat early, and a different, shorter path
    // would be tested.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0))) return false;
    struct stat status {};
    // lstat: a link to a folder is not the folder.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return false;
    return S_ISDIR(status.st_mode);
}

QStringList fileManagerUris(const QStringList& paths) {
    QStringList uris;
    for (const QString& path : absolutePaths(paths))
        uris.push_back(
            QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded)));
    return uris;
}

DesktopFileReveal::DesktopFileReveal(QDBusConnection bus, Opener opener)
    : bus_(std::move(bus)), opener_(std::move(opener)) {
    if (!opener_) opener_ = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
}

void DesktopFileReveal::showItems(const QStringList& paths, Failed failed) {
    ask(QStringLiteral("ShowItems"), paths, false, std::move(failed));
}

void DesktopFileReveal::showFolders(const QStringList& paths, Failed failed) {
    ask(QStringLiteral("ShowFolders"), paths, true, std::move(failed));
}

QStringList DesktopFileReveal::fallbackFolders(const QStringList& paths, bool asFolders) {
    QStringList folders;
    for (const QString& path : absolutePaths(paths)) {
        // Items are replaced by their parent, so "/a/x" and "/a/y" open "/a" once. The paths are
        // already cleaned; with a trailing slash, "/a/b/" would give "/a/b" as its own parent.
        const QString folder = asFolders ? path : QFileInfo(path).path();
        if (!isPlainDirectory(folder) || folders.contains(folder)) continue;
        folders.push_back(folder);
    }
    return folders;
}

void DesktopFileReveal::ask(const QString& method, const QStringList& paths, bool asFolders,
                            Failed failed) {
    const QStringList uris = fileManagerUris(paths);
    if (uris.isEmpty()) {
        if (failed) failed();
        return;
    }
    if (!bus_.isConnected()) {
        fallBack(paths, asFolders, failed);
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    // The paths travel as data, never through a shell.
    message << uris << QString();
    // The watcher has no parent and can outlive this object, so it deletes itself once finished.
    // The lambda tests the weak pointer before it touches any member; if the object is gone,
    // nothing more is reported.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [this, watcher, paths, asFolders, failed = std::move(failed),
                      alive = std::weak_ptr<int>(alive_)] {
                         watcher->deleteLater();
                         if (alive.expired()) return;
                         const QDBusPendingReply<> reply = *watcher;
                         if (!reply.isError()) return;
                         qCInfo(lcReveal) << "no file manager answered:" << reply.error().message();
                         fallBack(paths, asFolders, failed);
                     });
}

void DesktopFileReveal::fallBack(const QStringList& paths, bool asFolders, const Failed& failed) {
    // The opener is called on the left of the "or" below, so every folder is tried even after one
    // has opened. A single success is enough to count the request as shown.
    bool opened = false;
    for (const QString& folder : fallbackFolders(paths, asFolders))
        opened = opener_(QUrl::fromLocalFile(folder)) || opened;
    if (opened) return;
    qCInfo(lcReveal) << "no opener of folders could show" << paths;
    if (failed) failed();
}

}  // namespace palomir::design
