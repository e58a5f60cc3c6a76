/*
 * Clears the group and other permission bits of a single path through lstat and chmod, and does
 * the same for a whole folder by running that step on the folder and then on each entry of a
 * recursive walk.
 */
#include "src/owner_only.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "palomir/foundation/temporary_files.hpp"

namespace palomir::catalog::detail {
namespace {

Error unchanged(const std::filesystem::path& path, int error_number) {
    return file_write_error(path, std::system_category().message(error_number));
}

}  // namespace

Status keep_to_owner(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return unchanged(path, errno);
    }
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) return {};
    const mode_t mode = status.st_mode & 07777;
    // Nothing to clear means no chmod; otherwise 0755 becomes 0700 and 0640 becomes 0600.
    if ((mode & 077) == 0) return {};
    if (::chmod(path.c_str(), mode & ~mode_t{077}) != 0) return unchanged(path, errno);
    return {};
}

Status keep_tree_to_owner(const std::filesystem::path& folder) {
    if (Status kept = keep_to_owner(folder); !kept.ok()) return kept;
    std::error_code failed;
    std::filesystem::recursive_directory_iterator entries(folder, failed);
    if (failed) {
        if (failed == std::errc::no_such_file_or_directory) return {};
        return unchanged(folder, failed.value());
    }
    for (; entries != std::filesystem::recursive_directory_iterator(); entries.increment(failed)) {
        if (Status kept = keep_to_owner(entries->path()); !kept.ok()) return kept;
    }
    // A failed increment turns the iterator into the end iterator, which stops the loop, so the
    // error has to be looked at here.
    if (failed) return unchanged(folder, failed.value());
    return {};
}

}  // namespace palomir::catalog::detail
