// Viewport frames from the real library: a project-made RAW photo imported into
// a catalog of the test's own, shown by a render session. Frames arrive with
// rising numbers, and their surfaces stay in use while a frame is held.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace palomir::client {
namespace {

namespace fs = std::filesystem;
using palomir::testing::runUntil;

// Bridges a call to code that is no coroutine: it awaits the result and leaves it where the
// waiting side looks.
template <typename Response>
Task<> awaitCall(Call<Response> call, std::optional<Result<Response>>* answer) {
    Result<Response> result = co_await std::move(call);
    answer->emplace(std::move(result));
}

// Makes an asynchronous call look synchronous by running the event loop until the answer is there.
// It must be called from the thread whose loop delivers the answers.
template <typename Response>
Result<Response> wait(Call<Response> call) {
    TaskScope scope;
    std::optional<Result<Response>> answer;
    scope.start(awaitCall(std::move(call), &answer));
    if (!runUntil([&] { return answer.has_value(); }, std::chrono::seconds(120))) {
        // A timeout comes back as an ordinary error result, so callers need just the one check of
        // ok().
        return Result<Response>(PalomirError(4, "no answer in time"));
    }
    return std::move(*answer);
}

// Keeps every frame it reads, so that each one stays held.
Task<> keepFrames(Stream<PalomirFrame>* frames, std::vector<PalomirFrame>* kept) {
    for (;;) {
        Result<std::optional<PalomirFrame>> next = co_await frames->next();
        // Ends on an error as well as on an empty value, which marks the end of the stream.
        if (!next.ok() || !next.value().has_value()) co_return;
        kept->push_back(std::move(*next.value()));
    }
}

class RealFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path made =
            fs::path(PALOMIR_TEST_MADE_FIXTURES_DIR) / "raw" / "synthetic_bayer_rggb_1200.dng";
        // Skipping in SetUp also keeps the test body from running. The host is then never created,
        // which TearDown has to allow for.
        if (!fs::exists(made)) GTEST_SKIP() << "the build made no " << made;
        ASSERT_TRUE(top_.isValid());
        pictures_ = fs::path(top_.path().toStdString()) / "Pictures";
        fs::create_directories(pictures_);
        // The folder holds this one copy and nothing else; importThePhoto() counts on finding
        // exactly one version afterwards.
        fs::copy_file(made, pictures_ / "bayer.dng");

