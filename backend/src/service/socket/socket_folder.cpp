// Where the sockets of open catalogs live: the default folder, the socket's
// name, the safety check of the folder and the tidy-up of sockets that ended
// processes left behind.

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <span>
#include <system_error>

#include "palomir/foundation/folder_walk.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/foundation/process.hpp"
#include "palomir/service/socket_endpoint.hpp"

namespace palomir::service {
namespace {

constexpr mode_t k_socket_folder_mode = 0700;
// As many symbolic links as the system itself follows in one path.
constexpr int k_most_links = 40;

// Whether only root or this user can change what `status` describes.
bool owned_by_root_or_us(const struct stat& status) {
    return status.st_uid == 0 || status.st_uid == ::geteuid();
}

// Whether another user may add, remove or rename entries of a folder: it is
// writable by its group or by everyone, without the sticky bit that keeps
// each entry to its owner.
bool others_may_rename_in(const struct stat& status) {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0;
}

// Why another user could replace the socket folder by changing a folder on
// the way to it, or nothing. Each folder from the root to the socket folder's
// parent, along the path as the system resolves it, must belong to root or to
// this user and let no one else rename its entries; each symbolic link on the
// way must belong to root or to this user (the folder holding it is checked
// before it).
std::optional<std::string> parents_refusal(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) return error.message();
    const std::filesystem::path relative = absolute.relative_path();
    std::deque<std::filesystem::path> pending(relative.begin(), relative.end());
    std::filesystem::path at = absolute.root_path();
    const auto refuse_folder =
        [](const std::filesystem::path& parent) -> std::optional<std::string> {
        struct stat status {};
        if (::stat(parent.c_str(), &status) != 0) return std::system_category().message(errno);
        if (!owned_by_root_or_us(status) || others_may_rename_in(status)) {
            return fmt::format(
                "another user can change {}, a folder on the way to the socket "
                "folder",
                parent.string());
        }
        return std::nullopt;
    };
    if (std::optional<std::string> refusal = refuse_folder(at)) return refusal;
    int links = 0;
    while (!pending.empty()) {
        const std::filesystem::path component = std::move(pending.front());
        pending.pop_front();
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // `at` has no links left in it, so its parent is the real one.
            at = at.parent_path();
            continue;
        }
        const std::filesystem::path next = at / component;
        if (pending.empty()) break;  // the socket folder itself, checked by the caller
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0) return std::system_category().message(errno);
        if (S_ISLNK(status.st_mode)) {
            if (!owned_by_root_or_us(status)) {
                return fmt::format(
                    "the socket folder is reached through {}, a symbolic link of "
                    "another user",
                    next.string());
            }
            if (++links > k_most_links)
                return "the socket folder is reached through a loop of "
                       "symbolic links";
            const std::filesystem::path target = std::filesystem::read_symlink(next, error);
            if (error) return error.message();
            const std::filesystem::path target_relative = target.relative_path();
            pending.insert(pending.begin(), target_relative.begin(), target_relative.end());
            if (target.is_absolute()) {
                at = target.root_path();
                if (std::optional<std::string> refusal = refuse_folder(at)) return refusal;
            }
            continue;
        }
        if (std::optional<std::string> refusal = refuse_folder(next)) return refusal;
        at = next;
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path default_socket_directory() {
    std::filesystem::path folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && std::filesystem::path(runtime).is_absolute()) {
        folder = std::filesystem::path(runtime) / "palomir";
    } else {
        std::error_code error;
        std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        if (error) temporary = "/tmp";
        folder = temporary / fmt::format("palomir-{}", ::geteuid());
    }
    // A folder that exists already is left as it is: whether it is safe to serve
    // from is decided when an endpoint is served in it.
    if (::mkdir(folder.c_str(), k_socket_folder_mode) == 0) {
        // The umask may have taken bits away; the folder must be exactly 0700.
        ::chmod(folder.c_str(), k_socket_folder_mode);
    }
    return folder;
}

namespace detail {

std::filesystem::path socket_path_for(const std::filesystem::path& folder,
                                      std::string_view catalog_id) {
    const Hash128 hash = hash_bytes(std::as_bytes(std::span(catalog_id.data(), catalog_id.size())));
    return folder / fmt::format("palomir-{:016x}-{}.sock", hash.low, ::getpid());
}

std::size_t remove_stale_sockets(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    // A listing that fails part-way ends the tidy-up with what was removed so far.
    const auto stop_quietly = [](const std::filesystem::path&, std::string_view) {
        return Status();
    };
    const auto visit = [&removed](const std::filesystem::directory_entry& entry) -> Status {
        const std::filesystem::path& path = entry.path();
        if (path.extension() != ".sock") return {};
        const std::string stem = path.stem().string();
        if (stem.size() < 8 || !stem.starts_with("palomir-")) return {};
        std::error_code error;
        // A symbolic link is never taken for the socket it may lead to.
        if (!std::filesystem::is_socket(entry.symlink_status(error)) || error) return {};
        const std::optional<pid_t> pid =
            parse_pid(std::string_view(stem).substr(stem.rfind('-') + 1));
        if (!pid || process_is_alive(*pid)) return {};
        if (std::filesystem::remove(path, error)) ++removed;
        return {};
    };
    static_cast<void>(walk_folder(folder, FolderDepth::top_level, visit, stop_quietly));
    return removed;
}

std::optional<std::string> socket_folder_refusal(const std::filesystem::path& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        return std::system_category().message(errno);
    }
    if (S_ISLNK(status.st_mode)) return "the socket folder is a symbolic link";
    if (!S_ISDIR(status.st_mode)) return "the socket folder is not a folder";
    if (status.st_uid != ::geteuid()) return "the socket folder belongs to another user";
    if ((status.st_mode & 07777) != k_socket_folder_mode) {
        return fmt::format("the socket folder has permissions {:04o}, not 0700",
                           status.st_mode & 07777);
    }
    return parents_refusal(folder);
}

}  // namespace detail
}  // namespace palomir::service
