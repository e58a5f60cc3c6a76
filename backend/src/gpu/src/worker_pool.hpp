#pragma once

// The worker threads on which the device runs its kernels: one per hardware
// thread, the submitting thread included, so a dispatch never runs more
// threads than the machine has. A `run` hands out the indices of one parallel
// loop; the calling thread takes indices too and returns when all are done.
//
// Threads: `run` may be called from several threads at once (one per queue);
// their loops share the workers. The pool is destroyed after every `run` has
// returned.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace palomir::gpu::detail {

class WorkerPool {
public:
    // `threads` counts the calling thread, so threads - 1 workers start.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned thread_count() const { return thread_count_; }

    // Calls body(i) once for every i in [0, count). `body` must not throw.
    void run(std::size_t count, const std::function<void(std::size_t)>& body);

private:
    struct Loop;
    void work();
    static bool take_and_run(Loop& loop);

    unsigned thread_count_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Loop>> loops_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace palomir::gpu::detail
