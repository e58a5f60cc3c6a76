#pragma once

// Reading the capture metadata of older photos again. A photo records in
// assets.metadata_reading the reading that filled its capture facts; photos
// read by an older reading (k_metadata_reading, photos.hpp) get the camera's
// clock and the GPS position from their primary file once more.
//
// The work goes page by page through the primary files by id, reading the
// files outside any transaction and writing each page's results in one
// transaction, so other writers wait for at most one page. Files that cannot
// be reached keep their old reading and are found again by a later run from
// the beginning.
//
// Free functions on the caller's catalog handle and thread (a job runs them on
// a handle of its own from Catalog::reopen); the progress callback runs on the
// same thread.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/file_rows.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// One primary file that a run processed.
struct MetadataReading {
    Identifier<AssetTable> asset;  // the photo whose primary file it is
    std::filesystem::path path;
    bool reached = false;  // its status could be read

    friend bool operator==(const MetadataReading&, const MetadataReading&) = default;
};

// What a run did.
struct MetadataReread {
    std::uint64_t read = 0;         // files reached, whether or not they held a clock or position
    std::uint64_t unreachable = 0;  // files whose status could not be read
    bool cancelled = false;         // stopped because cancellation was asked
    bool more = false;              // stopped at the limit while files remain
    std::int64_t next = 0;          // with `more`: the files.id to continue after; else 0

    friend bool operator==(const MetadataReread&, const MetadataReread&) = default;
};

using MetadataReadingObserver = std::function<void(const MetadataReading&)>;

// The photos behind the current reading whose primary file is online or
// changed.
Result<std::int64_t> metadata_backlog(Catalog& catalog);

// Reads the primary files of the photos behind, after files.id `after` (0 for
// the beginning), at most `limit` of them, and stores on each photo the
// camera's clock (or, without one, its capture time on this machine's clock),
// the position (or none) and the current reading. A picture's metadata is
// read by the picture reader; a RAW format that it cannot read is decoded by
// the RAW reader; a file that neither reads gets no clock and no position.
// `progress` (may be empty) hears of every file processed, after its page was
// written. Fails with the catalog's errors of a page query or a page's
// transaction; the pages written before stay committed.
Result<MetadataReread> reread_metadata(Catalog& catalog, const CancellationToken& cancellation,
                                       const MetadataReadingObserver& progress, std::uint64_t limit,
                                       std::int64_t after);

namespace detail {

// reread_metadata with `before_file` (may be empty) called on the calling
// thread just before each file is read, so that tests can act exactly there.
Result<MetadataReread> reread_metadata_observed(
    Catalog& catalog, const CancellationToken& cancellation,
    const MetadataReadingObserver& progress, std::uint64_t limit, std::int64_t after,
    const std::function<void(const FileRecord&)>& before_file);

}  // namespace detail

}  // namespace palomir::catalog
