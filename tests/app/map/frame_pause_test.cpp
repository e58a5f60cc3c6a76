/*
 * Checks when work calling stepAside() waits for a Hold and when it goes on at once. Steps run
 * mostly on other threads and are watched through futures, so wait_for() can tell a returned call
 * from one still waiting. No object passes between holder and stepper: a hold taken on one thread
 * is felt by a step on another.
 */
#include "palomir/map/frame_pause.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace palomir::map::detail {
namespace {

using namespace std::chrono_literals;

// A step aside on a thread of its own, with no bound worth the name: the
// test sees whether it has returned.
std::future<void> stepAsideElsewhere() {
    return std::async(std::launch::async, [] { FramePause::stepAside(std::chrono::hours(1)); });
}

TEST(FramePauseTest, WorkGoesOnAtOnceWhileNoFrameIsPainted) {
    std::future<void> stepped = stepAsideElsewhere();
    EXPECT_EQ(stepped.wait_for(10s), std::future_status::ready);
}

TEST(FramePauseTest, WorkThePaintingThreadRunsItselfNeverWaitsOnItsOwnPaint) {
    std::future<void> stepped = std::async(std::launch::async, [] {
        // The hold is taken on the stepping thread itself; waiting for it to end would last the
        // full hour.
        const FramePause::Hold painting;
        FramePause::stepAside(std::chrono::hours(1));
    });
    EXPECT_EQ(stepped.wait_for(10s), std::future_status::ready);
}

TEST(FramePauseTest, TheApplicationsThreadNeverWaitsOnWorkAheadHoldingThePause) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    std::promise<void> held;
    std::promise<void> done;
    std::thread ahead([&held, finished = done.get_future()] {
        const FramePause::Hold working;
        held.set_value();
        finished.wait();
    });
    // Timing starts once the other thread surely has its hold; otherwise the step could return
    // merely because nothing was held yet.
    held.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    FramePause::stepAside(30s);
    // The limit lies below the 30s bound, so a step that waited out its bound fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    done.set_value();
    ahead.join();
}

TEST(FramePauseTest, WorkWaitsUntilEveryNestedHoldIsLetGo) {
    // Optionals let each hold be released at a chosen moment instead of at the end of the scope.
    std::optional<FramePause::Hold> outer;
    std::optional<FramePause::Hold> inner;
    outer.emplace();
    inner.emplace();
    std::future<void> stepped = stepAsideElsewhere();
    EXPECT_EQ(stepped.wait_for(50ms), std::future_status::timeout);
    inner.reset();
    EXPECT_EQ(stepped.wait_for(50ms), std::future_status::timeout);
    outer.reset();
    EXPECT_EQ(stepped.wait_for(10s), std::future_status::ready);
}

TEST(FramePauseTest, WorkBehindFramesPaintedWithoutEndGoesOnAfterItsBound) {
    const FramePause::Hold painting;
    std::future<void> stepped = std::async(std::launch::async, [] { FramePause::stepAside(20ms); });
    EXPECT_EQ(stepped.wait_for(10s), std::future_status::ready);
}

TEST(FramePauseTest, APieceOfWorksStepsAsideWaitNoLongerInAllThanItsBudget) {
    const FramePause::Hold painting;
    // A thousand steps of the default bound each would take forty seconds.
    std::future<void> stepped = std::async(std::launch::async, [] {
        // All thousand steps draw on this one budget of 50ms, far inside the ten seconds allowed
        // below.
        FramePause::Patience patience(50ms);
        for (int piece = 0; piece < 1000; ++piece) patience.stepAside();
    });
    EXPECT_EQ(stepped.wait_for(10s), std::future_status::ready);
}

TEST(FramePauseTest, APoolThreadSteppingAsideLendsItsPlaceToTheFramesParts) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    std::optional<FramePause::Hold> painting;
    painting.emplace();
    std::promise<void> asleep;
    std::future<void> stepping = asleep.get_future();
    pool->start([&asleep] {
        // Signalled from inside the task, so the test knows that the pool's single thread is taken
        // before it queues the second task.
        asleep.set_value();
        FramePause::stepAside(std::chrono::hours(1));
    });
    ASSERT_EQ(stepping.wait_for(10s), std::future_status::ready);
    // The one place of the pool is taken by the sleeping render: a part the
    // frame hands over runs only if that place was lent.
    std::promise<void> ran;
    std::future<void> part = ran.get_future();
    pool->start([&ran] { ran.set_value(); });
    EXPECT_EQ(part.wait_for(10s), std::future_status::ready);
    // Letting go ends the hour-long step; waitForDone() before this would sit behind it.
    painting.reset();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
}

}  // namespace
}  // namespace palomir::map::detail
