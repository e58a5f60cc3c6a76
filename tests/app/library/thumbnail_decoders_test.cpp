// The decoding threads: a job waits for the thread that works rather than
// waking another, another thread starts only when more jobs wait than threads
// work, never more than the limit run at once, and every job runs once, the
// waiting ones before the threads end; none runs once they have stopped.

#include "palomir/library/thumbnail_decoders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace palomir::library {
namespace {

// A flag one thread sets and others wait for (30 s at most).
class OpenFlag {
  public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

TEST(ThumbnailDecodersTest, AJobWaitsForTheWorkingThreadUntilMoreJobsWaitThanThreadsWork) {
    std::optional<ThumbnailDecoders> decoders(std::in_place, 4);
    std::thread::id a, b, c, d;
    OpenFlag aStarted, releaseA, bRan, cStarted, releaseC, eRan;

    // One job waiting and one thread working: that thread takes it after its
    // own, no other is started.
    decoders->post([&] {
        a = std::this_thread::get_id();
        aStarted.open();
        releaseA.wait();
    });
    ASSERT_TRUE(aStarted.wait());
    decoders->post([&] {
        b = std::this_thread::get_id();
        bRan.open();
    });
    EXPECT_EQ(decoders->threadCount(), 1u);
    releaseA.open();
    ASSERT_TRUE(bRan.wait());
    EXPECT_EQ(b, a);

    // Two waiting and one working: another thread starts and runs both while
    // the first is still busy.
    decoders->post([&] {
        c = std::this_thread::get_id();
        cStarted.open();
        releaseC.wait();
    });
    ASSERT_TRUE(cStarted.wait());
    EXPECT_EQ(c, a) << "the idle thread is woken again";
    decoders->post([&] { d = std::this_thread::get_id(); });
    decoders->post([&] { eRan.open(); });
    EXPECT_EQ(decoders->threadCount(), 2u);
    EXPECT_TRUE(eRan.wait());
    releaseC.open();
    decoders.reset();
    EXPECT_NE(d, c);
}

TEST(ThumbnailDecodersTest, RunsEveryJobOnceWithinTheLimitAndTheWaitingOnesBeforeTheEnd) {
    constexpr int kPosters = 4;
    constexpr int kJobs = 300;
    constexpr int kLimit = 3;
    std::vector<std::atomic<int>> runs(kPosters * kJobs);
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::optional<ThumbnailDecoders> decoders(std::in_place, kLimit);
    std::vector<std::thread> posters;
    for (int poster = 0; poster < kPosters; ++poster) {
        posters.emplace_back([&, poster] {
            for (int job = 0; job < kJobs; ++job) {
                decoders->post([&, index = poster * kJobs + job] {
                    const int now = ++running;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::yield();
                    ++runs[static_cast<std::size_t>(index)];
                    --running;
                });
            }
        });
    }
    for (std::thread& poster : posters) poster.join();
    // Many jobs are still waiting here: the end runs them first.
    decoders.reset();
    for (std::size_t index = 0; index < runs.size(); ++index) {
        ASSERT_EQ(runs[index].load(), 1) << "job " << index;
    }
    EXPECT_GE(most.load(), 1);
    EXPECT_LE(most.load(), kLimit);
}

TEST(ThumbnailDecodersTest, StopReturnsOnceTheRunningAndWaitingJobsHaveRunAndDropsLaterOnes) {
    // What the application's end relies on: once stop returns, no job runs.
    ThumbnailDecoders decoders(1);
    OpenFlag started;
    OpenFlag release;
    std::atomic<int> ran = 0;
    decoders.post([&] {
        started.open();
        ASSERT_TRUE(release.wait());
        ++ran;
    });
    decoders.post([&] { ++ran; });
    ASSERT_TRUE(started.wait());
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.open();
    });
    decoders.stop();
    EXPECT_EQ(ran.load(), 2) << "the running job and the waiting one ended first";
    decoders.post([&] { ++ran; });
    decoders.stop();
    EXPECT_EQ(ran.load(), 2) << "a job posted once stopped never runs";
    releaser.join();
}

}  // namespace
}  // namespace palomir::library
