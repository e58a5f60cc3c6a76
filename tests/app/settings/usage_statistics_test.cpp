// The usage statistics model: what is stored at start, the consent gate, the
// minute loop over the real backend with a virtual clock, roll-over into a
// sealed report that a TLS server on 127.0.0.1 receives and the test opens,
// and the caps on minutes and pending envelopes.
#include "palomir/settings/usage_statistics.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/settings_preference_store.hpp"
#include "palomir/settings/usage_activity.hpp"
#include "palomir/settings/usage_hpke.hpp"
#include "palomir/settings/usage_state_store.hpp"
#include "pinned_time_zone.hpp"
#include "real_backend.hpp"
#include "usage_post_server.hpp"

namespace palomir::settings {
namespace {

using namespace std::chrono_literals;

// A zone with daylight-saving time that needs no zone files: five hours
// behind UTC, one hour less from the second Sunday of March to the first
// Sunday of November.
constexpr const char* kZone = "EST5EDT,M3.2.0,M11.1.0";

// The process's time zone set for one scope.
using PinnedZone = palomir::testing::PinnedTimeZone;

UsageEnvironment testEnvironment() {
    return UsageEnvironment{QStringLiteral("2.0 (118)"), QStringLiteral("12"),
                            QStringLiteral("Test CPU"), QStringLiteral("en")};
}

class UsageStatisticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        preferences_.removeValue(QStringLiteral("usage"));
        privateKey_ = *hpke::generatePrivateKey();
        keyText_ = QString::fromLatin1(hpke::publicKeyOf(privateKey_)->toBase64());
    }
    void TearDown() override { preferences_.removeValue(QStringLiteral("usage")); }

    // Local wall time `start` plus the virtual clock's time.
    UsageStatistics::Options options(const QDateTime& start) {
        return UsageStatistics::Options{
            .now =
                [this, start] {
                    return start.addMSecs(
                        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now())
                            .count());
                },
            .applicationActive = [this] { return active_; },
            .environment = testEnvironment,
            .sender = UsageSender::TestOptions{QString::fromStdString(server_.caFile()), 10s}};
    }
    std::unique_ptr<UsageStatistics> make(const QDateTime& start, std::optional<QString> key,
                                          const std::optional<QUrl>& endpoint) {
        return std::make_unique<UsageStatistics>(preferences_, clock_, endpoint, std::move(key),
                                                 options(start));
    }
    QUrl endpoint() const { return QUrl(QString::fromStdString(server_.url("/usage"))); }

    // The reports of every post the server received, opened with the key.
    std::vector<QJsonObject> receivedReports() const {
        std::vector<QJsonObject> reports;
        for (const testing::ReceivedPost& post : server_.received()) {
            const QJsonDocument body =
                QJsonDocument::fromJson(QByteArray::fromStdString(post.body));
            for (const QJsonValue item : body.array()) {
                const std::optional<UsageEnvelope> envelope = usageEnvelope(item);
                EXPECT_TRUE(envelope);
                if (!envelope) continue;
                const std::optional<QByteArray> opened = hpke::openFirst(
                    privateKey_, envelope->encapsulated, UsageSeal::info(), {}, envelope->sealed);
                EXPECT_TRUE(opened);
                if (opened) reports.push_back(QJsonDocument::fromJson(*opened).object());
            }
        }
        return reports;
    }

    void input() {
        QObject target;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &key);
    }

    PinnedZone zone_{kZone};
    client::SettingsPreferenceStore preferences_;
    client::VirtualClock clock_;
    bool active_ = true;
    QByteArray privateKey_;
    QString keyText_;
    QTemporaryDir folder_;
    testing::PostServer server_{folder_.path().toStdString()};
};

