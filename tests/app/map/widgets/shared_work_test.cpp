// Work shared out with the global thread pool makes each part, in order,
// and when no pool thread is free the calling thread makes every part itself
// rather than wait.

#include "palomir/map/shared_work.hpp"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <future>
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
