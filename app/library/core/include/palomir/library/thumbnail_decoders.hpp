#pragma once

// The threads thumbnails are decoded on, shared by every store of the process.
//
// Decodings come one at a time, each usually shorter than the backend call
// that brings the next. Qt's global pool wakes its longest-idle thread for
// each job, so every decoding starts on a cold thread, often on another core;
// on a busy machine that slowed the backend's own thread far more than the
// decoding's time alone would. Here a job is left to a thread that is working
// when one is (it takes the job next), or goes to the thread that went idle
// last; another thread is woken or started only when more jobs wait than
// threads work, up to a limit, so large pictures still decode side by side.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace palomir::library {

class ThumbnailDecoders {
  public:
    // Up to one thread a processor. They stop while the application object
    // is destroyed, before it takes down the painting pool the jobs' image
    // scaling hands work to: a job left running past that waits for the
    // pool forever, or paints with what is gone, and the process never ends.
    static ThumbnailDecoders& shared();

    explicit ThumbnailDecoders(std::size_t most);
    // Stops.
    ~ThumbnailDecoders();
    ThumbnailDecoders(const ThumbnailDecoders&) = delete;
    ThumbnailDecoders& operator=(const ThumbnailDecoders&) = delete;

    // Any thread; the job must not throw. Once stopped, a job is dropped.
    void post(std::function<void()> job);
    // Runs the jobs still waiting, then ends the threads; returns once they
    // have ended. Any thread but the decoders' own.
    void stop();

    // The threads started so far (for tests and diagnostics).
    std::size_t threadCount();

  private:
    struct Worker {
        std::condition_variable wake;
        bool woken = false;
    };

    void run(Worker& worker);

    const std::size_t most_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
    // Idle workers, the one that went idle last at the back.
    std::vector<Worker*> idle_;
    // Workers woken or running jobs; each takes a waiting job before it idles.
    std::size_t working_ = 0;
    bool stopping_ = false;
};

}  // namespace palomir::library
