// Polling the progress of pending render stages.

#include <chrono>

#include "develop_model_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using namespace std::chrono_literals;

// Leaving `progress` as nullopt keeps the field unset, which the polling tests tell apart from a
// number. `failed` sets a failure, and a stage with one counts as ended even when it also carries
// progress.
v1::PendingStage stage(const std::string& adjustment, const std::string& item,
                       std::optional<double> progress, bool failed = false) {
    v1::PendingStage stage;
    stage.set_adjustment(adjustment);
    stage.set_item(item);
    stage.set_model_id("model");
    if (progress) stage.set_progress(*progress);
    if (failed) stage.mutable_failure()->set_code(v1::ERROR_CODE_INTERNAL);
    return stage;
}

// The session id matches the one openMain() opens with. A frame meant for another session needs
// its id overwritten afterwards, as the last polling test does.
v1::Frame mainFrame(const std::vector<v1::PendingStage>& stages) {
    v1::Frame frame;
    frame.set_session_id("main");
    frame.set_scale(1);
    for (const v1::PendingStage& one : stages) *frame.add_pending() = one;
    return frame;
}

v1::GetPendingResponse pendingOf(const std::vector<v1::PendingStage>& stages) {
    v1::GetPendingResponse response;
    for (const v1::PendingStage& one : stages) *response.add_stages() = one;
    return response;
}

// A test delivers a frame to start a run, answers its GetPending by hand, then calls sleepOut() to
// let the next request fall due.
class PendingTest : public DevelopModelTest {
  protected:
    DevelopModel& openMain() {
        DevelopModel& model = makeModel();
        openAnswered("v", session("main"));
        return model;
    }

    // Answers the next held GetPending, the `index`-th sent (from 1).
    void answerPending(std::size_t index, const v1::GetPendingResponse& response,
                       bool failed = false) {
        // The count must equal `index`, so a run that has already sent one request too many does
        // not pass. A failed ASSERT here leaves this helper alone, not the test that called it.
        ASSERT_TRUE(runUntil([&] { return count(kGetPending) == index; }));
        std::vector<std::uint64_t> held;
        ASSERT_TRUE(runUntil([&] {
            held = fake_.heldCalls(kGetPending);
            return !held.empty();
        }));
        // On failure the body is an encoded error and `response` is ignored, so callers pass an
        // empty one.
        ASSERT_TRUE(fake_.release(
            held.front(), failed,
            failed ? wireError(v1::ERROR_CODE_INTERNAL) : response.SerializeAsString()));
        settle();
    }

    void sleepOut() {
        // Pending work runs before the clock moves, so that a run about to sleep is already
        // waiting when the 300 ms pass.
        palomir::testing::runPending();
        clock_.advance(300ms);
        settle();
    }
};

TEST_F(PendingTest, PollingRunsWhileAStageIsUnderWay) {
    DevelopModel& model = openMain();
    // The failed denoise stage has ended, while the mask stage has neither progress nor failure;
    // that one stage is enough to start a run.
    deliver(mainFrame(
        {stage("denoise", "", 0.1, true), stage("local_adjustments", "m", std::nullopt)}));
    EXPECT_EQ(model.pendingRenders().polls(), 1);
    ASSERT_TRUE(model.pendingRenders().polling().has_value());
    EXPECT_TRUE(model.pendingRenders().progress().empty()) << "progress never comes from the frame";
    // Two stages share the key local_adjustments/m, so 0.2 is kept and 0.9 dropped. The failed
    // denoise still reports its 0.5, and the run goes on because the other stages have not ended.
    answerPending(
        1, pendingOf({stage("local_adjustments", "m", 0.2), stage("local_adjustments", "m", 0.9),
                      stage("retouch", "s", std::nullopt), stage("denoise", "", 0.5, true)}));
    EXPECT_EQ(model.pendingRenders().progress(),
              (std::map<std::string, double>{{"local_adjustments/m", 0.2}, {"denoise/", 0.5}}))
        << "the first of a shared key counts; stages without progress are left out";

    deliver(mainFrame({stage("local_adjustments", "m", std::nullopt)}));
    EXPECT_EQ(model.pendingRenders().polls(), 1) << "the running poll goes on";
    EXPECT_EQ(count(kGetPending), 1u) << "the next request waits out the interval";
    sleepOut();
    // The one stage left is failed, which ends the run, yet its last progress stays readable.
    answerPending(2, pendingOf({stage("local_adjustments", "m", 1.0, true)}));
    EXPECT_EQ(model.pendingRenders().progress(),
              (std::map<std::string, double>{{"local_adjustments/m", 1.0}}));
    EXPECT_FALSE(model.pendingRenders().polling().has_value()) << "every stage has ended";
    sleepOut();
    EXPECT_EQ(count(kGetPending), 2u);
}

