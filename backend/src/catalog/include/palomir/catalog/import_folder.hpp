#pragma once

// The import of a folder: every file of a folder (or of its whole tree), or a
// list of named files below it, brought into the catalog. Each file becomes a
// new photo, a companion file of a RAW photo beside it, a duplicate of a file
// the catalog holds, the new place of a file the catalog has lost, a skipped
// file the engine does not read, or a failure; optionally the photos are
// first copied into a destination laid out by a folder template.
//
// Runs on the caller's thread and catalog handle; both observers are called
// there, synchronously. Each photo is recorded in a write transaction of its
// own, so what was recorded before a failure or a cancellation stays.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/import_destination.hpp"
#include "palomir/document/history.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/pending_durability.hpp"

namespace palomir::catalog {

struct ImportOptions {
    bool include_subfolders = false;  // walk the whole tree (when no files are named)
    bool pair_raw_and_jpeg = false;   // same-shot pictures join their RAW photo
    bool match_content = false;       // find duplicates and lost files by content
    // When not empty, exactly these files below the folder are imported.
    std::vector<std::filesystem::path> files;
    std::optional<ImportCopy> copy;
    document::Actor actor = document::Actor::user;
};

enum class ImportOutcome : int {
    imported = 0,
    companion = 1,
    skipped = 2,
    duplicate = 3,
    relinked = 4,
    failed = 5,
    cancelled = 6,
};

// The outcome of one file.
struct ImportItem {
    // The file as the import found it (never its copy): the walked entry, or
    // the named file made lexically normal.
    std::filesystem::path path;
    ImportOutcome outcome = ImportOutcome::imported;
    std::int64_t asset_id = 0;    // imported, companion and relinked items
    std::int64_t version_id = 0;  // the new master, or a relinked photo's first version
    bool companion = false;
    std::optional<Error> error;  // skipped, duplicate and failed items
    // On an imported picture: the RAW file beside it whose shot it is not.
    std::filesystem::path unpaired_raw;
    std::filesystem::path copy_path;        // the file's copy, when copying
    std::vector<std::int64_t> version_ids;  // versions a sidecar take-over created
    std::optional<Error> sidecar_error;
};

struct ImportProgress {
    std::uint64_t position = 0;  // 1-based among the ordered candidates
    std::uint64_t total = 0;
    std::uint64_t imported = 0;
    std::filesystem::path path;
};

struct ImportSummary {
    std::int64_t root_id = 0;
    std::uint64_t imported = 0;
    std::uint64_t companion_files = 0;
    std::uint64_t unpaired = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t relinked = 0;
    std::uint64_t skipped = 0;
    std::uint64_t failed = 0;
    bool cancelled = false;
    std::vector<ImportItem> items;  // in the order they were reported
};

using ImportObserver = std::function<void(const ImportProgress&)>;
using ImportItemObserver = std::function<void(const ImportItem&)>;

// Imports the folder (absolute, a folder) or the named files below it, under
// a root recorded for the folder (or for the copy destination). The token is
// read once per file, before its work begins. Fails, losing the summary, with
// INVALID_ARGUMENT for a bad folder, destination, template or named file, the
// errors of add_root, FILE_READ_FAILED "the folder cannot be read", and the
// catalog's errors while looking up files; errors of one file are items.
//
// Photos are recorded in batches, each one transaction in which every photo
// is recorded or rolled back alone. An item reaches `on_item` once what it
// tells of is committed: a photo it names can be read through any handle.
// Cancellation and a failure that ends the import commit the photos recorded
// so far. `on_progress` runs once per file and may run inside a batch, while
// this handle holds the catalog's write gate: it must not write to the catalog.
// While it runs, the handle keeps SQLite's temporary storage in memory, which
// drops any temporary table the caller made on it.
Result<ImportSummary> import_folder(Catalog& catalog, const std::filesystem::path& folder,
                                    const ImportOptions& options, const CancellationToken& token,
                                    const ImportObserver& on_progress,
                                    const ImportItemObserver& on_item);

// The checks of the request that make import_folder fail: the folder is
// absolute and a folder, and every named file lies below it; INVALID_ARGUMENT
// as import_folder gives it. A caller that changes the catalog for an import
// before the import runs checks first, so a refused request changes nothing.
Status check_import(const std::filesystem::path& folder, const ImportOptions& options);

namespace detail {

// import_folder whose copies are forced to disk through `sync_calls`, so that
// tests can make a batch's copies fail to reach it.
Result<ImportSummary> import_folder_syncing(Catalog& catalog, const std::filesystem::path& folder,
                                            const ImportOptions& options,
                                            const CancellationToken& token,
                                            const ImportObserver& on_progress,
                                            const ImportItemObserver& on_item,
                                            SyncCalls sync_calls);

}  // namespace detail

}  // namespace palomir::catalog
