#include "palomir/library/copied_photos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "folder_contents.hpp"

namespace palomir::library::CopiedPhotos {

namespace {

constexpr qsizetype kMaximumNameBytes = 255;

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

QString absoluteVariable(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

}  // namespace

std::optional<SourceApp> frontmost() { return std::nullopt; }

bool asksBeforeCopying(const client::PreferenceStore& preferences) {
    return preferences.boolValue(QString::fromLatin1(kAsksBeforeCopyingKey), true);
}

void setAsksBeforeCopying(client::PreferenceStore& preferences, bool asks) {
    preferences.set(client::PreferenceValue(asks), QString::fromLatin1(kAsksBeforeCopyingKey));
}

QUrl folder() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) pictures = QDir::homePath() + QStringLiteral("/Pictures");
    return QUrl::fromLocalFile(QDir::cleanPath(pictures + QStringLiteral("/Palomir/Copies")));
}

QString stagingRoot() {
    QString caches = absoluteVariable("XDG_CACHE_HOME");
    if (caches.isEmpty()) caches = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(caches + QStringLiteral("/Palomir/Arrivals"));
}

void clearStaging(const QString& root) {
    const QString cleaned = QDir::cleanPath(root);
    const qsizetype slash = cleaned.lastIndexOf(u'/');
    if (slash < 0 || slash == cleaned.size() - 1) return;
    const QByteArray parentPath =
        QFile::encodeName(slash == 0 ? QStringLiteral("/") : cleaned.left(slash));
    const QByteArray leaf = QFile::encodeName(cleaned.mid(slash + 1));
    const int parent = ::open(parentPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    struct stat status {};
    if (::fstatat(parent, leaf.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(status.st_mode)) {
            // A link or file in the root's place goes itself.
            (void)::unlinkat(parent, leaf.constData(), 0);
        } else if (status.st_uid == ::geteuid()) {
            const int fd =
                ::openat(parent, leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                detail::removeContents(fd);
                ::close(fd);
                (void)::unlinkat(parent, leaf.constData(), AT_REMOVEDIR);
            }
        }
    }
    ::close(parent);
}

std::optional<QString> stagedName(const QString& name) {
    QString last = name.mid(name.lastIndexOf(u'/') + 1);
    QString kept;
    kept.reserve(last.size());
    for (const QChar c : last) {
        if (c.unicode() == 0 || c.category() == QChar::Other_Control) continue;
        kept.append(c);
    }
    kept = cutToBytes(kept, kMaximumNameBytes);
    if (kept.isEmpty() || kept == QStringLiteral(".") || kept == QStringLiteral(".."))
        return std::nullopt;
    return kept;
}

}  // namespace palomir::library::CopiedPhotos
