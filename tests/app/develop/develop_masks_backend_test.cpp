// Masks over the real library: a render session on the synthetic Bayer photo
// the build makes; a luminance-range mask dragged and committed, a colour
// click making a colour-range part, and a mask picture imported, listed,
// placed and deleted.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

client::Task<> awaitDone(client::Task<> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

class MasksOverTheBackend : public ::testing::Test {
  protected:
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
        versionID = versions.value().versions(0).version_id();
        model = std::make_unique<DevelopModel>(real.host(), *real.backend().events(), preferences, clock);
        if (!runUntil([&] { return !model->layout().adjustments().empty(); }, k_generous)) return false;
        model->layOut(QRectF(0, 0, 400, 300), QRectF(0, 0, 400, 300), 1);
        model->open(versionID);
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

    bool finish(client::Task<> task) {
        bool done = false;
        scope.start(awaitDone(std::move(task), &done));
        return runUntil([&] { return done; }, k_generous);
    }

    v1::GetDocumentResponse committed() {
        v1::GetDocumentRequest request;
        request.set_version_id(versionID);
        const auto answer = wait(client::EditServiceClient(real.host()).getDocument(request));
        EXPECT_TRUE(answer.ok()) << answer.error().message;
        return answer.ok() ? answer.value() : v1::GetDocumentResponse();
    }

    void TearDown() override { model.reset(); }

    palomir::testing::RealBackend real{QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::unique_ptr<DevelopModel> model;
    std::string versionID;
    client::TaskScope scope;
};

#define START_OR_SKIP()                                                            \
    do {                                                                           \
        if (!madeRaw(k_photo)) GTEST_SKIP() << "the build has not made " << k_photo; \
        ASSERT_TRUE(start());                                                      \
    } while (false)

TEST_F(MasksOverTheBackend, ALuminanceMaskDraggedAndCommittedIsInTheNextRevision) {
    START_OR_SKIP();
    model->selectTool(Tool::mask);
    model->addMask(PartKind::luminanceRange);
    ASSERT_TRUE(model->selectedMaskID());
    const std::string id = *model->selectedMaskID();
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    const std::uint32_t inserted = committed().revision();
    for (const double ev : {0.2, 0.4, 0.6, 0.8}) model->setMaskParameter(id, "exposure", ev, ChangePhase::ongoing);
    model->setMaskParameter(id, "exposure", 1.0, ChangePhase::ended);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(runUntil([&] { return model->draftMasks().empty(); }, k_generous));
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    const v1::GetDocumentResponse document = committed();
    EXPECT_EQ(document.revision(), inserted + 1) << "the drag commits once";
    ASSERT_EQ(document.document().local_adjustments_size(), 1);
    const v1::LocalAdjustment& mask = document.document().local_adjustments(0);
    EXPECT_EQ(mask.id(), id);
    EXPECT_EQ(mask.settings().at("exposure"), 1.0);
    ASSERT_EQ(mask.selection().parts_size(), 1);
    EXPECT_TRUE(mask.selection().parts(0).has_luminance_range());
}

TEST_F(MasksOverTheBackend, AColourClickSamplesAndMakesAColourRangePart) {
    START_OR_SKIP();
    model->selectTool(Tool::mask);
    model->addMask(PartKind::colorRange);
    ASSERT_EQ(model->clickTarget(), ClickTarget::firstColor);
    const std::optional<v1::WorkingColor> sampled = finish(model->sampleColor(QPointF(0.5, 0.5))).value_or(std::nullopt);
    ASSERT_TRUE(sampled) << (model->failure() ? model->failure()->message : "not sampled");
    ASSERT_TRUE(finish(model->click(QPointF(0.5, 0.5))));
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    const v1::GetDocumentResponse document = committed();
    ASSERT_EQ(document.document().local_adjustments_size(), 1);
    const v1::SelectionPart& part = document.document().local_adjustments(0).selection().parts(0);
    ASSERT_TRUE(part.has_color_range());
    ASSERT_EQ(part.color_range().samples_size(), 1);
    EXPECT_EQ(part.color_range().range(), 25.0);
    EXPECT_NEAR(part.color_range().samples(0).red(), sampled->red(), 1e-9);
    EXPECT_NEAR(part.color_range().samples(0).green(), sampled->green(), 1e-9);
    EXPECT_EQ(model->clickTarget(), ClickTarget::color) << "the new part takes further samples";
}

TEST_F(MasksOverTheBackend, AMaskPictureIsImportedListedPlacedAndDeleted) {
    START_OR_SKIP();
    QImage picture(64, 48, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
    }
    const fs::path file = real.photos().parent_path() / "soft edge.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
    const std::optional<v1::MaskImage> imported =
        finish(model->importMaskImage(QUrl::fromLocalFile(QString::fromStdString(file.string())))).value_or(std::nullopt);
    ASSERT_TRUE(imported) << (model->failure() ? model->failure()->message : "no answer");
    EXPECT_EQ(imported->name(), "soft edge") << "an empty name takes the file's";
    ASSERT_EQ(model->maskImages().size(), 1u);
    EXPECT_EQ(model->maskImages()[0].image_id(), imported->image_id());

    model->selectTool(Tool::mask);
    model->addMask(PartKind::imageMask);
    model->placeMaskImage(imported->image_id());
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->failure()) << model->failure()->message;
    const v1::GetDocumentResponse document = committed();
    ASSERT_EQ(document.document().local_adjustments_size(), 1);
    EXPECT_EQ(document.document().local_adjustments(0).selection().parts(0).image_mask().image_id(),
              imported->image_id());

    // The history keeps the placed picture: its deletion is refused and
    // reported, and the list stays. A picture nothing uses goes.
    ASSERT_TRUE(finish(model->deleteMaskImage(imported->image_id())));
    EXPECT_TRUE(model->failure()) << "the history references it";
    EXPECT_EQ(model->maskImages().size(), 1u);
    model->setFailure(std::nullopt);
    const fs::path second = real.photos().parent_path() / "second.png";
    picture.mirror(true, false);
    ASSERT_TRUE(picture.save(QString::fromStdString(second.string()), "PNG"));
    const std::optional<v1::MaskImage> unused =
        finish(model->importMaskImage(QUrl::fromLocalFile(QString::fromStdString(second.string())))).value_or(std::nullopt);
    ASSERT_TRUE(unused);
    ASSERT_EQ(model->maskImages().size(), 2u);
    ASSERT_TRUE(finish(model->deleteMaskImage(unused->image_id())));
    EXPECT_FALSE(model->failure()) << model->failure()->message;
    ASSERT_EQ(model->maskImages().size(), 1u);
    EXPECT_EQ(model->maskImages()[0].image_id(), imported->image_id());
}

}  // namespace
}  // namespace palomir::develop
