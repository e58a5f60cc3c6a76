#include "inotify_event_stream.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "files/file_errors.hpp"
#include "palomir/foundation/log.hpp"

namespace fs = std::filesystem;

namespace palomir::io::detail {
namespace {

constexpr std::uint32_t k_watch_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                       IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR |
                                       IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr std::uint32_t k_structural = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// How many watches (and roots) start() arms before it returns; the reader
// thread arms the rest.
constexpr std::size_t k_watches_armed_at_once = 256;
// Covers the coarse clock file times are taken from (one tick, at most 10 ms).
constexpr std::uint64_t k_file_time_slack_ns = 20'000'000;

std::atomic<std::uint64_t> last_issued_id{0};

std::uint64_t realtime_nanoseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t next_event_id() {
    const std::uint64_t now = realtime_nanoseconds();
    std::uint64_t last = last_issued_id.load(std::memory_order_relaxed);
    std::uint64_t next = 0;
    do {
        next = std::max(now, last + 1);
    } while (!last_issued_id.compare_exchange_weak(last, next, std::memory_order_relaxed));
    return next;
}

bool watched_at_or_below(std::string_view inner, std::string_view outer) {
    if (inner.substr(0, outer.size()) != outer) return false;
    return outer == "/" || inner.size() == outer.size() || inner[outer.size()] == '/';
}

std::string joined(const std::string& folder, std::string_view name) {
    if (name.empty()) return folder;
    return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

std::int64_t monotonic_milliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct InotifyEventStream::Thread {
    std::thread thread;
};

// The folders under watch, owned by the reader thread once it runs.
struct InotifyEventStream::Watches {
    struct Folder {
        std::string path;
        bool tree = false;  // inside a watched folder, not only one of its parents
        // Folders that appear inside it are watched too: it lies in the tree
        // of a folder watched whole.
        bool grows = false;
    };

    int fd = -1;
    std::vector<WatchedRoot> roots;
    std::unordered_map<int, Folder> folders;
    // The errno of the first watch the system refused for lack of room.
    int limit_error = 0;
    // The roots from this one on are armed by the reader thread.
    std::size_t first_later_root = 0;
    // The moment (real-time nanoseconds, file-time granularity allowed for)
    // after which a change in a folder the reader thread arms may have
    // happened before its watch held.
    std::uint64_t changes_since = 0;
    // Set by stop(): arming ends early.
    std::atomic<bool> stopping{false};
    // Paths armed during one arming pass (while `in_pass`), with what they
    // were armed for: many roots share their parents, and arming each parent
    // once per root cost most of a large catalog's start.
    std::unordered_map<std::string, Folder> armed;
    std::size_t watches_added = 0;

    bool in_pass = false;

    void add(const std::string& path, bool tree, bool grows) {
        if (in_pass) {
            const auto [known, first] = armed.try_emplace(path, Folder{path, tree, grows});
            if (!first) {
                if ((known->second.tree || !tree) && (known->second.grows || !grows)) return;
                known->second.tree = known->second.tree || tree;
                known->second.grows = known->second.grows || grows;
            }
        }
        ++watches_added;
        const int wd = ::inotify_add_watch(fd, path.c_str(), k_watch_mask);
        if (wd < 0) {
            if ((errno == ENOSPC || errno == ENOMEM) && limit_error == 0) limit_error = errno;
            return;
        }
        Folder& folder = folders[wd];
        folder.path = path;
        folder.tree = folder.tree || tree;
        folder.grows = folder.grows || grows;
    }

    // What changed since `changes_since` among the entries of the open
    // folder `dir` (at `path`): the folder itself when an entry came, went or
    // was renamed (which one is not known, so it is scanned again), and each
    // entry that changed. With `subfolders`, the folders inside are put there
    // to be watched in turn (they report their own changes then). Symbolic
    // links are not followed.
    void list(int dir_fd, const std::string& path, std::vector<std::string>* subfolders,
              std::vector<FileEvent>* changes) {
        DIR* dir = ::fdopendir(dir_fd);
        if (dir == nullptr) {
            ::close(dir_fd);
            return;
        }
        struct stat info {};
        if (changes != nullptr && ::fstat(dir_fd, &info) == 0 && changed(info)) {
            changes->push_back({path, must_scan_sub_dirs, next_event_id()});
        }
        while (const struct dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            bool is_folder = entry->d_type == DT_DIR;
            const bool stat_needed = changes != nullptr || entry->d_type == DT_UNKNOWN;
            if (stat_needed) {
                if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                is_folder = S_ISDIR(info.st_mode);
            }
            if (is_folder && subfolders != nullptr) {
                subfolders->push_back(joined(path, name));
            } else if (changes != nullptr && changed(info)) {
                changes->push_back({joined(path, name), 0, next_event_id()});
            }
        }
        ::closedir(dir);
    }

    bool changed(const struct stat& info) const {
        const std::uint64_t ctime =
            static_cast<std::uint64_t>(info.st_ctim.tv_sec) * 1'000'000'000u +
            static_cast<std::uint64_t>(info.st_ctim.tv_nsec);
        return ctime >= changes_since;
    }

    // Every folder at and below `top`, symbolic links not followed; with
    // `changes`, what changed there since `changes_since`. Each folder is
    // watched before it is listed, so a change is either listed or seen.
    void add_tree(const std::string& top, std::vector<FileEvent>* changes) {
        std::vector<std::string> to_watch{top};
        while (!to_watch.empty()) {
            if (stopping.load(std::memory_order_relaxed)) return;
            const std::string folder = std::move(to_watch.back());
            to_watch.pop_back();
            add(folder, true, true);
            const int dir_fd =
                ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dir_fd >= 0) list(dir_fd, folder, &to_watch, changes);
        }
    }

    // The parents of `root` (one watch each, to see it moved, removed or
    // created) and the root: its own entries, or its whole tree. With
    // `changes`, what changed there since `changes_since`.
    void arm(const WatchedRoot& root, std::vector<FileEvent>* changes) {
        // A root costs a look even when all its parents were armed before.
        ++watches_added;
        std::vector<std::string> parents;
        for (fs::path parent = fs::path(root.path).parent_path();; parent = parent.parent_path()) {
            parents.push_back(parent.string());
            if (parent == parent.parent_path()) break;
        }
        for (auto it = parents.rbegin(); it != parents.rend(); ++it) add(*it, false, false);
        const int dir_fd = ::open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd < 0) {
            // Gone (or not there yet): when the nearest parent there changed
            // lately, the root may have gone while its parents were not yet
            // watched.
            if (changes != nullptr && nearest_parent_changed(parents)) {
                changes->push_back({root.path, root_changed, next_event_id()});
            }
            return;
        }
        if (root.whole_tree) {
            ::close(dir_fd);
            add_tree(root.path, changes);
            return;
        }
        add(root.path, true, false);
        if (changes != nullptr) {
            list(dir_fd, root.path, nullptr, changes);
        } else {
            ::close(dir_fd);
        }
    }

