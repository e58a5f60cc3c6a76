#include "palomir/map/frame_pause.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace palomir::map::detail {
namespace {

struct Pause {
    std::atomic<int> holds{0};
    std::mutex mutex;
    std::condition_variable released;
};

// The holds of the calling thread: work it runs itself never waits on its
// own paint.
thread_local int ownHolds = 0;

Pause& pause() {
    static Pause* const made = new Pause();  // kept for the process: pool threads outlive statics
    return *made;
}

}  // namespace

FramePause::Hold::Hold() {
    ++ownHolds;
    pause().holds.fetch_add(1, std::memory_order_acq_rel);
}

FramePause::Hold::~Hold() {
    --ownHolds;
    Pause& p = pause();
    if (p.holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Under the lock, so a thread about to sleep cannot miss the wake-up.
        { std::lock_guard lock(p.mutex); }
        p.released.notify_all();
    }
}

void FramePause::Patience::stepAside() {
    if (left_ <= std::chrono::steady_clock::duration::zero()) return;
    const auto start = std::chrono::steady_clock::now();
    FramePause::stepAside(std::chrono::ceil<std::chrono::milliseconds>(left_));
    left_ -= std::chrono::steady_clock::now() - start;
}

void FramePause::stepAside(std::chrono::milliseconds longest) {
    Pause& p = pause();
    if (ownHolds > 0 || p.holds.load(std::memory_order_acquire) == 0) return;
    // The application's own thread paints the frames: it never waits for
    // work ahead of them either.
    if (const QCoreApplication* app = QCoreApplication::instance();
        app && QThread::currentThread() == app->thread())
        return;
    // A thread of the global pool asleep here lends its place in the pool,
    // so the parts a frame hands to the pool meanwhile start at once.
    QThreadPool* pool = QThreadPool::globalInstance();
    const bool pooled = pool && pool->contains(QThread::currentThread());
    if (pooled) pool->releaseThread();
    {
        std::unique_lock lock(p.mutex);
        p.released.wait_for(lock, longest,
                            [&p] { return p.holds.load(std::memory_order_acquire) == 0; });
    }
    if (pooled) pool->reserveThread();
}

}  // namespace palomir::map::detail
