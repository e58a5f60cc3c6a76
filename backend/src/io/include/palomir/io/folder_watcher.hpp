#pragma once

// Reports changes below a set of folders: new, changed, moved and removed files
// and folders, and the moments after which a whole folder must be scanned
// again. One watcher watches all its folders; it hands each batch of changes,
// without duplicates, to one handler.
//
// Threads: the handler runs on the watcher's own serial queue
// ("com.palomirapp.folder-watcher"), one batch at a time, in order. start(),
// stop(), folders() and last_event_id() may be called from any other thread;
// stopping or destroying a watcher from inside its handler is a contract
// failure, because stop() waits for the running batch. The watcher owns its
// handler; the spans passed in are only read during start().

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/foundation/folder_walk.hpp"

namespace palomir::io {

struct FolderEvent {
    // Below the watched folder as the caller named it; the folder itself when
    // the change concerns all of it.
    std::filesystem::path path;
    // The change may not name everything that changed below `path`: scan it
    // again as a whole.
    bool rescan = false;

    friend bool operator==(const FolderEvent&, const FolderEvent&) = default;
};

// Takes one batch; must not throw.
using FolderEventHandler = std::function<void(std::span<const FolderEvent>)>;

struct FolderWatcherOptions {
    std::int64_t latency = 0;  // milliseconds during which events are gathered into one batch
    // An identifier kept from an earlier watcher. The events since then are
    // not kept by this system, so the first batch asks for a rescan of every
    // folder.
    std::optional<std::uint64_t> since;
    // How deep each folder is watched, in the order of the folders: its own
    // entries, or everything below it (folders that appear later included).
    // Empty: every folder's whole tree. Each folder's parents are watched
    // either way, so that the folder itself moving, going or coming is seen.
    std::vector<FolderDepth> depths;
};

namespace detail {
struct FolderWatcherState;
}

class FolderWatcher {
  public:
    // Starts watching `folders` (absolute paths; at least one) and calls
    // `handler` with each batch. A folder that does not exist yet is watched
    // under its path. Every change after start() returns is reported, even in
    // a folder whose watch the watcher's thread sets up later (many folders
    // are not waited for). INVALID_ARGUMENT for a path with no file-system
    // form (it holds a NUL byte); INTERNAL when the system does not watch the
    // folders.
    static Result<FolderWatcher> start(std::span<const std::filesystem::path> folders,
                                       FolderEventHandler handler, FolderWatcherOptions options);

    FolderWatcher(FolderWatcher&& other) noexcept;
    // Stops this watcher first; assigning a watcher to itself does nothing.
    FolderWatcher& operator=(FolderWatcher&& other) noexcept;
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;
    ~FolderWatcher();

    // Stops watching and waits for a batch that is being handled; the handler
    // is never called afterwards. A second call does nothing.
    void stop();

    // The watched folders, lexically normalised, in the order given.
    std::span<const std::filesystem::path> folders() const;

    // The highest event identifier seen: the start value until the first batch.
    std::uint64_t last_event_id() const;

  private:
    explicit FolderWatcher(std::unique_ptr<detail::FolderWatcherState> state);

    std::unique_ptr<detail::FolderWatcherState> state_;
};

}  // namespace palomir::io
