/*
 * Lets plain synchronous tests drive a model whose work runs in coroutines. The waiting helpers
 * start a small wrapper coroutine in the fixture's scope, which moves the result into a shared
 * slot, and they run the event loop until the slot is filled or a time limit passes. Tests keep
 * their model in model_, so that the tear-down can cancel the tasks first, then stop the backend
 * and destroy the model.
 */
#pragma once
// An application model over a real backend in private data and cache
// folders, with a launcher that records instead of starting anything.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/shell/app_model.hpp"
#include "real_backend.hpp"

namespace palomir::shell::testing {

class RecordingLauncher final : public settings::Launcher {
  public:
    // Reports success, so the caller carries on as if the program had started.
    bool startDetached(const QString& program, const QStringList& arguments) override {
        started.emplace_back(program, arguments);
        return true;
    }
    void quit() override { ++quits; }

    std::vector<std::pair<QString, QStringList>> started;
    int quits = 0;
};

// The slot is shared and not a reference, because a waiter that runs out of time returns while
// this coroutine may still be suspended.
template <typename T>
client::Task<> keep(client::Task<T> task, std::shared_ptr<std::optional<T>> into) {
    T value = co_await std::move(task);
    into->emplace(std::move(value));
}

template <typename T>
client::Task<> settle(client::Call<T> call,
                      std::shared_ptr<std::optional<client::Result<T>>> into) {
    client::Result<T> result = co_await std::move(call);
    into->emplace(std::move(result));
}

inline client::Task<> finish(client::Task<> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}

class AppModelTest : public ::testing::Test {
  protected:
    static QUrl kernels() {
        return QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY));
    }

    // Models made in one test share its preferences, clock and launcher. A test that needs another
    // configuration sets config_ before the call.
    std::unique_ptr<AppModel> makeModel(QUrl kernelLibrary = kernels(),
                                        AppModel::MemoryPressureSource memoryPressure = {}) {
        auto backend = std::make_unique<client::Backend>(client::linkedBackend(),
                                                         std::move(kernelLibrary), std::nullopt);
        return std::make_unique<AppModel>(
            AppModel::Surroundings(preferences_, config_, std::move(backend), clock_, launcher_,
                                   std::move(memoryPressure)));
    }

    // A build that can send usage reports: an https address and a recipient
    // key that reads.
    static client::AppConfig sendingConfig() {
        client::AppConfig config;
        config.usageEndpoint = QUrl(QStringLiteral("https://usage.example/report"));
        config.usageKey = QStringLiteral("QxDul9iMwfCIpVdsd6sM9cOseX89lROcbIS1QpxZZio=");
        return config;
    }

    // Runs start() to its end.
    bool start(AppModel& model) {
        // False means that the start did not end in time; its task then stays in the scope until
        // the tear-down.
        auto done = std::make_shared<bool>(false);
        scope_.start(finish(model.start(), done));
        return palomir::testing::runUntil([&] { return *done; }, std::chrono::minutes(2));
    }

    template <typename T>
    std::optional<T> await(client::Task<T> task) {
        auto into = std::make_shared<std::optional<T>>();
        scope_.start(keep(std::move(task), into));
        EXPECT_TRUE(
            palomir::testing::runUntil([&] { return into->has_value(); }, std::chrono::minutes(3)));
        // After a timeout the caller gets nullopt on top of the failed expectation, so it must
        // check before it reads.
        if (!into->has_value()) return std::nullopt;
        return std::move(**into);
    }

    template <typename T>
    std::optional<client::Result<T>> awaitCall(client::Call<T> call) {
        auto into = std::make_shared<std::optional<client::Result<T>>>();
        scope_.start(settle(std::move(call), into));
        EXPECT_TRUE(
            palomir::testing::runUntil([&] { return into->has_value(); }, std::chrono::minutes(1)));
        if (!into->has_value()) return std::nullopt;
        return std::move(**into);
    }

    // Cancelled tasks get a turn to unwind while the model they use still exists. The last run
    // handles what the model's end has queued. A test that has already reset model_ skips the
    // middle part.
    void TearDown() override {
        scope_.cancelAll();
        palomir::testing::runPending();
        if (model_) {
            model_->backend().stop();
            model_.reset();
        }
        palomir::testing::runPending();
    }

    // Declared first and so destroyed last, after the model and the scope.
    palomir::testing::RealBackend real_{kernels()};
    // What makeModel's models are built with.
    client::AppConfig config_ = sendingConfig();
    client::MemoryPreferenceStore preferences_;
    client::SystemClock clock_;
    RecordingLauncher launcher_;
    std::unique_ptr<AppModel> model_;
    client::TaskScope scope_;
};

}  // namespace palomir::shell::testing
