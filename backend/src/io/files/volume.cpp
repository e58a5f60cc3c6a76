/*
 * Finds the file system a path lies on, looks up a mounted one by UUID, and converts paths between
 * absolute and volume-relative form. Both lookups read the mount table and build the UUID with
 * device_labels and canonical_volume_uuid, so a UUID from one can be passed to the other. The two
 * path functions work on text alone and touch no disk.
 */
#include "palomir/io/volume.hpp"

#include <stdlib.h>
#include <sys/statfs.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "file_errors.hpp"
#include "mount_table.hpp"

namespace fs = std::filesystem;

namespace palomir::io {
namespace {

// Catalogs made where the start-up volume's data part is mounted here keep the
// paths of that part relative to the root, so they resolve from the root too.
constexpr std::string_view k_start_up_data_mount = "/System/Volumes/Data";

struct FreeDeleter {
    void operator()(char* text) const { ::free(text); }
};

Error volume_read_error(const fs::path& path, int error_number) {
    return detail::file_read_error(path, detail::system_error_text(error_number));
}

}  // namespace

Result<VolumeIdentity> volume_of(const fs::path& path) {
    struct statfs statistics {};
    if (::statfs(path.c_str(), &statistics) != 0) {
        // Copied at once, because building the error may run calls that overwrite errno.
        const int error_number = errno;
        if (error_number == ENOENT || error_number == ENOTDIR) {
            return Error(ErrorCode::file_missing, "no file or folder at this path")
                .with_detail("path", path.string());
        }
        return volume_read_error(path, error_number);
    }

    // Mount points are listed with symbolic links resolved.
    const std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
    if (!real) return volume_read_error(path, errno);
    std::vector<detail::MountEntry> mounts;
    if (const int error_number = detail::read_mount_table(mounts); error_number != 0) {
        return volume_read_error(path, error_number);
    }
    // Points into `mounts`, so the vector must stay alive and unchanged until the identity is
    // built.
    const detail::MountEntry* mount = detail::mount_holding(mounts, fs::path(real.get()));
    if (mount == nullptr) return volume_read_error(path, ENOENT);

    const detail::DeviceLabels labels = detail::device_labels(mount->source);
    return VolumeIdentity{
        .uuid = detail::canonical_volume_uuid(labels.uuid, mount->file_system),
        .name = labels.label,
        .mount_path = mount->mount_path,
    };
}

Result<std::optional<VolumeIdentity>> mounted_volume(std::string_view uuid) {
    PALOMIR_CHECK(!uuid.empty(), "a volume is looked for by its UUID");
    std::vector<detail::MountEntry> mounts;
    if (const int error_number = detail::read_mount_table(mounts); error_number != 0) {
        return volume_read_error("/", error_number);
    }
    // An empty table counts as a failed read, so an empty optional means the list was read and no
    // visible entry matched.
    if (mounts.empty()) return volume_read_error("/", ENOENT);
    // Only the table and the devices below /dev are read, never a mount point:
    // asking a network mount that stopped answering would wait for it.
    for (const detail::MountEntry& mount : mounts) {
        // A later mount on the same path hides this one.
        if (detail::mount_holding(mounts, mount.mount_path) != &mount) continue;
        const detail::DeviceLabels labels = detail::device_labels(mount.source);
        const std::string mounted_uuid =
            detail::canonical_volume_uuid(labels.uuid, mount.file_system);
        // The match is exact, so `uuid` must be in the canonical upper-case form that volume_of
        // returns.
        if (mounted_uuid != uuid) continue;
        return std::optional<VolumeIdentity>(VolumeIdentity{
            .uuid = mounted_uuid,
            .name = labels.label,
            .mount_path = mount.mount_path,
        });
    }
    return std::optional<VolumeIdentity>();
}

fs::path path_within_volume(const VolumeIdentity& volume, const fs::path& path) {
    PALOMIR_CHECK(path.is_absolute(), "a path inside a volume starts at the root");
    const std::string normal = path.lexically_normal().native();
    std::string mount = volume.mount_path.lexically_normal().native();
    if (mount.size() > 1 && mount.back() == '/') mount.pop_back();
    if (mount == "/") return normal.substr(1);
    // The character after the prefix must be a slash or the end. With mount /media/card,
    // /media/card/a.jpg gives a.jpg, while /media/cards/a.jpg fails the test and is returned
    // relative to the root as media/cards/a.jpg.
    if (!mount.empty() && normal.compare(0, mount.size(), mount) == 0) {
        if (normal.size() == mount.size()) return {};
        if (normal[mount.size()] == '/') return normal.substr(mount.size() + 1);
    }
    return normal.substr(1);
}

// `path_within` must be relative: joining an absolute path with operator/ would discard the mount
// path.
fs::path path_on_volume(const VolumeIdentity& volume, const fs::path& path_within) {
    std::string mount = volume.mount_path.lexically_normal().native();
    if (mount.size() > 1 && mount.back() == '/') mount.pop_back();
    // An empty mount path is resolved from the root as well, mirroring path_within_volume, which
    // then strips the leading slash alone.
    if (mount.empty() || mount == "/" || mount == k_start_up_data_mount) {
        return fs::path("/") / path_within;
    }
    return volume.mount_path / path_within;
}

}  // namespace palomir::io
