// The job list over the scripted host: one row per kind of job, the none
// text, cancelling once on a double click, and a grab of every row kind.

#include "palomir/exporting/job_list.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScrollArea>
#include <QStyleHints>
#include <QTest>

#include "jobs_scene.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/style/progress_bars.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::exporting {
namespace {

using namespace std::chrono_literals;
using testing::job;
namespace v1 = palomir::v1;

// Full method name under which the harness files the cancel requests, used both to count them and
// to find the one it still holds.
constexpr const char* kCancel = "palomir.v1.JobService/CancelJob";

// Sets the three counters that job() leaves at zero. It takes and returns the job by value, so a
// call can wrap job() inside the table below.
v1::Job counted(v1::Job out, std::uint64_t succeeded, std::uint64_t failed, std::uint64_t skipped) {
    out.set_succeeded(succeeded);
    out.set_failed(failed);
    out.set_skipped(skipped);
    return out;
}

// One published job and what its row must show. An empty progress means the bar is hidden, which
// differs from 0.0: the queued job has a visible bar at zero.
struct RowCase {
    const char* name;
    v1::Job job;
    QString type;
    bool cancel;
    std::optional<double> progress;
    bool dot;
    QString status;
};

// The table pins the choices a row makes. Types "mystery" and "" both read "Job". The dot appears
// for the failed state, and also for a succeeded job with 2 failed items. A running job at 3 of 10
// with its current item half done gives (3 + 0.5) / 10 = 0.35, while a total of 0 leaves the
// item's own 0.5.
TEST(JobList, EveryKindOfRow) {
    testing::JobsScene scene;
    const RowCase cases[] = {
        {"unknown state",
         counted(job("8", v1::JobState(9), 0, 0, 0, "mystery"), 1, 0, 0),
         "Job",
         false,
         {},
         false,
         "1 done, 0 failed, 0 skipped"},
        {"state 0",
         counted(job("7", v1::JOB_STATE_UNSPECIFIED, 0, 0, 0, ""), 0, 0, 2),
         "Job",
         false,
         {},
         false,
         "0 done, 0 failed, 2 skipped"},
        {"cancelled",
         job("6", v1::JOB_STATE_CANCELLED, 2, 9, 0, "export"),
         "Export",
         false,
         {},
         false,
         "Cancelled"},
        {"failed",
         job("5", v1::JOB_STATE_FAILED, 1, 3, 0, "merge"),
         "Merge",
         false,
         {},
         true,
         "Failed"},
        {"succeeded with failed items",
         counted(job("4", v1::JOB_STATE_SUCCEEDED, 8, 8, 0, "add_tags"), 5, 2, 1),
         "Tags",
         false,
         {},
         true,
         "5 done, 2 failed, 1 skipped"},
        {"succeeded cleanly",
         counted(job("3b", v1::JOB_STATE_SUCCEEDED, 4, 4, 0, "check_files"), 4, 0, 0),
         "File check",
         false,
         {},
         false,
         "4 done, 0 failed, 0 skipped"},
        {"running, total 0", job("3", v1::JOB_STATE_RUNNING, 0, 0, 0.5, "install_models"),
         "Model installation", true, 0.5, false, "0 of 0"},
        {"running 3 of 10", job("2", v1::JOB_STATE_RUNNING, 3, 10, 0.5), "Import", true, 0.35,
         false, "3 of 10"},
        {"queued", job("1", v1::JOB_STATE_QUEUED, 0, 10, 0, "export"), "Export", true, 0.0, false,
         "Queued"},
    };
    JobList list(*scene.model, scene.ticker, &scene.root);
    EXPECT_TRUE(list.rows().empty());
    // The root is not shown yet, so isVisible() would be false here whatever the label does;
    // isVisibleTo() asks only about the widgets between the label and the list.
    EXPECT_TRUE(list.noneLabel()->isVisibleTo(&list));
    scene.root.resize(JobList::kWidth + 40, JobList::kHeight + 40);
    list.move(20, 20);
    scene.root.show();
    testing::saveShot(testing::grabAt2(&scene.root), "job_list_empty");

    // The list already exists, so these rows come from updates and not from its construction. The
    // order of publishing decides the order of the rows.
    for (const RowCase& c : cases) scene.publish(c.job);
    EXPECT_FALSE(list.noneLabel()->isVisibleTo(&list));
    const std::vector<JobRow*> rows = list.rows();
    // The loop takes its index into the table from the row count, so a differing count has to stop
    // the test here: a tenth row would reach before the first case.
    ASSERT_EQ(rows.size(), std::size(cases));
    // With nine cases, row 0 is compared with cases[8], the queued job published last, and row 8
    // with cases[0].
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Most recently updated first.
        const RowCase& c = cases[std::size(cases) - 1 - i];
        SCOPED_TRACE(c.name);
        const JobRow* row = rows[i];
        EXPECT_EQ(row->job().job_id(), c.job.job_id());
        EXPECT_EQ(row->typeLabel()->text(), c.type);
        EXPECT_EQ(row->cancelButton()->isVisibleTo(row), c.cancel);
        // Visibility is read from the spinner's parent. Nobody has asked to cancel these jobs, so
        // it stays hidden even for the active ones.
        EXPECT_FALSE(row->spinner()->parentWidget()->isVisibleTo(row));
        EXPECT_EQ(row->progressBar()->isVisibleTo(row), c.progress.has_value());
        if (c.progress) {
            EXPECT_DOUBLE_EQ(row->progressBar()->fraction(), *c.progress);
        }
        EXPECT_EQ(row->failureDot()->isVisibleTo(row), c.dot);
        EXPECT_EQ(row->statusLabel()->text(), c.status);
    }
    EXPECT_EQ(rows[0]->cancelButton()->help(), "Cancel");
    scene.advance(1000ms);
    testing::saveShot(testing::grabAt2(&scene.root), "job_list_every_row");
    // The whole column of rows, past the panel's height.
    QWidget* column = list.scrollArea()->widget();
    // At its full hinted height the column is grabbed whole, because grabAt2 takes the image size
    // from the widget. This comes last as it overrides the size the scroll area gave.
    column->resize(column->width(), column->sizeHint().height());
    testing::saveShot(testing::grabAt2(column), "job_list_every_row_whole");
}