    void begin_pass() { in_pass = true; }
    void end_pass() {
        in_pass = false;
        armed.clear();
    }

    // The roots whose path is `path` or lies below it, again: after the
    // event queue overflowed ("/"), or a folder on their chain changed.
    void rearm_at_or_below(std::string_view path) {
        begin_pass();
        for (const WatchedRoot& root : roots) {
            if (watched_at_or_below(root.path, path)) arm(root, nullptr);
        }
        end_pass();
    }

    bool nearest_parent_changed(const std::vector<std::string>& parents) const {
        for (const std::string& parent : parents) {
            struct stat info {};
            if (::lstat(parent.c_str(), &info) == 0) return changed(info);
        }
        return false;
    }

    void remove_at_or_below(const std::string& path) {
        for (auto it = folders.begin(); it != folders.end();) {
            if (watched_at_or_below(it->second.path, path)) {
                ::inotify_rm_watch(fd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool on_chain(std::string_view path) const {
        return std::any_of(roots.begin(), roots.end(), [&](const WatchedRoot& root) {
            return watched_at_or_below(root.path, path);
        });
    }

    // Turns one inotify record into at most one event, keeping the watches in
    // step with folders that appear, disappear and move.
    void handle(const struct inotify_event& record, std::vector<FileEvent>& out) {
        if ((record.mask & IN_Q_OVERFLOW) != 0) {
            out.push_back({"/", kernel_dropped, next_event_id()});
            rearm_at_or_below("/");
            return;
        }
        const auto found = folders.find(record.wd);
        if (found == folders.end()) return;
        if ((record.mask & IN_IGNORED) != 0) {
            folders.erase(found);
            return;
        }
        const Folder folder = found->second;
        if ((record.mask & IN_UNMOUNT) != 0) {
            out.push_back({folder.path, unmount, next_event_id()});
            return;
        }
        // The name is padded with NUL bytes up to `len`.
        const std::string_view name = record.len > 0 ? std::string_view(record.name) : "";
        const std::string path = joined(folder.path, name);
        const bool structural = (record.mask & k_structural) != 0;
        const bool chain = structural && on_chain(path);
        if (!folder.tree && !chain) return;

        std::uint32_t flags = 0;
        const bool is_folder = (record.mask & IN_ISDIR) != 0;
        if (is_folder && (record.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
            remove_at_or_below(path);
        }
        if (is_folder && folder.grows && (record.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            // Whatever was put inside before the new watches took hold is
            // not reported one by one.
            add_tree(path, nullptr);
            flags |= must_scan_sub_dirs;
        }
        if (chain) {
            flags |= root_changed;
            rearm_at_or_below(path);
        }
        out.push_back({path, flags, next_event_id()});
    }
};

std::unique_ptr<InotifyEventStream> InotifyEventStream::create(std::vector<WatchedRoot> roots,
                                                               std::int64_t latency_ms,
                                                               Callback callback,
                                                               int& error_number) {
    std::unique_ptr<InotifyEventStream> stream(new InotifyEventStream());
    stream->latency_ms_ = std::max<std::int64_t>(0, latency_ms);
    stream->callback_ = std::move(callback);
    stream->inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (stream->inotify_fd_ < 0) {
        error_number = errno;
        return nullptr;
    }
    stream->wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stream->wake_fd_ < 0) {
        error_number = errno;
        return nullptr;
    }
    stream->watches_ = std::make_unique<Watches>();
    Watches& watches = *stream->watches_;
    watches.fd = stream->inotify_fd_;
    watches.roots = std::move(roots);
    // A change in a folder armed later counts from here on; a file's times
    // may trail the clock by one tick of the system's coarse clock.
    watches.changes_since = realtime_nanoseconds() - k_file_time_slack_ns;
    // The first roots are armed before the caller goes on (a few folders'
    // watches cost little and then hold at once); the rest on the reader
    // thread, so that a catalog of thousands of folders opens without
    // waiting for them.
    watches.begin_pass();
    while (watches.first_later_root < watches.roots.size() &&
           watches.watches_added < k_watches_armed_at_once) {
        watches.arm(watches.roots[watches.first_later_root++], nullptr);
    }
    watches.end_pass();
    if (watches.limit_error != 0) {
        error_number = watches.limit_error;
        return nullptr;
    }
    return stream;
}

InotifyEventStream::~InotifyEventStream() {
    stop();
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool InotifyEventStream::start(int& error_number) {
    try {
        thread_ = std::make_unique<Thread>();
        thread_->thread = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        thread_.reset();
        error_number = error.code().value();
        return false;
    }
    return true;
}

void InotifyEventStream::stop() {
    if (!thread_) return;
    watches_->stopping.store(true, std::memory_order_relaxed);
    const std::uint64_t one = 1;
    while (::write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_->thread.join();
    thread_.reset();
}

std::uint64_t InotifyEventStream::current_event_id() {
    return std::max(realtime_nanoseconds(), last_issued_id.load(std::memory_order_relaxed));
}

void InotifyEventStream::run() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    std::vector<FileEvent> pending;
    std::int64_t deadline = 0;
    if (Watches& watches = *watches_; watches.first_later_root < watches.roots.size()) {
        // What changed in these folders before their watches held is found
        // by its time and handed over with the first batch.
        watches.begin_pass();
        while (watches.first_later_root < watches.roots.size() &&
               !watches.stopping.load(std::memory_order_relaxed)) {
            watches.arm(watches.roots[watches.first_later_root++], &pending);
        }
        watches.end_pass();
        if (watches.limit_error != 0) {
            log::write(log::Category::io, log::Level::error,
                       "the folder watcher reached the system's limit of watches; "
                       "some folders are not watched",
                       log::Privacy::public_data);
        }
        if (!pending.empty()) deadline = monotonic_milliseconds() + latency_ms_;
    }
    for (;;) {
        int timeout = -1;
        if (!pending.empty()) {
            timeout = static_cast<int>(std::clamp<std::int64_t>(deadline - monotonic_milliseconds(),
                                                                0, 24 * 60 * 60 * 1000));
        }
        struct pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            log::write(log::Category::io, log::Level::error,
                       fmt::format("the folder watcher stopped reading events: {}",
                                   system_error_text(errno)),
                       log::Privacy::public_data);
            return;
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) return;
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            const bool was_empty = pending.empty();
            for (;;) {
                const ssize_t got = ::read(inotify_fd_, buffer, sizeof buffer);
                if (got <= 0) break;
                for (ssize_t offset = 0; offset < got;) {
                    const auto* record =
                        reinterpret_cast<const struct inotify_event*>(buffer + offset);
                    const int limit_before = watches_->limit_error;
                    watches_->handle(*record, pending);
                    if (watches_->limit_error != 0 && limit_before == 0) {
                        log::write(log::Category::io, log::Level::error,
                                   "the folder watcher reached the system's limit of watches; "
                                   "new folders are not watched",
                                   log::Privacy::public_data);
                    }
                    offset += static_cast<ssize_t>(sizeof(struct inotify_event) + record->len);
                }
            }
            if (was_empty && !pending.empty()) deadline = monotonic_milliseconds() + latency_ms_;
        }
        if (!pending.empty() && monotonic_milliseconds() >= deadline) {
            callback_(std::exchange(pending, {}));
        }
    }
}

}  // namespace palomir::io::detail
