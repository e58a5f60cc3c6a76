/*
 * Runs posted tasks one at a time, in posting order, on a thread the queue owns. post appends
 * under the mutex and wakes the thread, which takes the front task and runs it with the mutex
 * free. stop lets everything already posted finish before it joins, and tasks that run meanwhile
 * may still post more.
 */
#include "palomir/foundation/serial_queue.hpp"

#include <pthread.h>

#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir {
namespace {

void run_task(SerialQueue::Task& task) {
    run_without_throwing(task, "SerialQueue tasks do not throw",
                         "an exception of unknown type escaped a task");
}

}  // namespace

std::string os_thread_name(std::string_view name) {
    if (name.size() <= SerialQueue::k_max_os_thread_name_bytes) return std::string(name);
    // name[cut] is the first byte dropped, so a continuation byte there means a split character; a
    // three-byte one starting just before the limit moves the cut back by one.
    std::size_t cut = SerialQueue::k_max_os_thread_name_bytes;
    // Step back over UTF-8 continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut));
}

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
    PALOMIR_CHECK(!name_.empty() && name_.size() <= k_max_thread_name_bytes,
                  "a queue name has 1 to 63 bytes");
    thread_ = std::thread([this] { run(); });
    std::lock_guard lock(mutex_);
    thread_id_ = thread_.get_id();
}

SerialQueue::~SerialQueue() { stop(); }

void SerialQueue::post(Task task) {
    PALOMIR_CHECK(static_cast<bool>(task), "a posted task is not empty");
    {
        std::lock_guard lock(mutex_);
        // The queue's own thread drains tasks_ before it exits, so what a running task posts after
        // stop began still runs.
        PALOMIR_CHECK(!stopping_ || std::this_thread::get_id() == thread_id_,
                      "tasks are posted from other threads only before the queue stops");
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        PALOMIR_CHECK(std::this_thread::get_id() != thread_id_,
                      "a queue is not stopped from its own thread");
        stopping_ = true;
    }
    wake_.notify_one();
    // A repeated stop, such as the destructor's after an explicit one, finds the thread already
    // joined.
    if (!thread_.joinable()) return;
    thread_.join();
    std::lock_guard lock(mutex_);
    // Thread ids can be reused after a join; clearing this one keeps a later thread from passing
    // as the queue's.
    thread_id_ = std::thread::id();
}

bool SerialQueue::is_queue_thread() const {
    std::lock_guard lock(mutex_);
    return thread_id_ != std::thread::id() && std::this_thread::get_id() == thread_id_;
}

void SerialQueue::run() {
    const std::string thread_name = os_thread_name(name_);
    const int naming_result = pthread_setname_np(pthread_self(), thread_name.c_str());
    PALOMIR_CHECK(naming_result == 0, "the queue thread accepts its name");

    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // stopping, and everything has run
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        run_task(task);
        task = nullptr;  // destroy the task before the lock is taken again
        lock.lock();
    }
}

}  // namespace palomir
