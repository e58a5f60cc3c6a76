// The develop model over the real library: a catalog in a temporary folder
// with the synthetic Bayer photo the build makes imported and a virtual copy of it,
// opened, laid out at two backing scales, zoomed, compared and closed.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "backend_calls.hpp"
#include "develop_backend_fixture.hpp"
#include "event_loop.hpp"
#include "made_raw.hpp"
#include "palomir/client/backend_texts.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"
#include "real_backend.hpp"

namespace palomir::develop {
namespace {

namespace fs = std::filesystem;
namespace v1 = palomir::v1;
using palomir::testing::runUntil;
using testing::madeRaw;
using testing::wait;

using palomir::testing::kGenerous;

class DevelopModelOverTheBackend : public ::testing::Test {
  protected:
    // The main frame of the newest request, once it has come.
    bool awaitMainFrame(DevelopModel& model) {
        // Both conditions are needed. A frame may be left over from an earlier request while a
        // newer one is awaited, and before the first request nothing is awaited although there is
        // no frame.
        return runUntil(
            [&] {
                return model.renderViewport().frame().has_value() &&
                       !model.renderViewport().awaitsFrame();
            },
            kGenerous);
    }

    // Whether the backend still knows the session, asked until it does not
    // (closing runs in the model's own time) or for two minutes.
    bool sessionForgotten(const std::string& session) {
        v1::GetPendingRequest pending;
        pending.set_session_id(session);
        const QDeadlineTimer deadline(kGenerous);
        while (!deadline.hasExpired()) {
            // Any failed answer is taken as the session being unknown, so this is asked while the
            // backend is otherwise running well.
            if (!wait(client::RenderServiceClient(real.host()).getPending(pending)).ok())
                return true;
            // The condition is false throughout, so this simply runs the event loop for 20 ms. The
            // model's closing can go on meanwhile, and the backend is not asked without a pause.
            runUntil([] { return false; }, std::chrono::milliseconds(20));
        }
        return false;
    }

    // Declared first and so destroyed last. The models are local to the tests and go before it and
    // before the preferences and the clock they were given.
    palomir::testing::RealBackend real{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
};

TEST_F(DevelopModelOverTheBackend, OpensLaysOutZoomsComparesAndCloses) {
    const std::optional<fs::path> bayer = madeRaw("synthetic_bayer_rggb_1200.dng");
    if (!bayer)
        GTEST_SKIP()
            << "neither the build nor PALOMIR_FIXTURES_DIR has synthetic_bayer_rggb_1200.dng";
    ASSERT_TRUE(real.start());
    fs::copy_file(*bayer, real.photos() / "first.dng");
    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    const auto started = wait(client::CatalogServiceClient(real.host()).startImport(import));
    // A good answer means that the import job has started, not that the photo is in. The versions
    // are asked for after the job has succeeded.
    ASSERT_TRUE(started.ok()) << started.error().message;
    testing::expectJobSucceeds(real, started.value().job_id());
    // A fatal failure inside the helper leaves the helper alone, so the test has to stop itself
    // here.
    if (HasFatalFailure()) return;
    v1::QueryVersionsRequest query;
    query.set_limit(10);
    const auto versions = wait(client::CatalogServiceClient(real.host()).queryVersions(query));
    ASSERT_TRUE(versions.ok()) << versions.error().message;
    // The limit of 10 leaves room for surplus versions, so a photo imported twice would show up
    // here.
    ASSERT_EQ(versions.value().versions_size(), 1) << versions.value().DebugString();
    const std::string first = versions.value().versions(0).version_id();
    // The copy is a second version of the same photo, which lets the test change versions without
    // a second file.
    v1::CreateVirtualCopyRequest copy;
    copy.set_version_id(first);
    copy.set_actor(v1::ACTOR_USER);
    const auto copied = wait(client::CatalogServiceClient(real.host()).createVirtualCopy(copy));
    ASSERT_TRUE(copied.ok()) << copied.error().message;
    const std::string second = copied.value().version().version_id();

    auto model =
        std::make_unique<DevelopModel>(real.host(), *real.backend().events(), preferences, clock);
    // The adjustments' layout is loaded in the model's own time, so the test waits for it before
    // it opens a version.
    ASSERT_TRUE(
        runUntil([&] { return !model->catalogue().layout().adjustments().empty(); }, kGenerous));
    model->open(first);
    // Waits for a failure as well, so that a refused opening is told at once with its message and
    // not as a time-out.
    ASSERT_TRUE(runUntil(
        [&] { return model->details().has_value() || model->failure().has_value(); }, kGenerous));
    ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
    ASSERT_TRUE(model->sessionID().has_value());
    EXPECT_TRUE(model->document().has_value());
    EXPECT_GT(model->revision(), 0u);
    EXPECT_GT(model->renderViewport().sourceSize().width(), 0);
    EXPECT_EQ(model->details()->version().version_id(), first);

    // Fitted at backing 1 and 2: a frame of the free area's device size.
    for (const double backing : {1.0, 2.0}) {
        SCOPED_TRACE(backing);
        model->layOut(QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), backing);
        ASSERT_TRUE(awaitMainFrame(*model));
        const v1::Frame& frame = model->renderViewport().frame()->metadata;
        // The fitted picture must not exceed the area in device pixels: 400 x 300 at backing 1,
        // 800 x 600 at backing 2.
        EXPECT_LE(frame.region().width(), static_cast<std::uint32_t>(400 * backing));
        EXPECT_LE(frame.region().height(), static_cast<std::uint32_t>(300 * backing));
        // One side has to fill the area, whichever the picture's shape allows. A 3:2 picture at
        // backing 2 would come as 800 x 533: the width reaches its limit and the height stays
        // below 600.
        EXPECT_TRUE(frame.region().width() == static_cast<std::uint32_t>(400 * backing) ||
                    frame.region().height() == static_cast<std::uint32_t>(300 * backing))
            << frame.DebugString();
        EXPECT_TRUE(frame.has_histogram());
        EXPECT_FALSE(model->renderViewport().histogram().red.empty());
    }

