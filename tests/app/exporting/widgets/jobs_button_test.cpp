// The jobs button over the scripted host with fed job events: the naming
// delay on the virtual clock, the held ended job while the list is open, the
// stopping look, the dots, the help text, and grabs of each look.

#include "palomir/exporting/jobs_button.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include "jobs_scene.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::exporting {
namespace {

using namespace std::chrono_literals;
using testing::job;
namespace v1 = palomir::v1;

// Each test gets a fresh scene and button. The button is a child of the scene's root, which
// deletes it.
class JobsButtonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        button = new JobsButton(*scene.model, detail, scene.clock, scene.ticker, &scene.root);
        button->move(20, 16);
        scene.root.show();
        palomir::testing::runPending();
    }
    std::optional<std::string> shownId() const {
        const JobsSummary s = button->summary();
        return s.shown ? std::optional(s.shown->job.job_id()) : std::nullopt;
    }
    // Lets the entrance settle first unless told otherwise.
    QImage shot(const QString& name, std::chrono::milliseconds settle = 2000ms) {
        if (settle > 0ms) scene.advance(settle);
        // Without jobs the hinted width is 0, so the button is kept at least 1 by 28.
        button->resize(button->sizeHint().expandedTo(QSize(1, 28)));
        QImage image = testing::grabAt2(&scene.root);
        testing::saveShot(image, name);
        return image;
    }

    testing::JobsScene scene;
    JobDetail detail = [](const v1::Job& j) -> std::optional<QString> {
        if (j.type() == "merge") return QStringLiteral("Panorama");
        return std::nullopt;
    };
    JobsButton* button = nullptr;
};

TEST_F(JobsButtonTest, NothingIsDrawnWithoutJobsAndTheRingComesAloneUntilTheListIsStable) {
    EXPECT_FALSE(button->summary().visible);
    EXPECT_EQ(button->sizeHint().width(), 0);
    const QImage empty = shot("jobs_button_empty");
    // The button sits at (20, 16) and its ring is 28 wide, so the centre is at (34, 30), doubled
    // for the scale of the grab.
    EXPECT_EQ(empty.pixelColor(2 * 34, 2 * 30),
              style::ViewContext::themeOf(&scene.root).backdropColor());

    scene.publish(job("1", v1::JOB_STATE_RUNNING, 3, 10));
    EXPECT_TRUE(button->summary().visible);
    EXPECT_EQ(shownId(), std::nullopt);
    EXPECT_EQ(button->sizeHint(), QSize(28, 28));
    EXPECT_EQ(button->toolTip(), "1 active job");
    // One millisecond short of the 1200 the delay needs.
    scene.advance(1199ms);
    EXPECT_EQ(shownId(), std::nullopt);
    // A second job restarts the wait.
    scene.publish(job("2", v1::JOB_STATE_QUEUED, 0, 10));
    // 2299 ms since the first job but only 1100 since the second, so still no name. The grab below
    // adds no time, and the next 100 ms complete the 1200.
    scene.advance(1100ms);
    EXPECT_EQ(shownId(), std::nullopt);
    shot("jobs_button_ring_alone", 0ms);
    scene.advance(100ms);
    // The running job is named although the queued one was updated later; the queued one is
    // counted in "+1".
    EXPECT_EQ(shownId(), "1");
    EXPECT_EQ(button->summaryTexts(), (std::vector<QString>{"Importing", "\u00B7 3/10", "+1"}));
    // More than 46 and at most 286, so a long name cannot widen the button without limit.
    EXPECT_GT(button->sizeHint().width(), 28 + 12 + 6);
    EXPECT_LE(button->sizeHint().width(), 28 + 12 + 6 + 240);
    EXPECT_EQ(button->toolTip(), "2 active jobs");
    shot("jobs_button_named_with_detail");
}

