#include "palomir/library/copies_removal.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

namespace palomir::library::Copies {

namespace {

class RemovalDescriptor {
  public:
    explicit RemovalDescriptor(int fd) : fd_(fd) {}
    RemovalDescriptor(RemovalDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    RemovalDescriptor(const RemovalDescriptor&) = delete;
    RemovalDescriptor& operator=(const RemovalDescriptor&) = delete;
    ~RemovalDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// The entry below `folder` named by the relative `path`, never leaving the
// folder and following no link on the way, the last component included.
int openBeneath(int folder, const std::string& path, std::uint64_t flags) {
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, folder, path.c_str(), &how, sizeof(how));
        if (fd >= 0 || errno != EINTR) return int(fd);
    }
}

// An entry strictly inside the copies folder: the descriptor of the entry's
// own folder (reached beneath the copies folder) and its last component.
struct Inside {
    Inside(RemovalDescriptor folder, std::string name)
        : folder(std::move(folder)), name(std::move(name)) {}
    RemovalDescriptor folder;
    std::string name;
};

// The path of `entry` relative to the copies folder, when it lies strictly
// below it: measured from the folder's path as given and as resolved, since
// an import may name the copy either way.
std::optional<QString> relativePath(const QString& copies, const QString& resolved,
                                    const QString& entry) {
    const QString cleaned = QDir::cleanPath(entry);
    if (!QDir::isAbsolutePath(cleaned)) return std::nullopt;
    for (const QString& base : {QDir::cleanPath(copies), resolved}) {
        if (base.isEmpty()) continue;
        const QString prefix = base.endsWith(u'/') ? base : base + u'/';
        if (cleaned.size() > prefix.size() && cleaned.startsWith(prefix))
            return cleaned.mid(prefix.size());
    }
    return std::nullopt;
}

client::Result<Inside, FileError> inside(const QUrl& copies, const QUrl& entry) {
    const QString entryPath = entry.toLocalFile();
    const QString copiesPath = copies.toLocalFile();
    if (!copies.isLocalFile() || !entry.isLocalFile() || !QDir::isAbsolutePath(copiesPath)) {
        return FileError(EINVAL, entryPath);
    }
    // The folder itself may lie behind links (a linked pictures folder).
    const QString resolved = QFileInfo(copiesPath).canonicalFilePath();
    if (resolved.isEmpty()) return FileError(ENOENT, copiesPath);
    const std::optional<QString> relative = relativePath(copiesPath, resolved, entryPath);
    if (!relative) return FileError(EPERM, entryPath);
    RemovalDescriptor base(
        ::open(QFile::encodeName(resolved).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0) return FileError(errno, copiesPath);
    const qsizetype slash = relative->lastIndexOf(u'/');
    std::string name = QFile::encodeName(relative->mid(slash + 1)).toStdString();
    if (slash < 0) return Inside(std::move(base), std::move(name));
    RemovalDescriptor folder(openBeneath(
        base.get(), QFile::encodeName(relative->left(slash)).toStdString(), O_PATH | O_DIRECTORY));
    if (folder.get() < 0) return FileError(errno, entryPath);
    return Inside(std::move(folder), std::move(name));
}

}  // namespace

client::Result<void, FileError> removeCopy(const QUrl& copies, const QUrl& file) {
    client::Result<Inside, FileError> found = inside(copies, file);
    if (!found.ok()) return found.error();
    const QString path = file.toLocalFile();
    // A link as the last component is refused here too (O_NOFOLLOW would
    // open the link itself).
    const RemovalDescriptor opened(openBeneath(found->folder.get(), found->name, O_PATH));
    if (opened.get() < 0) return FileError(errno, path);
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0) return FileError(errno, path);
    if (!S_ISREG(status.st_mode)) return FileError(S_ISDIR(status.st_mode) ? EISDIR : EPERM, path);
    // Removes the name in the folder reached above, never what a link names.
    if (::unlinkat(found->folder.get(), found->name.c_str(), 0) != 0) return FileError(errno, path);
    return {};
}

client::Result<void, FileError> removeEmptyFolder(const QUrl& copies, const QUrl& folder) {
    client::Result<Inside, FileError> found = inside(copies, folder);
    if (!found.ok()) return found.error();
    if (::unlinkat(found->folder.get(), found->name.c_str(), AT_REMOVEDIR) != 0) {
        return FileError(errno, folder.toLocalFile());
    }
    return {};
}

}  // namespace palomir::library::Copies
