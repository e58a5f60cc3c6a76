// One update check against the TLS test server on 127.0.0.1: what is
// offered, the outcomes' codes, the query, and the feeds and addresses that
// are refused.
#include "palomir/settings/update_check.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrlQuery>
#include <chrono>

#include "update_fixtures.hpp"
#include "usage_post_server.hpp"

namespace palomir::settings {
namespace {

using testing::PostServer;
using testing::ReleaseJson;
using testing::SigningKey;

// The checks here call checkFeed directly and look at the value it returns, so no event loop or
// recording user is needed. The folder comes before the server because the server is built from
// its path.
class UpdateCheckTest : public ::testing::Test {
  protected:
    // A request that should succeed as it stands: build 5 on system 12, with the test's key and
    // certificate file. Each test spoils just the field it is about, so a refusal has one cause.
    UpdateCheckRequest request(std::vector<FeedParameter> parameters = {}) const {
        UpdateCheckRequest made;
        made.feed = QUrl(QString::fromStdString(server_.url("/feed.json")));
        made.parameters = std::move(parameters);
        made.key = key_.publicKey();
        made.runningBuild = 5;
        made.system = QStringLiteral("12");
        made.installsInPlace = true;
        made.caFile = QString::fromStdString(server_.caFile());
        made.timeout = std::chrono::seconds(20);
        return made;
    }
    // Version and page follow from the build, 7 giving "v7" and ".../7", so a found release can be
    // recognised by either. An empty system sets no minimum. No archive is given, and such a
    // release is still found.
    static ReleaseJson release(std::int64_t build, const char* system = "") {
        ReleaseJson made;
        made.build = build;
        made.version = QStringLiteral("v") + QString::number(build);
        made.minimumSystem = QString::fromLatin1(system);
        made.page = QStringLiteral("https://example.org/") + QString::number(build);
        return made;
    }
    // The failing assertion returns only from this helper, which must be void for that, so the
    // cases after it still run. The text in `what` names the case, as the lines reported lie in
    // here.
    static void expectCode(const std::variant<FeedRelease, UpdaterError>& outcome, int code,
                           std::optional<int> reason, const char* what) {
        // Checked before std::get, which would throw if the outcome were a release.
        ASSERT_TRUE(std::holds_alternative<UpdaterError>(outcome)) << what;
        const UpdaterError& error = std::get<UpdaterError>(outcome);
        EXPECT_EQ(error.domain, QString::fromLatin1(kUpdaterErrorDomain)) << what;
        EXPECT_EQ(error.code, code) << what;
        EXPECT_EQ(error.noUpdateReason, reason) << what;
    }

    QTemporaryDir folder_;
    PostServer server_{folder_.path().toStdString()};
    SigningKey key_;
};

TEST_F(UpdateCheckTest, ANewerReleaseIsFoundAndNothingNewerIsAnAnswer) {
    // The running build is 5. Of 4, 7 and 6 the highest is chosen, which is neither the first nor
    // the last listed. Build 8 is newer too, but asks for system 13 while the request says 12, so
    // it is no update and carries a reason, unlike the other two empty results.
    const struct {
        const char* what;
        std::vector<ReleaseJson> releases;
        std::optional<std::int64_t> found;
        std::optional<int> reason;
    } cases[] = {
        {"newer", {release(4), release(7), release(6)}, 7, {}},
        {"the same build", {release(5)}, {}, {}},
        {"older", {release(3), release(4)}, {}, {}},
        {"for a newer system", {release(8, "13")}, {}, kSystemTooOldReason},
    };
    for (const auto& c : cases) {
        // Each round replaces the feed and its signature at the same address, so the cases leave
        // nothing to one another.
        testing::serveSignedFeed(server_, key_, testing::feedJson(c.releases));
        const auto outcome = checkFeed(request());
        if (c.found) {
            ASSERT_TRUE(std::holds_alternative<FeedRelease>(outcome)) << c.what;
            EXPECT_EQ(std::get<FeedRelease>(outcome).build, *c.found) << c.what;
            EXPECT_EQ(std::get<FeedRelease>(outcome).version, QStringLiteral("v7")) << c.what;
        } else {
            expectCode(outcome, updater_codes::kNoUpdate, c.reason, c.what);
        }
    }
}

TEST_F(UpdateCheckTest, TheFeedsQueryCarriesExactlyTheCheckParameters) {
    testing::serveSignedFeed(server_, key_, testing::feedJson({release(9)}));
    // The chip's value contains spaces, "&" and "=", which would split or end the pair if they
    // were sent unencoded.
    const std::vector<FeedParameter> parameters = {
        {QStringLiteral("installed"), QStringLiteral("2026-11"), QStringLiteral("installed"),
         QStringLiteral("2026-11")},
        {QStringLiteral("system"), QStringLiteral("12"), QStringLiteral("system"),
         QStringLiteral("12")},
        {QStringLiteral("chip"), QStringLiteral("Chip & Co =1"), QStringLiteral("chip"),
         QStringLiteral("Chip & Co =1")},
        {QStringLiteral("language"), QStringLiteral("zh-Hans"), QStringLiteral("language"),
         QStringLiteral("zh-Hans")},
        {QStringLiteral("day"), QStringLiteral("2026-12-29"), QStringLiteral("day"),
         QStringLiteral("2026-12-29")},
        {QStringLiteral("first"), QStringLiteral("new"), QStringLiteral("first"),
         QStringLiteral("new")},
    };
    // The feed is accepted with its query attached, so the parameters do not disturb the signature
    // check.
    ASSERT_TRUE(std::holds_alternative<FeedRelease>(checkFeed(request(parameters))));

    const auto received = server_.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "GET");
    // The server records only the path and query, so a made-up host is put in front to let QUrl
    // parse them.
    const QUrl asked(QStringLiteral("https://h") + QString::fromStdString(received[0].path));
    EXPECT_EQ(asked.path(), QStringLiteral("/feed.json"));
    const QList<std::pair<QString, QString>> items =
        QUrlQuery(asked).queryItems(QUrl::FullyDecoded);
    // Asserted before the loop, which indexes the received items by the number of parameters sent.
    // Nothing may have been added either.
    ASSERT_EQ(items.size(), qsizetype(parameters.size()));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        EXPECT_EQ(items[qsizetype(i)].first, parameters[i].key);
        EXPECT_EQ(items[qsizetype(i)].second, parameters[i].value);
    }
    // The signature is fetched without them.
    EXPECT_EQ(received[1].path, "/feed.json.sig");
}

