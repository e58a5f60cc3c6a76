#pragma once

// A CommandQueue runs recorded command lists to completion. It holds the
// residency sets attached to it; submit_and_wait checks that every set
// involved is committed and every resource the recording used is resident,
// runs the recording on the device's worker threads and blocks until it has
// finished. Lists submitted to one queue run one after another, in the order
// their submissions committed.
//
// Ownership: the queue borrows the attached sets and detaches them when it is
// destroyed, so the sets may be destroyed after it. Threads: every operation
// may be called from any thread; the queue's mutex guards its sets and orders
// submissions (lock order: queue, then residency set), and is not held while
// the work runs, so submitters from several threads wait side by side.

#include <memory>
#include <string>

#include "palomir/foundation/error.hpp"
#include "palomir/gpu/objects.hpp"

namespace palomir::gpu {

// Monotonic clock times, in seconds, when the device started and finished the
// submission's work.
struct SubmissionTiming {
    double gpu_start = 0.0;
    double gpu_end = 0.0;
};

class CommandQueue {
  public:
    struct Impl;
    explicit CommandQueue(std::unique_ptr<Impl> impl);
    CommandQueue(CommandQueue&& other) noexcept;
    // Detaches this queue's sets first.
    CommandQueue& operator=(CommandQueue&& other) noexcept;
    ~CommandQueue();

    // At most k_max_residency_sets; attaching one twice is a contract failure.
    void add_residency_set(const ResidencySet& set);
    void remove_residency_set(const ResidencySet& set);

    // Runs the list's recording and waits for it; the list is idle again
    // afterwards, whatever the outcome. Errors: GPU_EXECUTION_FAILED when a
    // kernel failed (the list and the queue stay usable).
    Result<SubmissionTiming> submit_and_wait(CommandList& list);

    const std::string& name() const;

  private:
    friend struct detail::ImplAccess;
    std::unique_ptr<Impl> impl_;
};

}  // namespace palomir::gpu
