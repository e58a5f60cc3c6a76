// The application model's update glue: made only for an https feed and an
// updater factory, attached once the updater starts, over the real backend.
#include <QDateTime>

#include "app_model_fixture.hpp"

namespace palomir::shell::testing {
namespace {

// It counts the two kinds of check apart, so a test can tell the timed background check from one
// asked for by the user. Whether start() succeeds is fixed at construction, which lets one class
// stand for an updater that comes up and one that does not.
class FakeUpdater final : public settings::Updater {
  public:
    explicit FakeUpdater(bool starts) : starts_(starts) {}
    bool start() override { return starts_; }
    void setChecksAutomatically(bool) override {}
    bool downloadsAutomatically() const override { return false; }
    void setDownloadsAutomatically(bool) override {}
    std::optional<QDateTime> lastCheckDate() const override { return std::nullopt; }
    bool isBusy() const override { return false; }
    void checkForUpdates() override { ++userChecks; }
    void checkInBackground() override { ++backgroundChecks; }
    int userChecks = 0;
    int backgroundChecks = 0;

  private:
    bool starts_;
};

class AppModelUpdatesTest : public AppModelTest {
  protected:
    // The model runs on this clock, so seconds pass by advance() and not by waiting. As a member
    // of the derived fixture it goes before the inherited model_, so the test resets model_ itself
    // at the end of each round.
    client::VirtualClock virtualClock_;
};

TEST_F(AppModelUpdatesTest, GlueOnlyForAnHttpsFeedAndAFactory) {
    enum class Factory { none, starts, fails };
    struct Case {
        const char* name;
        std::optional<QUrl> feed;
        Factory factory;
        // The model holds an updater at all, whether or not it came up.
        bool glue;
        // The updates also drive that updater, which takes a start() that returned true; the last
        // row has glue without this.
        bool attached;
    };
    const QUrl https(QStringLiteral("https://updates.example/feed"));
    const Case cases[] = {
        {"no feed key", std::nullopt, Factory::starts, false, false},
        {"an http feed", QUrl(QStringLiteral("http://updates.example/feed")), Factory::starts,
         false, false},
        {"https without a factory", https, Factory::none, false, false},
        {"https, the updater starts", https, Factory::starts, true, true},
        {"https, the updater fails", https, Factory::fails, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The model owns the updater, so this pointer is the test's way to the counters. It stays
        // null where the factory is not called and must not be used after model_.reset().
        FakeUpdater* fake = nullptr;
        client::AppConfig config;
        config.version = QStringLiteral("1.0");
        config.updateFeed = c.feed;
        auto backend =
            std::make_unique<client::Backend>(client::linkedBackend(), kernels(), std::nullopt);
        AppModel::Surroundings surroundings(preferences_, config, std::move(backend), virtualClock_,
                                            launcher_, {});
        if (c.factory != Factory::none) {
            const bool starts = c.factory == Factory::starts;
            // The result is captured by value because this block has ended by the time the model
            // calls the factory, while fake lives for the whole round.
            surroundings.updaterFactory = [&fake, starts](settings::UpdaterUser&, const QUrl&) {
                auto updater = std::make_unique<FakeUpdater>(starts);
                fake = updater.get();
                return updater;
            };
        }
        model_ = std::make_unique<AppModel>(std::move(surroundings));
        AppModel& model = *model_;
        int commandChanges = 0;
        // Connected before start(), so that a change made while starting is counted. The lambda
        // writes a local of this round, and the connection ends with the model, which goes first.
        QObject::connect(&model, &AppModel::commandsChanged, [&] { ++commandChanges; });
        ASSERT_TRUE(start(model));

        EXPECT_EQ(model.updater() != nullptr, c.glue);
        EXPECT_EQ(model.updates().driver() != nullptr, c.attached);
        EXPECT_EQ(model.canCheckForUpdates(), c.attached);
        // Unavailable means an updater that was made and failed to start. Without a factory there
        // is nothing to fail, so that row expects false.
        EXPECT_EQ(model.updates().isUnavailable(), c.factory == Factory::fails && c.glue);
        if (c.attached) {
            EXPECT_EQ(model.updates().driver(), model.updater());
            EXPECT_GE(commandChanges, 1);
            // The gate runs: 10 s after start a background check.
            ASSERT_NE(fake, nullptr);
            // Pending work runs after each second, so whatever one step queues is done before the
            // next.
            for (int step = 0; step < 10; ++step) {
                virtualClock_.advance(std::chrono::seconds(1));
                palomir::testing::runPending();
            }
            EXPECT_EQ(fake->backgroundChecks, 1);
            model.updates().checkForUpdates(true);
            EXPECT_EQ(fake->userChecks, 1);
        }
        // The backend stops while its model still exists; then the model goes, and the last run
        // clears what either left queued before the next round builds its own.
        model_->backend().stop();
        model_.reset();
        palomir::testing::runPending();
    }
}

}  // namespace
}  // namespace palomir::shell::testing
