// Reading the feed without a network: Ed25519 against RFC 8032's vectors,
// the key's and the signature's strict base64, what counts as a feed, and
// which release is offered.
#include "palomir/settings/update_feed.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "palomir/client/app_config.hpp"
#include "update_fixtures.hpp"

namespace palomir::settings {
namespace {

// The hex text must not decode to more bytes than an UpdateKey holds, because the copy has no
// bound of its own. A shorter text would leave the remaining bytes zero.
UpdateKey keyFromHex(const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    UpdateKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

// RFC 8032, section 7.1, tests 1 to 3: public key, message, signature.
struct Vector {
    // All three fields are hex text and are decoded in the test; an empty message text stands for
    // a message of no bytes.
    const char* publicKey;
    const char* message;
    const char* signature;
};
// Adjacent literals are joined by the compiler, so the three pieces of each signature form one
// text of 128 hex digits, or 64 bytes.
constexpr Vector rfc8032[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "4"
     "6bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d"
     "8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6"
     "594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(UpdateFeedTest, Ed25519PassesTheRfcVectorsAndRefusesAlteredOnes) {
    for (const Vector& vector : rfc8032) {
        const UpdateKey key = keyFromHex(vector.publicKey);
        const QByteArray message = QByteArray::fromHex(vector.message);
        const QByteArray signature = QByteArray::fromHex(vector.signature);
        EXPECT_TRUE(verifyEd25519(key, message, signature)) << vector.message;

        // The added zero byte is part of the message, since QByteArray carries its length. For the
        // first vector this turns an empty message into one of a single byte.
        QByteArray longer = message + '\0';
        EXPECT_FALSE(verifyEd25519(key, longer, signature)) << "message with a byte more";
        // The first vector's message is empty and has no byte to flip.
        if (!message.isEmpty()) {
            QByteArray flipped = message;
            flipped[0] = char(flipped[0] ^ 1);
            EXPECT_FALSE(verifyEd25519(key, flipped, signature)) << "altered message";
        }
        // An Ed25519 signature is two halves of 32 bytes, the point R and then the number S. These
        // positions are the first and last byte of each half, so damage to either half must be
        // noticed.
        for (int at : {0, 31, 32, 63}) {
            QByteArray altered = signature;
            altered[at] = char(altered[at] ^ 0x10);
            EXPECT_FALSE(verifyEd25519(key, message, altered)) << "signature byte " << at;
        }
        // A single changed bit in a copy of the key is enough for the unaltered message and
        // signature to be refused.
        UpdateKey otherKey = key;
        otherKey[5] ^= 1;
        EXPECT_FALSE(verifyEd25519(otherKey, message, signature)) << "altered key";
        // A signature of the wrong length has to give a plain false; 63 bytes are one short of the
        // fixed 64.
        EXPECT_FALSE(verifyEd25519(key, message, signature.left(63))) << "short signature";
    }
}

// A fresh key pair is made on each run, so the accepted text is not tied to one fixed key.
TEST(UpdateFeedTest, TheKeyIsThirtyTwoBytesOfStrictBase64) {
    const testing::SigningKey made;
    const QString good = made.publicBase64();
    ASSERT_TRUE(updateKeyFromBase64(good));
    EXPECT_EQ(*updateKeyFromBase64(good), made.publicKey());

    // 32 bytes make 44 base64 characters, the last one a single "=", so cutting one character
    // removes just the padding. The texts for 31 and 33 bytes are 44 characters long as well, so
    // the length of the text cannot tell them apart; the decoded length has to be checked. The
    // bytes 0xfb encode to "-" and "_" in the URL-safe alphabet, where the standard one has "+"
    // and "/".
    const QString refused[] = {
        QString(),
        good.left(good.size() - 1),  // padding missing
        good + QStringLiteral("="),  // too much padding
        QStringLiteral(" ") + good,  // white space
        good + QStringLiteral("\n"),
        // The URL-safe alphabet is another encoding.
        QString::fromLatin1(QByteArray(32, char(0xfb)).toBase64(QByteArray::Base64UrlEncoding)),
        QString::fromLatin1(QByteArray(31, 'k').toBase64()),  // 31 bytes
        QString::fromLatin1(QByteArray(33, 'k').toBase64()),  // 33 bytes
        QStringLiteral("not base64 at all!"),
    };
    for (const QString& text : refused)
        EXPECT_FALSE(updateKeyFromBase64(text)) << text.toStdString();
}

TEST(UpdateFeedTest, TheSignatureFileIsSixtyFourBytesWithAtMostALineBreak) {
    // These bytes are no real signature. Only the form of the file is judged at this step; whether
    // the signature fits a feed is decided later, with the key.
    const QByteArray bytes(64, 's');
    const QByteArray text = bytes.toBase64();
    // Either kind of line break is accepted once at the end, and it must not become part of the
    // decoded bytes.
    for (const QByteArray& file : {text, text + "\n", text + "\r\n"}) {
        ASSERT_TRUE(signatureFromFile(file)) << file.toStdString();
        EXPECT_EQ(*signatureFromFile(file), bytes);
    }
    // 64 bytes encode to 88 characters ending in "==", so cutting two characters strips the
    // padding alone. 65 bytes also give 88 characters, which again leaves only the decoded length
    // to tell them apart. An empty file is refused like any other malformed one.
    for (const QByteArray& file :
         {text + "\n\n", " " + text, text.left(text.size() - 2), QByteArray(63, 's').toBase64(),
          QByteArray(65, 's').toBase64(), QByteArray()}) {
        EXPECT_FALSE(signatureFromFile(file)) << file.toStdString();
    }
}

TEST(UpdateFeedTest, ASignedFeedIsReadOnlyWithItsOwnKeysSignature) {
    const testing::SigningKey key;
    const testing::SigningKey other;
    testing::ReleaseJson release;
    // A release needs a page or an archive to be accepted, so without this line even the correctly
    // signed feed would be refused.
    release.page = QStringLiteral("https://example.org/2");
    const QByteArray feed = testing::feedJson({release});
    ASSERT_TRUE(readSignedFeed(key.publicKey(), feed, key.signatureFile(feed)));

    QByteArray tampered = feed;
    // This changes something only while the feed holds "2.0" with its quotes. If the fixture's
    // version were written differently, the feed would stay as signed and the refusal expected
    // below would not come.
    tampered.replace("\"2.0\"", "\"2.1\"");
    EXPECT_FALSE(readSignedFeed(key.publicKey(), tampered, key.signatureFile(feed)));
    // This signature is valid for these very bytes but was made with another key.
    EXPECT_FALSE(readSignedFeed(key.publicKey(), feed, other.signatureFile(feed)));
    EXPECT_FALSE(readSignedFeed(key.publicKey(), feed, QByteArray()));
    // Signed bytes that are no feed are still refused after the check.
    EXPECT_FALSE(readSignedFeed(key.publicKey(), "not json", key.signatureFile("not json")));
    // The leading spaces are legal JSON white space and the signature covers them, so the size
    // limit is the only reason left to refuse this feed.
    const QByteArray huge = QByteArray(kFeedSizeLimit + 1, ' ') + feed;
    EXPECT_FALSE(readSignedFeed(key.publicKey(), huge, key.signatureFile(huge)));
}

TEST(UpdateFeedTest, AFeedIsReadWholeOrNotAtAll) {
    const QByteArray digest(32, 'd');
    const std::string hex = digest.toHex().toStdString();
    const std::string archive =
        "\"archive\":{\"url\":\"https://example.org/a.tar\",\"size\":10,\"sha256\":\"" + hex +
        "\"}";
    // The release is inserted as raw text, not through the JSON fixture, so that wrong types and
    // missing fields can be written too.
    auto feedOf = [](const std::string& release) {
        return QByteArray::fromStdString("{\"releases\":[" + release + "]}");
    };
    const std::optional<std::vector<FeedRelease>> good =
        parseFeed(feedOf("{\"build\":7,\"version\":\"1.7\",\"minimumSystem\":\"12\",\"notes\":"
                         "\"n\",\"notesFormat\":\"plain-text\","
                         "\"page\":\"https://example.org/7\"," +
                         archive + "}"));
    ASSERT_TRUE(good);
    ASSERT_EQ(good->size(), 1u);
    EXPECT_EQ(good->front().build, 7);
    EXPECT_EQ(good->front().version, QStringLiteral("1.7"));
    EXPECT_EQ(good->front().minimumSystem, QStringLiteral("12"));
    EXPECT_EQ(good->front().page, QUrl(QStringLiteral("https://example.org/7")));
    ASSERT_TRUE(good->front().archive);
    EXPECT_EQ(good->front().archive->size, 10u);
    // The feed carries the digest as 64 hex digits; parsing returns the 32 raw bytes, the form in
    // which a computed digest can be compared.
    EXPECT_EQ(good->front().archive->sha256, digest);

    // Each entry has one thing wrong and is otherwise acceptable, so a refusal points to the rule
    // named in its label. When adding a case, keep the rest of the release valid.
    const struct {
        const char* what;
        std::string release;
    } refused[] = {
        {"no page nor archive", "{\"build\":7,\"version\":\"1.7\"}"},
        {"an http page", "{\"build\":7,\"version\":\"1.7\",\"page\":\"http://example.org/7\"}"},
        {"an http archive",
         "{\"build\":7,\"version\":\"1.7\",\"archive\":{\"url\":\"http://example.org/"
         "a\",\"size\":1,\"sha256\":\"" +
             hex + "\"}}"},
        {"a short digest",
         "{\"build\":7,\"version\":\"1.7\",\"archive\":{\"url\":\"https://example.org/"
         "a\",\"size\":1,\"sha256\":\"abcd\"}}"},
        {"a size of 0",
         "{\"build\":7,\"version\":\"1.7\",\"archive\":{\"url\":\"https://example.org/"
         "a\",\"size\":0,\"sha256\":\"" +
             hex + "\"}}"},
        {"a build as text",
         "{\"build\":\"7\",\"version\":\"1.7\",\"page\":\"https://example.org/7\"}"},
        {"a fractional build",
         "{\"build\":7.5,\"version\":\"1.7\",\"page\":\"https://example.org/7\"}"},
        {"no version", "{\"build\":7,\"page\":\"https://example.org/7\"}"},
        {"notes as a number",
         "{\"build\":7,\"version\":\"1.7\",\"notes\":3,\"page\":\"https://example.org/7\"}"},
        {"a release that is no object", "7"},
    };
    // A bad release makes the parse return no value at all, which differs from a feed that was
    // read and holds no releases.
    for (const auto& c : refused) EXPECT_FALSE(parseFeed(feedOf(c.release))) << c.what;
    // The value of "releases" must be a list, and below that the top level must be an object.
    EXPECT_FALSE(parseFeed("{\"releases\":{}}"));
    EXPECT_FALSE(parseFeed("[]"));
}

TEST(UpdateFeedTest, TheNewestBuildThatRunsHereIsOffered) {
    // Builds a release with only the parts that matter for the choice. Without a page the URL
    // stays empty, and an empty system text sets no minimum.
    auto release = [](std::int64_t build, const char* system, bool page, bool archive) {
        FeedRelease made;
        made.build = build;
        made.version = QString::number(build);
        made.minimumSystem = QString::fromLatin1(system);
        if (page) made.page = QUrl(QStringLiteral("https://example.org/") + made.version);
        if (archive)
            made.archive =
                FeedArchive{QUrl(QStringLiteral("https://example.org/a")), 1, QByteArray(32, 'a')};
        return made;
    };
    // All cases run as build 3 on system 12. An empty "offered" expects the no-update error, and
    // "reason" is then what that error must carry; an empty reason means that nothing more is
    // explained.
    const struct {
        const char* what;
        std::vector<FeedRelease> releases;
        bool inPlace;
        std::optional<std::int64_t> offered;
        std::optional<int> reason;
    } cases[] = {
        {"newer",
         {release(4, "", true, true), release(6, "12", true, true), release(5, "", true, true)},
         true,
         6,
         {}},
        {"the running build", {release(3, "", true, true)}, true, {}, {}},
        {"older", {release(1, "", true, true), release(2, "", true, true)}, true, {}, {}},
        {"only for a newer system", {release(6, "13", true, true)}, true, {}, kSystemTooOldReason},
        {"12.1 is newer than 12", {release(6, "12.1", true, true)}, true, {}, kSystemTooOldReason},
        {"the newest needs a newer system",
         {release(6, "13", true, true), release(5, "11", true, true)},
         true,
         5,
         {}},
        {"an archive only, installed in place", {release(5, "", false, true)}, true, 5, {}},
        {"an archive only, not in place", {release(5, "", false, true)}, false, {}, {}},
        {"a page only, not in place", {release(5, "", true, false)}, false, 5, {}},
        {"empty", {}, true, {}, {}},
    };
    for (const auto& c : cases) {
        // In the first case builds 4, 6 and 5 give 6: the order in the feed does not count, and a
        // minimum of 12 is met by 12 itself. With 13 required for build 6, the choice falls back
        // to 5. An archive alone is useless when nothing can be installed in place, so that
        // release is passed over, while one with a page is still offered.
        const auto chosen = chooseRelease(c.releases, 3, QStringLiteral("12"), c.inPlace);
        if (c.offered) {
            ASSERT_TRUE(std::holds_alternative<FeedRelease>(chosen)) << c.what;
            EXPECT_EQ(std::get<FeedRelease>(chosen).build, *c.offered) << c.what;
        } else {
            // Finding nothing to offer is reported through the same error type as a failure, told
            // apart by domain and code.
            ASSERT_TRUE(std::holds_alternative<UpdaterError>(chosen)) << c.what;
            const UpdaterError& error = std::get<UpdaterError>(chosen);
            EXPECT_EQ(error.domain, QString::fromLatin1(kUpdaterErrorDomain)) << c.what;
            EXPECT_EQ(error.code, updater_codes::kNoUpdate) << c.what;
            EXPECT_EQ(error.noUpdateReason, c.reason) << c.what;
        }
    }
}

TEST(UpdateFeedTest, ThisBuildIsNeverOfferedItselfOrAnOlderOne) {
    // The running program's own facts, as the updater's factory reads them.
    const client::AppConfig config =
        client::AppConfig::fromFile(QStringLiteral("/nonexistent/palomir.conf"));
    bool number = false;
    const std::int64_t running = config.build.toLongLong(&number);
    ASSERT_TRUE(number) << config.build.toStdString();
    // The build number rises with the version, three digits a part.
    const QStringList parts = config.version.split(QLatin1Char('.'));
    // The parts are indexed below, so their number has to be certain first.
    ASSERT_EQ(parts.size(), 3) << config.version.toStdString();
    // Version 0.0.0 with build 0 would satisfy the formula below, so it is ruled out separately.
    EXPECT_NE(config.version, QStringLiteral("0.0.0"));
    // Version 1.2.3 has to be build 1002003. A part must stay below 1000, or it runs into the
    // next: 1.0.1000 would give 1001000, the same number as 1.1.0.
    EXPECT_EQ(running, parts[0].toLongLong() * 1000000 + parts[1].toLongLong() * 1000 +
                           parts[2].toLongLong());

    // These releases have a page and no minimum system, so the build number alone decides whether
    // one is offered.
    auto release = [](std::int64_t build) {
        FeedRelease made;
        made.build = build;
        made.version = QString::number(build);
        made.page = QUrl(QStringLiteral("https://example.org/") + made.version);
        return made;
    };
    // The boundary lies exactly at the running build: an equal number is not an update, one more
    // is. In the last case the newer build stands between the other two, so its position cannot be
    // what selects it.
    const struct {
        const char* what;
        std::vector<FeedRelease> releases;
        std::optional<std::int64_t> offered;
    } cases[] = {
        {"this build", {release(running)}, {}},
        {"older builds", {release(running - 1), release(1), release(0)}, {}},
        {"the next build",
         {release(running), release(running + 1), release(running - 1)},
         running + 1},
    };
    for (const auto& c : cases) {
        const auto chosen = chooseRelease(c.releases, running, QStringLiteral("12"), true);
        if (c.offered) {
            ASSERT_TRUE(std::holds_alternative<FeedRelease>(chosen)) << c.what;
            EXPECT_EQ(std::get<FeedRelease>(chosen).build, *c.offered) << c.what;
        } else {
            ASSERT_TRUE(std::holds_alternative<UpdaterError>(chosen)) << c.what;
            EXPECT_EQ(std::get<UpdaterError>(chosen).code, updater_codes::kNoUpdate) << c.what;
        }
    }
}

TEST(UpdateFeedTest, AReleaseIsInformationOnlyUnlessItsArchiveGoesInHere) {
    FeedRelease release;
    release.build = 9;
    release.version = QStringLiteral("1.9");
    release.notes = QStringLiteral("Notes");
    release.notesFormat = QStringLiteral("plain-text");
    release.page = QUrl(QStringLiteral("https://example.org/9"));
    release.archive =
        FeedArchive{QUrl(QStringLiteral("https://example.org/a")), 1, QByteArray(32, 'a')};

    // The second argument says whether the archive can be installed here. The build number becomes
    // versionText and the readable version becomes displayVersion, two texts that are easily
    // swapped.
    const FoundItem installable = foundItemOf(release, true);
    EXPECT_EQ(installable.versionText, QStringLiteral("9"));
    EXPECT_EQ(installable.displayVersion, QStringLiteral("1.9"));
    EXPECT_EQ(installable.description, QStringLiteral("Notes"));
    EXPECT_EQ(installable.descriptionFormat, QStringLiteral("plain-text"));
    EXPECT_FALSE(installable.isInformationOnly);
    // The release does have a page, but an item that can be installed does not carry it.
    EXPECT_FALSE(installable.informationPage);

    // The same release, archive included, turns into a mere announcement when it cannot be
    // installed here, and the page is then what the user is given.
    const FoundItem announced = foundItemOf(release, false);
    EXPECT_TRUE(announced.isInformationOnly);
    EXPECT_EQ(announced.informationPage, release.page);
}

}  // namespace
}  // namespace palomir::settings
