/*
 * Turns raw events on real paths into folder events named by the paths the watcher was given.
 * map_batch skips events that carry a no-change flag, passes the others through map_event_path and
 * keeps the first of equal results. No state outlives a call.
 */
#include "palomir/io/folder_event_batch.hpp"

#include <algorithm>
#include <unordered_set>

namespace fs = std::filesystem;

namespace palomir::io::detail {
namespace {

std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// `inner` is `outer` or lies below it.
bool at_or_below(std::string_view inner, std::string_view outer) {
    if (inner.substr(0, outer.size()) != outer) return false;
    // The next character must be a slash: "/a/bc" is not below "/a/b".
    return outer == "/" || inner.size() == outer.size() || inner[outer.size()] == '/';
}

struct EventKey {
    std::size_t operator()(const FolderEvent& event) const {
        return fs::hash_value(event.path) * 2 + (event.rescan ? 1 : 0);
    }
};

}  // namespace

void map_event_path(std::span<const WatchedFolder> watch_list, std::string_view event_path,
                    std::uint32_t flags, std::vector<FolderEvent>& out) {
    const std::string_view path = without_trailing_slashes(event_path);
    const bool rescan = (flags & k_rescan_flags) != 0;
    const bool lost = (flags & k_lost_events_flags) != 0;
    for (const WatchedFolder& watched : watch_list) {
        const std::string_view real = watched.real_path;
        // Lost events may concern any folder, so the event's path is not looked at.
        if (lost) {
            out.push_back({watched.folder, true});
        } else if (at_or_below(path, real)) {
            // With folder /link and real path /data/x, an event on /data/x/a/b gives /link/a/b.
            // The leading slash has to go, since joining an absolute path would replace the
            // folder; joining an empty rest would add a trailing slash.
            std::string_view rest = path.substr(std::min(path.size(), real.size()));
            while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
            out.push_back({rest.empty() ? watched.folder : watched.folder / rest, rescan});
        } else if (at_or_below(real, path)) {
            // A parent was moved or unmounted: nothing below can be trusted.
            out.push_back({watched.folder, true});
        }
    }
}

MappedBatch map_batch(std::span<const WatchedFolder> watch_list, std::uint64_t last_event_id,
                      std::span<const FileEvent> events) {
    MappedBatch batch{.events = {}, .last_event_id = last_event_id};
    std::vector<FolderEvent> all;
    for (const FileEvent& event : events) {
        // Skipped events advance the identifier too.
        batch.last_event_id = std::max(batch.last_event_id, event.id);
        if ((event.flags & k_no_change_flags) != 0) continue;
        map_event_path(watch_list, event.path, event.flags, all);
    }
    std::unordered_set<FolderEvent, EventKey> seen;
    for (FolderEvent& event : all) {
        if (seen.insert(event).second) batch.events.push_back(std::move(event));
    }
    return batch;
}

}  // namespace palomir::io::detail
