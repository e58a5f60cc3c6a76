/*
 * Runs renders that wait for baked results through submit_baked, on a real scheduler but with a
 * fake in place of the baker. Each round lists the keys it still misses; the fake bakes them at
 * once and its completion lets the render run another round. This goes on until nothing is
 * missing, a bake fails, the render is stopped or the same keys keep coming back. The tests tell
 * these endings apart by the final status, the number of rounds and the number of bake requests. A
 * last test covers plan_for, which fits a render's scale to a longest side.
 */
#include "palomir/engine/baked_rounds.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "palomir/ai/model_manifest.hpp"
#include "plan_fixture.hpp"
#include "signal.hpp"

namespace palomir::engine::detail {
namespace {

// The fake remembers only the high half of a key, so keys used here must differ in that half.
const Hash128 k_mask{1, 1};
const Hash128 k_fill{2, 2};

// Bakes whatever is asked at once into a set of keys; a key listed in
// `failing` fails. `keeps` false forgets every result again at once, as a
// store under memory pressure would.
class FakeBakes final : public Bakes {
  public:
    BakedResults results() override { return {}; }
    std::shared_ptr<const BakedImage> find(Hash128) override { return nullptr; }

    // Answers before it returns, on the caller's thread, and ignores the priority and the stop
    // token. One failing key makes the whole request fail, but the other keys in it are still
    // baked.
    void request_all(std::span<const PendingBake> bakes, RenderPriority, Completion completion,
                     std::stop_token) override {
        Status outcome;
        {
            std::lock_guard lock(mutex_);
            ++requests_;
            for (const PendingBake& bake : bakes) {
                if (failing_.count(bake.key.high) != 0) {
                    outcome = Error(ErrorCode::model_not_installed, "the model is not installed");
                    continue;
                }
                // Without keeping, the request still reports success, so the next round finds the
                // key missing and lists it again.
                if (keeps_) {
                    baked_.insert(bake.key.high);
                }
            }
        }
        // Called after the lock is released: the completion sets the next round going, and that
        // round calls has(), which takes the same non-recursive mutex.
        completion(std::move(outcome));
    }
    void trim_memory(std::uint64_t) override {}
    std::uint64_t clear() override { return 0; }
    std::optional<Error> compiled_model(const ai::ModelManifest&) override { return std::nullopt; }
    void release_models() override {}
    void stop() override {}

    bool has(const Hash128& key) const {
        std::lock_guard lock(mutex_);
        return baked_.count(key.high) != 0;
    }
    int requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void set_keeps(bool keeps) {
        std::lock_guard lock(mutex_);
        keeps_ = keeps;
    }
    void fail(const Hash128& key) {
        std::lock_guard lock(mutex_);
        failing_.insert(key.high);
    }

  private:
    // Rounds run on the scheduler's thread while the test reads the counts on its own, so every
    // access takes this lock, in the const methods too.
    mutable std::mutex mutex_;
    std::set<std::uint64_t> baked_;
    std::set<std::uint64_t> failing_;
    bool keeps_ = true;
    int requests_ = 0;
};

// A key is all the fake looks at, so the bake carries no graph or model.
PendingBake bake_of(const Hash128& key) {
    PendingBake bake;
    bake.key = key;
    return bake;
}

class BakedRounds : public ::testing::Test {
  protected:
    // A render that needs the keys `listing(round)` returns (round from 1),
    // of which it lists those not baked; with none missing it renders.
    void start(const std::function<std::vector<Hash128>(int)>& listing, std::stop_token stop = {}) {
        auto work = std::make_shared<const RoundWork>(
            [this, listing](const CancellationToken&, std::vector<PendingBake>& pending) -> Status {
                // Counted before the listing is made, so the first round is 1 and the round that
                // ends the render is included in the total.
                const int round = ++rounds_;
                for (const Hash128& key : listing(round)) {
                    if (!bakes_.has(key)) {
                        pending.push_back(bake_of(key));
                    }
                }
                // The two must go together: an empty list means that the render is done, and a
                // list with bakes comes with the status that says it waits for them.
                return pending.empty() ? Status() : Status(waiting_for_bakes());
            });
        auto done = std::make_shared<const RoundDone>(outcomes_.completion("render"));
        // Each render begins with its own empty set of attempted keys and a count of 0, so repeats
        // in one render do not weigh on another.
        submit_baked(scheduler_, bakes_, RenderPriority::output, work, done, stop,
                     std::make_shared<AttemptedKeys>(), 0);
    }

