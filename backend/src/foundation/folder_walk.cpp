#include "palomir/foundation/folder_walk.hpp"

#include <system_error>

#include "palomir/foundation/check.hpp"

namespace palomir {
namespace {

namespace fs = std::filesystem;

// Both listings skip folders without read permission and, by default, do not
// follow symbolic links to folders.
constexpr fs::directory_options k_walk_options = fs::directory_options::skip_permission_denied;

template <typename Listing>
Status walk_listing(const fs::path& folder,
                    const std::function<Status(const fs::directory_entry&)>& visit,
                    const UnreadableFolder& on_unreadable) {
    std::error_code error;
    Listing listing(folder, k_walk_options, error);
    for (;;) {
        if (error) return on_unreadable(folder, error.message());
        if (listing == Listing()) return Status();
        Status visited = visit(*listing);
        if (!visited.ok()) return visited;
        listing.increment(error);
    }
}

}  // namespace

Status walk_folder(const fs::path& folder, FolderDepth depth,
                   const std::function<Status(const fs::directory_entry&)>& visit,
                   const UnreadableFolder& on_unreadable) {
    PALOMIR_CHECK(visit && on_unreadable,
                  "a folder walk has a visitor and an unreadable-folder handler");
    switch (depth) {
        case FolderDepth::top_level:
            return walk_listing<fs::directory_iterator>(folder, visit, on_unreadable);
        case FolderDepth::whole_tree:
            return walk_listing<fs::recursive_directory_iterator>(folder, visit, on_unreadable);
    }
    PALOMIR_CHECK(false, "every FolderDepth value has a walk");
}

std::uint64_t bytes_on_disk(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (!error && fs::is_regular_file(status)) {
        const std::uintmax_t size = fs::file_size(path, error);
        return error ? 0 : size;
    }

    // Opening the listing follows a final link, so a link to a folder counts
    // that folder; a missing path or a link to anything else fails to open.
    // Folders that cannot be read are not skipped: the first listing error ends
    // the count.
    std::uint64_t total = 0;
    fs::recursive_directory_iterator listing(path, fs::directory_options::none, error);
    for (; !error && listing != fs::recursive_directory_iterator(); listing.increment(error)) {
        std::error_code entry_error;
        if (listing->is_symlink(entry_error) || entry_error) continue;
        if (!listing->is_regular_file(entry_error) || entry_error) continue;
        const std::uintmax_t size = listing->file_size(entry_error);
        if (!entry_error) total += size;
    }
    return total;
}

}  // namespace palomir
