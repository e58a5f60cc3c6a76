// The arriving-files collector: reported files wait until their status stays
// the same for an interval, then go on in batches.

#include "palomir/service/arriving_files.hpp"

#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"

namespace palomir::service::detail {

// The thread is started in the body, after the members are initialized and the callback is
// checked, because run uses them from its own thread at once.
ArrivingFiles::ArrivingFiles(Ready ready, std::chrono::milliseconds interval)
    : ready_(std::move(ready)), interval_(interval) {
    PALOMIR_CHECK(static_cast<bool>(ready_), "arriving files are handed on");
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

// Joined here, before the members that run uses are destroyed. A batch being handed on is finished
// first; files still waiting are dropped.
ArrivingFiles::~ArrivingFiles() {
    thread_.request_stop();
    wake_.notify_all();
    thread_.join();
}

void ArrivingFiles::add(std::span<const std::filesystem::path> paths) {
    {
        std::lock_guard lock(mutex_);
        for (const std::filesystem::path& path : paths) {
            if (pending_.size() >= k_most_pending) {
                log::write(log::Category::host, log::Level::info,
                           "more files arrived than are held; the rest are added when the "
                           "catalog is next opened",
                           log::Privacy::public_data);
                break;
            }
            // A file reported again may still be changing: its wait starts over.
            pending_.insert_or_assign(path, std::nullopt);
        }
    }
    // Notified after the lock is released, so the woken thread doesn't run straight into a held
    // mutex.
    wake_.notify_all();
}

// Each round pauses, reads the status of every waiting file and sorts the files by the result. The
// mutex is held except while waiting, reading from disk or calling ready_, so add is not held up
// by slow files.
void ArrivingFiles::run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        // The wait also returns true when files are pending at a stop, hence the second test.
        if (!wake_.wait(lock, stop, [this] { return !pending_.empty(); }) ||
            stop.stop_requested()) {
            return;
        }
        // The pause is not cut short by further reports, only by a stop.
        const auto until = std::chrono::steady_clock::now() + k_pause;
        // The predicate is constantly false, so notifications from add don't end the pause and
        // files reported close together share a round.
        wake_.wait_until(lock, stop, until, [] { return false; });
        if (stop.stop_requested()) {
            return;
        }

        // The paths are copied because add may change pending_ while the lock is released below.
        std::vector<std::filesystem::path> paths;
        paths.reserve(pending_.size());
        for (const auto& entry : pending_) {
            paths.push_back(entry.first);
        }
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::optional<io::FileStat>> stats;
        stats.reserve(paths.size());
        for (const std::filesystem::path& path : paths) {
            Result<io::FileStat> stat = io::stat_file(path);
            stats.push_back(stat.ok() ? std::optional<io::FileStat>(stat.value()) : std::nullopt);
        }
        lock.lock();

        std::vector<std::filesystem::path> batch;
        for (std::size_t index = 0; index < paths.size(); ++index) {
            // Looked up anew after relocking. If the file was reported again in the meantime, its
            // observation is empty and this round only starts a new wait.
            const auto found = pending_.find(paths[index]);
            if (found == pending_.end()) {
                continue;
            }
            const std::optional<io::FileStat>& stat = stats[index];
            std::optional<Observation>& observation = found->second;
            if (!stat.has_value()) {
                // Gone, or no regular file: it never settles into a photo.
                pending_.erase(found);
            } else if (!observation.has_value() || observation->stat != *stat) {
                // A changed status restarts the clock. With an interval of 2 s, a file seen at 0
                // s, changed at 1 s and the same at 2 s and 3 s goes on at 3 s.
                observation = Observation{.stat = *stat, .seen = now};
            } else if (now - observation->seen >= interval_) {
                batch.push_back(paths[index]);
                pending_.erase(found);
            }
        }
        if (!batch.empty()) {
            lock.unlock();
            // Called without the lock, so the callback may itself call add without a deadlock.
            ready_(std::move(batch));
            lock.lock();
        }
    }
}

}  // namespace palomir::service::detail
