#include "palomir/library/copies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace palomir::library::Copies {

namespace {

constexpr qsizetype kMaximumNameBytes = 255;

bool isTrimmed(QChar c) { return c.isSpace() || c == u'.'; }

QString trimmed(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isTrimmed(text[first])) ++first;
    while (last > first && isTrimmed(text[last - 1])) --last;
    return text.mid(first, last - first);
}

// The longest prefix of whole code points that fits in `bytes` UTF-8 bytes.
QString cutToBytes(const QString& text, qsizetype bytes) {
    qsizetype used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const char32_t point =
            pair ? QChar::surrogateToUcs4(text[end], text[end + 1]) : text[end].unicode();
        const qsizetype size = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
        if (used + size > bytes) break;
        used += size;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

FileError errorAt(const QString& path, int code = errno) { return FileError(code, path); }

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

bool readFully(int fd, char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += std::size_t(n);
    }
    return true;
}

bool writeFully(int fd, const char* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        buffer += n;
        size -= std::size_t(n);
    }
    return true;
}

// Whether two regular files hold the same bytes, read in step. Anything that
// cannot be read counts as different, so the name is simply numbered on.
bool sameContent(const std::string& a, const std::string& b) {
    Descriptor first(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    Descriptor second(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (first.get() < 0 || second.get() < 0) return false;
    struct stat one {};
    struct stat two {};
    if (::fstat(first.get(), &one) != 0 || ::fstat(second.get(), &two) != 0) return false;
    if (!S_ISREG(one.st_mode) || !S_ISREG(two.st_mode) || one.st_size != two.st_size) return false;
    constexpr std::size_t chunk = 1 << 16;
    std::vector<char> left(chunk);
    std::vector<char> right(chunk);
    for (;;) {
        std::size_t gotLeft = 0;
        std::size_t gotRight = 0;
        if (!readFully(first.get(), left.data(), chunk, gotLeft)) return false;
        if (!readFully(second.get(), right.data(), chunk, gotRight)) return false;
        if (gotLeft != gotRight || std::memcmp(left.data(), right.data(), gotLeft) != 0)
            return false;
        if (gotLeft < chunk) return true;
    }
}

// Copies the source to a new private name in the folder (never an existing
// file), with the source's mode and times, flushed to the disk.
client::Result<std::string, FileError> stageCopy(const std::string& source, const QString& folder) {
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errorAt(QFile::decodeName(source.c_str()));
    struct stat status {};
    if (::fstat(in.get(), &status) != 0) return errorAt(QFile::decodeName(source.c_str()));
    std::string staged = native(folder + QStringLiteral("/.palomir-arriving-XXXXXX"));
    Descriptor out(::mkostemp(staged.data(), O_CLOEXEC));
    if (out.get() < 0) return errorAt(folder);
    const auto fail = [&](const std::string& about) {
        const int code = errno;
        ::unlink(staged.c_str());
        return errorAt(QFile::decodeName(about.c_str()), code);
    };
    std::vector<char> buffer(1 << 20);
    for (;;) {
        std::size_t got = 0;
        if (!readFully(in.get(), buffer.data(), buffer.size(), got)) return fail(source);
        if (got == 0) break;
        if (!writeFully(out.get(), buffer.data(), got)) return fail(staged);
    }
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (::fchmod(out.get(), status.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0 ||
        ::fsync(out.get()) != 0) {
        return fail(staged);
    }
    if (::close(out.release()) != 0) return fail(staged);
    return staged;
}

// Renames without ever replacing: RENAME_NOREPLACE, or on file systems that
// lack it a hard link and unlink, which refuses an existing name the same way.
int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

// stem-N.suffix, the stem shortened when the numbered name would be longer
// than a file name may be (a received name can already use all 255 bytes).
QString numberedName(const QString& name, const QString& stem, const QString& suffix, int number) {
    const QString tail = u'-' + QString::number(number) + suffix;
    const qsizetype tailBytes = tail.toUtf8().size();
    if (stem.toUtf8().size() + tailBytes <= kMaximumNameBytes) return stem + tail;
    if (tailBytes < kMaximumNameBytes)
        return cutToBytes(stem, kMaximumNameBytes - tailBytes) + tail;
    const QString bare = u'-' + QString::number(number);
    return cutToBytes(name, kMaximumNameBytes - bare.toUtf8().size()) + bare;
}

void syncFolder(const QString& folder) {
    Descriptor fd(::open(native(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

QUrl folder(const std::optional<QString>& name, const QUrl& base) {
    QString text;
    for (const QChar c : name.value_or(QString())) {
        if (c.category() != QChar::Other_Control) text.append(c);
    }
    text.replace(u'/', u'-').replace(u':', u'-');
    text = trimmed(text);
    if (text.toUtf8().size() > kMaximumNameBytes)
        text = trimmed(cutToBytes(text, kMaximumNameBytes));
    if (text.isEmpty()) text = QStringLiteral("Other");
    return QUrl::fromLocalFile(QDir(base.toLocalFile()).filePath(text));
}

namespace detail {

client::Result<QUrl, FileError> move(
    const QUrl& file, const QUrl& folderURL,
    const std::function<void(const QString& target)>& beforeRename) {
    const QString sourcePath = QDir::cleanPath(file.toLocalFile());
    const QString folderPath = QDir::cleanPath(folderURL.toLocalFile());
    if (!file.isLocalFile() || sourcePath.isEmpty()) return FileError(EINVAL, file.toString());
    if (!folderURL.isLocalFile() || folderPath.isEmpty())
        return FileError(EINVAL, folderURL.toString());

    std::error_code made;
    std::filesystem::create_directories(native(folderPath), made);
    if (made) return FileError(made.value(), folderPath);

    const QString name = sourcePath.section(u'/', -1);
    // A leading dot starts a hidden name, not an extension; a trailing one ends
    // the stem.
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString suffix = hasExtension ? name.mid(dot) : QString();

    const std::string source = native(sourcePath);
    std::optional<std::string> staged;
    const auto dropStaged = [&] {
        if (staged) ::unlink(staged->c_str());
    };
    for (int number = 1;;) {
        const QString targetName = number == 1 ? name : numberedName(name, stem, suffix, number);
        const QString targetPath = folderPath + u'/' + targetName;
        const std::string target = native(targetPath);
        struct stat status {};
        if (::lstat(target.c_str(), &status) == 0) {
            // The source itself, reached through another path (a file already in
            // its folder, a linked folder): removing it would lose the content.
            struct stat sourceStatus {};
            if (::stat(source.c_str(), &sourceStatus) == 0 &&
                sourceStatus.st_dev == status.st_dev && sourceStatus.st_ino == status.st_ino) {
                dropStaged();
                return QUrl::fromLocalFile(targetPath);
            }
            if (sameContent(source, target)) {
                dropStaged();
                if (::unlink(source.c_str()) != 0) return errorAt(sourcePath);
                return QUrl::fromLocalFile(targetPath);
            }
            ++number;
            continue;
        }
        if (errno != ENOENT) {
            const FileError error = errorAt(targetPath);
            dropStaged();
            return error;
        }
        if (beforeRename) beforeRename(targetPath);
        const int code = renameNoReplace(staged ? *staged : source, target);
        if (code == 0) {
            if (!staged) return QUrl::fromLocalFile(targetPath);
            syncFolder(folderPath);
            if (::unlink(source.c_str()) != 0) return errorAt(sourcePath);
            return QUrl::fromLocalFile(targetPath);
        }
        // Taken meanwhile: look at the same name again.
        if (code == EEXIST) continue;
        if (code == EXDEV && !staged) {
            client::Result<std::string, FileError> copy = stageCopy(source, folderPath);
            if (!copy.ok()) return copy.error();
            staged = std::move(copy.value());
            continue;
        }
        dropStaged();
        return FileError(code, code == EXDEV ? sourcePath : targetPath);
    }
}

}  // namespace detail

client::Result<QUrl, FileError> move(const QUrl& file, const QUrl& folder) {
    return detail::move(file, folder, {});
}

}  // namespace palomir::library::Copies
