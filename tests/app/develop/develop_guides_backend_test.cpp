// Point mapping, the guides' fit and the level over the real library: a
// render session on the synthetic Bayer photo the build makes.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend_calls.hpp"
#include "event_loop.hpp"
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
using style::ChangePhase;
using testing::wait;
using Points = std::vector<std::optional<QPointF>>;

constexpr auto k_generous = std::chrono::minutes(2);
constexpr const char* k_photo = "synthetic_bayer_rggb_1200.dng";

std::optional<fs::path> madeRaw(const std::string& name) {
    const fs::path made = fs::path(PALOMIR_TEST_MADE_FIXTURES_DIR) / "raw" / name;
    if (fs::exists(made)) return made;
    const char* fixtures = std::getenv("PALOMIR_FIXTURES_DIR");
    if (fixtures && *fixtures) {
        const fs::path shared = fs::path(fixtures) / "raw" / name;
        if (fs::exists(shared)) return shared;
    }
    return std::nullopt;
}

template <typename T>
client::Task<> awaitInto(client::Task<T> task, std::optional<T>* out) {
    T value = co_await std::move(task);
    out->emplace(std::move(value));
}

v1::ParameterValue number(double value) {
    v1::ParameterValue made;
    made.set_number(value);
    return made;
}

class GuidesOverTheBackend : public ::testing::Test {
  protected:
    // Imports the photo, makes the model and opens the photo fitted to 400 × 300.
    bool start() {
        const std::optional<fs::path> bayer = madeRaw(k_photo);
        if (!bayer || !real.start()) return false;
        fs::copy_file(*bayer, real.photos() / "first.dng");
        v1::StartImportRequest import;
        import.set_folder(real.photos().string());
        import.set_actor(v1::ACTOR_USER);
        const auto started = wait(client::CatalogServiceClient(real.host()).startImport(import));
        EXPECT_TRUE(started.ok()) << started.error().message;
        if (!started.ok() || !jobSucceeds(started.value().job_id())) return false;
        v1::QueryVersionsRequest query;
        query.set_limit(10);
        const auto versions = wait(client::CatalogServiceClient(real.host()).queryVersions(query));
        EXPECT_TRUE(versions.ok());
        if (!versions.ok() || versions.value().versions_size() != 1) return false;
        model = std::make_unique<DevelopModel>(real.host(), *real.backend().events(), preferences, clock);
        if (!runUntil([&] { return !model->layout().adjustments().empty(); }, k_generous)) return false;
        model->layOut(QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), 1);
        model->open(versions.value().versions(0).version_id());
        if (!runUntil([&] { return model->details().has_value() || model->failure().has_value(); }, k_generous)) {
            return false;
        }
        EXPECT_FALSE(model->failure().has_value()) << model->failure()->message;
        return !model->failure() && settled();
    }

    bool jobSucceeds(const std::string& id) {
        v1::GetJobRequest job;
        job.set_job_id(id);
        const QDeadlineTimer deadline(std::chrono::minutes(3));
        for (;;) {
            const auto answer = wait(client::JobServiceClient(real.host()).getJob(job));
            if (!answer.ok()) return false;
            const v1::JobState state = answer.value().job().state();
            if (state == v1::JOB_STATE_SUCCEEDED) return true;
            if (state == v1::JOB_STATE_FAILED || state == v1::JOB_STATE_CANCELLED || deadline.hasExpired()) {
                ADD_FAILURE() << answer.value().DebugString();
                return false;
            }
            runUntil([] { return false; }, std::chrono::milliseconds(20));
        }
    }

    bool settled() {
        return runUntil(
            [&] {
                return model->work() && model->work()->waitingChanges == 0 && model->frame() &&
                       !model->awaitsFrame();
            },
            k_generous);
    }

    template <typename T>
    std::optional<T> finish(client::Task<T> task) {
        std::optional<T> out;
        scope.start(awaitInto(std::move(task), &out));
        runUntil([&] { return out.has_value(); }, k_generous);
        return out;
    }

    Points map(std::vector<QPointF> points, v1::CoordinateSpace from, v1::CoordinateSpace to) {
        return finish(model->mapPoints(std::move(points), from, to)).value_or(Points());
    }

    void TearDown() override { model.reset(); }

    palomir::testing::RealBackend real{QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::unique_ptr<DevelopModel> model;
    client::TaskScope scope;
};

#define START_OR_SKIP()                                                            \
    do {                                                                           \
        if (!madeRaw(k_photo)) GTEST_SKIP() << "the build has not made " << k_photo; \
        ASSERT_TRUE(start());                                                      \
    } while (false)

