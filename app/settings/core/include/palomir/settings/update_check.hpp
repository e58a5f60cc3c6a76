#pragma once
// One update check: the feed fetched with the check's parameters as its
// query, its signature fetched from the feed's address with ".sig", both
// under the shared https rules and size limits, the signature verified over
// the exact bytes before the feed is parsed, and the release to offer
// chosen. Blocking: runs on a worker thread.
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "palomir/settings/update_feed.hpp"
#include "palomir/settings/updater.hpp"

namespace palomir::settings {

struct UpdateCheckRequest {
    QUrl feed;
    std::vector<FeedParameter> parameters;
    UpdateKey key{};
    std::int64_t runningBuild = 0;
    // The running system's version, compared with a release's minimum.
    QString system;
    bool installsInPlace = false;
    // Tests only: the certificates to trust instead of the system's.
    std::optional<QString> caFile;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

// The feed's address with the parameters as its query.
QUrl feedRequestAddress(const QUrl& feed, const std::vector<FeedParameter>& parameters);
// The signature's address: the feed's address with ".sig" appended.
QUrl signatureAddress(const QUrl& feed);

// The release found, or the outcome: 1001 (with reason 3 for a newer system)
// when nothing newer, 1002 when the feed or its signature is missing, too
// large, wrongly signed or unreadable, and a code below 1000 when the server
// could not be reached.
std::variant<FeedRelease, UpdaterError> checkFeed(const UpdateCheckRequest& request,
                                                  const std::atomic<bool>* cancelled = nullptr);

}  // namespace palomir::settings
