/*
 * Empties a folder depth first, working relative to open descriptors. Entries that cannot be
 * examined, opened or removed are skipped without a report.
 */
#include "folder_contents.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace palomir::library::detail {

void removeContents(int fd) {
    // closedir also closes the descriptor it reads from, so a duplicate is handed over and the
    // caller's fd stays open.
    const int listed = ::dup(fd);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return;
    }
    // Names are gathered before anything is removed, since deleting entries during readdir can
    // disturb the listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat status {};
        if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            const int inner =
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) continue;
            removeContents(inner);
            ::close(inner);
            (void)::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            (void)::unlinkat(fd, name.c_str(), 0);
        }
    }
}

}  // namespace palomir::library::detail
