/*
 * Makes what the updater tests feed on: Ed25519 keys and signatures, SHA-256 digests, tar
 * archives, feed texts and a small installed program on disk. A test can build an archive, put its
 * size and digest into a feed, and have the feed served with its signature. Signatures cover the
 * exact bytes passed in, so a feed must be final before it is signed. The archives and feeds are
 * built in memory; only the installation touches the disk.
 */
#include "update_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace palomir::settings::testing {
namespace {

// A partial write counts as a failure. The rights are set after closing, so they do not depend on
// the umask that applied when the file was created.
void writeFile(const QString& path, const QByteArray& contents, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        throw std::runtime_error("a fixture file cannot be written");
    }
    file.close();
    file.setPermissions(permissions);
}

}  // namespace

// Generates a new pair and keeps only the raw bytes; the OpenSSL key object is freed when the
// constructor ends.
SigningKey::SigningKey() {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    // Both lengths go in as the room available and come back as the number of bytes written. A raw
    // Ed25519 private key is 32 bytes.
    std::size_t length = public_.size();
    private_.resize(32);
    std::size_t privateLength = 32;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), public_.data(), &length) != 1 ||
        EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(private_.data()),
                                     &privateLength) != 1) {
        throw std::runtime_error("no Ed25519 key");
    }
}

// Standard alphabet with padding, the form that updateKeyFromBase64 accepts.
QString SigningKey::publicBase64() const {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(public_.data()), qsizetype(public_.size()))
            .toBase64());
}

// Rebuilds the OpenSSL key from the raw private bytes for each call. Ed25519 signing is
// deterministic, so the same message always gives the same file.
QByteArray SigningKey::signatureFile(const QByteArray& message) const {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                     reinterpret_cast<const unsigned char*>(private_.constData()),
                                     32),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    // No digest is named because Ed25519 hashes the message itself; OpenSSL takes the whole
    // message in one call for it, not piece by piece.
    if (!key || !context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.constData()),
                       std::size_t(message.size())) != 1) {
        throw std::runtime_error("cannot sign");
    }
    // The 64 signature bytes become 88 base64 characters, followed by the single line break that
    // the reader allows.
    return QByteArray(reinterpret_cast<const char*>(signature), qsizetype(length)).toBase64() +
           '\n';
}

QByteArray sha256(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.constData(), std::size_t(data.size()), digest, &length, EVP_sha256(), nullptr);
    // Returns the 32 raw bytes, not hex; feedJson does the conversion to hex.
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QByteArray tarArchive(const std::vector<TarEntry>& entries) {
    // The archive is written into this fixed buffer of 1 MiB, so contents, headers and padding
    // together must fit in it.
    QByteArray bytes(1 << 20, '\0');
    std::size_t used = 0;
    std::unique_ptr<struct archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                          &archive_write_free);
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_memory(writer.get(), bytes.data(), std::size_t(bytes.size()), &used) !=
        ARCHIVE_OK) {
        throw std::runtime_error("cannot write a tar archive");
    }
    // Entries are written in the order given, and names and link targets are not checked here, so
    // a test can also describe an archive that ought to be refused.
    for (const TarEntry& made : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            &archive_entry_free);
        archive_entry_set_pathname(entry.get(), made.name.c_str());
        archive_entry_set_perm(entry.get(), made.mode);
        switch (made.kind) {
            case TarEntry::Kind::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                // A tar header precedes the data and states its length, so the size must be known
                // before the header is written.
                archive_entry_set_size(entry.get(), made.contents.size());
                break;
            case TarEntry::Kind::folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case TarEntry::Kind::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), made.target.c_str());
                break;
            case TarEntry::Kind::hardlink:
                // In a tar archive a hard link is a regular entry that names another one; it gets
                // no size and no data.
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), made.target.c_str());
                break;
            case TarEntry::Kind::device:
                // This only describes a device inside the archive; no device is created, so no
                // special rights are needed.
                archive_entry_set_filetype(entry.get(), AE_IFCHR);
                archive_entry_set_rdevmajor(entry.get(), 1);
                archive_entry_set_rdevminor(entry.get(), 3);
                break;
        }
        archive_write_header(writer.get(), entry.get());
        // The other kinds consist of a header alone, and so does an empty file.
        if (made.kind == TarEntry::Kind::file && !made.contents.isEmpty()) {
            archive_write_data(writer.get(), made.contents.constData(),
                               std::size_t(made.contents.size()));
        }
    }
    // Closing writes the end of the archive and brings the used length up to date, so it has to
    // come before the buffer is cut.
    archive_write_close(writer.get());
    bytes.truncate(qsizetype(used));
    return bytes;
}

