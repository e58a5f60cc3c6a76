// Work a stop need not wait for: the caller returns at the stop while the
// work, which cannot be interrupted, runs on to its end unheard.

#include "palomir/export/abandonable_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

namespace palomir::exporting {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An unstopped token must change nothing: the work's value and the work's own error both come back
// as the work gave them.
TEST(AbandonableWork, GivesTheWorksBytesWhenNothingStopsIt) {
    std::stop_source stop;
    const Result<Bytes> done = run_abandonable(stop.get_token(), [] {
        return Result<Bytes>(Bytes{1, 2, 3});
    });
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(done.value(), (Bytes{1, 2, 3}));
    // The failure here is the work's, not a stop's, so its message must survive and not turn into
    // a cancellation.
    const Result<Bytes> failed = run_abandonable(
        stop.get_token(), [] { return Result<Bytes>(Error(ErrorCode::internal, "no encoder")); });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "no encoder");
}

TEST(AbandonableWork, AStopReturnsAtOnceWhileTheWorkRunsOnToItsEnd) {
    std::stop_source stop;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The work can outlive the call that started it, so it captures by value and shares the
    // promise, the future and the flag instead of referring to the caller's frame.
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> running = started->get_future();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::future<Result<Bytes>> call = std::async(std::launch::async, [&] {
        return run_abandonable(stop.get_token(), [started, released, ended] {
            started->set_value();
            released.wait();  // an encoder that cannot be interrupted
            ended->store(true);
            return Result<Bytes>(Bytes{7});
        });
    });
    // The stop must come after the work has begun. A stop that came first would test the case at
    // the end of this test instead.
    running.wait();
    stop.request_stop();
    // The work still waits for release here, so a ready result shows that the call did not wait
    // for it. The five seconds are a ceiling, not a delay.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const Result<Bytes> stopped = call.get();
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().code(), ErrorCode::cancelled);
    EXPECT_FALSE(ended->load());
    release.set_value();
    // Abandoned work leaves no handle to join, so the flag is polled, at most 500 times 10 ms,
    // about 5 seconds.
    for (int i = 0; i < 500 && !ended->load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended->load());

    // Stopped before: the work never starts.
    bool ran = false;
    const Result<Bytes> never = run_abandonable(stop.get_token(), [&ran] {
        ran = true;
        return Result<Bytes>(Bytes{});
    });
    EXPECT_EQ(never.error().code(), ErrorCode::cancelled);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace palomir::exporting
