// What a kernel library keeps between calls goes back once its kernels have
// gone unused for a few command buffers: the device settles the library's
// scratch after each buffer it ran (the test library's pool counts its sets).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gpu_test_support.hpp"
#include "palomir/kernels/scratch_pool.hpp"

namespace palomir::gpu {
namespace {

class KernelScratchTest : public testing::SubmittingTest {
  protected:
    // One buffer of many calls that each borrow a set.
    void borrow() {
        const ComputePipeline kernel = testing::pipeline(device, library, "test_borrow_scratch");
        list.begin();
        ASSERT_TRUE(list.dispatch_threadgroups(kernel, {}, {512, 64, 1}, {1, 1, 1}).ok());
        ASSERT_TRUE(queue.submit_and_wait(list).ok());
    }
    // The sets the pool holds, read by a dispatch of a buffer of its own.
    std::uint32_t held() {
        const ComputePipeline kernel = testing::pipeline(device, library, "test_held_scratch");
        list.begin();
        const BufferBinding buffers[] = {{0, &count, 0}};
        EXPECT_TRUE(list.dispatch(kernel, {{}, buffers, {}}, {1, 1, 1}).ok());
        EXPECT_TRUE(queue.submit_and_wait(list).ok());
        std::uint32_t sets = 0;
        std::memcpy(&sets, count.bytes().data(), sizeof sets);
        return sets;
    }
    void SetUp() override {
        testing::SubmittingTest::SetUp();
        resident.add(count);
        resident.commit();
    }

    Buffer count = testing::take(device.create_buffer(64, "count"));
};

TEST_F(KernelScratchTest, SetsNoCallBorrowedThroughAFewBuffersGoBack) {
    borrow();
    // The buffer that borrowed settled once; each held() is a buffer too.
    for (unsigned settled = 1; settled < kernels::k_idle_settles; ++settled) {
        const std::uint32_t sets = held();
        EXPECT_GE(sets, 1u) << "gone after " << settled << " settles";
        // About a set a thread, however many calls borrowed one.
        EXPECT_LE(sets, device.thread_count());
    }
    EXPECT_EQ(held(), 0u);
}

TEST_F(KernelScratchTest, ABorrowKeepsTheSetsForAsManyBuffersAgain) {
    borrow();
    for (unsigned settled = 1; settled + 1 < kernels::k_idle_settles; ++settled) held();
    borrow();
    for (unsigned settled = 1; settled < kernels::k_idle_settles; ++settled) {
        EXPECT_GE(held(), 1u) << "gone after " << settled << " settles";
    }
    EXPECT_EQ(held(), 0u);
}

}  // namespace
}  // namespace palomir::gpu