QDateTime local(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

TEST_F(UsageStatisticsTest, AFreshStartStoresUndecidedAndAValidStateIsNotRewritten) {
    {
        const auto usage = make(local(2026, 3, 9, 12, 0), keyText_, endpoint());
        const std::optional<UsageState> stored = restoreUsageState(preferences_);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->sharing, UsageSharing::undecided);
        EXPECT_EQ(stored->firstMonth, QStringLiteral("2026-03"));
        EXPECT_EQ(*stored, usage->state());
    }
    // A valid state written with spaces: kept byte for byte until a change.
    const QByteArray spaced =
        R"({ "sharing": "declined", "firstMonth": "2025-11", "pending": [] })";
    preferences_.set(client::PreferenceValue(spaced), QStringLiteral("usage"));
    const auto usage = make(local(2026, 3, 9, 12, 0), keyText_, endpoint());
    EXPECT_EQ(usage->sharing(), UsageSharing::declined);
    EXPECT_EQ(usage->firstMonth(), QStringLiteral("2025-11"));
    EXPECT_EQ(*preferences_.value(QStringLiteral("usage"))->get<QByteArray>(), spaced);
    usage->setSharing(UsageSharing::shared);
    EXPECT_EQ(restoreUsageState(preferences_)->sharing, UsageSharing::shared);
    EXPECT_EQ(restoreUsageState(preferences_)->firstMonth, QStringLiteral("2025-11"));
}

// One minute by hand, as the loop would run it; input first when `used`.
void minute(const std::function<void()>& input, UsageStatistics& usage, client::VirtualClock& clock,
            bool used) {
    if (used) input();
    clock.advance(UsageStatistics::kTickInterval);
    usage.tick(1, 5);
}