TEST_F(GuidesOverTheBackend, PointsMapThereAndBackAndIntoACommittedCrop) {
    START_OR_SKIP();
    const std::vector<QPointF> points{{0.1, 0.2}, {0.5, 0.5}, {0.9, 0.75}, {0.33, 0.66}};
    const Points shown = map(points, v1::COORDINATE_SPACE_SOURCE, v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    ASSERT_EQ(shown.size(), points.size());
    std::vector<QPointF> there;
    for (const auto& point : shown) {
        ASSERT_TRUE(point);
        there.push_back(*point);
    }
    const Points back = map(there, v1::COORDINATE_SPACE_CROPPED_OUTPUT, v1::COORDINATE_SPACE_SOURCE);
    ASSERT_EQ(back.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        ASSERT_TRUE(back[i]) << i;
        EXPECT_NEAR(back[i]->x(), points[i].x(), 1e-6) << i;
        EXPECT_NEAR(back[i]->y(), points[i].y(), 1e-6) << i;
    }

    model->apply({Change{"crop_rotate", "crop_left", number(10)}, Change{"crop_rotate", "crop_top", number(20)},
                  Change{"crop_rotate", "crop_right", number(60)}, Change{"crop_rotate", "crop_bottom", number(50)}},
                 ChangePhase::ended);
    ASSERT_TRUE(runUntil([&] { return model->documentCrop().rect == QRectF(0.1, 0.2, 0.5, 0.3); }, k_generous));
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    const Points centre = map({{0.35, 0.35}}, v1::COORDINATE_SPACE_OUTPUT, v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    ASSERT_EQ(centre.size(), 1u);
    ASSERT_TRUE(centre[0]);
    EXPECT_NEAR(centre[0]->x(), 0.5, 1e-6);
    EXPECT_NEAR(centre[0]->y(), 0.5, 1e-6);
    EXPECT_FALSE(model->failure());
}

TEST_F(GuidesOverTheBackend, TwoVerticalGuidesFitTheCropAndALevelIsAnswered) {
    START_OR_SKIP();
    model->selectTool(Tool::crop);
    ASSERT_TRUE(model->crop());
    const int entered = model->draftRequest();
    ASSERT_TRUE(runUntil([&] { return model->shownDraftRequest() >= entered; }, k_generous));
    // Two lines leaning towards each other, as verticals seen from below do.
    model->addGuide({0.2, 0.1}, {0.3, 0.9});
    ASSERT_TRUE(runUntil([&] { return model->guides().size() == 1; }, k_generous));
    model->addGuide({0.8, 0.1}, {0.7, 0.9});
    ASSERT_TRUE(runUntil([&] { return model->guides().size() == 2; }, k_generous));
    for (const CropGuide& guide : model->guides()) EXPECT_EQ(guide.direction, CropGuide::Direction::vertical);
    ASSERT_TRUE(runUntil([&] { return model->crop()->perspective.at("vertical") != 0; }, k_generous))
        << (model->failure() ? model->failure()->message : "no failure");
    ASSERT_TRUE(runUntil([&] { return model->work()->waitingChanges == 0 && !model->awaitsFrame(); }, k_generous));

    // The crop holds the backend's fit of these guides, rounded.
    v1::FitPerspectiveRequest request;
    request.set_session_id(*model->sessionID());
    for (const CropGuide& guide : model->guides()) {
        v1::Guide* sent = request.add_guides();
        sent->mutable_start()->set_x(guide.start.x());
        sent->mutable_start()->set_y(guide.start.y());
        sent->mutable_end()->set_x(guide.end.x());
        sent->mutable_end()->set_y(guide.end.y());
        sent->set_direction(v1::GUIDE_DIRECTION_VERTICAL);
    }
    const auto fit = wait(client::RenderServiceClient(real.host()).fitPerspective(request));
    ASSERT_TRUE(fit.ok()) << fit.error().message;
    EXPECT_EQ(model->crop()->angle, std::round(fit.value().angle() * 100) / 100);
    EXPECT_EQ(model->crop()->perspective.at("vertical"), std::round(fit.value().vertical() * 10) / 10);
    EXPECT_EQ(model->crop()->perspective.at("horizontal"), std::round(fit.value().horizontal() * 10) / 10);
    EXPECT_EQ(model->guidePlaces().size(), 2u);

    const std::optional<bool> levelled = finish(model->levelPicture());
    ASSERT_TRUE(levelled);
    EXPECT_FALSE(model->failure()) << model->failure()->message;
    EXPECT_EQ(model->guides().empty(), *levelled) << "a found level clears the guides";
}

}  // namespace
}  // namespace palomir::develop
