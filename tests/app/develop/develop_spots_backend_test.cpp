// Retouch spots over the real library: a heal brush stroke mapped by the
// brush painter and committed as a brush spot, and a clone ellipse spot, both
// in the version's document at new revisions, then removed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend_calls.hpp"
#include "develop_backend_fixture.hpp"
#include "event_loop.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/brush_painter.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/retouch_spots.hpp"
#include "real_backend.hpp"

namespace palomir::develop {
namespace {

namespace fs = std::filesystem;
namespace v1 = palomir::v1;
using palomir::testing::runUntil;
using style::ChangePhase;
using testing::madeRaw;
using testing::wait;

using palomir::testing::kGenerous;

// Everything the model is built from is a member declared ahead of it, so the backend, preferences
// and clock outlive it. Each test starts its own library and catalog, opens one version through
// the model, and compares the model's view with what the edit service answers.
class SpotsOverTheBackend : public ::testing::Test {
  protected:
    // The photo imported, opened fitted to 400 × 300, its first frame shown.
    void openPhoto() {
        const std::optional<fs::path> bayer = madeRaw("synthetic_bayer_rggb_1200.dng");
        // The skip returns from this helper alone, so a test has to look at IsSkipped() and
        // HasFatalFailure() before it goes on.
        if (!bayer)
            GTEST_SKIP()
                << "neither the build nor PALOMIR_FIXTURES_DIR has synthetic_bayer_rggb_1200.dng";
        ASSERT_TRUE(real.start());
        fs::copy_file(*bayer, real.photos() / "first.dng");
        v1::StartImportRequest import;
        import.set_folder(real.photos().string());
        import.set_actor(v1::ACTOR_USER);
        const auto started = wait(client::CatalogServiceClient(real.host()).startImport(import));
        ASSERT_TRUE(started.ok()) << started.error().message;
        // The import's answer carries only a job id; the version can be queried once that job has
        // succeeded.
        ASSERT_NO_FATAL_FAILURE(testing::expectJobSucceeds(real, started.value().job_id()));
        v1::QueryVersionsRequest query;
        query.set_limit(10);
        const auto versions = wait(client::CatalogServiceClient(real.host()).queryVersions(query));
        ASSERT_TRUE(versions.ok()) << versions.error().message;
        ASSERT_EQ(versions.value().versions_size(), 1);
        version = versions.value().versions(0).version_id();

        model = std::make_unique<DevelopModel>(real.host(), *real.backend().events(), preferences,
                                               clock);
        // The catalogue of adjustments arrives by itself after the model is made, so the photo is
        // opened only when it is there.
        ASSERT_TRUE(runUntil([&] { return !model->catalogue().layout().adjustments().empty(); },
                             kGenerous));
        model->layOut(QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), 1);
        model->open(version);
        // Either outcome ends the wait, so a failed open is reported with its message instead of
        // as a timeout.
        ASSERT_TRUE(
            runUntil([&] { return model->details().has_value() || model->failure().has_value(); },
                     kGenerous));
        ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
        // A frame may be present while a newer one is still due; both conditions together mean
        // that the picture shown is the final one for this layout.
        ASSERT_TRUE(runUntil(
            [&] {
                return model->renderViewport().frame().has_value() &&
                       !model->renderViewport().awaitsFrame();
            },
            kGenerous));
    }

    // The model goes while the backend, preferences and clock it was given still exist.
    void TearDown() override {
        painter.reset();
        model.reset();
    }

    // Waits for the edit queue to empty; the revision it reached.
    std::uint32_t settled() {
        // While work() is empty the queue's state is unknown and counts as not settled. A timeout
        // is recorded as a failure, but the revision is still returned and the test continues.
        EXPECT_TRUE(runUntil([&] { return model->work() && model->work()->waitingChanges == 0; },
                             kGenerous));
        return model->revision();
    }

    // Asks the edit service instead of the model, so the checks see what was committed and not a
    // local draft. A failed call yields an empty answer, which the size checks that follow can
    // handle.
    v1::GetDocumentResponse stored() {
        v1::GetDocumentRequest request;
        request.set_version_id(version);
        const auto answer = wait(client::EditServiceClient(real.host()).getDocument(request));
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        return answer.ok() ? answer.value() : v1::GetDocumentResponse();
    }

