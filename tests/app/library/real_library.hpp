#pragma once

// What the library's tests over the real library share: a real backend in
// private folders with the clock and preference store a model takes, and
// backend calls and model tasks awaited by running the event loop.

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "event_loop.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "real_backend.hpp"

namespace palomir::library::real_library {

namespace detail {

template <typename T>
client::Task<> keep(client::Task<T> task, std::shared_ptr<std::optional<T>> into) {
    T value = co_await std::move(task);
    into->emplace(std::move(value));
}

inline client::Task<> finished(client::Task<> task, std::shared_ptr<bool> into) {
    co_await std::move(task);
    *into = true;
}

template <typename T>
client::Task<> settle(client::Call<T> call,
                      std::shared_ptr<std::optional<client::Result<T>>> into) {
    client::Result<T> result = co_await std::move(call);
    into->emplace(std::move(result));
}

}  // namespace detail

// The call's answer, started in `scope`; a failure when none comes within two
// minutes (which also fails the test).
template <typename T>
client::Result<T> finish(client::TaskScope& scope, client::Call<T> call) {
    auto into = std::make_shared<std::optional<client::Result<T>>>();
    scope.start(detail::settle(std::move(call), into));
    EXPECT_TRUE(
        palomir::testing::runUntil([&] { return into->has_value(); }, std::chrono::minutes(2)));
    if (!into->has_value()) return client::PalomirError(4, "no answer in time");
    return std::move(**into);
}

// The commit of an exposure of `ev` to the version's stored edit through the
// edit service, as from another client: its answer, or the first failure.
inline client::Result<palomir::v1::ApplyOperationsResponse> commitExposure(
    client::TaskScope& scope, const std::shared_ptr<client::PalomirHost>& host,
    const std::string& version, double ev) {
    palomir::v1::GetDocumentRequest get;
    get.set_version_id(version);
    const client::EditServiceClient edits(host);
    client::Result<palomir::v1::GetDocumentResponse> document =
        finish(scope, edits.getDocument(get));
    if (!document.ok()) return document.error();
    palomir::v1::ApplyOperationsRequest apply;
    apply.set_version_id(version);
    apply.set_actor(palomir::v1::ACTOR_USER);
    apply.set_expected_revision(document->revision());
    palomir::v1::SetParameter& exposure = *apply.add_operations()->mutable_set_parameter();
    exposure.set_adjustment("exposure");
    exposure.set_parameter("exposure_ev");
    exposure.mutable_value()->set_number(ev);
    return finish(scope, edits.applyOperations(apply));
}

// A test over a real backend (which each test starts), with the clock and
// preference store its models take. Tasks are awaited for `taskLimit` at most.
class RealLibraryTest : public ::testing::Test {
  protected:
    explicit RealLibraryTest(std::chrono::minutes taskLimit = std::chrono::minutes(2))
        : taskLimit_(taskLimit) {}

    template <typename T>
    client::Result<T> finish(client::Call<T> call) {
        return real_library::finish(scope_, std::move(call));
    }

    template <typename T>
    std::optional<T> await(client::Task<T> task) {
        auto into = std::make_shared<std::optional<T>>();
        scope_.start(detail::keep(std::move(task), into));
        EXPECT_TRUE(palomir::testing::runUntil([&] { return into->has_value(); }, taskLimit_));
        if (!into->has_value()) return std::nullopt;
        return std::move(**into);
    }

    void await(client::Task<> task) {
        auto done = std::make_shared<bool>(false);
        scope_.start(detail::finished(std::move(task), done));
        EXPECT_TRUE(palomir::testing::runUntil([&] { return *done; }, taskLimit_));
    }

    palomir::testing::RealBackend real_{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    client::SystemClock clock_;
    client::MemoryPreferenceStore preferences_;
    client::TaskScope scope_;

  private:
    std::chrono::minutes taskLimit_;
};

}  // namespace palomir::library::real_library
