// The inference library's default thread counts beside the render pool.

#include "palomir/ai/inference_threads.hpp"

#include <gtest/gtest.h>

#include "palomir/foundation/parallel_parts.hpp"

namespace palomir::ai {
namespace {

TEST(InferenceThreads, TheDefaultLeavesTheRenderPoolHalfTheProcessors) {
    struct Case {
        std::uint32_t processors;
        InferenceThreads expected;
    };
    // Half is rounded up and never falls to zero: 15 processors give 8 threads, as 16 do, where
    // plain integer division would give 7, and a single processor still gives 1.
    const Case cases[] = {
        {1, {.intra_op = 1, .inter_op = 1}},
        {2, {.intra_op = 1, .inter_op = 1}},
        {15, {.intra_op = 8, .inter_op = 1}},
        {16, {.intra_op = 8, .inter_op = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.processors);
        // Declared before the call because default_inference_threads() takes no argument.
        const palomir::detail::ProcessorThreadsInPlace in_place(c.processors);
        EXPECT_EQ(default_inference_threads(), c.expected);
    }
}

}  // namespace
}  // namespace palomir::ai
