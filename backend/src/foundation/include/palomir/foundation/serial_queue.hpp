#pragma once

// One named thread that runs posted tasks one at a time, in posting order.
// Every task posted before stop() begins, or posted by a task of the queue while
// it drains, runs before stop() returns.
//
// post() may be called from any thread; stop() and destruction from any thread
// but the queue's own. Tasks run with no lock held and must not throw.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace palomir {

class SerialQueue {
  public:
    using Task = std::function<void()>;

    // The longest name a queue may have. Linux names threads with at most 15
    // bytes, so the thread is given the name's first 15 bytes; the queue keeps
    // the whole name.
    static constexpr std::size_t k_max_thread_name_bytes = 63;
    static constexpr std::size_t k_max_os_thread_name_bytes = 15;

    // Starts the thread. Throws std::system_error when no thread can be made.
    explicit SerialQueue(std::string name);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Task task);

    // Runs every queued task, then ends the thread. A second call does nothing.
    void stop();

    bool is_queue_thread() const;

    const std::string& name() const { return name_; }

  private:
    void run();

    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread::id thread_id_;
    std::thread thread_;
};

// The name the operating system is given for a thread: at most 15 bytes, cut
// at a UTF-8 character boundary.
std::string os_thread_name(std::string_view name);

}  // namespace palomir
