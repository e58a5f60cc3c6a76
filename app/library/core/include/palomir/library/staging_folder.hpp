#pragma once

// One drop's private folder below the staging root, reached through a
// descriptor so that nothing a link points to is ever written or removed.
// The staging root is made this user's and 0700 before anything goes in:
// a link or file standing in its place is removed (itself, not what it
// points to) and a folder of another mode is set to 0700; a folder of
// another owner is refused. Files are created new (O_EXCL) under their
// staged name only. Progress of the files being written is published to one
// handler. Creating files, publishing progress and reading `path` may happen
// on any thread; the rest on the GUI thread.

#include <QFile>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "palomir/client/result.hpp"
#include "palomir/library/copies.hpp"

namespace palomir::library {

// A file just created in a staging folder: open for writing, and where it lies.
struct StagedFile {
    std::unique_ptr<QFile> file;
    QString path;
};

class StagingFolder {
  public:
    // The folder `name` (a UUID text) made below `root`; the failure of the
    // first step that failed.
    static client::Result<std::shared_ptr<StagingFolder>, FileError> make(const QString& root,
                                                                          const QString& name);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // The folder's path, no "/" at its end.
    const QString& path() const { return path_; }
    QUrl url() const { return QUrl::fromLocalFile(path_); }

    // A new file of the staged form of `name`, open for writing; fails
    // (EEXIST) when the name is taken and (EINVAL) when nothing is left of it.
    client::Result<StagedFile, FileError> create(const QString& name) const;
    // The name of a file lying directly in this folder, else nothing: files
    // reported anywhere else are never touched.
    std::optional<QString> nameOf(const QUrl& file) const;
    // Removes the file of that name, a link itself and not its target.
    // Errors are ignored.
    void remove(const QString& name) const;
    // Removes the folder with everything in it; creating files fails after.
    void removeAll();

    using ProgressHandler = std::function<void(const QString& name, double fraction)>;
    // Called on the publisher's thread; none stops the calls.
    void setProgressHandler(ProgressHandler handler);
    // For the writer: the file's fraction written, by its name's last component.
    void publishProgress(const QString& name, double fraction) const;

  private:
    StagingFolder(int root, int folder, QString name, QString path);

    int root_;
    int folder_;
    QString name_;
    QString path_;
    mutable std::mutex mutex_;
    ProgressHandler progress_;
};

namespace staging {
// The root's descriptor, made this user's folder of mode 0700 (see above);
// -1 with errno set when it cannot be.
int openRoot(const QString& root);
}  // namespace staging

}  // namespace palomir::library
