// The listing of a version's history and its badge categories.

#include "palomir/catalog/history_listing.hpp"

#include <limits>
#include <utility>

#include "palomir/catalog/history_rows.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/document/json.hpp"

namespace palomir::catalog {
namespace {

// categories_from_bits tests just the categories listed here, while bits_of_categories writes a
// bit for whatever it is given. A category missing from this list would be stored and then dropped
// on reading.
constexpr adjustments::BadgeCategory k_categories[] = {
    adjustments::BadgeCategory::basic,  adjustments::BadgeCategory::geometry,
    adjustments::BadgeCategory::local,  adjustments::BadgeCategory::retouch,
    adjustments::BadgeCategory::ai,     adjustments::BadgeCategory::look,
    adjustments::BadgeCategory::detail,
};

// The enumerator's number is the bit's position in the stored column, so a category numbered 3 is
// kept as 8. Renumbering the enumerators would change the meaning of values already stored.
std::int64_t bit_of(adjustments::BadgeCategory category) {
    return std::int64_t{1} << static_cast<int>(category);
}

}  // namespace

Result<std::vector<HistoryEntry>> history_of(Catalog& catalog, VersionId version,
                                             HistoryDocuments documents) {
    std::vector<HistoryEntry> entries;
    // The widest range there is: every stored revision from 1 up, in ascending order, with trimmed
    // revisions simply absent.
    const Status read = detail::each_history_row(
        catalog.connection(), version, 1, std::numeric_limits<std::uint32_t>::max(),
        [&](HistoryRow&& row) -> Status {
            Result<std::vector<document::Operation>> operations =
                document::operations_from_json(row.operations);
            if (!operations.ok()) return std::move(operations).error();
            // The text was unpacked in any case, since later rows are packed against it; leaving
            // it out saves memory in the list, not the reading.
            entries.push_back(HistoryEntry{
                .revision = row.revision,
                .kind = row.kind,
                .attribution = row.attribution,
                .committed_at = std::move(row.committed_at),
                .operations = std::move(operations).value(),
                .document = documents == HistoryDocuments::include ? std::move(row.document)
                                                                   : std::string(),
                .action_key = std::move(row.action_key),
                .from_version_id = row.from_version_id,
                .from_revision = row.from_revision,
                .batch_job_id = row.batch_job_id,
            });
            return {};
        });
    // Entries gathered before a failure are dropped, so the caller gets the full list or an error.
    if (!read.ok()) return read.error();
    return entries;
}

Result<std::set<adjustments::BadgeCategory>> edit_categories_of(Catalog& catalog,
                                                                VersionId version) {
    Result<std::vector<std::int64_t>> bits = catalog.connection().rows(
        "SELECT edit_categories FROM versions WHERE id = ?", {version.value()},
        [](const detail::Statement& row) { return row.integer(0); });
    if (!bits.ok()) return std::move(bits).error();
    // No row means the version does not exist; a version without edits has a row and yields an
    // empty set when its bits are 0.
    if (bits->empty()) return detail::no_such_entry("version");
    return detail::categories_from_bits(bits->front());
}

namespace detail {

// Bits that belong to no listed category are ignored. For example, 5 (binary 101) gives the listed
// categories numbered 0 and 2.
std::set<adjustments::BadgeCategory> categories_from_bits(std::int64_t bits) {
    std::set<adjustments::BadgeCategory> categories;
    for (const adjustments::BadgeCategory category : k_categories) {
        if ((bits & bit_of(category)) != 0) categories.insert(category);
    }
    return categories;
}

// The inverse of categories_from_bits for listed categories; an empty set gives 0.
std::int64_t bits_of_categories(const std::set<adjustments::BadgeCategory>& categories) {
    std::int64_t bits = 0;
    for (const adjustments::BadgeCategory category : categories) bits |= bit_of(category);
    return bits;
}

}  // namespace detail

}  // namespace palomir::catalog
