#include "worker_pool.hpp"

#include <atomic>

namespace palomir::gpu::detail {

struct WorkerPool::Loop {
    const std::function<void(std::size_t)>* body;
    std::size_t count;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::mutex mutex;
    std::condition_variable done;
};

WorkerPool::WorkerPool(unsigned threads) : thread_count_(threads == 0 ? 1 : threads) {
    workers_.reserve(thread_count_ - 1);
    for (unsigned i = 1; i < thread_count_; ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

// Runs one index of the loop if any is left; false when none was.
bool WorkerPool::take_and_run(Loop& loop) {
    const std::size_t index = loop.next.fetch_add(1, std::memory_order_relaxed);
    if (index >= loop.count) return false;
    (*loop.body)(index);
    if (loop.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == loop.count) {
        // Lock so the waiter cannot miss the notification between its test and
        // its wait.
        const std::lock_guard lock(loop.mutex);
        loop.done.notify_all();
    }
    return true;
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !loops_.empty(); });
        if (loops_.empty()) return;  // stopping, and nothing left to help with
        std::shared_ptr<Loop> loop = loops_.front();
        lock.unlock();
        while (take_and_run(*loop)) {
        }
        lock.lock();
        // Every index is taken: the loop leaves the list, whoever sees it first.
        if (!loops_.empty() && loops_.front() == loop) loops_.pop_front();
    }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& body) {
    if (count == 0) return;
    if (count == 1 || workers_.empty()) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    auto loop = std::make_shared<Loop>();
    loop->body = &body;
    loop->count = count;
    {
        const std::lock_guard lock(mutex_);
        loops_.push_back(loop);
    }
    wake_.notify_all();
    while (take_and_run(*loop)) {
    }
    {
        std::unique_lock lock(loop->mutex);
        loop->done.wait(lock, [&] {
            return loop->finished.load(std::memory_order_acquire) == loop->count;
        });
    }
    const std::lock_guard lock(mutex_);
    std::erase(loops_, loop);
}

}  // namespace palomir::gpu::detail
