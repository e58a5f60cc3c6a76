#pragma once
// Reading the update feed: its Ed25519 signature is checked over the exact
// bytes before anything of the feed is parsed, and the release to offer is
// chosen from the verified list. No network and no files here.
//
// The feed is one JSON object:
//   {"releases": [{"build": 12, "version": "1.2", "minimumSystem": "12",
//                  "notes": "…", "notesFormat": "plain-text",
//                  "page": "https://…",
//                  "archive": {"url": "https://…", "size": 123, "sha256": "<hex>"}}]}
// A release carries a page, an archive, or both; every address is https.
// Its signature, at the feed's address with ".sig" appended, is the 64-byte
// Ed25519 signature of the feed's bytes in base64.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "palomir/settings/updater.hpp"

namespace palomir::settings {

// Sizes beyond which a download is cut off.
inline constexpr std::size_t kFeedSizeLimit = 1 << 20;
inline constexpr std::size_t kSignatureSizeLimit = 128;

// The updater's transport and installation failures, all below 1000, so that
// none of them counts as an answered check.
namespace updater_codes {
inline constexpr int kTransportFailed = 1;
inline constexpr int kDownloadFailed = 2;
inline constexpr int kDownloadMismatch = 3;
inline constexpr int kInstallRefused = 4;
inline constexpr int kInstallFailed = 5;
}  // namespace updater_codes

using UpdateKey = std::array<unsigned char, 32>;

// "PalomirUpdateKey": 32 bytes in strict base64 (the canonical padded form,
// nothing else); none otherwise.
std::optional<UpdateKey> updateKeyFromBase64(const QString& text);

// The signature file's 64 bytes; strict base64, a final line break allowed.
std::optional<QByteArray> signatureFromFile(QByteArrayView contents);

// Ed25519 over the exact message bytes.
bool verifyEd25519(const UpdateKey& key, QByteArrayView message, QByteArrayView signature);

struct FeedArchive {
    QUrl url;
    std::uint64_t size = 0;
    // The 32 bytes of its SHA-256.
    QByteArray sha256;
    bool operator==(const FeedArchive&) const = default;
};

struct FeedRelease {
    std::int64_t build = 0;
    QString version;
    QString minimumSystem;
    QString notes;
    QString notesFormat;
    std::optional<QUrl> page;
    std::optional<FeedArchive> archive;
    bool operator==(const FeedRelease&) const = default;
};

// The releases of a verified feed; none when it is not a feed as described
// above (an address that is not https, a size of 0 or beyond `kArchiveSizeLimit`,
// a digest that is not 64 hexadecimal digits, a release with neither page nor
// archive, a field of the wrong type).
inline constexpr std::uint64_t kArchiveSizeLimit = std::uint64_t(4) << 30;
std::optional<std::vector<FeedRelease>> parseFeed(const QByteArray& feed);

// Verifies, then parses: none for a missing or wrong signature as well.
std::optional<std::vector<FeedRelease>> readSignedFeed(const UpdateKey& key, const QByteArray& feed,
                                                       const QByteArray& signatureFile);

// Dotted versions compared number by number ("12" < "12.1" < "13"); a part
// that is not a number counts as 0.
int compareSystemVersions(const QString& left, const QString& right);

// The release to offer: the newest build above `runningBuild` that runs on
// `system` and that this installation can take (an archive where it installs
// in place, else a page). Otherwise the no-update outcome: reason 3 when a
// newer build exists only for a newer system.
std::variant<FeedRelease, UpdaterError> chooseRelease(const std::vector<FeedRelease>& releases,
                                                      std::int64_t runningBuild,
                                                      const QString& system, bool installsInPlace);

// What the updater's user is shown of a release.
FoundItem foundItemOf(const FeedRelease& release, bool installsInPlace);

}  // namespace palomir::settings
