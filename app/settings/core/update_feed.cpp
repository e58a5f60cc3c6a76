/*
 * Reads the signed update feed and chooses a release from it. readSignedFeed checks sizes, then
 * the Ed25519 signature over the raw bytes, and parses the JSON only after that. The parsing
 * helpers return none for a malformed value, and one such value rejects the whole feed.
 * chooseRelease then compares builds and system versions, and foundItemOf turns the choice into
 * what is shown.
 */
#include "palomir/settings/update_feed.hpp"

#include <openssl/evp.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>
#include <cmath>
#include <memory>

namespace palomir::settings {
namespace {

// Strict base64: exactly the canonical padded text of the bytes it decodes to.
std::optional<QByteArray> strictBase64(QByteArrayView text) {
    const QByteArray input = text.toByteArray();
    auto decoded = QByteArray::fromBase64Encoding(input, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the result again catches what the decoder may let pass. "QQ==" is the text for "A";
    // "QQ" lacks the padding and "QR==" has stray bits in its last digit, so neither matches.
    if (!decoded || decoded.decoded.toBase64() != input) return std::nullopt;
    return decoded.decoded;
}

std::optional<QUrl> httpsAddress(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    // Strict mode refuses a malformed address, where the default mode would try to repair it.
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

// A JSON number that is a whole number in [1, limit].
std::optional<std::int64_t> wholeNumber(const QJsonValue& value, double limit) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // Written as a negated range so that NaN fails too. The limit also keeps the cast below within
    // range. 0 and 2.5 are both refused.
    if (!(number >= 1 && number <= limit) || std::floor(number) != number) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<QString> text(const QJsonObject& object, const char* key, bool required) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing optional field is an empty text, while none means a bad one. A JSON null is not
    // undefined, so it is refused like a number.
    if (value.isUndefined() && !required) return QString();
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

std::optional<FeedArchive> archiveOf(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    FeedArchive archive;
    const std::optional<QUrl> url = httpsAddress(object.value(QLatin1String("url")));
    const std::optional<std::int64_t> size =
        wholeNumber(object.value(QLatin1String("size")), double(kArchiveSizeLimit));
    const QJsonValue digest = object.value(QLatin1String("sha256"));
    if (!url || !size || !digest.isString()) return std::nullopt;
    const QString hex = digest.toString();
    static const QString digits = QStringLiteral("0123456789abcdefABCDEF");
    // SHA-256 has 32 bytes, thus 64 hex digits.
    if (hex.size() != 64) return std::nullopt;
    for (QChar c : hex) {
        // fromHex skips characters that are not hex digits, so they must be caught before it;
        // otherwise the digest would come out shorter.
        if (!digits.contains(c)) return std::nullopt;
    }
    archive.url = *url;
    archive.size = static_cast<std::uint64_t>(*size);
    archive.sha256 = QByteArray::fromHex(hex.toLatin1());
    return archive;
}

std::optional<FeedRelease> releaseOf(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    FeedRelease release;
    // Builds are compared as integers; JSON numbers are exact up to 2^53.
    const std::optional<std::int64_t> build =
        wholeNumber(object.value(QLatin1String("build")), 9007199254740992.0);
    const std::optional<QString> version = text(object, "version", true);
    const std::optional<QString> minimumSystem = text(object, "minimumSystem", false);
    const std::optional<QString> notes = text(object, "notes", false);
    const std::optional<QString> notesFormat = text(object, "notesFormat", false);
    // The optional texts are none here only if they have the wrong type. The version must be there
    // and must not be empty.
    if (!build || !version || version->isEmpty() || !minimumSystem || !notes || !notesFormat) {
        return std::nullopt;
    }
    release.build = *build;
    release.version = *version;
    release.minimumSystem = *minimumSystem;
    release.notes = *notes;
    release.notesFormat = *notesFormat;
    if (const QJsonValue page = object.value(QLatin1String("page")); !page.isUndefined()) {
        release.page = httpsAddress(page);
        // Leaving the page out is fine, but one that is there and malformed rejects the release.
        // The archive follows the same rule.
        if (!release.page) return std::nullopt;
    }
    if (const QJsonValue archive = object.value(QLatin1String("archive")); !archive.isUndefined()) {
        release.archive = archiveOf(archive);
        if (!release.archive) return std::nullopt;
    }
    // A release needs a page to show or an archive to install; with neither it would offer
    // nothing.
    if (!release.page && !release.archive) return std::nullopt;
    return release;
}

bool runsOn(const FeedRelease& release, const QString& system) {
    // Without a minimum the release runs on every system. An equal version is enough.
    return release.minimumSystem.isEmpty() ||
           compareSystemVersions(release.minimumSystem, system) <= 0;
}

}  // namespace

std::optional<UpdateKey> updateKeyFromBase64(const QString& text) {
    const std::optional<QByteArray> bytes = strictBase64(text.toLatin1());
    // The last test holds only for plain ASCII, where Latin-1 and UTF-8 give the same bytes. It
    // refuses characters that toLatin1 would change or replace.
    if (!bytes || bytes->size() != std::ssize(UpdateKey{}) || text.toLatin1() != text.toUtf8()) {
        return std::nullopt;
    }
    UpdateKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

// Allows for one line break at the end, as text tools add it. A second one, or a blank, stays in
// the text and fails the strict decoding. The 64 signature bytes make 88 characters of base64.
std::optional<QByteArray> signatureFromFile(QByteArrayView contents) {
    if (contents.endsWith("\r\n")) {
        contents.chop(2);
    } else if (contents.endsWith('\n')) {
        contents.chop(1);
    }
    std::optional<QByteArray> bytes = strictBase64(contents);
    if (!bytes || bytes->size() != 64) return std::nullopt;
    return bytes;
}

bool verifyEd25519(const UpdateKey& key, QByteArrayView message, QByteArrayView signature) {
    if (signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // The digest type stays null because Ed25519 does its own hashing. That also calls for the
    // one-shot verify below, with the whole message at once.
    if (!publicKey || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) {
        return false;
    }
    // Only 1 means a valid signature. A mismatch gives 0 and other errors may be negative, so a
    // plain truth test would not do.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            std::size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            std::size_t(message.size())) == 1;
}

std::optional<std::vector<FeedRelease>> parseFeed(const QByteArray& feed) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(feed, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue list = document.object().value(QLatin1String("releases"));
    if (!list.isArray()) return std::nullopt;
    std::vector<FeedRelease> releases;
    for (const QJsonValue value : list.toArray()) {
        std::optional<FeedRelease> release = releaseOf(value);
        // One bad entry rejects the feed instead of being skipped. An empty list is valid and
        // gives an empty vector, not none.
        if (!release) return std::nullopt;
        releases.push_back(std::move(*release));
    }
    return releases;
}

std::optional<std::vector<FeedRelease>> readSignedFeed(const UpdateKey& key, const QByteArray& feed,
                                                       const QByteArray& signatureFile) {
    if (feed.size() > qsizetype(kFeedSizeLimit) ||
        signatureFile.size() > qsizetype(kSignatureSizeLimit)) {
        return std::nullopt;
    }
    const std::optional<QByteArray> signature = signatureFromFile(signatureFile);
    // The signature is checked before parsing, so the JSON reader sees just data signed with the
    // key.
    if (!signature || !verifyEd25519(key, feed, *signature)) return std::nullopt;
    return parseFeed(feed);
}

// Compares part by part as numbers, so "10.9" comes before "10.15", which a text comparison would
// reverse. The result is -1, 0 or 1.
int compareSystemVersions(const QString& left, const QString& right) {
    const QStringList a = left.split(QLatin1Char('.'));
    const QStringList b = right.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // Missing parts count as 0, which makes "14" equal to "14.0". A part that is not a number
        // counts as 0 as well.
        const qlonglong x = i < a.size() ? a[i].toLongLong() : 0;
        const qlonglong y = i < b.size() ? b[i].toLongLong() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Picks the highest build that is newer, runs on this system and can be shown or installed.
// Running build 100 with 101, 102 and a 103 that needs a newer system, it returns 102.
std::variant<FeedRelease, UpdaterError> chooseRelease(const std::vector<FeedRelease>& releases,
                                                      std::int64_t runningBuild,
                                                      const QString& system, bool installsInPlace) {
    const FeedRelease* best = nullptr;
    bool newerForNewerSystem = false;
    for (const FeedRelease& release : releases) {
        if (release.build <= runningBuild) continue;
        if (!runsOn(release, system)) {
            // Remembered for the case that nothing else fits, so the answer can give the reason.
            newerForNewerSystem = true;
            continue;
        }
        // A release this installation cannot take is not offered: without a
        // page there is nothing to show, and an archive cannot go in.
        if (!release.page && !(installsInPlace && release.archive)) continue;
        // Of two releases with the same build the earlier one in the feed stays. The pointer leads
        // into `releases`, and the result is copied from it.
        if (best == nullptr || release.build > best->build) best = &release;
    }
    if (best != nullptr) return *best;
    const QString domain = QString::fromLatin1(kUpdaterErrorDomain);
    if (newerForNewerSystem) {
        return UpdaterError(domain, updater_codes::kNoUpdate, kSystemTooOldReason);
    }
    return UpdaterError(domain, updater_codes::kNoUpdate);
}

FoundItem foundItemOf(const FeedRelease& release, bool installsInPlace) {
    FoundItem item;
    // The version text is the build number, which is what releases are compared by; the readable
    // version goes into displayVersion.
    item.versionText = QString::number(release.build);
    item.displayVersion = release.version;
    if (!release.notes.isEmpty()) item.description = release.notes;
    item.descriptionFormat = release.notesFormat;
    // A release that cannot be installed in place is shown as information with its page.
    // chooseRelease lets one without a usable archive through only if it has a page, so there is
    // one to show.
    item.isInformationOnly = !(installsInPlace && release.archive);
    if (item.isInformationOnly) item.informationPage = release.page;
    return item;
}

}  // namespace palomir::settings