    palomir::testing::RealBackend real{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::string version;
    std::unique_ptr<DevelopModel> model;
    std::unique_ptr<BrushPainter> painter = std::make_unique<BrushPainter>();
};

TEST_F(SpotsOverTheBackend, APaintedHealSpotAndACloneSpotAreStoredThenRemoved) {
    openPhoto();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::uint32_t start = model->revision();

    // A heal brush stroke across the picture, mapped by the painter.
    std::vector<QPointF> ended;
    bool finished = false;
    int ongoing = 0;
    // Ongoing reports are only counted; the points are kept from the closing one. The handler
    // captures locals by reference, so the test waits for finished before it reads ended.
    const BrushPainter::ChangeHandler handler = [&](const std::vector<QPointF>& points,
                                                    ChangePhase phase) {
        if (phase == ChangePhase::ongoing) {
            ++ongoing;
            return;
        }
        ended = points;
        finished = true;
    };
    int accepted = 0;
    for (int i = 0; i < 40; ++i) {
        // Forty positions run along y = 0.5 from x = 0.3 to 0.3 + 0.005 × 39 = 0.495, all well
        // inside the picture, so none may be refused.
        if (painter->add(QPointF(0.3 + 0.005 * i, 0.5), 1, *model, handler)) ++accepted;
        // After the 10th, 20th, 30th and 40th position the event loop runs, so that mapped points
        // can arrive while the stroke is still being painted; the check for at least one ongoing
        // report depends on it.
        if (i % 10 == 9) palomir::testing::runPending();
    }
    painter->finish(*model, handler);
    ASSERT_TRUE(runUntil([&] { return finished; }, kGenerous));
    EXPECT_GE(ongoing, 1);
    EXPECT_EQ(accepted, 40);
    EXPECT_EQ(painter->mappedOutputs(), 40u);
    ASSERT_EQ(ended.size(), 40u) << "every position inside the picture maps";
    for (const QPointF& p : ended) {
        EXPECT_GT(p.x(), 0.0);
        EXPECT_LT(p.x(), 1.0);
    }
    model->spotEditing().setSpotMode(v1::RETOUCH_MODE_HEAL);
    // The new spot becomes the selected one at once, so its id is read before the commit and later
    // compared with the stored one.
    model->spotEditing().addBrushSpot(ended, 0.02);
    const std::string healed = model->spotEditing().selectedSpotID().value_or("");
    // Settling between the two spots gives each its own revision, so that start < afterBrush <
    // afterEllipse can be checked.
    const std::uint32_t afterBrush = settled();
    EXPECT_GT(afterBrush, start);
    ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;

    model->spotEditing().setSpotMode(v1::RETOUCH_MODE_CLONE);
    model->spotEditing().addSpot(QPointF(0.7, 0.3), 0.05);
    const std::string cloned = model->spotEditing().selectedSpotID().value_or("");
    const std::uint32_t afterEllipse = settled();
    EXPECT_GT(afterEllipse, afterBrush);
    ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;

    const v1::GetDocumentResponse both = stored();
    EXPECT_EQ(both.revision(), afterEllipse);
    ASSERT_EQ(both.document().retouch_spots_size(), 2);
    const v1::RetouchSpot& brush = both.document().retouch_spots(0);
    // Spots are stored in the order they were added: the brush at 0, the ellipse at 1.
    EXPECT_EQ(brush.id(), healed);
    EXPECT_EQ(brush.mode(), v1::RETOUCH_MODE_HEAL);
    ASSERT_TRUE(brush.has_brush());
    // The whole stroke stays one stroke with all 40 mapped points, neither thinned nor split.
    ASSERT_EQ(brush.brush().strokes_size(), 1);
    EXPECT_EQ(brush.brush().strokes(0).points_size(), 40);
    const v1::RetouchSpot& ellipse = both.document().retouch_spots(1);
    EXPECT_EQ(ellipse.id(), cloned);
    EXPECT_EQ(ellipse.mode(), v1::RETOUCH_MODE_CLONE);
    ASSERT_TRUE(ellipse.has_ellipse());
    EXPECT_EQ(ellipse.ellipse().radius_x(), 0.05);
    // The test never chose a source offset; the model did, so the stored one is compared with the
    // model's own spot.
    EXPECT_EQ(ellipse.source_offset().x(), model->spotEditing().spots()[1].source_offset().x());

    // A drag of the ellipse, then both removed.
    model->spotEditing().updateSpot(cloned, ChangePhase::ongoing, [](v1::RetouchSpot& s) {
        s = moved(s, {0.6, 0.3});
    });
    model->spotEditing().removeAllSpots();
    const std::uint32_t afterRemoval = settled();
    EXPECT_GT(afterRemoval, afterEllipse);
    EXPECT_TRUE(model->liveDrafts().draftSpots().empty());
    ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
    const v1::GetDocumentResponse none = stored();
    EXPECT_EQ(none.revision(), afterRemoval);
    EXPECT_EQ(none.document().retouch_spots_size(), 0);
    EXPECT_TRUE(model->spotEditing().spots().empty());
}

}  // namespace
}  // namespace palomir::develop
