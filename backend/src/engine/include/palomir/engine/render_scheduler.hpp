#pragma once

// The render thread. Every GPU render of the engine is a RenderJob submitted
// here and run one at a time, most urgent first (equal priorities in order of
// submission). A newer job of the same key replaces queued older ones and,
// when it asks to interrupt, stops a running one; a more urgent job makes a
// running less urgent one step aside: that job goes back into the queue and
// later runs again from its start. A job may wait in the queue until a time
// of its own (a timer), while later jobs run. Every job ends with exactly one
// call of its completion.
//
// Threads: submit, cancel, post_maintenance, is_pending and statistics may be
// called from any thread, also from work, completions and maintenance tasks.
// stop may be called from any thread but the render thread. Completions run
// without a scheduler lock, on the thread that ends the job (see submit,
// cancel, stop). Stop callbacks registered on a work's token run under the
// scheduler's lock and must not call into the scheduler.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "palomir/engine/render_request.hpp"

namespace palomir::engine {

class RenderScheduler {
  public:
    // The platform's limit on a thread name, not counting the terminator.
    static constexpr std::size_t k_max_thread_name_bytes = 63;

    struct Statistics {
        std::uint64_t completed = 0;   // ran to their end (success or their own error)
        std::uint64_t superseded = 0;  // replaced by a newer job of their key
        std::uint64_t cancelled = 0;   // cancelled, or stopped with the scheduler
        std::uint64_t requeued = 0;    // put back into the queue after a preemption
    };

    // Starts the render thread, named `name` (1 to 63 bytes; contract).
    // Throws std::system_error "thread constructor failed" when no thread can
    // be started.
    explicit RenderScheduler(std::string name);
    // Stops the scheduler (see stop).
    ~RenderScheduler();

    RenderScheduler(const RenderScheduler&) = delete;
    RenderScheduler& operator=(const RenderScheduler&) = delete;

    // Queues the job and gives its id. Queued jobs of the same non-zero key
    // end "superseded" on this thread before it returns; after stop, the job
    // itself ends "stopped" on this thread. Contract: the job has work.
    JobId submit(RenderJob job);

    // A queued job ends "cancelled" on this thread before this returns; a
    // running job is asked to stop and ends "cancelled"; other ids are ignored.
    void cancel(JobId id);

    // One task for the render thread to run before it picks its next job; it
    // replaces a pending one that has not started (an empty task clears it).
    // Ignored once stop has begun.
    void post_maintenance(std::function<void()> task);

    // Whether the job is queued or running.
    bool is_pending(JobId id) const;

    Statistics statistics() const;

    // Asks the running job to stop (it ends "stopped"), joins the thread,
    // then ends every queued job "stopped" on this thread, in queue order.
    // A second call returns at once. Contract: not called on the render thread.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace palomir::engine
