/*
 * Holds the process's thread counts for inference behind one mutex. They can be set until the
 * opening plugin takes them; after that a new setting is refused, so the counts reported stay
 * those the library was given. A zero is stored as it is and replaced by the default on reading.
 */
#include "palomir/ai/inference_threads.hpp"

#include <algorithm>
#include <mutex>

#include "inference_threads_state.hpp"
#include "palomir/foundation/parallel_parts.hpp"

namespace palomir::ai {
namespace {

std::mutex g_mutex;
InferenceThreads g_threads;  // under g_mutex; zeros take the default's
bool g_given = false;        // under g_mutex

InferenceThreads completed(InferenceThreads threads) {
    const InferenceThreads fallback = default_inference_threads();
    if (threads.intra_op == 0) threads.intra_op = fallback.intra_op;
    if (threads.inter_op == 0) threads.inter_op = fallback.inter_op;
    return threads;
}

}  // namespace

InferenceThreads default_inference_threads() {
    const std::uint32_t processors = std::max(1U, processor_threads());
    // Half the processors, rounded up: 8 give 4, 7 give 4, and 1 still gives 1.
    return {.intra_op = (processors + 1) / 2, .inter_op = 1};
}

bool set_inference_threads(InferenceThreads threads) {
    const std::lock_guard lock(g_mutex);
    if (g_given) return false;
    g_threads = threads;
    return true;
}

InferenceThreads inference_threads() {
    const std::lock_guard lock(g_mutex);
    return completed(g_threads);
}

namespace detail {

InferenceThreads give_inference_threads() {
    const std::lock_guard lock(g_mutex);
    g_given = true;
    return completed(g_threads);
}

}  // namespace detail
}  // namespace palomir::ai
