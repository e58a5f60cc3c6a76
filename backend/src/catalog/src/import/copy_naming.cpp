/*
 * Runs one naming job at a time on a worker thread: the owner fills the job, calls start, and
 * collects the outcome with wait. The mutex guards the flags and the outcome, while the job itself
 * is unguarded and must be left alone between start and wait.
 */
#include "src/import/copy_naming.hpp"

namespace palomir::catalog::detail {

CopyNaming::~CopyNaming() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    started_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void CopyNaming::start() {
    {
        const std::lock_guard lock(mutex_);
        pending_ = true;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    started_.notify_one();
}

Naming CopyNaming::wait() {
    std::unique_lock lock(mutex_);
    // Blocks until an outcome exists, so each call needs a start before it.
    ended_.wait(lock, [&] { return ended_naming_.has_value(); });
    Naming naming = std::move(*ended_naming_);
    ended_naming_.reset();
    return naming;
}

void CopyNaming::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        started_.wait(lock, [&] { return stopping_ || pending_; });
        // Stopping alone ends the thread; a job still pending is done first.
        if (!pending_) return;
        pending_ = false;
        // Naming runs unlocked, so the owner can take the mutex meanwhile.
        lock.unlock();
        Naming naming = name();
        lock.lock();
        ended_naming_ = std::move(naming);
        // No system call while the owner is not waiting yet, as it mostly is not.
        ended_.notify_one();
    }
}

Naming CopyNaming::name() {
    Naming naming;
    std::vector<CopyPlan> plan = plan_copies(job_.folder, job_.files);
    if (plan != job_.predicted) {
        naming.plan = std::move(plan);
        naming.unused = std::move(job_.made_ahead);
        return naming;
    }
    naming.as_predicted = true;
    naming.named = make_copies(plan, durability_, buffer_, job_.made_ahead);
    if (naming.named.ok()) pend_copy_folders(durability_, job_.folder, destination_);
    return naming;
}

}  // namespace palomir::catalog::detail