TEST_F(UsageStatisticsTest, InUseNeedsTheActiveApplicationAndInputWithin300Seconds) {
    const struct {
        const char* name;
        bool active;
        std::optional<std::chrono::seconds> inputAgo;
        bool inUse;
    } cases[] = {
        {"no input yet", true, std::nullopt, false},     {"input now", true, 0s, true},
        {"input 299 s ago", true, 299s, true},           {"input 300 s ago", true, 300s, false},
        {"inactive with fresh input", false, 0s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client::VirtualClock clock;
        bool active = c.active;
        UsageActivity activity(clock, [&] { return active; });
        clock.advance(1h);
        if (c.inputAgo) {
            input();
            clock.advance(*c.inputAgo);
        }
        // Events that are not input leave the mark alone.
        QObject target;
        QEvent other(QEvent::User);
        QCoreApplication::sendEvent(&target, &other);
        EXPECT_EQ(activity.inUse(), c.inUse);
    }
}

TEST_F(UsageStatisticsTest, UndecidedThenDeclinedCountsAndSendsNothing) {
    const auto usage = make(local(2026, 3, 9, 22, 0), keyText_, endpoint());
    client::TaskScope scope;
    // Not shared: the loop makes no backend call, so it needs no host.
    scope.start(usage->run(nullptr));
    for (const UsageSharing choice : {UsageSharing::undecided, UsageSharing::declined}) {
        usage->setSharing(choice);
        usage->tally()->record("palomir.v1.CatalogService/QueryVersions", nullptr);
        for (int i = 0; i < 24 * 60; ++i) {
            input();
            clock_.advance(UsageStatistics::kTickInterval);
        }
        EXPECT_FALSE(usage->state().day);
        EXPECT_TRUE(usage->state().pending.empty());
        EXPECT_TRUE(usage->tally()->take().empty());
    }
    palomir::testing::runUntil([] { return false; }, 200ms);
    EXPECT_TRUE(server_.received().empty());
}

TEST_F(UsageStatisticsTest, TheCapsOfADayAndOfThePendingEnvelopes) {
    server_.answer("/usage", 500);
    // 1 November 2026 is the end of daylight-saving time: 25 hours long,
    // in use throughout.
    const auto usage = make(local(2026, 11, 1, 0, 0), keyText_, endpoint());
    usage->setSharing(UsageSharing::shared);
    for (int i = 0; i < 25 * 60 - 1; ++i) minute([this] { input(); }, *usage, clock_, true);
    ASSERT_TRUE(usage->state().day);
    EXPECT_EQ(usage->state().day->date, QStringLiteral("2026-11-01"));
    EXPECT_EQ(usage->state().day->minutes, 1440);
    EXPECT_EQ(usage->state().day->connections, 1);
    EXPECT_EQ(usage->state().day->photos, 5);

    // Fifteen used days: the fifteenth envelope pushes out the oldest, and a
    // refused post removes nothing.
    std::vector<UsageEnvelope> made;
    for (int day = 0; day < 15; ++day) {
        minute([this] { input(); }, *usage, clock_, true);
        if (!usage->state().pending.empty()) made.push_back(usage->state().pending.back());
        clock_.advance(24h - UsageStatistics::kTickInterval);
    }
    minute([this] { input(); }, *usage, clock_, true);
    made.push_back(usage->state().pending.back());
    ASSERT_EQ(made.size(), 16u);
    EXPECT_EQ(usage->state().pending, std::vector<UsageEnvelope>(made.end() - 14, made.end()));
    usage->sendPending();
    ASSERT_TRUE(palomir::testing::runUntil([&] { return server_.received().size() == 1; }, 60s));
    // A refused post changes nothing, so there is nothing to wait for: the
    // envelopes are looked at once more after the event loop had its turn.
    palomir::testing::runUntil([] { return false; }, 100ms);
    EXPECT_EQ(usage->state().pending.size(), 14u);

    // The first report is the 25-hour day, capped; the receiver opens all.
    const std::vector<QJsonObject> reports = receivedReports();
    ASSERT_EQ(reports.size(), 14u);
    EXPECT_EQ(reports.back()[QStringLiteral("minutes")].toInt(), 1);

    // Declining empties them at once, and the stored state says so.
    usage->setSharing(UsageSharing::declined);
    EXPECT_TRUE(usage->state().pending.empty());
    EXPECT_FALSE(usage->state().day);
    EXPECT_TRUE(restoreUsageState(preferences_)->pending.empty());
}

TEST_F(UsageStatisticsTest, ADeliveryAfterDecliningRemovesNothingFurther) {
    const auto usage = make(local(2026, 3, 9, 23, 58), keyText_, endpoint());
    usage->setSharing(UsageSharing::shared);
    for (int i = 0; i < 3; ++i) minute([this] { input(); }, *usage, clock_, true);
    ASSERT_EQ(usage->state().pending.size(), 1u);
    usage->sendPending();
    usage->setSharing(UsageSharing::declined);
    // The delivery is announced when its answer comes, even with nothing left
    // to remove.
    int announced = 0;
    QObject::connect(usage.get(), &UsageStatistics::stateChanged, [&] { ++announced; });
    ASSERT_TRUE(palomir::testing::runUntil([&] { return announced == 1; }, 60s));
    EXPECT_EQ(server_.received().size(), 1u);
    EXPECT_TRUE(usage->state().pending.empty());
    EXPECT_EQ(usage->sharing(), UsageSharing::declined);
    EXPECT_EQ(restoreUsageState(preferences_), usage->state());
}

TEST_F(UsageStatisticsTest, WithoutAKeyOrWithPlainHttpNothingIsPosted) {
    struct Case {
        const char* name;
        std::optional<QString> key;
        std::optional<QUrl> endpoint;
        bool keepsEnvelopes;
    };
    const Case cases[] = {
        {"no key", std::nullopt, endpoint(), false},
        {"a key that is not one", QStringLiteral("not a key"), endpoint(), false},
        {"http", keyText_,
         QUrl(QString::fromStdString(server_.url("/usage")).replace("https:", "http:")), true},
        {"no endpoint", keyText_, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences_.removeValue(QStringLiteral("usage"));
        // Two minutes, the second at midnight, whatever the clock says now.
        const qint64 past = std::chrono::duration_cast<std::chrono::seconds>(clock_.now()).count();
        const auto usage = make(local(2026, 3, 9, 23, 58).addSecs(-past), c.key, c.endpoint);
        usage->setSharing(UsageSharing::shared);
        for (int i = 0; i < 2; ++i) minute([this] { input(); }, *usage, clock_, true);
        EXPECT_FALSE(usage->canSend());
        EXPECT_EQ(usage->state().pending.size(), c.keepsEnvelopes ? 1u : 0u);
        usage->sendPending();
        clock_.advance(24h);
    }
    palomir::testing::runUntil([] { return false; }, 200ms);
    EXPECT_TRUE(server_.received().empty());
}

// Awaits a call on the GUI thread's event loop.
template <typename T>
client::Result<T> finish(client::TaskScope& scope, client::Call<T> call) {
    auto into = std::make_shared<std::optional<client::Result<T>>>();
    scope.start([](client::Call<T> running,
                   std::shared_ptr<std::optional<client::Result<T>>> out) -> client::Task<> {
        client::Result<T> result = co_await std::move(running);
        out->emplace(std::move(result));
    }(std::move(call), into));
    EXPECT_TRUE(
        palomir::testing::runUntil([&] { return into->has_value(); }, std::chrono::minutes(2)));
    if (!into->has_value()) return client::PalomirError(4, "no answer in time");
    return std::move(**into);
}

TEST_F(UsageStatisticsTest, TheLoopOverTheRealBackendPostsYesterdaysReport) {
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    const auto usage = make(local(2026, 3, 20, 23, 0), keyText_, endpoint());
    ASSERT_TRUE(real.start(UsageTally::observer(usage->tally())));
    const std::shared_ptr<client::PalomirHost>& host = real.host();
    client::TaskScope calls;

    // One photo in the catalog.
    ASSERT_TRUE(real.writeDng("one.dng"));
    palomir::v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(palomir::v1::ACTOR_USER);
    const auto started = finish(calls, client::CatalogServiceClient(host).startImport(import));
    ASSERT_TRUE(started.ok()) << started.error().message;
    palomir::v1::GetJobRequest job;
    job.set_job_id(started->job_id());
    const QDeadlineTimer deadline(std::chrono::minutes(3));
    for (;;) {
        const auto answer = finish(calls, client::JobServiceClient(host).getJob(job));
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        if (answer->job().state() == palomir::v1::JOB_STATE_SUCCEEDED) break;
        ASSERT_FALSE(deadline.hasExpired());
        palomir::testing::runUntil([] { return false; }, 20ms);
    }

    // A client of the catalog's socket, kept open for the whole test.
    QString socketPath;
    for (QDirIterator it(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                         {QStringLiteral("palomir-*.sock")}, QDir::System | QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        socketPath = it.next();
    }
    ASSERT_FALSE(socketPath.isEmpty());
    const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(peer, 0);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{peer};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = socketPath.toLocal8Bit();
    ASSERT_LT(static_cast<std::size_t>(native.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    std::uint32_t connections = 0;
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] {
            const auto info = finish(calls, client::SystemServiceClient(host).getInfo({}));
            connections = info.ok() ? info->socket_connections() : 0;
            return connections >= 1;
        },
        60s));

    // Shared from 23:00; input at the start, so four of the minutes before
    // midnight are in use (the fifth is 300 s after it).
    int ticks = 0;
    QObject::connect(usage.get(), &UsageStatistics::stateChanged, [&] { ++ticks; });
    usage->setSharing(UsageSharing::shared);
    ticks = 0;
    usage->tally()->record("palomir.v1.CatalogService/QueryVersions", nullptr);
    input();
    client::TaskScope loop;
    loop.start(usage->run(host));
    // The first tick sends (nothing yet); the 61st, at 00:01, posts the day.
    for (int i = 1; i <= 61; ++i) {
        // The loop sleeps again before the clock moves.
        ASSERT_TRUE(palomir::testing::runUntil([&] { return clock_.pending() > 0; }, 60s))
            << "tick " << i;
        clock_.advance(UsageStatistics::kTickInterval);
        ASSERT_TRUE(palomir::testing::runUntil([&] { return ticks >= i; }, 60s)) << "tick " << i;
    }
    ASSERT_TRUE(palomir::testing::runUntil(
        [&] { return usage->state().pending.empty() && !server_.received().empty(); }, 60s));

    const std::vector<QJsonObject> reports = receivedReports();
    ASSERT_EQ(reports.size(), 1u);
    const QJsonObject& report = reports[0];
    EXPECT_EQ(report[QStringLiteral("day")].toString(), QStringLiteral("2026-03-20"));
    EXPECT_EQ(report[QStringLiteral("minutes")].toInt(), 4);
    EXPECT_EQ(report[QStringLiteral("library")].toString(), QStringLiteral("1-99"));
    EXPECT_EQ(report[QStringLiteral("connections")].toInt(), static_cast<int>(connections));
    EXPECT_EQ(report[QStringLiteral("firstMonth")].toString(), QStringLiteral("2026-03"));
    // The loop's own calls are not use.
    EXPECT_EQ(report[QStringLiteral("uses")].toObject(),
              (QJsonObject{{QStringLiteral("call.QueryVersions"), 1}}));
    EXPECT_EQ(usage->state().day->date, QStringLiteral("2026-03-21"));
    EXPECT_EQ(restoreUsageState(preferences_), usage->state());
}

}  // namespace
}  // namespace palomir::settings
