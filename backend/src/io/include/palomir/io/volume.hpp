#pragma once

// The volumes that hold files: which volume a path lies on, the search for a
// mounted volume by its UUID, and the conversion between absolute paths and
// paths inside a volume, so that files can be found again after their volume
// was mounted somewhere else.
//
// Free functions without state: they block in the file system and may run on
// any thread at the same time. VolumeIdentity is a plain copyable value.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "palomir/foundation/error.hpp"

namespace palomir::io {

struct VolumeIdentity {
    // Canonical 8-4-4-4-12 text with upper-case hexadecimal digits; empty when
    // the file system has no UUID. File systems whose identifier has another
    // form (the serial number of a FAT card) get a UUID derived from it, so
    // that they can be found again all the same.
    std::string uuid;
    std::string name;  // the file system's label; empty when it has none
    std::filesystem::path mount_path;

    friend bool operator==(const VolumeIdentity&, const VolumeIdentity&) = default;
};

// The volume that holds the existing file or folder at `path`.
// FILE_MISSING "no file or folder at this path" when nothing is there;
// FILE_READ_FAILED "cannot read file" when the system cannot say.
Result<VolumeIdentity> volume_of(const std::filesystem::path& path);

// The first mounted volume whose uuid equals `uuid` byte for byte, or nothing.
// Contract: `uuid` is not empty.
Result<std::optional<VolumeIdentity>> mounted_volume(std::string_view uuid);

// `path` relative to the volume's mount path (no leading "/"), or relative to
// the root when it does not lie on that mount path. Contract: `path` is absolute.
std::filesystem::path path_within_volume(const VolumeIdentity& volume,
                                         const std::filesystem::path& path);

// The absolute path of `path_within` at the volume's current mount path.
std::filesystem::path path_on_volume(const VolumeIdentity& volume,
                                     const std::filesystem::path& path_within);

namespace detail {

// The identifiers that a device's file system records, as it records them
// (not yet canonical); empty when unknown.
struct DeviceLabels {
    std::string uuid;
    std::string label;
};

// A described mount table that the volume functions read in place of the
// system's while it exists: the text of a table in the form of
// /proc/self/mountinfo, and the identifiers of its sources by source name
// (a source missing from the map has none). Tests use it to mount, move and
// unmount volumes with UUIDs, which they cannot do with real devices; a table
// without entries stands for a mount table that cannot be read.
//
// One at a time in a process. It is made, replaced and destroyed while no
// volume function runs; the volume functions may then read it from any thread.
class MountTableStandIn {
  public:
    MountTableStandIn(std::string mountinfo, std::map<std::string, DeviceLabels> devices);
    ~MountTableStandIn();
    MountTableStandIn(const MountTableStandIn&) = delete;
    MountTableStandIn& operator=(const MountTableStandIn&) = delete;

    // The volume functions see the new table from their next call on.
    void replace(std::string mountinfo, std::map<std::string, DeviceLabels> devices);
};

}  // namespace detail

}  // namespace palomir::io
