/*
 * Downloads an update archive into a folder private to the user and checks its size and SHA-256
 * against the feed. Each piece of data is written to a temporary file and added to the digest as
 * it arrives, so the archive is not held in memory. The result is the file's path, or an error
 * once the partial file has been removed.
 */
#include "palomir/settings/update_download.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "https_get.hpp"

namespace palomir::settings {
namespace {

UpdaterError downloadError(int code) {
    return UpdaterError(QString::fromLatin1(kUpdaterErrorDomain), code);
}

bool writeAllDownloaded(int fd, QByteArrayView data) {
    const char* next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, std::size_t(left));
        if (written < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a failure; repeating it could loop forever.
        if (written <= 0) return false;
        next += written;
        left -= written;
    }
    return true;
}

}  // namespace

std::optional<QString> privateDownloadFolder(const QString& cacheFolder) {
    if (cacheFolder.isEmpty() || !QDir::isAbsolutePath(cacheFolder)) return std::nullopt;
    if (!QDir().mkpath(cacheFolder)) return std::nullopt;
    const QString folder = QDir(cacheFolder).filePath(QStringLiteral("Updates"));
    const QByteArray path = QFile::encodeName(folder);
    // mkdir makes just the last folder, hence mkpath before it. A folder that already exists is
    // accepted here and examined below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat status {};
    // lstat does not follow links, so a link named Updates is turned down even when it leads to a
    // folder. The folder must also belong to the effective user.
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    // Narrows a folder that was already there with wider rights, such as 0755.
    if ((status.st_mode & 0777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        return std::nullopt;
    }
    return folder;
}

std::variant<QString, UpdaterError> downloadArchive(const DownloadRequest& request,
                                                    const DownloadProgress& progress,
                                                    const std::atomic<bool>* cancelled) {
    const std::optional<QString> folder = privateDownloadFolder(request.cacheFolder);
    if (!folder) return downloadError(updater_codes::kInstallFailed);
    // The six X's are filled in by mkostemps, whose argument 4 is the length of ".tar". Afterwards
    // this buffer holds the real path.
    QByteArray name =
        QFile::encodeName(QDir(*folder).filePath(QStringLiteral("update-XXXXXX.tar")));
    // mkstemps makes the file 0600 and refuses one that exists.
    const int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) return downloadError(updater_codes::kInstallFailed);

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(),
                                                                   &EVP_MD_CTX_free);
    // If the digest cannot be set up, `written` starts false and the first piece of data ends the
    // transfer.
    bool written = digest && EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) == 1;
    const HttpsGetOutcome outcome = httpsGet(
        request.archive.url, request.archive.size, HttpsRules{request.caFile, request.timeout},
        [&](QByteArrayView data) {
            // Once false, this stays false, and a digest that was not made is not touched.
            // Returning it tells httpsGet whether to go on.
            written = written && writeAllDownloaded(fd, data) &&
                      EVP_DigestUpdate(digest.get(), data.data(), std::size_t(data.size())) == 1;
            // Reports the size of this piece, not the running total.
            if (written && progress) progress(std::uint64_t(data.size()));
            return written;
        },
        cancelled);
    struct stat status {};
    const bool complete =
        ::fstat(fd, &status) == 0 && std::uint64_t(status.st_size) == request.archive.size;
    // The result counts, because some write errors show up only on closing.
    const bool closed = ::close(fd) == 0;

    std::optional<UpdaterError> failure;
    // Must come before the next branch, which would report an archive larger than announced as a
    // failed download instead of a mismatch.
    if (outcome.kind == HttpsGetOutcome::Kind::tooLarge) {
        failure = downloadError(updater_codes::kDownloadMismatch);
    } else if (outcome.kind != HttpsGetOutcome::Kind::received || !written || !closed) {
        failure = downloadError(updater_codes::kDownloadFailed);
    } else if (!complete) {
        failure = downloadError(updater_codes::kDownloadMismatch);
    } else {
        unsigned char sum[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // Both sides are raw bytes, not hex text. The digest is finished only after the transfer
        // and the size have passed.
        if (EVP_DigestFinal_ex(digest.get(), sum, &length) != 1 ||
            QByteArray(reinterpret_cast<const char*>(sum), int(length)) != request.archive.sha256) {
            failure = downloadError(updater_codes::kDownloadMismatch);
        }
    }
    // Every failure after the file was made ends here, so no partial file stays. On success the
    // file is left for the caller to use and remove.
    if (failure) {
        ::unlink(name.constData());
        return *failure;
    }
    return QFile::decodeName(name);
}

}  // namespace palomir::settings
