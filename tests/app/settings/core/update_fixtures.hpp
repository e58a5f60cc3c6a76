#pragma once
// What the updater's tests make for themselves: an Ed25519 key pair and
// signatures, feeds, tar archives (with whatever names and links a hostile
// one might carry), a program's installation in a private folder, and a feed
// served with its signature by the TLS test server.
#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "palomir/settings/update_feed.hpp"
#include "usage_post_server.hpp"

namespace palomir::settings::testing {

class SigningKey {
  public:
    SigningKey();
    const UpdateKey& publicKey() const { return public_; }
    QString publicBase64() const;
    // The signature file of `message`: 64 bytes in base64 and a line break.
    QByteArray signatureFile(const QByteArray& message) const;

  private:
    QByteArray private_;
    UpdateKey public_{};
};

QByteArray sha256(const QByteArray& data);

struct TarEntry {
    enum class Kind { file, folder, symlink, hardlink, device };
    std::string name;
    Kind kind = Kind::file;
    QByteArray contents;
    std::string target;  // links
    unsigned mode = 0644;
};
QByteArray tarArchive(const std::vector<TarEntry>& entries);
// A small installation: bin/Palomir (a shell script stub saying `marker`),
// lib/palomir/marker.txt and a relative link inside.
QByteArray installationArchive(const QByteArray& marker);

// One release of a feed, written as the feed's JSON.
struct ReleaseJson {
    std::int64_t build = 2;
    QString version = QStringLiteral("2.0");
    QString minimumSystem;
    QString notes = QStringLiteral("<p>New &amp; better</p>");
    QString notesFormat = QStringLiteral("html");
    QString page;
    QString archiveUrl;
    std::uint64_t archiveSize = 0;
    QByteArray archiveSha256;  // bytes
};
QByteArray feedJson(const std::vector<ReleaseJson>& releases);

// A folder <private>/apps/palomir with bin/Palomir saying "old", owned by
// `user` (a user other than root when the tests run as root, so that the
// installation can be one that a user replaces in place).
struct Installation {
    explicit Installation(const QTemporaryDir& folder);
    QString root;    // the installation folder
    QString parent;  // the folder holding it
    QString program;
    uid_t user = 0;
    // What bin/Palomir says.
    QByteArray marker() const;
    // Every name below the parent, sorted (to show nothing else changed).
    std::vector<std::string> listing() const;
};

// Serves `feed` at /feed.json and its signature at /feed.json.sig.
void serveSignedFeed(PostServer& server, const SigningKey& key, const QByteArray& feed);

}  // namespace palomir::settings::testing
