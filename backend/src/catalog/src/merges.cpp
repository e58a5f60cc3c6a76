// Merge records: written once for a merged photo, read back for display.

#include "palomir/catalog/merges.hpp"

#include <fmt/format.h>

#include <utility>

#include "palomir/catalog/rows.hpp"

namespace palomir::catalog {

// Stores one merges row for a photo and one merge_frames row per source frame in a single
// transaction, and reads both back as a MergeRecord. The arguments are checked before the
// transaction begins; the photo, an earlier merge and each frame's file are looked up inside it,
// ahead of the rows that depend on them. Commit is the last step, so an error return on the way
// never reaches it. The order of the frames span is kept in the position column, which the reading
// side sorts by.
Status record_merge(Catalog& catalog, Identifier<AssetTable> asset, std::string_view settings,
                    std::span<const VersionId> frames, const MergeOutcome& outcome) {
    const std::size_t count = frames.size();
    if (count < 2) {
        return invalid_argument("frames", fmt::format("{} frames; a merge has two or more", count),
                                "an argument is not valid");
    }
    // The reasons are either absent altogether or parallel to the frames, one entry each: for
    // three frames, zero or three entries pass and two are refused. The loop below indexes them by
    // frame and relies on this.
    if (!outcome.left_out.empty() && outcome.left_out.size() != count) {
        return invalid_argument(
            "outcome",
            fmt::format("{} frames left out or not, for {} frames", outcome.left_out.size(), count),
            "an argument is not valid");
    }
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();

    Result<bool> exists = connection.any_row("SELECT 1 FROM assets WHERE id = ?", {asset.value()});
    if (!exists.ok()) return std::move(exists).error();
    if (!*exists) return detail::no_such_entry("asset", asset.text());
    Result<bool> merged =
        connection.any_row("SELECT 1 FROM merges WHERE asset_id = ?", {asset.value()});
    if (!merged.ok()) return std::move(merged).error();
    if (*merged) {
        return invalid_argument("merged", "the photo is recorded as merged already",
                                "an argument is not valid");
    }
    if (Status recorded = connection.run(
            "INSERT INTO merges (asset_id, settings, merged_at, moved) VALUES (?, ?, ?, ?)",
            {asset.value(), detail::text_parameter(settings),
             detail::text_parameter(detail::timestamp_now()), outcome.moved});
        !recorded.ok()) {
        return recorded;
    }

    for (std::size_t i = 0; i < count; ++i) {
        const VersionId frame = frames[i];
        // The hash is taken from the primary file of the version's photo as it is now and stored
        // with the frame. The joins are inner, so a missing version, photo or file gives no row
        // and ends in the same error.
        Result<std::vector<std::string>> hash = connection.rows(
            "SELECT files.content_hash FROM versions\n"
            "JOIN assets ON assets.id = versions.asset_id\n"
            "JOIN files ON files.id = assets.primary_file_id\n"
            "WHERE versions.id = ?",
            {frame.value()}, [](const detail::Statement& row) { return std::string(row.text(0)); });
        if (!hash.ok()) return std::move(hash).error();
        if (hash->empty()) return detail::no_such_entry("version", frame.text());
        // The first test guards the index, since the list may be empty. With reasons {"",
        // "blurred"}, frame 0 is stored with NULL and frame 1 with its text.
        const bool has_reason = !outcome.left_out.empty() && !outcome.left_out[i].empty();
        Status inserted = connection.run(
            "INSERT INTO merge_frames (asset_id, position, version_id, content_hash, left_out)\n"
            "VALUES (?, ?, ?, ?, ?)",
            {asset.value(), static_cast<std::int64_t>(i), frame.value(),
             detail::text_parameter(hash->front()),
             has_reason ? detail::text_parameter(outcome.left_out[i]) : detail::Parameter{}});
        if (!inserted.ok()) return inserted;
    }
    return transaction->commit();
}

// A photo without a merges row gives an empty optional, not an error; the frames are queried only
// once that row is found.
Result<std::optional<MergeRecord>> merge_of(Catalog& catalog, Identifier<AssetTable> asset) {
    detail::Connection& connection = catalog.connection();
    Result<std::vector<MergeRecord>> found =
        connection.rows("SELECT settings, merged_at, moved FROM merges WHERE asset_id = ?",
                        {asset.value()}, [](const detail::Statement& row) {
                            return MergeRecord{.settings = std::string(row.text(0)),
                                               .frames = {},
                                               .merged_at = std::string(row.text(1)),
                                               .moved = row.real(2)};
                        });
    if (!found.ok()) return std::move(found).error();
    if (found->empty()) return std::optional<MergeRecord>();
    MergeRecord record = std::move(found->front());
    Result<std::vector<MergeRecord::Frame>> frames = connection.rows(
        "SELECT version_id, content_hash, left_out FROM merge_frames WHERE asset_id = ?"
        " ORDER BY position",
        {asset.value()}, [](const detail::Statement& row) {
            MergeRecord::Frame frame{.version_id = std::nullopt,
                                     .content_hash = std::string(row.text(1)),
                                     .left_out = std::string(row.text(2))};
            // A stored frame may have a NULL version. It then stays in the list without a version
            // id, still known by its content hash.
            if (!row.is_null(0)) frame.version_id = VersionId(row.integer(0));
            return frame;
        });
    if (!frames.ok()) return std::move(frames).error();
    record.frames = std::move(frames).value();
    return std::optional<MergeRecord>(std::move(record));
}

}  // namespace palomir::catalog
