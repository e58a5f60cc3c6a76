#include "inotify_event_stream.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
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

    void add(const std::string& path, bool tree, bool grows) {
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

    // Every folder at and below `top`, symbolic links not followed.
    void add_tree(const std::string& top) {
        add(top, true, true);
        std::error_code error;
        fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied,
                                            error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code type_error;
            if (it->is_directory(type_error) && !it->is_symlink(type_error)) {
                add(it->path().string(), true, true);
            }
        }
    }

    // The parents of `root` (one watch each, to see it moved, removed or
    // created) and the root: its own entries, or its whole tree.
    void arm(const WatchedRoot& root) {
        std::vector<std::string> parents;
        for (fs::path parent = fs::path(root.path).parent_path();; parent = parent.parent_path()) {
            parents.push_back(parent.string());
            if (parent == parent.parent_path()) break;
        }
        for (auto it = parents.rbegin(); it != parents.rend(); ++it) add(*it, false, false);
        std::error_code error;
        if (!fs::is_directory(root.path, error)) return;
        if (root.whole_tree) {
            add_tree(root.path);
        } else {
            add(root.path, true, false);
        }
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
            for (const WatchedRoot& root : roots) arm(root);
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
            add_tree(path);
            flags |= must_scan_sub_dirs;
        }
        if (chain) {
            flags |= root_changed;
            for (const WatchedRoot& root : roots) {
                if (watched_at_or_below(root.path, path)) arm(root);
            }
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
    for (const WatchedRoot& root : watches.roots) watches.arm(root);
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
