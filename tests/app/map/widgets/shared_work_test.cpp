// Work shared out with the global thread pool makes each part, in order;
// the pool's threads go on to further parts once done with their first, and
// when no pool thread is free the calling thread makes every part itself
// rather than wait.

#include "palomir/map/shared_work.hpp"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace palomir::map::detail {
namespace {

TEST(ShareOut, MakesEachPartInOrderAndPartZeroOnTheCaller) {
    const QThread* caller = QThread::currentThread();
    for (const int parts : {0, 1, 2, 5, 16}) {
        const std::vector<std::pair<int, bool>> made =
            shareOut<std::pair<int, bool>>(parts, [caller](int part) {
                return std::pair(part * 10, QThread::currentThread() == caller);
            });
        ASSERT_EQ(made.size(), std::size_t(parts));
        for (int part = 0; part < parts; ++part)
            EXPECT_EQ(made[std::size_t(part)].first, part * 10);
        if (parts > 0) {
            EXPECT_TRUE(made.front().second) << parts;
        }
    }
}

TEST(ShareOut, PoolThreadsTakePartsBeyondTheirNumber) {
    // No thread is still busy with an earlier test's parts.
    QThreadPool::globalInstance()->waitForDone();
    const QThread* caller = QThread::currentThread();
    const int parts = QThreadPool::globalInstance()->maxThreadCount() + 6;
    auto byPool = std::make_shared<std::atomic<int>>(0);
    // Part 0, the caller's, holds it until the pool has made every other
    // part (bounded, so that a fault fails rather than hangs).
    const std::vector<bool> here = shareOut<bool>(parts, [caller, byPool, parts](int part) {
        if (QThread::currentThread() != caller) {
            byPool->fetch_add(1);
            return false;
        }
        if (part == 0) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (byPool->load() < parts - 1 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    });
    std::vector<bool> expected(std::size_t(parts), false);
    expected[0] = true;
    EXPECT_EQ(here, expected);
    QThreadPool::globalInstance()->waitForDone();
}

TEST(ShareOut, MakesEveryPartItselfWhenThePoolIsBusy) {
    QThreadPool* pool = QThreadPool::globalInstance();
    std::promise<void> release;
    const std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> holding = 0;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([gate, &holding] {
            holding.fetch_add(1);
            gate.wait();
        });
    while (holding.load() < pool->maxThreadCount()) QThread::yieldCurrentThread();
    const QThread* caller = QThread::currentThread();
    // Every pool thread is held: this would never return if it waited for one.
    const std::vector<bool> here =
        shareOut<bool>(4, [caller](int) { return QThread::currentThread() == caller; });
    EXPECT_EQ(here, (std::vector<bool>{true, true, true, true}));
    release.set_value();
    pool->waitForDone();
}

}  // namespace
}  // namespace palomir::map::detail
