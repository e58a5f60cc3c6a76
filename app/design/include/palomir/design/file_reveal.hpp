#pragma once

// Showing files and folders in the desktop's file manager. The desktop one
// asks the session bus's org.freedesktop.FileManager1 service (ShowItems for
// files, ShowFolders for folders); when no file manager answers, it opens the
// folder itself, and only after checking, without following a link, that the
// path is a directory: a path from the catalog is never handed to an opener
// as a file, and no command is ever built from a path. Views hold a reveal
// through this interface, so tests record what is asked. A reveal that finds
// nothing to show the paths with (no file manager and no opener of folders,
// or nothing left to show) calls the caller's `failed`, so that the caller
// can say so: otherwise the press of a button would do nothing at all.
// GUI thread.

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

namespace palomir::design {

class FileReveal {
  public:
    // Called at most once, on the GUI thread, when nothing could show the
    // paths; possibly after the call returned.
    using Failed = std::function<void()>;

    virtual ~FileReveal() = default;
    // Shows the files selected in their folders.
    virtual void showItems(const QStringList& paths, Failed failed) = 0;
    // Shows the folders themselves.
    virtual void showFolders(const QStringList& paths, Failed failed) = 0;

    void showItems(const QStringList& paths) { showItems(paths, {}); }
    void showFolders(const QStringList& paths) { showFolders(paths, {}); }

    // The reveal views take when none is given: the desktop one over the
    // session bus, made on first use.
    static std::shared_ptr<FileReveal> desktop();
};

// Whether `path` is an absolute path naming a directory itself (not a link
// to one).
bool isPlainDirectory(const QString& path);

// The file URLs handed to the file manager, one per absolute path, encoded.
QStringList fileManagerUris(const QStringList& paths);

class DesktopFileReveal final : public FileReveal {
  public:
    // Opens a checked folder when no file manager answers; false when it
    // could not.
    using Opener = std::function<bool(const QUrl& folder)>;

    // `bus` is the session bus in the program; `opener` defaults to the
    // desktop's URL handler.
    explicit DesktopFileReveal(QDBusConnection bus, Opener opener = {});

    using FileReveal::showFolders;
    using FileReveal::showItems;
    void showItems(const QStringList& paths, Failed failed) override;
    void showFolders(const QStringList& paths, Failed failed) override;

    // The folders the fallback opens for these paths: each directory itself
    // for folders, each file's folder for files; only plain directories,
    // each once, in order.
    static QStringList fallbackFolders(const QStringList& paths, bool asFolders);

  private:
    void ask(const QString& method, const QStringList& paths, bool asFolders, Failed failed);
    void fallBack(const QStringList& paths, bool asFolders, const Failed& failed);

    QDBusConnection bus_;
    Opener opener_;
    // Answers that come after the reveal went do nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace palomir::design
