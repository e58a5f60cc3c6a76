#pragma once

// How a folder watcher turns the file-system events of one batch into the
// FolderEvents its handler receives. Pure functions over values, callable from
// any thread; exposed for the watcher and its tests.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "palomir/io/folder_watcher.hpp"

namespace palomir::io::detail {

// Flags of a file-system event.
enum FileEventFlag : std::uint32_t {
    must_scan_sub_dirs = 0x01,  // something below the path changed unseen
    user_dropped = 0x02,        // events were lost before they were read
    kernel_dropped = 0x04,      // the system's event queue overflowed
    event_ids_wrapped = 0x08,   // no change: the identifiers started again
    history_done = 0x10,        // no change: the replayed history ends here
    root_changed = 0x20,        // a watched folder or one of its parents changed
    mount = 0x40,
    unmount = 0x80,
};

inline constexpr std::uint32_t k_rescan_flags =
    must_scan_sub_dirs | user_dropped | kernel_dropped | root_changed | mount | unmount;
inline constexpr std::uint32_t k_lost_events_flags = user_dropped | kernel_dropped;
inline constexpr std::uint32_t k_no_change_flags = event_ids_wrapped | history_done;

// One event as the system reports it: the real path that changed.
struct FileEvent {
    std::string path;
    std::uint32_t flags = 0;
    std::uint64_t id = 0;
};

// A watched folder as the caller named it (normalised) and the real path under
// which the system reports its events.
struct WatchedFolder {
    std::filesystem::path folder;
    std::string real_path;
};

struct MappedBatch {
    std::vector<FolderEvent> events;  // without duplicates, in order of first appearance
    std::uint64_t last_event_id = 0;  // the highest identifier of the batch and before
};

// The FolderEvents of one event path with its flags: one per folder it concerns.
void map_event_path(std::span<const WatchedFolder> watch_list, std::string_view event_path,
                    std::uint32_t flags, std::vector<FolderEvent>& out);

// The whole batch, starting from the identifier seen so far.
MappedBatch map_batch(std::span<const WatchedFolder> watch_list, std::uint64_t last_event_id,
                      std::span<const FileEvent> events);

}  // namespace palomir::io::detail
