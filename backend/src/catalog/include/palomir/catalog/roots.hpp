#pragma once

// Where the catalog's photo files lie: volumes, roots and folders.
//
// A root is a folder the user imported. It is recorded by its volume and its
// path below the volume's mount point, so that its files are found again when
// the disk is mounted elsewhere or the library folder moves. A volume's key
// (volumes.uuid) is one of:
// - the file system's UUID (36 upper-case characters): followed to wherever
//   the volume is mounted next;
// - "path:" and the mount point, for file systems without a UUID (tmpfs,
//   overlays, network and FUSE mounts): mounted elsewhere it is a new volume;
// - "library:", the library folder as a volume of its own, whose mount point
//   is the library folder itself and follows it when it moves.
// Paths stored below a volume or a root use "/" between elements, have no
// leading or trailing "/", and are empty for the top folder itself.
//
// Free functions on the caller's thread. Those taking the Catalog open their
// own transaction or take the write gate for each writing statement; those in
// detail take the connection and run inside the caller's transaction.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/volume.hpp"

namespace palomir::catalog {

// Which photo files arriving in a root the catalog adds by itself. Ordered:
// a higher value adds more. Stored as "none", "folder" and "subfolders".
enum class RootAdditions : std::uint8_t {
    none = 0,        // imported file by file: adds nothing
    folder = 1,      // files arriving in the root's own folder
    subfolders = 2,  // files arriving in its folder and every folder below it
};

// One root with its volume, as every reader gets it.
struct Root {
    Identifier<RootTable> id;
    Identifier<VolumeTable> volume_id;
    // Where the root lies now: its stored path placed on the volume's last
    // mount path (on the library folder for the library volume), without a
    // trailing separator.
    std::filesystem::path path;
    // The volume's key when it is a file system UUID; empty for the library
    // and for "path:" volumes.
    std::string volume_uuid;
    std::string volume_name;  // as first recorded
    RootAdditions additions = RootAdditions::none;

    friend bool operator==(const Root&, const Root&) = default;
};

// The volume of a folder and whether it can be reached now.
struct FolderVolume {
    Identifier<VolumeTable> volume_id;
    bool online = false;

    friend bool operator==(const FolderVolume&, const FolderVolume&) = default;
};

// Records the library folder as the volume "library:": made at the first call,
// later calls move it to `folder` and keep its first name. A trailing
// separator is dropped. Contract: `folder` is absolute.
Status place_library_folder(Catalog& catalog, const std::filesystem::path& folder);

// Finds every volume keyed by a UUID that is mounted now at another place and
// records that place; returns how many moved. A failed look-up ends it before
// any update; a failed update keeps the updates made before it.
Result<std::size_t> follow_moved_volumes(Catalog& catalog);

// Every root in ascending id.
Result<std::vector<Root>> roots(Catalog& catalog);

// Adds a root for the existing folder at the absolute `folder` (a trailing
// separator is dropped) and returns the root that now holds it:
// - a root at that place already: widened when `additions` adds more;
// - a folder below a root of the same volume: its folder rows are made in
//   that root, whose additions stay as they are;
// - otherwise a new root, which takes in the roots of its volume below it
//   (their folders keep their ids) unless their folders would collide.
// A folder inside the library folder lies on the library volume. Fails with
// INVALID_ARGUMENT (argument "path") for a relative path and for anything
// that is not a folder now; all writes stand or fall together.
Result<Root> add_root(Catalog& catalog, const std::filesystem::path& folder,
                      RootAdditions additions);

// The folder row at the absolute `path` (a trailing separator is dropped) in
// the first root, by ascending id, that has one; nothing when none has.
Result<std::optional<Identifier<FolderTable>>> folder_at(Catalog& catalog,
                                                         const std::filesystem::path& path);

namespace detail {

// "none", "folder" or "subfolders". Contract: a value of the enumeration.
std::string_view additions_name(RootAdditions additions);
// Exactly one of those names; anything else is the error of an unknown
// stored value of "roots.additions".
Result<RootAdditions> parse_root_additions(std::string_view text);

// The row of the volume `identity` names, made when missing; an existing
// row's last mount path becomes the identity's mount path and keeps its name.
Result<Identifier<VolumeTable>> volume_id_for(Connection& connection,
                                              const io::VolumeIdentity& identity);

// The volume of a folder, online when the library's folder is a folder now,
// when the volume mounted at a "path:" volume's mount point is one without a
// UUID (not the folder an unmounted volume leaves behind), or when a UUID
// volume is mounted. NOT_FOUND (entity "folder") for a folder without a row.
Result<FolderVolume> volume_of_folder(Connection& connection, Identifier<FolderTable> folder);

// Whether the root's files can be reached where the catalog records them: the
// volume mounted at the recorded mount point is the recorded one (for a UUID
// volume, that volume mounted at that place; for a "path:" volume, a volume
// without a UUID mounted right there), and the root's folder is a folder. A
// mount point whose volume is gone is an empty folder of another volume and
// is not reachable. A volume or mount table the system cannot tell about
// counts as not reachable.
Result<bool> root_reachable(Connection& connection, const Root& root);

// One root with its volume. NOT_FOUND (entity "root") for a root without a row.
Result<Root> root_record(Connection& connection, Identifier<RootTable> root);

// Internal to the catalog: the deepest root of `volume` that holds the
// volume-relative `path` strictly below its own folder. Paths are compared
// byte for byte on whole elements: "a" holds "a/b" but not "ab" nor "a".
Result<std::optional<Identifier<RootTable>>> containing_root(Connection& connection,
                                                             Identifier<VolumeTable> volume,
                                                             std::string_view path);

// The id of the root's folder at `relative`, making it and every missing
// folder above it. Contract: `relative` is empty (the root's own folder) or
// relative with plain elements only (no ".", "..", empty element or trailing
// separator).
Result<Identifier<FolderTable>> folder_id_for(Connection& connection, Identifier<RootTable> root,
                                              const std::filesystem::path& relative);

// Internal to the catalog: moves the folders of every other root of `volume`
// that lies below the volume-relative `path` into `root`, keeping their ids,
// and deletes those roots; a root some of whose folders the new root already
// has stays as it is.
Status absorb_roots_below(Connection& connection, Identifier<VolumeTable> volume,
                          Identifier<RootTable> root, std::string_view path);

}  // namespace detail

}  // namespace palomir::catalog
