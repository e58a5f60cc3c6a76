#pragma once

// Checks of the catalog's files against the disk: each file is found online,
// changed (other size or modification time), missing (gone from a mounted
// volume) or offline (its volume is not mounted), and the status that differs
// from the recorded one is written.
//
// One file, every file of the catalog, or the files at and below a path.
// Runs over many files read the rows in pages of 500 by ascending id, write
// each page's new statuses in one transaction, test their cancellation token
// before each page and each file, and report every checked file to an
// optional observer once its page is written. A cancelled run writes and
// reports the files it checked and says so in its summary.
//
// Free functions on the caller's catalog handle and thread; the observer is
// called on that thread. Nothing outlives a call but the rows written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/file_rows.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// The outcome of checking one file.
struct FileCheck {
    std::int64_t file_id = 0;
    std::int64_t asset_id = 0;
    bool companion = false;  // not the photo's primary file
    std::filesystem::path path;
    FileStatus previous_status = FileStatus::online;  // as recorded before the check
    FileStatus status = FileStatus::online;           // as recorded after it
    // Present when the check could not decide: the file's facts could not be
    // read for another reason than its absence, or its volume could not be
    // looked up. The status may still have changed (a missing file whose
    // volume is gone is offline).
    std::optional<Error> error;
};

// The counts of one run.
struct FileCheckSummary {
    // Checks without an error, by their status after the check.
    std::int64_t online = 0;
    std::int64_t missing = 0;
    std::int64_t changed = 0;
    std::int64_t offline = 0;
    std::int64_t failed = 0;   // checks with an error
    std::int64_t updated = 0;  // checks without an error whose status changed
    bool cancelled = false;

    friend bool operator==(const FileCheckSummary&, const FileCheckSummary&) = default;
};

// Called with every checked file; an empty observer is not called.
using FileCheckObserver = std::function<void(const FileCheck&)>;

// Checks the file and records its new status. NOT_FOUND "the catalog has no
// such entry" (entity "file") for an id that names no file of a photo.
Result<FileCheck> check_file(Catalog& catalog, std::int64_t file_id);

// Checks every file of the catalog.
Result<FileCheckSummary> check_all_files(Catalog& catalog, const CancellationToken& cancellation,
                                         const FileCheckObserver& observer);

// Checks the files at or below `path` in every root that holds it, and every
// file of the roots that lie below it. A trailing separator is dropped.
// Contract: `path` is absolute.
Result<FileCheckSummary> check_files_at(Catalog& catalog, const std::filesystem::path& path,
                                        const CancellationToken& cancellation,
                                        const FileCheckObserver& observer);

namespace detail {

// What one run knows of volumes: whether the volume of each folder looked up
// so far is mounted, and the answer first found for each volume, which every
// later folder of that volume takes. Made empty for a run and dropped at its
// end, so that a volume is asked about at most once per folder and run.
struct VolumeCache {
    explicit VolumeCache(Catalog& catalog) : catalog(catalog) {}

    Catalog& catalog;
    std::unordered_map<std::int64_t, bool> folder_mounted;  // by folder id
    std::unordered_map<std::int64_t, bool> volume_mounted;  // by volume id
};

// The check of one file against the disk; never fails (failures go into the
// check's error). Writes nothing.
FileCheck check_file_record(const FileRecord& record, VolumeCache& volumes);

// Writes, in one transaction, the status of every check whose status differs
// from its previous one; nothing at all when none does. All or nothing.
Status set_file_status(Catalog& catalog, std::span<const FileCheck> checks);

// Checks the files matching `condition` (a fixed SQL text of this module over
// the tables files_where joins, never a value: values go in `parameters`) in
// pages of 500 by ascending id.
Result<FileCheckSummary> check_files_where(Catalog& catalog, std::string_view condition,
                                           const Parameters& parameters,
                                           const CancellationToken& cancellation,
                                           const FileCheckObserver& observer);

// The length of `text` as SQLite's length() and substr() count it in a text
// value: a byte from 0xC0 up starts a character together with the
// continuation bytes (0x80 to 0xBF) after it; every other byte is a character
// of its own. For UTF-8 this is the number of code points.
std::int64_t sqlite_text_length(std::string_view text);

}  // namespace detail

}  // namespace palomir::catalog
