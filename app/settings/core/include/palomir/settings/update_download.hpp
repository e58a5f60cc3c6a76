#pragma once
// Downloading a release's archive into a private file: a folder of the
// user's cache folder ("Updates", 0700, the user's own and no link) holds
// each download in a new 0600 file. The transfer is cut off beyond the
// declared size, and the file's SHA-256 is compared with the feed's before
// anyone may unpack it; on any failure the file is removed. Blocking: runs
// on a worker thread.
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "palomir/settings/update_feed.hpp"
#include "palomir/settings/updater.hpp"

namespace palomir::settings {

struct DownloadRequest {
    FeedArchive archive;
    // The application's cache folder, $XDG_CACHE_HOME/Palomir.
    QString cacheFolder;
    // Tests only: the certificates to trust instead of the system's.
    std::optional<QString> caFile;
    // An archive is larger than a feed: the whole transfer may take this long.
    std::chrono::milliseconds timeout = std::chrono::minutes(30);
};

// The private folder downloads go to, made when missing; none when it
// cannot be made or is not a private folder of this user.
std::optional<QString> privateDownloadFolder(const QString& cacheFolder);

// Called on the worker with the length of each block received.
using DownloadProgress = std::function<void(std::uint64_t length)>;

// The verified file's path, or an error: kDownloadFailed (no answer, an
// answer that is not 2xx, cancelled), kDownloadMismatch (more or fewer bytes
// than declared, another digest), kInstallFailed (no private folder).
std::variant<QString, UpdaterError> downloadArchive(const DownloadRequest& request,
                                                    const DownloadProgress& progress,
                                                    const std::atomic<bool>* cancelled = nullptr);

}  // namespace palomir::settings
