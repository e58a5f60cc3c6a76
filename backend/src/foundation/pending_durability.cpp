#include "palomir/foundation/pending_durability.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace palomir {
namespace {

// Enough syncs under way to share most journal commits of a batch; they wait
// on the disk, not on a processor.
constexpr std::size_t k_sync_threads = 16;

// Files are handed to the sync threads this many at a time: one lock and one
// wake-up for several files instead of one each, which otherwise cost the
// writer more than the rest of its work on a file once the sync threads
// compete for the lock.
constexpr std::size_t k_hand_over_files = 16;

Error sync_error(const std::string& path, int error_number) {
    return file_write_error(path, std::system_category().message(error_number));
}

// The error of a file that could not take its name.
Error placing_error(const fs::path& target, int error_number) {
    if (error_number == EEXIST) {
        return file_write_error(target, "a file exists at the path").with_detail("exists", true);
    }
    return sync_error(target.string(), error_number);
}

}  // namespace

SyncCalls system_sync_calls() {
    return SyncCalls{
        .file_data = [](int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; },
        .folder = [](int fd) { return ::fsync(fd) == 0 ? 0 : errno; },
    };
}

PendingDurability::PendingDurability(SyncCalls calls) : calls_(std::move(calls)) {}

PendingDurability::~PendingDurability() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    for (std::size_t i = queue_next_; i < queue_.size(); ++i) ::close(queue_[i].fd);
    for (const Pending& pending : staged_) ::close(pending.fd);
}

Status PendingDurability::move_into_place(const fs::path& temporary, const fs::path& target,
                                          ExistingFile existing) {
    const int moved = existing == ExistingFile::replace
                          ? ::rename(temporary.c_str(), target.c_str())
                          : detail::rename_without_replacing(temporary, target);
    if (moved != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        return placing_error(target, saved);
    }
    add_file(target);
    add_folder_of(target);
    return {};
}

Status PendingDurability::link_into_place(OwnedDescriptor file, const fs::path& target) {
    if (detail::link_without_replacing(file.get(), target) != 0)
        return placing_error(target, errno);
    // Synced through the descriptor the file was filled through: no second
    // lookup of its name.
    add_open_file(std::move(file), target);
    add_folder_of(target);
    return {};
}

void PendingDurability::add_file(const fs::path& path) {
    OwnedDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.valid()) {
        const int saved = errno;
        record_failure(path.string(), saved);
        return;
    }
    add_open_file(std::move(file), path);
}

void PendingDurability::add_open_file(OwnedDescriptor file, const fs::path& path) {
    paths_.push_back(path.string());
    staged_.push_back(Pending{file.release(), &paths_.back()});
    if (staged_.size() >= k_hand_over_files) hand_over();
}

void PendingDurability::add_folder_of(const fs::path& file) {
    const fs::path parent = file.parent_path();
    add_folder(parent.empty() ? fs::path(".") : parent);
}

void PendingDurability::hand_over() {
    if (staged_.empty()) return;
    std::unique_lock lock(mutex_);
    files_ += staged_.size();
    if (queue_next_ == queue_.size()) {
        queue_.clear();
        queue_next_ = 0;
    }
    queue_.insert(queue_.end(), staged_.begin(), staged_.end());
    staged_.clear();
    const std::size_t waiting = queue_.size() - queue_next_;
    while (threads_.size() < k_sync_threads && threads_.size() < waiting + in_flight_) {
        threads_.emplace_back([this] { work(); });
    }
    lock.unlock();
    // One wake-up here; each thread woken wakes the next while files wait,
    // so that the writer does not pay for waking them all.
    work_ready_.notify_one();
}

void PendingDurability::add_folder(const fs::path& folder) { folders_.insert(folder.string()); }

void PendingDurability::record_failure(const std::string& path, int error_number) {
    std::lock_guard lock(mutex_);
    ++files_;
    if (!failure_) failure_ = sync_error(path, error_number);
}

void PendingDurability::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [&] { return stopping_ || queue_next_ < queue_.size(); });
        if (queue_next_ == queue_.size()) return;  // stopping, nothing left
        const Pending pending = queue_[queue_next_++];
        ++in_flight_;
        const bool more = queue_next_ < queue_.size();
        lock.unlock();
        if (more) work_ready_.notify_one();
        int error = calls_.file_data(pending.fd);
        if (::close(pending.fd) != 0 && error == 0 && errno != EINTR) error = errno;
        lock.lock();
        --in_flight_;
        if (error != 0 && !failure_) failure_ = sync_error(*pending.path, error);
        if (queue_next_ == queue_.size() && in_flight_ == 0) work_done_.notify_all();
    }
}

Status PendingDurability::make_durable() {
    hand_over();
    std::optional<Error> failure;
    {
        std::unique_lock lock(mutex_);
        work_done_.wait(lock, [&] { return queue_next_ == queue_.size() && in_flight_ == 0; });
        failure = std::exchange(failure_, std::nullopt);
        files_ = 0;
    }
    paths_.clear();  // no sync thread reads them any more
    std::set<std::string> folders = std::exchange(folders_, {});
    if (failure) return std::move(*failure);
    // The folders after the files: a name made durable first could be found
    // after a crash with its content lost.
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return sync_error(folder, errno);
        const int error = calls_.folder(fd);
        ::close(fd);
        if (error != 0) return sync_error(folder, error);
    }
    return {};
}

bool PendingDurability::empty() const {
    std::lock_guard lock(mutex_);
    return files_ == 0 && staged_.empty() && folders_.empty();
}

}  // namespace palomir