// The marker goes into both the program and marker.txt, so "new" can be told from the "old" that
// Installation writes. The names start at bin/ and lib/ with no folder around them, and the link's
// target is relative to lib/.
QByteArray installationArchive(const QByteArray& marker) {
    return tarArchive({
        {"bin/", TarEntry::Kind::folder, {}, {}, 0755},
        {"bin/Palomir", TarEntry::Kind::file, "#!/bin/sh\necho " + marker + "\n", {}, 0755},
        {"lib/palomir/", TarEntry::Kind::folder, {}, {}, 0755},
        {"lib/palomir/marker.txt", TarEntry::Kind::file, marker, {}, 0644},
        {"lib/current", TarEntry::Kind::symlink, {}, "palomir/marker.txt", 0777},
    });
}

QByteArray feedJson(const std::vector<ReleaseJson>& releases) {
    QJsonArray list;
    for (const ReleaseJson& release : releases) {
        // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53.
        QJsonObject object{{QStringLiteral("build"), double(release.build)},
                           {QStringLiteral("version"), release.version},
                           {QStringLiteral("minimumSystem"), release.minimumSystem},
                           {QStringLiteral("notes"), release.notes},
                           {QStringLiteral("notesFormat"), release.notesFormat}};
        // An empty page or archive address leaves the key out altogether, so a release with only
        // one of the two can be made.
        if (!release.page.isEmpty()) object.insert(QStringLiteral("page"), release.page);
        if (!release.archiveUrl.isEmpty()) {
            object.insert(QStringLiteral("archive"),
                          QJsonObject{{QStringLiteral("url"), release.archiveUrl},
                                      {QStringLiteral("size"), double(release.archiveSize)},
                                      {QStringLiteral("sha256"),
                                       QString::fromLatin1(release.archiveSha256.toHex())}});
        }
        list.append(object);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("releases"), list}}).toJson();
}

Installation::Installation(const QTemporaryDir& folder)
    : root(folder.filePath(QStringLiteral("apps/palomir"))),
      parent(folder.filePath(QStringLiteral("apps"))),
      program(folder.filePath(QStringLiteral("apps/palomir/bin/Palomir"))),
      // Root's own folders are never replaced in place: the installation
      // belongs to an ordinary user ("nobody" when the tests run as root).
      user(::geteuid() == 0 ? 65534 : ::geteuid()) {
    // Creates the missing folders above bin as well, including the parent.
    QDir().mkpath(root + QStringLiteral("/bin"));
    QDir().mkpath(root + QStringLiteral("/lib/palomir"));
    // These rights are 0750; the marker file below gets 0600. An update can thus be checked
    // against files with known rights.
    writeFile(program, "#!/bin/sh\necho old\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                  QFile::ExeGroup);
    writeFile(root + QStringLiteral("/lib/palomir/marker.txt"), "old",
              QFile::ReadOwner | QFile::WriteOwner);
    // Ownership is handed over last, once all folders and files exist.
    if (::geteuid() == 0) {
        // The iterator yields what lies below the parent but not the parent itself, hence the
        // separate call after the loop.
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(parent.toStdString())) {
            ::lchown(entry.path().c_str(), user, user);
        }
        ::lchown(parent.toLocal8Bit().constData(), user, user);
    }
}

// Reads the program rather than marker.txt: the text holds "echo old" at first and "echo new" once
// installationArchive("new") is in place. A program that is missing gives an empty result.
QByteArray Installation::marker() const {
    QFile file(program);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Lists from the parent folder, so anything left beside the installation shows up too, with names
// such as "palomir/bin/Palomir".
std::vector<std::string> Installation::listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(parent.toStdString())) {
        names.push_back(std::filesystem::relative(entry.path(), parent.toStdString()).string());
    }
    // Directory iteration has no fixed order; sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// The signature is served under the feed's own path with ".sig" added, and both answers come from
// the same bytes.
void serveSignedFeed(PostServer& server, const SigningKey& key, const QByteArray& feed) {
    server.serve("/feed.json", feed.toStdString());
    server.serve("/feed.json.sig", key.signatureFile(feed).toStdString());
}

}  // namespace palomir::settings::testing
