// Where the sockets of open catalogs live: the default folder, the socket's
// name, the safety check of the folder, the peer check of a connection and the
// tidy-up of sockets that ended processes left behind.

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>
#include <system_error>

#include "palomir/foundation/folder_walk.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/foundation/process.hpp"
#include "palomir/service/socket_endpoint.hpp"

namespace palomir::service {
namespace {

constexpr mode_t k_socket_folder_mode = 0700;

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
    return std::nullopt;
}

bool peer_is_same_user(int socket) {
    struct ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof(credentials)) {
        return false;
    }
    return credentials.uid == ::geteuid();
}

}  // namespace detail
}  // namespace palomir::service
