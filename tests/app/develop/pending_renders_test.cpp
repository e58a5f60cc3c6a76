// The pending renders on their own over the scripted C interface and a
// virtual clock: a frame naming a stage under way starts one poll of the open
// session, whose answers give the progress until no stage is under way; a
// frame without one, or the photo's closing, ends the poll and empties the
// progress, and without a session nothing is polled.

#include "palomir/develop/pending_renders.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/develop/develop_values.hpp"
#include "palomir/v1/render_service.pb.h"
#include "sent_requests.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using palomir::testing::FakeBackend;

constexpr const char* kGetPendingCall = "palomir.v1.RenderService/GetPending";

v1::PendingStage pendingStage(const std::string& item, double progress, bool failed = false) {
    v1::PendingStage made;
    made.set_adjustment("local_adjustments");
    made.set_item(item);
    made.set_model_id("model");
    made.set_progress(progress);
    if (failed) made.mutable_failure()->set_code(v1::ERROR_CODE_INTERNAL);
    return made;
}

client::PalomirFrame pendingFrame(const std::vector<v1::PendingStage>& stages) {
    v1::Frame metadata;
    metadata.set_session_id("main");
    for (const v1::PendingStage& one : stages) *metadata.add_pending() = one;
    return client::PalomirFrame(metadata, 1, nullptr);
}

class PendingRendersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_.script(kGetPendingCall, FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
        pending_ =
            std::make_unique<PendingRenders>(host_, clock_, scope_, [this] { return session_; });
    }

    void TearDown() override {
        pending_.reset();
        host_->close();
    }

    // Answers the one held GetPending and lets the poll take the answer.
    void answerPoll(const std::vector<v1::PendingStage>& stages) {
        std::vector<std::uint64_t> held;
        ASSERT_TRUE(palomir::testing::runUntil([&] {
            held = fake_.heldCalls(kGetPendingCall);
            return !held.empty();
        }));
        ASSERT_EQ(held.size(), 1U);
        v1::GetPendingResponse response;
        for (const v1::PendingStage& one : stages) *response.add_stages() = one;
        ASSERT_TRUE(fake_.release(held[0], false, response.SerializeAsString()));
        // The answer crosses the host's thread before the poll sees it: the
        // poll has taken it once it sleeps until the next or has ended.
        ASSERT_TRUE(palomir::testing::runUntil(
            [&] { return clock_.pending() > 0 || !pending_->polling().has_value(); }));
        palomir::testing::runPending();
    }

    std::vector<v1::GetPendingRequest> polled() {
        return palomir::testing::sentRequests<v1::GetPendingRequest>(fake_, kGetPendingCall);
    }

    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    client::VirtualClock clock_;
    client::TaskScope scope_;
    std::optional<std::string> session_ = "main";
    std::unique_ptr<PendingRenders> pending_;
};

TEST_F(PendingRendersTest, AStageUnderWayIsPolledOnceUntilNoneIsUnderWay) {
    const v1::PendingStage running = pendingStage("m", 0.4);
    pending_->follow(pendingFrame({running}));
    pending_->follow(pendingFrame({running}));
    EXPECT_EQ(pending_->polls(), 1) << "a running poll is not started again";
    ASSERT_TRUE(pending_->polling().has_value());

    answerPoll({running});
    ASSERT_EQ(polled().size(), 1U);
    EXPECT_EQ(polled()[0].session_id(), "main");
    EXPECT_EQ(pending_->progress(), (std::map<std::string, double>{{progressKey(running), 0.4}}));
    ASSERT_TRUE(pending_->polling().has_value());

    palomir::testing::runPending();
    clock_.advance(PendingRenders::kPollInterval);
    const v1::PendingStage ended = pendingStage("m", 1.0, true);
    answerPoll({ended});
    EXPECT_EQ(polled().size(), 2U);
    EXPECT_FALSE(pending_->polling().has_value());
}

TEST_F(PendingRendersTest, AFrameWithNothingUnderWayEndsThePollAndWithoutASessionNoneStarts) {
    pending_->follow(pendingFrame({pendingStage("m", 0.2)}));
    answerPoll({pendingStage("m", 0.2)});
    ASSERT_FALSE(pending_->progress().empty());

    pending_->follow(pendingFrame({pendingStage("m", 0.2, true)}));
    EXPECT_FALSE(pending_->polling().has_value());
    EXPECT_TRUE(pending_->progress().empty());

    session_.reset();
    pending_->follow(pendingFrame({pendingStage("n", 0.1)}));
    EXPECT_FALSE(pending_->polling().has_value());
    EXPECT_EQ(pending_->polls(), 1);
}

}  // namespace
}  // namespace palomir::develop