TEST_F(JobsButtonTest, AJobEndingWithinTheDelayIsNeverNamedAndItsFailureShowsFiveSeconds) {
    scene.publish(job("1", v1::JOB_STATE_RUNNING, 0, 4, 0, "export"));
    // Half of the naming delay, so the job ends before it could be named.
    scene.advance(600ms);
    v1::Job ended = job("1", v1::JOB_STATE_FAILED, 1, 4, 0, "export");
    scene.publish(ended);
    EXPECT_FALSE(button->state().named.contains("1"));
    // A failure is shown at once, without waiting for the delay and without entering the named
    // set.
    ASSERT_EQ(shownId(), "1");
    EXPECT_EQ(button->summary().shown->activity, style::RimActivity::failed);
    EXPECT_EQ(button->summaryTexts(), std::vector<QString>{"Export failed"});
    auto* dot = button->findChild<design::FailureDot*>();
    ASSERT_NE(dot, nullptr);
    shot("jobs_button_failed_dot");  // two seconds pass here
    EXPECT_TRUE(dot->isVisible());
    EXPECT_TRUE(button->state().named.empty());
    // With the two seconds of the grab this makes 5100 ms, just past the five seconds.
    scene.advance(3100ms);
    EXPECT_FALSE(button->summary().visible);
    EXPECT_FALSE(dot->isVisible());
}

TEST_F(JobsButtonTest, TheOpenListHoldsTheFailurePastFiveSecondsAndClosingDismissesIt) {
    scene.publish(job("1", v1::JOB_STATE_RUNNING, 0, 4));
    scene.publish(job("1", v1::JOB_STATE_FAILED, 1, 4));
    ASSERT_TRUE(scene.model->failure());
    // The middle of the 28 by 28 ring.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(14, 14));
    ASSERT_TRUE(button->showsList());
    ASSERT_NE(button->list(), nullptr);
    ASSERT_TRUE(button->state().heldEnded);
    // The model drops its failure after five seconds; the name stays only because the button holds
    // the ended job while the list is open.
    scene.advance(6000ms);
    EXPECT_FALSE(scene.model->failure());
    EXPECT_EQ(shownId(), "1");
    EXPECT_EQ(button->summary().shown->activity, style::RimActivity::failed);

    // Dismissed by the platform, as an outside click would.
    button->popover()->close();
    // The button hears of a popover closed from outside through events, so they must run before
    // its state is read.
    palomir::testing::runPending();
    EXPECT_FALSE(button->showsList());
    EXPECT_FALSE(button->state().heldEnded);
    EXPECT_FALSE(button->summary().visible);
}

TEST_F(JobsButtonTest, TheListKeepsTheButtonWhenTheLastJobEndsQuietlyAndClosingClearsANote) {
    scene.publish(job("1", v1::JOB_STATE_RUNNING, 0, 4));
    button->setShowsList(true);
    scene.publish(job("1", v1::JOB_STATE_SUCCEEDED, 4, 4));
    EXPECT_TRUE(button->summary().visible);
    // The open list alone keeps the button visible. With no active job left the progress reads
    // 0.1, not the 4 of 4 of the finished job.
    EXPECT_DOUBLE_EQ(button->summary().overallProgress, 0.1);
    EXPECT_EQ(button->toolTip(), "0 active jobs");
    button->setShowsList(false);
    // No events are run in between: setShowsList(false) takes effect at once.
    EXPECT_FALSE(button->summary().visible);
}

TEST_F(JobsButtonTest, ACancelledJobIsPresentedFirstAsStoppingUntilItEnds) {
    scene.publish(job("2", v1::JOB_STATE_RUNNING, 5, 10, 0, "export"));
    scene.publish(job("1", v1::JOB_STATE_RUNNING, 3, 10));
    scene.advance(1300ms);
    ASSERT_EQ(shownId(), "1");
    // Job 1 was published last and stands first, so index 1 is job 2, the one not named at the
    // moment.
    scene.model->cancel(scene.model->jobs()[1]);
    ASSERT_EQ(shownId(), "2");
    EXPECT_EQ(button->summary().shown->activity, style::RimActivity::stopping);
    EXPECT_EQ(button->summaryTexts(), (std::vector<QString>{"Stopping", "\u00B7 Export", "+1"}));
    shot("jobs_button_stopping");
    scene.publish(job("2", v1::JOB_STATE_CANCELLED, 5, 10, 0, "export"));
    // Job 1 returns without a new wait, since the clock does not move after the update.
    EXPECT_EQ(shownId(), "1");
    EXPECT_EQ(button->summary().shown->activity, style::RimActivity::working);
}

}  // namespace
}  // namespace palomir::exporting
