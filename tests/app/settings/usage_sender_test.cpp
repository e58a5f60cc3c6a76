// The usage sender against a TLS server on 127.0.0.1 with a certificate the
// test makes: what arrives, which answers count as delivered, time-outs,
// redirects and plain http.
#include "palomir/settings/usage_sender.hpp"

#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "event_loop.hpp"
#include "palomir/settings/usage_tally.hpp"
#include "usage_post_server.hpp"

namespace palomir::settings {
namespace {

using testing::PlainListener;
using testing::PostServer;

// The two binary fields get different bytes, so a mix-up of them shows: fill 'a' gives 32 bytes of
// 'a' as the encapsulated part and 40 bytes of 'b' as the sealed part. Format and key are the same
// for each fill.
UsageEnvelope envelope(char fill) {
    return UsageEnvelope{1, QStringLiteral("0123456789abcdef"), QByteArray(32, fill),
                         QByteArray(40, char(fill + 1))};
}

class UsageSenderTest : public ::testing::Test {
  protected:
    // Hands over the server's own CA file, without which its certificate is refused. The sender is
    // returned by value, so a test may call post() or send() on the temporary; that object is gone
    // at the end of the statement.
    UsageSender sender(const std::string& path,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::optional<UsageSender> made = UsageSender::make(
            QUrl(QString::fromStdString(server_.url(path))),
            UsageSender::TestOptions{QString::fromStdString(server_.caFile()), timeout});
        EXPECT_TRUE(made);
        return *made;
    }

    // Must stay above server_: members are built in this order, and the server is given the
    // folder's path when it is constructed. Destruction runs the other way, so the folder outlives
    // the server.
    QTemporaryDir folder_;
    PostServer server_{folder_.path().toStdString()};
};

TEST_F(UsageSenderTest, PostsEveryEnvelopeAsOneSortedJsonArray) {
    std::vector<UsageEnvelope> pending;
    // Fourteen fills, 'a' to 'n'. The sealed part of the last envelope therefore consists of 'o',
    // which the check of the body's end relies on.
    for (char fill = 'a'; fill < 'a' + 14; ++fill) pending.push_back(envelope(fill));
    EXPECT_TRUE(sender("/usage").post(pending));

    const std::vector<testing::ReceivedPost> received = server_.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/usage");
    EXPECT_EQ(received[0].headers.at("content-type"), "application/json");
    EXPECT_FALSE(received[0].headers.contains("cookie"));
    // Compared with the production serializer first; the checks after it spell the text out by
    // hand, so a change of the format in both places at once is still noticed.
    EXPECT_EQ(QByteArray::fromStdString(received[0].body), *envelopesJsonData(pending));
    // Keys sorted in every element, fourteen elements in pending order.
    const std::string first = "[{\"encapsulated\":\"" +
                              QByteArray(32, 'a').toBase64().toStdString() +
                              "\",\"format\":1,\"key\":\"0123456789abcdef\",\"sealed\":\"" +
                              QByteArray(40, 'b').toBase64().toStdString() + "\"},";
    EXPECT_TRUE(received[0].body.starts_with(first)) << received[0].body;
    EXPECT_TRUE(received[0].body.ends_with(QByteArray(40, 'o').toBase64().toStdString() + "\"}]"));
}

TEST_F(UsageSenderTest, OnlyA2xxAnswerCountsAsDelivered) {
    // 299 and 300 sit on either side of the upper limit. The redirect statuses come without a
    // target here, so there is nowhere to go on to and they count as not delivered.
    const struct {
        int status;
        bool delivered;
    } cases[] = {{200, true},  {204, true},  {299, true}, {300, false},
                 {304, false}, {404, false}, {500, false}};
    const UsageSender sending = sender("/usage");
    for (const auto& c : cases) {
        server_.answer("/usage", c.status);
        EXPECT_EQ(sending.post({envelope('x')}), c.delivered) << c.status;
    }
    // One post for each case, the refused ones included: a failed answer does not make the sender
    // try again by itself.
    EXPECT_EQ(server_.received().size(), std::size(cases));
}

TEST_F(UsageSenderTest, ASilentServerEndsFalseAtTheTimeOut) {
    server_.beSilent();
    // Half a second replaces the fixture's 30 s, so the test ends soon. post() blocks until it has
    // a result, which is why no event loop is run here.
    EXPECT_FALSE(sender("/usage", std::chrono::milliseconds(500)).post({envelope('x')}));
    EXPECT_TRUE(server_.received().empty());
}

TEST_F(UsageSenderTest, AnUntrustedCertificateIsRefused) {
    // Made without TestOptions, so the test's CA file is not passed on. Creating the sender still
    // succeeds; the refusal comes with the post.
    const std::optional<UsageSender> system =
        UsageSender::make(QUrl(QString::fromStdString(server_.url("/usage"))));
    ASSERT_TRUE(system);
    EXPECT_FALSE(system->post({envelope('x')}));
    // The TLS handshake comes before the HTTP request, so a refused certificate means that no
    // envelope has left the sender.
    EXPECT_TRUE(server_.received().empty());
}

TEST_F(UsageSenderTest, RedirectsAreFollowedOverHttpsOnly) {
    // To https: the same POST with its body arrives at the new place.
    server_.answer("/moved", 308, server_.url("/usage"));
    // 308 asks for the same method and body again. The server lists both requests, first the one
    // to /moved and then the one to /usage.
    EXPECT_TRUE(sender("/moved").post({envelope('x')}));
    std::vector<testing::ReceivedPost> received = server_.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].path, "/usage");
    EXPECT_EQ(received[1].method, "POST");
    EXPECT_EQ(received[1].body, received[0].body);
    // Many clients turn a POST into a GET after a 302, which would lose the body; the sender has
    // to repeat the POST here too.
    server_.answer("/found", 302, server_.url("/usage"));
    EXPECT_TRUE(sender("/found").post({envelope('y')}));
    received = server_.received();
    // The server's list keeps growing through the test: entries 0 and 1 belong to the 308, entries
    // 2 and 3 to the 302.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[3].method, "POST");
    EXPECT_EQ(received[3].body, received[2].body);

