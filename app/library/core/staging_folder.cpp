/*
 * Gives each batch its own directory under a staging root and works in it through open
 * descriptors, so replacing a path on the way there does not redirect its writes or deletions.
 * make opens or creates the root and then adds the folder; the object owns both descriptors until
 * it is destroyed. Names have to pass CopiedPhotos::stagedName before they are used. A mutex
 * guards the progress handler.
 */
#include "palomir/library/staging_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>

#include "folder_contents.hpp"
#include "palomir/library/copied_photos.hpp"

namespace palomir::library {

namespace staging {

// Returns a descriptor the caller must close, or -1 with errno set. The parent is opened first and
// the last component handled relative to it: /a/b gives parent /a and leaf b, /a gives parent /,
// and / itself is refused for lack of a leaf.
int openRoot(const QString& root) {
    const QString cleaned = QDir::cleanPath(root);
    const qsizetype slash = cleaned.lastIndexOf(u'/');
    if (!QDir::isAbsolutePath(cleaned) || slash < 0 || slash == cleaned.size() - 1) {
        errno = EINVAL;
        return -1;
    }
    const QString parentPath = slash == 0 ? QStringLiteral("/") : cleaned.left(slash);
    if (!QDir().mkpath(parentPath)) {
        errno = EACCES;
        return -1;
    }
    const QByteArray parentName = QFile::encodeName(parentPath);
    const QByteArray leaf = QFile::encodeName(cleaned.mid(slash + 1));
    const int parent = ::open(parentName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return -1;
    const auto openLeaf = [&] {
        if (::mkdirat(parent, leaf.constData(), 0700) != 0 && errno != EEXIST) return -1;
        return ::openat(parent, leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    int fd = openLeaf();
    // Opening a link with O_NOFOLLOW and O_DIRECTORY may report either error, so both lead to the
    // replacement.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        // A link or a file stands there: it goes itself, never its target.
        if (::unlinkat(parent, leaf.constData(), 0) == 0) fd = openLeaf();
    }
    // close may change errno, so the value is kept for the caller.
    const int saved = errno;
    ::close(parent);
    if (fd < 0) {
        errno = saved;
        return -1;
    }
    struct stat status {};
    // Checks the opened directory itself, not its path: one that existed before may belong to
    // another user and is then refused.
    if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    // An existing root may be more open, such as 0755, and is narrowed to 0700.
    if ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        const int failed = errno;
        ::close(fd);
        errno = failed;
        return -1;
    }
    return fd;
}

}  // namespace staging

client::Result<std::shared_ptr<StagingFolder>, FileError> StagingFolder::make(const QString& root,
                                                                              const QString& name) {
    const QString cleaned = QDir::cleanPath(root);
    const std::optional<QString> leaf = CopiedPhotos::stagedName(name);
    // A name that stagedName would alter is refused, so the folder is called exactly what the
    // caller asked for.
    if (!leaf || *leaf != name) return FileError(EINVAL, cleaned + u'/' + name);
    const QString path = cleaned + u'/' + *leaf;
    const int rootFd = staging::openRoot(cleaned);
    if (rootFd < 0) return FileError(errno, cleaned);
    const QByteArray native = QFile::encodeName(*leaf);
    // A folder that already exists is an error here, unlike for the root, so two batches never
    // share one.
    if (::mkdirat(rootFd, native.constData(), 0700) != 0) {
        const int failed = errno;
        ::close(rootFd);
        return FileError(failed, path);
    }
    const int fd =
        ::openat(rootFd, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int failed = errno;
        ::close(rootFd);
        return FileError(failed, path);
    }
    return std::shared_ptr<StagingFolder>(new StagingFolder(rootFd, fd, *leaf, path));
}

StagingFolder::StagingFolder(int root, int folder, QString name, QString path)
    : root_(root), folder_(folder), name_(std::move(name)), path_(std::move(path)) {}

StagingFolder::~StagingFolder() {
    if (folder_ >= 0) ::close(folder_);
    if (root_ >= 0) ::close(root_);
}

// The file may get a different name from the one asked for, so callers should use the path
// returned with it.
client::Result<StagedFile, FileError> StagingFolder::create(const QString& name) const {
    const std::optional<QString> staged = CopiedPhotos::stagedName(name);
    if (!staged) return FileError(EINVAL, path_ + u'/' + name);
    const QString target = path_ + u'/' + *staged;
    const QByteArray native = QFile::encodeName(*staged);
    // O_EXCL makes a taken name fail instead of overwriting the file.
    const int fd = ::openat(folder_, native.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return FileError(errno, target);
    // Opened from its descriptor, the file forgets its name: the path is kept beside it.
    auto file = std::make_unique<QFile>();
    // AutoCloseHandle passes the descriptor to the QFile, which closes it; after a failed open it
    // is closed here.
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileError(EIO, target);
    }
    return StagedFile{std::move(file), target};
}

// Compares cleaned paths as text. For a folder /s/b, /s/b/../x.jpg cleans to /s/x.jpg and is
// refused, as is /s/b/c/x.jpg, whose parent is /s/b/c.
std::optional<QString> StagingFolder::nameOf(const QUrl& file) const {
    if (!file.isLocalFile()) return std::nullopt;
    const QString path = QDir::cleanPath(file.toLocalFile());
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0 || path.left(slash) != path_) return std::nullopt;
    const QString name = path.mid(slash + 1);
    if (CopiedPhotos::stagedName(name) != name) return std::nullopt;
    return name;
}

void StagingFolder::remove(const QString& name) const {
    const std::optional<QString> staged = CopiedPhotos::stagedName(name);
    if (!staged || *staged != name) return;
    (void)::unlinkat(folder_, QFile::encodeName(name).constData(), 0);
}

// The contents go first, as AT_REMOVEDIR removes only an empty directory.
void StagingFolder::removeAll() {
    detail::removeContents(folder_);
    (void)::unlinkat(root_, QFile::encodeName(name_).constData(), AT_REMOVEDIR);
}

void StagingFolder::setProgressHandler(ProgressHandler handler) {
    const std::lock_guard lock(mutex_);
    progress_ = std::move(handler);
}

void StagingFolder::publishProgress(const QString& name, double fraction) const {
    ProgressHandler handler;
    {
        const std::lock_guard lock(mutex_);
        // Called from a copy outside the lock, so a handler may itself call setProgressHandler.
        // One replaced meanwhile can therefore still run once.
        handler = progress_;
    }
    if (handler) handler(name.mid(name.lastIndexOf(u'/') + 1), fraction);
}

}  // namespace palomir::library