    FakeBakes bakes_;
    RenderScheduler scheduler_{"test.render"};
    std::atomic<int> rounds_{0};
    testing::Outcomes outcomes_;
};

TEST_F(BakedRounds, ARenderWithoutBakedResultsTakesOneRound) {
    start([](int) { return std::vector<Hash128>{}; });
    const std::vector<testing::Outcome> ended = outcomes_.wait_for(1);
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_TRUE(ended[0].status.ok());
    EXPECT_EQ(rounds_.load(), 1);
    EXPECT_EQ(bakes_.requests(), 0);
}

TEST_F(BakedRounds, AMissingResultIsBakedAndTheRenderRunsAgain) {
    start([](int) { return std::vector<Hash128>{k_mask}; });
    const std::vector<testing::Outcome> ended = outcomes_.wait_for(1);
    // The outcomes are counted after the scheduler has stopped, not at the first one, so that a
    // second completion of the same render would be seen.
    scheduler_.stop();
    ASSERT_EQ(outcomes_.now().size(), 1U);
    EXPECT_TRUE(ended[0].status.ok());
    EXPECT_EQ(rounds_.load(), 2);
    EXPECT_EQ(bakes_.requests(), 1);
}

TEST_F(BakedRounds, ResultsThatAreNotKeptEndTheRenderAfterThreeRepeats) {
    bakes_.set_keeps(false);
    start([](int) { return std::vector<Hash128>{k_mask}; });
    const std::vector<testing::Outcome> ended = outcomes_.wait_for(1);
    ASSERT_FALSE(ended[0].status.ok());
    const Error& error = ended[0].status.error();
    EXPECT_EQ(error.code(), ErrorCode::internal);
    EXPECT_EQ(error.message(), "the render's baked results were not kept");
    ASSERT_EQ(error.details().count("rounds"), 1U);
    // Round 1 asks for a new key and rounds 2 to 4 repeat it, which makes four requests. Round 5
    // lists it once more and ends the render without a fifth request.
    EXPECT_EQ(std::get<std::int64_t>(error.details().at("rounds")), 4);
    // The fifth listing of the same key ends the render.
    EXPECT_EQ(rounds_.load(), 5);
    EXPECT_EQ(bakes_.requests(), 4);
}

TEST_F(BakedRounds, ANewKeyStartsTheCountAgain) {
    bakes_.set_keeps(false);
    start([](int round) {
        // Round 2 is already a repeat when round 3 adds k_fill. If the new key did not reset the
        // count, the render would end at round 5.
        return round < 3 ? std::vector<Hash128>{k_mask} : std::vector<Hash128>{k_mask, k_fill};
    });
    const std::vector<testing::Outcome> ended = outcomes_.wait_for(1);
    ASSERT_FALSE(ended[0].status.ok());
    // Rounds 1 and 3 bring new keys; rounds 4 to 6 repeat; round 7 ends it.
    EXPECT_EQ(rounds_.load(), 7);
}

TEST_F(BakedRounds, AFailingBakeEndsTheRender) {
    // k_mask in the same request is baked, but that does not save the render: the bake's own error
    // becomes the render's outcome and no second round runs.
    bakes_.fail(k_fill);
    start([](int) { return std::vector<Hash128>{k_mask, k_fill}; });
    const std::vector<testing::Outcome> ended = outcomes_.wait_for(1);
    ASSERT_FALSE(ended[0].status.ok());
    EXPECT_EQ(ended[0].status.error().code(), ErrorCode::model_not_installed);
    EXPECT_EQ(rounds_.load(), 1);
}

TEST_F(BakedRounds, StoppingWhileQueuedEndsWithoutBaking) {
    // Hold the render thread so that the render's first round stays queued.
    testing::Signal running;
    testing::Signal release;
    RenderJob blocker;
    blocker.priority = RenderPriority::interactive;
    blocker.work = [&](const CancellationToken&) {
        running.raise();
        release.wait();
        return Status();
    };
    scheduler_.submit(std::move(blocker));
    // Waits until the blocker really occupies the render thread; before that, the render submitted
    // next could run first.
    ASSERT_TRUE(running.wait());

    std::stop_source stop;
    start([](int) { return std::vector<Hash128>{k_mask}; }, stop.get_token());
    // The stop has to come before the release, or the thread could take up the first round in
    // between. The work then never runs, so neither a round nor a request is counted.
    stop.request_stop();
    release.raise();
    const std::vector<testing::Outcome> ended = outcomes_.wait_for(1);
    EXPECT_EQ(testing::reason_of(ended[0].status), "cancelled");
    EXPECT_EQ(rounds_.load(), 0);
    EXPECT_EQ(bakes_.requests(), 0);
}

TEST(PlanFor, ALongestSideLowersTheScaleAndPlansAgain) {
    const Source source = palomir::testing::sized_picture(4000, 3000);
    const RenderInputs inputs{source, {}};
    RenderRequest request = palomir::testing::request(RenderPurpose::thumbnail, 1.0);
    // The request is passed as a variable because plan_for writes the lowered scale back into it.
    // The longest side of 4000 must fit 512, so the scale becomes 512 / 4000 = 0.128 and the
    // height 3000 x 0.128 = 384.
    const Result<RenderPlan> planned =
        plan_for(inputs, palomir::testing::default_document_of(source), request, 512, {});
    ASSERT_TRUE(planned.ok()) << describe_error(planned.error());
    EXPECT_DOUBLE_EQ(request.scale, 0.128);
    EXPECT_EQ(planned.value().output_size, (pipeline::ImageSize{512, 384}));

    RenderRequest unlimited = palomir::testing::request(RenderPurpose::thumbnail, 1.0);
    // A longest side of 0 means no limit, so the scale is left untouched and can be compared
    // exactly.
    const Result<RenderPlan> whole =
        plan_for(inputs, palomir::testing::default_document_of(source), unlimited, 0, {});
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(unlimited.scale, 1.0);
    EXPECT_EQ(whole.value().output_size, (pipeline::ImageSize{4000, 3000}));
}

}  // namespace
}  // namespace palomir::engine::detail