// Every row must give the same code and no reason, so a feed that fails verification is not
// mistaken for the answer that nothing is newer.
TEST_F(UpdateCheckTest, AFeedThatCannotBeVerifiedIsNoAnswer) {
    const SigningKey other;
    const QByteArray feed = testing::feedJson({release(9)});
    QByteArray tampered = feed;
    // Still well-formed JSON with a plausible version, served with the signature of the original
    // bytes. Only the signature can give it away.
    tampered.replace("\"v9\"", "\"v10\"");
    // Longer than the limit by the size of the feed itself. Trailing spaces are legal in JSON and
    // the padded bytes are signed correctly, so the size is the only ground for refusal.
    const QByteArray oversized = feed + QByteArray(kFeedSizeLimit, ' ');
    const struct {
        const char* what;
        QByteArray served;
        QByteArray signature;
        bool signatureThere;
    } cases[] = {
        {"tampered", tampered, key_.signatureFile(feed), true},
        {"signed by another key", feed, other.signatureFile(feed), true},
        {"no signature", feed, {}, false},
        {"an empty signature", feed, {}, true},
        {"an oversized feed", oversized, key_.signatureFile(oversized), true},
        {"an oversized signature", feed, key_.signatureFile(feed) + QByteArray(200, '\n'), true},
        {"signed bytes that are no feed", "{\"releases\":", key_.signatureFile("{\"releases\":"),
         true},
    };
    for (const auto& c : cases) {
        server_.serve("/feed.json", c.served.toStdString());
        if (c.signatureThere) {
            server_.serve("/feed.json.sig", c.signature.toStdString());
        } else {
            // An absent signature is a 404, which differs from the next row, where the file exists
            // but is empty.
            server_.answer("/feed.json.sig", 404);
        }
        expectCode(checkFeed(request()), updater_codes::kUnreadableFeed, {}, c.what);
    }
    // A missing feed counts as unreadable, not as a failed transport, which is what a 503 gives in
    // the last test.
    server_.answer("/feed.json", 404);
    expectCode(checkFeed(request()), updater_codes::kUnreadableFeed, {}, "no feed");
}

TEST_F(UpdateCheckTest, PlainHttpIsRefusedForTheFeedAndEveryRedirect) {
    // Listens without TLS and remembers whether anyone connected, so the test can tell a refusal
    // before connecting from one after.
    const testing::PlainListener plain;
    UpdateCheckRequest direct = request();
    direct.feed = QUrl(QString::fromStdString(plain.url("/feed.json")));
    const auto refused = checkFeed(direct);
    ASSERT_TRUE(std::holds_alternative<UpdaterError>(refused));
    // Only the range is checked here, not one particular code.
    EXPECT_LT(std::get<UpdaterError>(refused).code, 1000);

    // The first hop is proper https, so the refusal has to come from examining the redirect's
    // target.
    server_.answer("/feed.json", 302, plain.url("/feed.json"));
    const auto redirected = checkFeed(request());
    ASSERT_TRUE(std::holds_alternative<UpdaterError>(redirected));
    EXPECT_LT(std::get<UpdaterError>(redirected).code, 1000);
    EXPECT_FALSE(plain.contacted());
    // One request in all: the direct check never turned to this server, and the redirected one
    // stopped after the feed without asking for its signature.
    EXPECT_EQ(server_.received().size(), 1u);
}

TEST_F(UpdateCheckTest, AServerThatCannotBeReachedOrTrustedIsATransportFailure) {
    // The feed and signature are good, so the first failure below can only come from the
    // certificate.
    testing::serveSignedFeed(server_, key_, testing::feedJson({release(9)}));
    UpdateCheckRequest untrusted = request();
    untrusted.caFile.reset();  // the system's certificates do not know the test's
    const auto outcome = checkFeed(untrusted);
    ASSERT_TRUE(std::holds_alternative<UpdaterError>(outcome));
    EXPECT_EQ(std::get<UpdaterError>(outcome).code, updater_codes::kTransportFailed);

    // The server is reached and trusted this time but reports that it cannot serve. That ends in
    // the same code as no connection, in contrast to a 404.
    server_.answer("/feed.json", 503);
    const auto busy = checkFeed(request());
    ASSERT_TRUE(std::holds_alternative<UpdaterError>(busy));
    EXPECT_EQ(std::get<UpdaterError>(busy).code, updater_codes::kTransportFailed);
}

}  // namespace
}  // namespace palomir::settings