        PalomirHostOptions options;
        options.kernelLibrary = QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNELS_PATH));
        auto created = PalomirHost::create(linkedBackend(), options);
        ASSERT_TRUE(created.ok()) << created.error().message;
        host_ = created.value();
    }

    void TearDown() override {
        // Null when SetUp was skipped or stopped before the host was created.
        if (host_) host_->close();
    }

    // Imports the photo and returns its version's identifier.
    std::string importThePhoto() {
        v1::OpenCatalogRequest open;
        open.set_path(top_.filePath(QStringLiteral("Library.palomircatalog")).toStdString());
        // The temporary folder is new, so there is no catalog to open yet.
        open.set_create(true);
        const auto opened = wait(
            host_->call<v1::OpenCatalogResponse>("palomir.v1.CatalogService/OpenCatalog", open));
        if (!opened.ok()) {
            // The ASSERT macros return without a value and so cannot be used in a function that
            // returns a string. Failures are recorded here, and the empty string tells the test to
            // stop.
            ADD_FAILURE() << opened.error().message;
            return {};
        }
        v1::StartImportRequest import;
        import.set_folder(pictures_.string());
        import.set_actor(v1::ACTOR_USER);
        const auto started = wait(
            host_->call<v1::StartImportResponse>("palomir.v1.CatalogService/StartImport", import));
        if (!started.ok()) {
            ADD_FAILURE() << started.error().message;
            return {};
        }
        // The answer to StartImport only names a job; the versions are there once that job has
        // succeeded, so its state is polled.
        v1::GetJobRequest ask;
        ask.set_job_id(started.value().job_id());
        const QDeadlineTimer deadline(std::chrono::seconds(120));
        for (;;) {
            const auto job =
                wait(host_->call<v1::GetJobResponse>("palomir.v1.JobService/GetJob", ask));
            if (!job.ok()) {
                ADD_FAILURE() << job.error().message;
                return {};
            }
            const v1::JobState state = job.value().job().state();
            // Checked before the deadline, so a success seen late still counts as one.
            if (state == v1::JOB_STATE_SUCCEEDED) break;
            if (state == v1::JOB_STATE_FAILED || state == v1::JOB_STATE_CANCELLED ||
                deadline.hasExpired()) {
                ADD_FAILURE() << "the import did not succeed: " << job.value().DebugString();
                return {};
            }
            QThread::msleep(20);
        }
        v1::QueryVersionsRequest query;
        // Well above the single version expected: with a limit of 1, a photo imported twice would
        // go unnoticed.
        query.set_limit(10);
        const auto versions = wait(host_->call<v1::QueryVersionsResponse>(
            "palomir.v1.CatalogService/QueryVersions", query));
        if (!versions.ok() || versions.value().versions_size() != 1) {
            ADD_FAILURE() << "not one version";
            return {};
        }
        return versions.value().versions(0).version_id();
    }

    // The status covers only the request. The picture drawn for the new size arrives separately,
    // through the host's frame stream.
    Status showAt(const std::string& session, std::uint32_t width, std::uint32_t height) {
        v1::SetViewportRequest request;
        request.set_session_id(session);
        request.mutable_viewport()->mutable_size()->set_width(width);
        request.mutable_viewport()->mutable_size()->set_height(height);
        const auto answer = wait(
            host_->call<v1::SetViewportResponse>("palomir.v1.RenderService/SetViewport", request));
        if (!answer.ok()) return Status(answer.error());
        return Status();
    }

    // Declared before the host, so it is destroyed after it: the folder with the catalog is
    // deleted only when the fixture has let go of the host.
    QTemporaryDir top_;
    fs::path pictures_;
    std::shared_ptr<PalomirHost> host_;
};

TEST_F(RealFrames, ASessionDeliversNumberedFramesWhoseSurfacesAreInUseWhileHeld) {
    const std::string version = importThePhoto();
    ASSERT_FALSE(version.empty());
    v1::OpenSessionRequest open;
    open.set_version_id(version);
    const auto session =
        wait(host_->call<v1::OpenSessionResponse>("palomir.v1.RenderService/OpenSession", open));
    ASSERT_TRUE(session.ok()) << session.error().message;
    const std::string id = session.value().session_id();

    // Declared before the scope, so it outlives the task that appends to it.
    std::vector<PalomirFrame> kept;
    TaskScope scope;
    // Reading begins before a size is set, so the collection is already waiting when the first
    // frame comes.
    scope.start(keepFrames(&host_->frameStream(), &kept));

    ASSERT_TRUE(showAt(id, 320, 240).ok());
    ASSERT_TRUE(runUntil([&] { return !kept.empty(); }, std::chrono::seconds(120)));
    // More than one frame may have arrived by now; the newest number is the one the next size has
    // to exceed.
    const std::uint64_t first = kept.back().number;
    palomir_surface* held = kept.back().surface();
    // A reference of the test's own, to look at the surface once the frame is gone.
    palomir_surface_retain(held);
    EXPECT_TRUE(palomir_surface_is_in_use(held));
    EXPECT_EQ(palomir_surface_width(held), kept.back().metadata.region().width());

    // A different size makes the session draw again, which is what brings a frame with a higher
    // number.
    ASSERT_TRUE(showAt(id, 200, 150).ok());
    ASSERT_TRUE(runUntil([&] { return kept.back().number > first; }, std::chrono::seconds(120)));
    // Numbers must rise strictly, but gaps are allowed, since a frame may be passed over.
    for (std::size_t i = 1; i < kept.size(); ++i) {
        EXPECT_GT(kept[i].number, kept[i - 1].number);
    }
    EXPECT_TRUE(palomir_surface_is_in_use(held)) << "the first frame is still held";

    // Destroys all the frames together, and with them their hold on the surfaces.
    kept.clear();
    EXPECT_FALSE(palomir_surface_is_in_use(held)) << "no frame holds the surface any more";
    // Balances the retain above and comes last, because the surface may be gone after it.
    palomir_surface_release(held);
}

}  // namespace
}  // namespace palomir::client
