/*
 * Reads import candidates ahead of their use on one worker thread, which the first ask starts. ask
 * puts an index in a queue, work takes it through reading_ into ready_, and take hands the result
 * over once. One mutex guards the queue, the index being read, the results and the stop flag, and
 * one condition variable wakes both the worker and a waiting take. The reading and copying
 * themselves run without the lock.
 */
#include "src/import/prefetch.hpp"

#include <algorithm>
#include <utility>

#include "palomir/io/file.hpp"

namespace palomir::catalog::detail {
namespace {

// Whether the file is still the one the walk listed.
bool unchanged(const ImportCandidate& candidate) {
    const Result<io::FileStat> now = io::stat_file(candidate.path);
    return now.ok() && now->device == candidate.device && now->inode == candidate.inode &&
           static_cast<std::int64_t>(now->size) == candidate.size &&
           now->modification_time == candidate.modification_time &&
           now->change_time == candidate.change_time;
}

}  // namespace

Prefetch::~Prefetch() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        asked_.clear();
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void Prefetch::ask(std::size_t index, bool copy) {
    {
        const std::lock_guard lock(mutex_);
        asked_.emplace_back(index, copy && copy_ahead_);
    }
    // worker_ is tested and set outside the lock, so ask must not run on two threads at once.
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    changed_.notify_all();
}

std::optional<ReadAhead> Prefetch::take(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (const auto queued = std::find_if(asked_.begin(), asked_.end(),
                                         [&](const auto& asked) { return asked.first == index; });
        queued != asked_.end()) {
        asked_.erase(queued);
        return std::nullopt;
    }
    // An index that is not queued is being read, ready or not to be had, so only the file in
    // progress is worth waiting for.
    changed_.wait(lock, [&] { return reading_ != index; });
    const auto found = ready_.find(index);
    if (found == ready_.end()) return std::nullopt;
    ReadAhead read = std::move(found->second);
    ready_.erase(found);
    // The file is checked on disk without the lock, so that the worker can go on meanwhile.
    lock.unlock();
    if (!unchanged(candidates_[index])) return std::nullopt;
    return read;
}

void Prefetch::forget_below(std::size_t index) {
    const std::lock_guard lock(mutex_);
    ready_.erase(ready_.begin(), ready_.lower_bound(index));
}

void Prefetch::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !asked_.empty(); });
        if (stopping_) return;
        const auto [index, copy] = asked_.front();
        asked_.pop_front();
        // Set under the same lock as the removal from the queue; otherwise take could find the
        // index nowhere and the file would be read twice.
        reading_ = index;
        lock.unlock();
        ReadAhead read{prepare_photo(candidates_[index], buffer_), std::nullopt};
        if (copy && read.preparation.ok()) {
            read.copy = copy_ahead_(candidates_[index], *read.preparation, buffer_);
        }
        lock.lock();
        ready_.insert_or_assign(index, std::move(read));
        reading_.reset();
        changed_.notify_all();
    }
}

}  // namespace palomir::catalog::detail
