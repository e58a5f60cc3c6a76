#include "palomir/foundation/written_beneath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace palomir {
namespace {

std::string system_message(int error_number) {
    return std::system_category().message(error_number);
}

// The names from `root` down to `path`, both lexically normal; none when
// `path` does not lie at or below `root`.
std::optional<std::vector<std::string>> names_below(const fs::path& root, const fs::path& path) {
    if (!root.is_absolute() || !path.is_absolute()) return std::nullopt;
    const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (relative.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const fs::path& name : relative) {
        if (name == "..") return std::nullopt;
        if (name.empty() || name == ".") continue;
        names.push_back(name.string());
    }
    return names;
}

Error outside(const fs::path& path) {
    return file_write_error(path, "the path does not lie below the folder it is written in");
}

bool write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// renameat2 with RENAME_NOREPLACE, or link and unlink where the file system
// refuses the flag; 0, or -1 with errno set.
int rename_beneath(int folder, const char* from, const char* to, ExistingFile existing) {
    if (existing == ExistingFile::replace) return ::renameat(folder, from, folder, to);
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    if (::linkat(folder, from, folder, to, 0) != 0) return -1;
    ::unlinkat(folder, from, 0);
    return 0;
}

}  // namespace

Result<OwnedDescriptor> open_folder_beneath(const fs::path& root, const fs::path& folder,
                                            bool create) {
    const std::optional<std::vector<std::string>> names = names_below(root, folder);
    if (!names) return outside(folder);
    OwnedDescriptor current(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return file_write_error(root, system_message(errno));
    fs::path reached = root;
    for (const std::string& name : *names) {
        reached /= name;
        // O_PATH with O_NOFOLLOW opens a link itself, which O_DIRECTORY then
        // refuses: a link on the way is never followed.
        constexpr int k_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.get(), name.c_str(), k_flags);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                return file_write_error(reached, system_message(errno));
            }
            next = ::openat(current.get(), name.c_str(), k_flags);
        }
        if (next < 0) {
            const int saved = errno;
            if (saved == ENOTDIR || saved == ELOOP) {
                return file_write_error(reached,
                                        "a link or a file that is no folder stands on the way");
            }
            return file_write_error(reached, system_message(saved));
        }
        current = OwnedDescriptor(next);
    }
    return current;
}

Status write_file_atomically_beneath(const fs::path& root, const fs::path& target,
                                     std::span<const std::span<const std::byte>> pieces,
                                     ExistingFile existing) {
    const fs::path normal = target.lexically_normal();
    if (!normal.has_filename()) return outside(target);
    Result<OwnedDescriptor> folder = open_folder_beneath(root, normal.parent_path(), true);
    if (!folder.ok()) return std::move(folder).error();
    // A writable descriptor of the folder, for creating, renaming and syncing
    // in it; opened through the path-only one, so it is the same folder.
    OwnedDescriptor writable(::openat(folder->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!writable.valid()) return file_write_error(target, system_message(errno));

    const std::string name = normal.filename().string();
    const std::string temporary = temporary_path_beside(normal).filename().string();
    {
        // O_EXCL and O_NOFOLLOW: nothing planted at the temporary name is written through.
        OwnedDescriptor file(::openat(writable.get(), temporary.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.valid()) return file_write_error(target, system_message(errno));
        bool written = true;
        for (const std::span<const std::byte> piece : pieces) {
            if (!write_all(file.get(), piece)) {
                written = false;
                break;
            }
        }
        if (!written || ::fsync(file.get()) != 0 || ::close(file.release()) != 0) {
            ::unlinkat(writable.get(), temporary.c_str(), 0);
            return file_write_error(target, "the file cannot be written");
        }
    }
    if (rename_beneath(writable.get(), temporary.c_str(), name.c_str(), existing) != 0) {
        const int saved = errno;
        ::unlinkat(writable.get(), temporary.c_str(), 0);
        if (saved == EEXIST) {
            return file_write_error(target, "a file exists at the path")
                .with_detail("exists", true);
        }
        return file_write_error(target, system_message(saved));
    }
    // Makes the rename survive a power cut; a failure does not undo it.
    ::fsync(writable.get());
    return {};
}

}  // namespace palomir