TEST_F(PendingTest, AFrameWithNothingUnderWayStopsPollingAndEmptiesProgress) {
    DevelopModel& model = openMain();
    deliver(mainFrame({stage("denoise", "", std::nullopt)}));
    answerPending(1, pendingOf({stage("denoise", "", 0.4)}));
    ASSERT_FALSE(model.pendingRenders().progress().empty());
    // The same stage, now failed, leaves nothing under way. Unlike the end reached through an
    // answer, this one also empties the progress.
    deliver(mainFrame({stage("denoise", "", std::nullopt, true)}));
    EXPECT_FALSE(model.pendingRenders().polling().has_value());
    EXPECT_TRUE(model.pendingRenders().progress().empty());
    sleepOut();
    EXPECT_EQ(count(kGetPending), 1u) << "the cancelled run sends nothing more";
}

TEST_F(PendingTest, AFailedPollEndsSilentlyAndTheNextFrameStartsTheNextRun) {
    DevelopModel& model = openMain();
    deliver(mainFrame({stage("denoise", "", std::nullopt)}));
    answerPending(1, v1::GetPendingResponse(), true);
    EXPECT_FALSE(model.pendingRenders().polling().has_value());
    EXPECT_FALSE(model.failure().has_value());
    deliver(mainFrame({stage("denoise", "", std::nullopt)}));
    // polls() counts runs, not requests: a run that sends two requests counts as 1, while the
    // restart after a failure makes it 2.
    EXPECT_EQ(model.pendingRenders().polls(), 2);
    ASSERT_TRUE(runUntil([&] { return count(kGetPending) == 2; }));
}

TEST_F(PendingTest, OpeningAnotherVersionEndsASleepingRunWithoutTouchingTheNewOne) {
    DevelopModel& model = openMain();
    deliver(mainFrame({stage("denoise", "", std::nullopt)}));
    // Once answered, the run of the first session sleeps until its next request, which is the
    // state in which the other version is opened.
    answerPending(1, pendingOf({stage("denoise", "", 0.3)}));
    ASSERT_TRUE(model.pendingRenders().polling().has_value());
    model.open("w");
    EXPECT_FALSE(model.pendingRenders().polling().has_value());
    EXPECT_TRUE(model.pendingRenders().progress().empty());
    // Openings are numbered from 0, and openMain() used the first.
    answerOpen(1, session("next"));
    // Frames of the new session are taken once the model has adopted it.
    ASSERT_TRUE(runUntil([&] { return model.sessionID() == std::optional<std::string>("next"); }));
    v1::Frame next = mainFrame({stage("denoise", "", std::nullopt)});
    next.set_session_id("next");
    deliver(next);
    EXPECT_EQ(model.pendingRenders().polls(), 2);
    ASSERT_TRUE(runUntil([&] { return count(kGetPending) == 2; }));
    // The old run would wake within this interval. The new run's request is still unanswered, so a
    // third request could come from the old run alone.
    sleepOut();
    EXPECT_TRUE(model.pendingRenders().polling().has_value())
        << "the old run ended without clearing the new one";
    const auto sent = requests<v1::GetPendingRequest>(kGetPending);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].session_id(), "next");
}

// An empty item keeps the slash, so the key of a stage for the whole photo is "denoise/".
TEST(PendingStageKey, IsAdjustmentSlashItem) {
    EXPECT_EQ(progressKey(stage("local_adjustments", "m1", std::nullopt)), "local_adjustments/m1");
    EXPECT_EQ(progressKey(stage("denoise", "", std::nullopt)), "denoise/");
}

}  // namespace
}  // namespace palomir::develop::testing