// The answer to the cancel request is held back by the harness, so the stopping look can be
// examined before the job ends.
TEST(JobList, ADoubleClickOnCancelAsksOnceAndTheRowStopsUntilItsEnd) {
    testing::JobsScene scene;
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
    // Published first so that job 1, updated later, takes the front row used below.
    scene.publish(job("2", v1::JOB_STATE_SUCCEEDED, 4, 4, 0, "check_files"));
    scene.publish(job("1", v1::JOB_STATE_RUNNING, 3, 10, 0, "import"));
    JobList list(*scene.model, scene.ticker, &scene.root);
    scene.root.resize(JobList::kWidth + 40, JobList::kHeight + 40);
    list.move(20, 20);
    scene.root.show();
    palomir::testing::runPending();
    JobRow* row = list.rows().front();
    design::IconButton* cancel = row->cancelButton();
    ASSERT_TRUE(cancel->isVisible());
    // Read before the first click, since that click hides the button.
    const QPoint centre = cancel->rect().center();
    QTest::mouseClick(cancel, Qt::LeftButton, {}, centre);
    // mouseDClick sends presses of its own on top of the single click before it, so a row that
    // asked on every press would leave more than one request.
    QTest::mouseDClick(cancel, Qt::LeftButton, {}, centre);
    scene.harness.settle();
    EXPECT_EQ(scene.harness.requests<v1::CancelJobRequest>(kCancel).size(), 1u);
    // The row must be the same widget after the update; the pointers row and cancel are used to
    // the end of the test and would dangle if the list rebuilt it.
    ASSERT_EQ(list.rows().front(), row);
    EXPECT_FALSE(cancel->isVisibleTo(row));
    EXPECT_TRUE(row->spinner()->parentWidget()->isVisibleTo(row));
    EXPECT_TRUE(row->progressBar()->isVisibleTo(row));
    EXPECT_EQ(row->statusLabel()->text(), "Stopping\u2026");
    scene.advance(1000ms);
    // The change to the stopping look runs on the ticker's virtual clock and has reached its end
    // after this second.
    EXPECT_DOUBLE_EQ(row->stoppingChange(), 1.0);
    testing::saveShot(testing::grabAt2(&scene.root), "job_list_stopping");

    v1::CancelJobResponse accepted;
    accepted.set_cancelled(true);
    // Still unanswered here, so everything checked above came from the click alone.
    const std::vector<std::uint64_t> held = scene.harness.held(kCancel);
    ASSERT_EQ(held.size(), 1u);
    scene.harness.answer(held.front(), accepted);
    // The cancelled state arrives as an ordinary job update after the answer. publish() also runs
    // the pending events, so both have been handled when the row is checked.
    scene.publish(job("1", v1::JOB_STATE_CANCELLED, 3, 10, 0, "import"));
    EXPECT_EQ(list.rows().front(), row);
    EXPECT_FALSE(row->spinner()->parentWidget()->isVisibleTo(row));
    EXPECT_FALSE(row->progressBar()->isVisibleTo(row));
    EXPECT_EQ(row->statusLabel()->text(), "Cancelled");
}

}  // namespace
}  // namespace palomir::exporting
