#pragma once
// The root view in a window of the main window's size over an application
// model with a real backend in private folders. Motion is reduced, so layers
// come and go at once; grabs go under test-shots/.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "event_loop.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/shell/app_model.hpp"
#include "palomir/shell/app_screens.hpp"
#include "palomir/shell/root_view.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace palomir::shell::testing {

class RecordingLauncher final : public settings::Launcher {
  public:
    bool startDetached(const QString&, const QStringList&) override { return true; }
    void quit() override {}
};

// The program's screens, keeping the usage question's choice so a test can answer.
class RecordingScreens final : public AppScreens {
  public:
    RecordingScreens(client::Clock& clock, style::FrameTicker& ticker)
        : AppScreens(clock, ticker) {}
    QWidget* usageQuestion(settings::UsageStatistics& usage,
                           std::function<void(settings::UsageSharing)> onChoose) override {
        choose = std::move(onChoose);
        return AppScreens::usageQuestion(usage, choose);
    }
    std::function<void(settings::UsageSharing)> choose;
};

inline void saveShot(const QImage& image, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png");
}

class RootViewTest : public ::testing::Test {
  protected:
    static QUrl kernels() {
        return QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY));
    }

    // The model, with the usage choice made unless `undecided`.
    void makeModel(bool undecided = false) {
        auto backend =
            std::make_unique<client::Backend>(client::linkedBackend(), kernels(), std::nullopt);
        // A pre-release, its notice read unless a test stored another
        // version as read.
        client::AppConfig config;
        config.version = QStringLiteral("2.1 Beta 3");
        // A build that can send usage reports, so that an undecided choice
        // is asked about.
        config.usageEndpoint = QUrl(QStringLiteral("https://usage.example/report"));
        config.usageKey = QStringLiteral("QxDul9iMwfCIpVdsd6sM9cOseX89lROcbIS1QpxZZio=");
        if (!preferences_.value(QStringLiteral("betaNotice.read"))) {
            preferences_.set(client::PreferenceValue(config.version),
                             QStringLiteral("betaNotice.read"));
        }
        app_ = std::make_unique<AppModel>(AppModel::Surroundings(
            preferences_, std::move(config), std::move(backend), clock_, launcher_, {}));
        app_->usage().setSharing(undecided ? settings::UsageSharing::undecided
                                           : settings::UsageSharing::declined);
    }

    // The view in its window, shown; the start-up task runs from the next
    // turn of the event loop.
    // With `screens`, the root view takes its screens from there instead of
    // the program's factory.
    void show(style::Ground ground = style::Ground::night, Screens* screens = nullptr) {
        window_ = std::make_unique<QWidget>();
        window_->resize(1512, 945);
        context_ = style::ViewContext::install(window_.get());
        context_->setAccessibility(true, false, false);
        app_->settings().setGround(ground);
        root_ = new RootView(*app_, screens ? *screens : screens_, clock_, ticker_, window_.get());
        auto* column = new QVBoxLayout(window_.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(root_);
        window_->show();
    }

    // Until the backend has left starting.
    bool settled() {
        return palomir::testing::runUntil(
            [&] {
                return app_->backend().state().kind != client::Backend::State::Kind::starting &&
                       (app_->backend().state().kind != client::Backend::State::Kind::ready ||
                        (app_->jobs() && !app_->library()->pages().isLoading()));
            },
            std::chrono::minutes(2));
    }

    QImage grab() {
        palomir::testing::runPending();
        return window_->grab().toImage();
    }

    void TearDown() override {
        palomir::testing::runPending();
        window_.reset();
        palomir::testing::runPending();
        if (app_) {
            app_->backend().stop();
            app_.reset();
        }
        palomir::testing::runPending();
    }

    palomir::testing::RealBackend real_{kernels()};
    client::MemoryPreferenceStore preferences_;
    client::SystemClock clock_;
    style::FrameTicker ticker_{clock_};
    RecordingLauncher launcher_;
    RecordingScreens screens_{clock_, ticker_};
    std::unique_ptr<AppModel> app_;
    std::unique_ptr<QWidget> window_;
    style::ViewContext* context_ = nullptr;
    RootView* root_ = nullptr;
};

}  // namespace palomir::shell::testing
