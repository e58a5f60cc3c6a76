#pragma once

// The system's list of mounted file systems and the identifiers of their
// block devices: what stands in for the volume calls of other systems.
// Internal to the io module; every function may run on any thread.

#include <filesystem>
#include <string>
#include <vector>

#include "palomir/io/volume.hpp"

namespace palomir::io::detail {

struct MountEntry {
    std::filesystem::path mount_path;  // where the file system is mounted
    std::string file_system;           // "ext4", "vfat", "tmpfs" ...
    std::string source;                // the device ("/dev/sdb1") or a pseudo name
};

// The mounted file systems in mount order, from /proc/self/mountinfo (or the
// MountTableStandIn's text while one exists). Returns 0, or the errno of the
// failure.
int read_mount_table(std::vector<MountEntry>& entries);

// The entry on which `real_path` (absolute, symbolic links resolved) lies:
// the longest mount path that contains it, the latest mount when several
// share that path. Null when none does.
const MountEntry* mount_holding(const std::vector<MountEntry>& entries,
                                const std::filesystem::path& real_path);

// The UUID and label of the file system on a block device, probed directly
// or, when the device cannot be opened, taken from the system's identifier
// cache without probing (or the MountTableStandIn's entry while one exists).
// Empty for sources that are not block devices below /dev: a source is never
// looked at on a file system that could wait on a network.
DeviceLabels device_labels(const std::string& source);

// Text in the canonical 8-4-4-4-12 form with upper-case digits: a UUID already
// in that form, or one derived from any other identifier and the file-system
// type. Empty when `identifier` is empty.
std::string canonical_volume_uuid(const std::string& identifier, const std::string& file_system);

}  // namespace palomir::io::detail
