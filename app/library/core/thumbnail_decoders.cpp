/*
 * Runs posted jobs in order of arrival on threads started on demand, up to a fixed most. mutex_
 * guards the queue, the idle list and working_, which whoever starts or wakes a thread raises and
 * the thread lowers when it finds no job. stop lets the queued jobs finish before it joins.
 */
#include "palomir/library/thumbnail_decoders.hpp"

#include <pthread.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <utility>

namespace palomir::library {

ThumbnailDecoders& ThumbnailDecoders::shared() {
    static ThumbnailDecoders decoders(
        static_cast<std::size_t>(std::max(1, QThread::idealThreadCount())));
    // The application's destruction calls its routines first, while what it
    // paints with still exists.
    static const bool stopsWithTheApplication = [] {
        qAddPostRoutine([] { shared().stop(); });
        return true;
    }();
    (void)stopsWithTheApplication;
    return decoders;
}

ThumbnailDecoders::ThumbnailDecoders(std::size_t most) : most_(std::max<std::size_t>(1, most)) {}

ThumbnailDecoders::~ThumbnailDecoders() { stop(); }

// Joins without the lock, which the workers need to finish. A job must not call this, as its
// thread would join itself. A repeated call finds no threads left.
void ThumbnailDecoders::stop() {
    std::vector<std::thread> ending;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (Worker* worker : idle_) {
            worker->woken = true;
            ++working_;
            worker->wake.notify_one();
        }
        idle_.clear();
        ending.swap(threads_);
    }
    for (std::thread& thread : ending) thread.join();
}

void ThumbnailDecoders::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    // Every working thread takes one more job before it idles.
    if (jobs_.size() <= working_) return;
    if (!idle_.empty()) {
        Worker* worker = idle_.back();
        idle_.pop_back();
        worker->woken = true;
        ++working_;
        worker->wake.notify_one();
        return;
    }
    // At the limit the job stays queued for a working thread.
    if (stopping_ || threads_.size() >= most_) return;
    // Held by pointer, so the Worker's address stays valid as workers_ grows.
    workers_.push_back(std::make_unique<Worker>());
    ++working_;
    threads_.emplace_back([this, worker = workers_.back().get()] { run(*worker); });
}

std::size_t ThumbnailDecoders::threadCount() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void ThumbnailDecoders::run(Worker& worker) {
    pthread_setname_np(pthread_self(), "palomir.decode");
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!jobs_.empty()) {
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            // What the job holds goes before the lock is taken again.
            job = nullptr;
            lock.lock();
        }
        // The lock is held from finding the queue empty until the wait, so no job can be posted
        // unnoticed in between.
        --working_;
        if (stopping_) return;
        worker.woken = false;
        idle_.push_back(&worker);
        // The flag guards against spurious wake-ups; working_ was already raised by the waker.
        worker.wake.wait(lock, [&] { return worker.woken; });
    }
}

}  // namespace palomir::library
