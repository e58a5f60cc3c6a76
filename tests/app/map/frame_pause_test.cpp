#include "palomir/map/frame_pause.hpp"

#include <gtest/gtest.h>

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
    const FramePause::Hold painting;
    FramePause::stepAside(std::chrono::hours(1));  // would hang if it waited
    SUCCEED();
}

TEST(FramePauseTest, WorkWaitsUntilEveryNestedHoldIsLetGo) {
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

}  // namespace
}  // namespace palomir::map::detail