    // To http: not followed, and the plain port never hears of it.
    const PlainListener plain;
    server_.answer("/downgrade", 302, plain.url("/usage"));
    EXPECT_FALSE(sender("/downgrade").post({envelope('x')}));
    EXPECT_FALSE(plain.contacted());
}

TEST(UsageSender, NoSenderForAnEndpointThatIsNotHttps) {
    const PlainListener plain;
    // In order: no endpoint at all, plain http, another scheme, https without a host, and a
    // relative URL without a scheme.
    const std::optional<QUrl> endpoints[] = {
        std::nullopt,
        QUrl(QString::fromStdString(plain.url("/usage"))),
        QUrl(QStringLiteral("ftp://127.0.0.1/usage")),
        QUrl(QStringLiteral("https:///usage")),
        QUrl(QStringLiteral("/usage")),
    };
    for (const std::optional<QUrl>& endpoint : endpoints) {
        EXPECT_FALSE(UsageSender::make(endpoint))
            << (endpoint ? endpoint->toString().toStdString() : "none");
    }
    EXPECT_FALSE(plain.contacted());
    EXPECT_TRUE(UsageSender::make(QUrl(QStringLiteral("https://usage.example/reports"))));
}

TEST_F(UsageSenderTest, EnvelopesWithoutABodyAreNotPosted) {
    UsageEnvelope unwritable = envelope('x');
    // A lone high surrogate is not valid Unicode text and has no UTF-8 form, so no JSON body can
    // be made of this envelope. The post has to fail before anything is sent.
    unwritable.key = QString(QChar(0xd800));
    EXPECT_FALSE(sender("/usage").post({unwritable}));
    EXPECT_TRUE(server_.received().empty());
}

TEST_F(UsageSenderTest, TheAnswerComesBackOnTheGuiThreadWhileTheTallyRecords) {
    // Backend calls keep completing on other threads meanwhile.
    auto tally = std::make_shared<UsageTally>();
    // A new tally does not record, so without this line the count at the end would be zero.
    tally->setRecording(true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> recorders;
    for (int t = 0; t < 4; ++t) {
        recorders.emplace_back([&] {
            while (!stop.load()) tally->record("palomir.v1.CatalogService/QueryVersions", nullptr);
        });
    }

    QObject context;
    std::optional<bool> answer;
    std::thread::id answeredOn;
    // send() returns at once and the temporary sender dies with this statement, so the answer has
    // to find its way back without it. The callback writes plain locals without a lock, which is
    // sound if it runs on this thread, as checked below.
    sender("/usage").send({envelope('x'), envelope('y')}, &context, [&](bool delivered) {
        answer = delivered;
        answeredOn = std::this_thread::get_id();
    });
    // The answer is delivered through this thread's event loop, so the loop has to turn while
    // waiting.
    EXPECT_TRUE(
        palomir::testing::runUntil([&] { return answer.has_value(); }, std::chrono::minutes(1)));
    EXPECT_EQ(answer, true);
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    stop = true;
    for (std::thread& thread : recorders) thread.join();
    // Read after the join, when no thread records any more. How many calls were made depends on
    // scheduling, so more than zero is all that can be asked.
    EXPECT_GT(tally->take()["call.QueryVersions"], 0);
    EXPECT_EQ(server_.received().size(), 1u);
}

TEST_F(UsageSenderTest, AnAnswerForAContextThatIsGoneIsDropped) {
    server_.answer("/usage", 204);
    auto context = std::make_unique<QObject>();
    bool called = false;
    sender("/usage").send({envelope('x')}, context.get(), [&](bool) { called = true; });
    // Destroyed before the event loop gets a turn, so the callback cannot have been delivered
    // earlier.
    context.reset();
    // The post still happens; its answer finds no one.
    ASSERT_TRUE(palomir::testing::runUntil([&] { return server_.received().size() == 1; },
                                           std::chrono::minutes(1)));
    // Once the pool is idle the queued answer has been posted; deliver it.
    QThreadPool::globalInstance()->waitForDone();
    // Without this turn `called` would stay false even for a sender that ignored the missing
    // context, and the test would prove nothing.
    palomir::testing::runPending();
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace palomir::settings
