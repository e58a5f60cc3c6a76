#pragma once

// The develop model over the real library: a started backend with photos
// imported, waited on by running the event loop, for the develop model's
// tests over the real backend.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QRectF>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend_calls.hpp"
#include "draft_calls.hpp"
#include "event_loop.hpp"
#include "made_raw.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/develop_model.hpp"
#include "real_backend.hpp"
#include "task_waits.hpp"

namespace palomir::develop::testing {

// The job's last answer, asked every 20 ms until it has ended or three
// minutes have passed; the error of the first ask that fails.
inline client::Result<v1::GetJobResponse> endedJob(palomir::testing::RealBackend& real,
                                                   const std::string& id) {
    v1::GetJobRequest job;
    job.set_job_id(id);
    const QDeadlineTimer deadline(std::chrono::minutes(3));
    for (;;) {
        client::Result<v1::GetJobResponse> answer =
            wait(client::JobServiceClient(real.host()).getJob(job));
        if (!answer.ok()) return answer;
        const v1::JobState state = answer.value().job().state();
        if (state != v1::JOB_STATE_QUEUED && state != v1::JOB_STATE_RUNNING) return answer;
        if (deadline.hasExpired()) return answer;
        palomir::testing::runUntil([] { return false; }, std::chrono::milliseconds(20));
    }
}

// Whether the job succeeded; a failure when it failed, was cancelled or did
// not end in three minutes.
inline bool jobSucceeds(palomir::testing::RealBackend& real, const std::string& id) {
    const client::Result<v1::GetJobResponse> answer = endedJob(real, id);
    if (!answer.ok()) return false;
    if (answer.value().job().state() == v1::JOB_STATE_SUCCEEDED) return true;
    ADD_FAILURE() << answer.value().DebugString();
    return false;
}

// A fatal failure unless the job succeeds.
inline void expectJobSucceeds(palomir::testing::RealBackend& real, const std::string& id) {
    const client::Result<v1::GetJobResponse> answer = endedJob(real, id);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    ASSERT_EQ(answer.value().job().state(), v1::JOB_STATE_SUCCEEDED)
        << answer.value().DebugString();
}

// The photo the panels' tests open.
inline constexpr const char* kBayerPhoto = "synthetic_bayer_rggb_1200.dng";

// The real backend with the model over it. `start` imports the made photos
// and makes the model; `openPhoto` opens one fitted to 400 × 300.
class DevelopOverTheBackend : public ::testing::Test {
  protected:
    static constexpr auto kGenerous = std::chrono::minutes(2);

    // `modelSource`: where the backend would download models from (none:
    // nowhere).
    explicit DevelopOverTheBackend(std::optional<QUrl> modelSource = std::nullopt)
        : real(QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)),
               std::move(modelSource)) {}

    // Starts the backend, imports `photos` (each copied under its name) and
    // makes the model, its layout loaded: the version ids, or nothing (with a
    // failure when something failed) when a photo is missing or a step fails.
    std::optional<std::vector<std::string>> start(
        const std::vector<std::pair<std::string, std::string>>& photos) {
        std::vector<std::pair<std::filesystem::path, std::string>> found;
        for (const auto& [made, name] : photos) {
            const std::optional<std::filesystem::path> path = madeRaw(made);
            if (!path) return std::nullopt;
            found.emplace_back(*path, name);
        }
        if (!real.start()) return std::nullopt;
        for (const auto& [path, name] : found)
            std::filesystem::copy_file(path, real.photos() / name);
        v1::StartImportRequest import;
        import.set_folder(real.photos().string());
        import.set_actor(v1::ACTOR_USER);
        const auto started = wait(client::CatalogServiceClient(real.host()).startImport(import));
        EXPECT_TRUE(started.ok()) << started.error().message;
        if (!started.ok() || !jobSucceeds(real, started.value().job_id())) return std::nullopt;
        v1::QueryVersionsRequest query;
        query.set_limit(10);
        const auto versions = wait(client::CatalogServiceClient(real.host()).queryVersions(query));
        EXPECT_TRUE(versions.ok());
        if (!versions.ok() || versions.value().versions_size() != static_cast<int>(photos.size())) {
            return std::nullopt;
        }
        std::vector<std::string> ids;
        for (const auto& version : versions.value().versions()) ids.push_back(version.version_id());
        model = std::make_unique<DevelopModel>(real.host(), *real.backend().events(), preferences,
                                               clock);
        if (!palomir::testing::runUntil(
                [&] { return !model->catalogue().layout().adjustments().empty(); }, kGenerous))
            return std::nullopt;
        return ids;
    }

    // Opens `id` fitted to 400 × 300 and waits for its settled frame.
    bool openPhoto(const std::string& id) {
        model->layOut(QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), 1);
        model->open(id);
        if (!palomir::testing::runUntil(
                [&] { return model->details().has_value() || model->failure().has_value(); },
                kGenerous)) {
            return false;
        }
        EXPECT_FALSE(model->failure().has_value()) << model->failure()->message;
        return !model->failure() && settled();
    }

    // The edit queue is empty and a frame of the document's revision is shown.
    bool settled() {
        return palomir::testing::runUntil(
            [&] {
                return model->work() && model->work()->waitingChanges == 0 &&
                       model->renderViewport().frame() && !model->renderViewport().awaitsFrame();
            },
            kGenerous);
    }

    template <typename T>
    std::optional<T> finish(client::Task<T> task) {
        return finishIn(scope, std::move(task), kGenerous);
    }

    bool finish(client::Task<> task) { return finishIn(scope, std::move(task), kGenerous); }

    void TearDown() override { model.reset(); }

    palomir::testing::RealBackend real;
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::unique_ptr<DevelopModel> model;
    client::TaskScope scope;
};

// The synthetic Bayer photo imported and open fitted to 400 × 300, its frame
// settled.
class BayerPhotoOverTheBackend : public DevelopOverTheBackend {
  protected:
    static constexpr const char* kPhoto = "synthetic_bayer_rggb_1200.dng";

    bool start() {
        const auto versions = DevelopOverTheBackend::start({{kPhoto, "first.dng"}});
        if (!versions) return false;
        versionID = versions->front();
        return openPhoto(versionID);
    }

    std::string versionID;
};

}  // namespace palomir::develop::testing

// Skips the test when the build has not made the photo, else opens it.
#define OPEN_PHOTO_OR_SKIP()                                     \
    do {                                                         \
        if (!::palomir::develop::testing::madeRaw(kPhoto))       \
            GTEST_SKIP() << "the build has not made " << kPhoto; \
        ASSERT_TRUE(start());                                    \
    } while (false)
