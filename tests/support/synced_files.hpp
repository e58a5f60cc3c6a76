#pragma once

// What tests of durability note of the descriptors that sync calls are given.
// A folder is named by the path it was opened at; a file by what it is (its
// device and inode), since a file made unnamed and named afterwards keeps no
// path of its own behind its descriptor.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <compare>
#include <filesystem>
#include <string>

namespace palomir::testing {

// The path an open descriptor stands for.
inline std::string path_of(int fd) {
    char target[PATH_MAX];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The file open as `fd`; device and inode 0 when it cannot be read.
inline FileIdentity identity_of(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return {};
    return FileIdentity{status.st_dev, status.st_ino};
}

// The file at `path` (links followed); device and inode 0 when there is none.
inline FileIdentity identity_of(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace palomir::testing