    // Scale 1: the requested region.
    model->zoom(1, QPointF(200, 150));
    // The request is there as soon as zoom returns, before any frame for it.
    ASSERT_TRUE(model->renderViewport().requested().has_value());
    // Copied, because the frame that comes later is compared with the region asked for at this
    // point.
    const QRectF region = model->renderViewport().requested()->region;
    // The scale is part of the condition because the frame at hand may still be the fitted one
    // from above.
    ASSERT_TRUE(runUntil(
        [&] {
            return model->renderViewport().frame() &&
                   model->renderViewport().frame()->metadata.scale() == 1 &&
                   !model->renderViewport().awaitsFrame();
        },
        kGenerous));
    const v1::Frame& zoomed = model->renderViewport().frame()->metadata;
    // The request has fractional coordinates and the frame whole pixels. An x of 123.6 has to come
    // back as 124, not cut to 123.
    EXPECT_EQ(zoomed.region().x(), static_cast<std::uint32_t>(std::round(region.x())));
    EXPECT_EQ(zoomed.region().y(), static_cast<std::uint32_t>(std::round(region.y())));
    EXPECT_EQ(zoomed.region().width(), static_cast<std::uint32_t>(std::round(region.width())));
    EXPECT_EQ(zoomed.region().height(), static_cast<std::uint32_t>(std::round(region.height())));
    model->setZoom(Zoom::fit());

    // Split compare: frames of both sessions.
    model->toggleCompare(Compare::split);
    // The picture before the edits has a session of its own, which must be open before a frame of
    // it can come.
    ASSERT_TRUE(
        runUntil([&] { return model->renderViewport().beforeSessionID().has_value(); }, kGenerous));
    ASSERT_TRUE(
        runUntil([&] { return model->renderViewport().beforeFrame().has_value(); }, kGenerous));
    // The two frames are told apart by their session, so a frame delivered to the wrong side would
    // fail here or at the main frame below.
    EXPECT_EQ(model->renderViewport().beforeFrame()->metadata.session_id(),
              *model->renderViewport().beforeSessionID());
    ASSERT_TRUE(awaitMainFrame(*model));
    EXPECT_EQ(model->renderViewport().frame()->metadata.session_id(), *model->sessionID());
    model->toggleCompare(Compare::split);

    // Another version: the first session is gone from the backend.
    const std::string firstSession = *model->sessionID();
    model->open(second);
    ASSERT_TRUE(runUntil([&] { return model->sessionID().has_value(); }, kGenerous));
    EXPECT_TRUE(sessionForgotten(firstSession));

    // Closing everything.
    const std::string secondSession = *model->sessionID();
    model->open(std::nullopt);
    // The model lets go of the session at once, while the backend's side is closed later; hence a
    // plain check here and a wait in the next line.
    EXPECT_FALSE(model->sessionID().has_value());
    EXPECT_TRUE(sessionForgotten(secondSession));

