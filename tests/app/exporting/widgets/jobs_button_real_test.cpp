// The jobs button and list over the real library: a new catalog whose opening
// starts its file check, then an import of a folder of small JPEGs that the
// list cancels. The naming delay runs on a virtual clock.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "event_loop.hpp"
#include "jobs_scene.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/jobs_model.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/exporting/jobs_button.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace palomir::exporting {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runUntil;
namespace v1 = palomir::v1;

// Limit for each single wait on the library, not for the whole test.
constexpr std::chrono::minutes kPatience(2);

// Coroutine that awaits one call and stores its result. The call is taken by value, so it lives in
// the coroutine and not in the caller's expression. The target is filled only once the answer is
// there, which makes has_value() the sign of completion; it must outlive the wait.
template <typename Response>
client::Task<> intoJobsAnswer(client::Call<Response> call,
                              std::optional<client::Result<Response>>* out) {
    client::Result<Response> result = co_await std::move(call);
    out->emplace(std::move(result));
}

// Turns an asynchronous call into a blocking one by running the event loop until the coroutine has
// filled out. A call that takes longer than kPatience comes back as an error result, so callers
// check ok() before value().
template <typename Response>
client::Result<Response> finishJobsCall(client::Call<Response> call) {
    client::TaskScope scope;
    std::optional<client::Result<Response>> out;
    scope.start(intoJobsAnswer(std::move(call), &out));
    if (!runUntil([&] { return out.has_value(); }, kPatience)) {
        return client::Result<Response>(client::PalomirError(4, "no answer in time"));
    }
    return std::move(*out);
}

// The result points into the model's own list and is null for an unknown id. Updates may change
// that list, so the test looks the job up again after each wait and does not keep the pointer.
const v1::Job* findJob(const client::JobsModel& model, const std::string& id) {
    const auto found = std::find_if(model.jobs().begin(), model.jobs().end(),
                                    [&](const v1::Job& job) { return job.job_id() == id; });
    return found == model.jobs().end() ? nullptr : &*found;
}

TEST(JobsButtonReal, NamesTheImportAfterTheDelayAndCancelsItFromTheList) {
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    ASSERT_TRUE(real.start());
    // The library works in real time, but the button's delays pass only when this clock is
    // advanced, so a slow import cannot use up the naming delay by itself.
    client::VirtualClock clock;
    style::FrameTicker ticker(clock);
    QWidget root;
    style::ViewContext::install(&root)->setGroundAndBackdrop(style::Ground::day,
                                                             style::Backdrop::matching);
    root.resize(420, 60);
    // Built before the catalog is opened, so that it exists when the file check begins to report.
    client::JobsModel model(real.host(), *real.backend().events(), clock);
    JobsButton* button = new JobsButton(model, {}, clock, ticker, &root);
    button->move(20, 16);
    root.show();

    v1::OpenCatalogRequest open;
    open.set_path((real.data() / "Jobs.palomircatalog").string());
    open.set_create(true);
    client::Result<v1::OpenCatalogResponse> opened =
        finishJobsCall(client::CatalogServiceClient(real.host()).openCatalog(open));
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const std::string check = opened.value().check_job_id();
    ASSERT_FALSE(check.empty());
    // The null test comes first because the job may not have reached the model yet. Waiting for
    // the check to end also leaves the import as the only active job, the one the button must
    // name.
    ASSERT_TRUE(
        runUntil([&] { return findJob(model, check) && !client::isActive(*findJob(model, check)); },
                 kPatience));
    EXPECT_EQ(findJob(model, check)->type(), "check_files");

    // Enough small photos that the import is still running when it is cancelled,
    // even on a fast machine with many processors.
    const std::filesystem::path folder = real.photos() / "jpegs";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 3000; ++i) {
        QImage picture(64, 48, QImage::Format_RGB32);
        // The hue repeats after 360 pictures, so P0 and P360 have the same colour and differ in
        // name only.
        picture.fill(QColor::fromHsv(i % 360, 120, 200));
        ASSERT_TRUE(picture.save(
            QString::fromStdString((folder / ("P" + std::to_string(i) + ".jpg")).string()), "JPEG",
            80));
    }
    v1::StartImportRequest request;
    request.set_folder(folder.string());
    request.set_actor(v1::ACTOR_USER);
    client::Result<v1::StartImportResponse> started =
        finishJobsCall(client::CatalogServiceClient(real.host()).startImport(request));
    ASSERT_TRUE(started.ok()) << started.error().message;
    const std::string import = started.value().job_id();
    // The response can arrive before the first job update, so the id alone does not mean the model
    // knows the job.
    ASSERT_TRUE(runUntil([&] { return findJob(model, import) != nullptr; }, kPatience));
    palomir::testing::runPending();

    // Id of the job the button names, or nothing while the ring stands alone. The summary is
    // fetched again on each call.
    const auto shown = [&]() -> std::optional<std::string> {
        const JobsSummary s = button->summary();
        return s.shown ? std::optional(s.shown->job.job_id()) : std::nullopt;
    };
    // If the import has already ended, the delay cannot be observed; the block is skipped and the
    // assertion after it reports the reason.
    if (client::isActive(*findJob(model, import))) {
        // The ring alone until the active list has been stable for the delay.
        EXPECT_TRUE(button->summary().visible);
        EXPECT_EQ(shown(), std::nullopt);
        clock.advance(1200ms);
        palomir::testing::runPending();
    }
    ASSERT_TRUE(client::isActive(*findJob(model, import)))
        << "the import ended before it could be cancelled";
    EXPECT_EQ(shown(), import);
    // The summary's entrance settles.
    clock.advance(1000ms);
    palomir::testing::runPending();
    // No layout manages the button, so it has to be given its new width by hand once the name is
    // shown.
    button->resize(button->sizeHint());
    testing::saveShot(testing::grabAt2(&root), "jobs_button_real_import");

    button->setShowsList(true);
    ASSERT_NE(button->list(), nullptr);
    testing::saveShot(testing::grabAt2(button->popover()), "job_list_real_import");
    const std::vector<JobRow*> rows = button->list()->rows();
    // Searched by id because the finished file check may have a row as well.
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](JobRow* r) { return r->job().job_id() == import; });
    ASSERT_NE(row, rows.end());
    (*row)->cancelButton()->click();
    // Checked without running the event loop after the click: the model marks the job as stopping
    // at once, before the library has answered.
    EXPECT_TRUE(model.stopping().contains(import));
    EXPECT_EQ(button->summary().shown->activity, style::RimActivity::stopping);
    EXPECT_FALSE((*row)->cancelButton()->isVisibleTo(*row));
    ASSERT_TRUE(runUntil([&] { return !client::isActive(*findJob(model, import)); }, kPatience));
    // Shows that the cancel ended the import; one that ran to its end would be succeeded.
    EXPECT_EQ(findJob(model, import)->state(), v1::JOB_STATE_CANCELLED);
    EXPECT_EQ((*row)->statusLabel()->text(), "Cancelled");
    EXPECT_TRUE(model.stopping().empty());
    button->setShowsList(false);
}

}  // namespace
}  // namespace palomir::exporting