    // Removing the open version from the catalog closes the model.
    model->open(second);
    ASSERT_TRUE(runUntil([&] { return model->sessionID().has_value(); }, kGenerous));
    v1::RemoveFromCatalogRequest remove;
    remove.mutable_selector()->mutable_versions()->add_version_ids(second);
    // Sent through the test's own client and not through the model, which has to learn of the
    // removal by itself.
    const auto removing = wait(client::CatalogServiceClient(real.host()).removeFromCatalog(remove));
    ASSERT_TRUE(removing.ok()) << removing.error().message;
    ASSERT_TRUE(runUntil([&] { return !model->versionID().has_value(); }, kGenerous));
    EXPECT_FALSE(model->sessionID().has_value());
    model.reset();
}

TEST_F(DevelopModelOverTheBackend, AMissingFileShowsItsFailureAloneAndOpensWhenItIsBack) {
    const std::optional<fs::path> bayer = madeRaw("synthetic_bayer_rggb_1200.dng");
    if (!bayer)
        GTEST_SKIP()
            << "neither the build nor PALOMIR_FIXTURES_DIR has synthetic_bayer_rggb_1200.dng";
    ASSERT_TRUE(real.start());
    const fs::path file = real.photos() / "away.dng";
    fs::copy_file(*bayer, file);
    v1::StartImportRequest import;
    import.set_folder(real.photos().string());
    import.set_actor(v1::ACTOR_USER);
    const auto started = wait(client::CatalogServiceClient(real.host()).startImport(import));
    ASSERT_TRUE(started.ok()) << started.error().message;
    testing::expectJobSucceeds(real, started.value().job_id());
    if (HasFatalFailure()) return;
    v1::QueryVersionsRequest query;
    query.set_limit(10);
    const auto versions = wait(client::CatalogServiceClient(real.host()).queryVersions(query));
    ASSERT_TRUE(versions.ok()) << versions.error().message;
    ASSERT_EQ(versions.value().versions_size(), 1);
    const std::string version = versions.value().versions(0).version_id();
    // Outside the photos folder, so the photo is really gone from there and not just renamed
    // within it. The place is still near it, because a rename cannot cross file systems.
    const fs::path kept = real.photos().parent_path() / "away.dng.kept";
    fs::rename(file, kept);
    // The folder's watcher marks it missing.
    v1::GetVersionRequest asked;
    asked.set_version_id(version);
    // Asks until the catalog has the status. Opened sooner, the version might still count as
    // present and the test would not meet the case it is about.
    ASSERT_TRUE(runUntil(
        [&] {
            const auto read = wait(client::CatalogServiceClient(real.host()).getVersion(asked));
            return read.ok() && read.value().version().status() == v1::FILE_STATUS_MISSING;
        },
        kGenerous));

    auto model =
        std::make_unique<DevelopModel>(real.host(), *real.backend().events(), preferences, clock);
    ASSERT_TRUE(
        runUntil([&] { return !model->catalogue().layout().adjustments().empty(); }, kGenerous));
    // Laid out before opening, so the size is known when the photo can be shown at last and no
    // further call is needed for a frame.
    model->layOut(QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), 1);
    model->open(version);
    ASSERT_TRUE(runUntil([&] { return model->failure().has_value(); }, kGenerous));
    EXPECT_EQ(model->failure()->code, v1::ERROR_CODE_FILE_MISSING);
    // The path is the one the photo was imported from, not the place where the test keeps the
    // file.
    EXPECT_EQ(client::path(*model->failure()), QString::fromStdString(file.string()))
        << "the notice names the file";
    ASSERT_TRUE(model->unshowable().has_value()) << "no waiting bar, no inspector";
    EXPECT_FALSE(model->renderViewport().awaitsFrame());
    // The version's details come although its file is missing, and they may arrive after the
    // failure.
    ASSERT_TRUE(runUntil([&] { return model->details().has_value(); }, kGenerous));

    // Put back, the folder's watcher sees it and the photo opens and shows.
    fs::rename(kept, file);
    // The test does not call open again: the model itself has to notice the file, open a session
    // and ask for a frame.
    ASSERT_TRUE(awaitMainFrame(*model));
    EXPECT_FALSE(model->unshowable().has_value());
    // The earlier failure must have gone by itself, as the test does not clear it.
    EXPECT_FALSE(model->failure().has_value());
    EXPECT_TRUE(model->sessionID().has_value());
    model->open(std::nullopt);
}

}  // namespace
}  // namespace palomir::develop
