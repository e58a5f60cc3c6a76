#pragma once

// The listing of a version's history and the reading of its badge categories.
// Reads outside any transaction, on the caller's catalog handle and thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/document/history.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

enum class HistoryDocuments : std::uint8_t {
    include = 0,  // entries carry their document texts
    omit = 1,     // entries carry empty document texts
};

// One history row with its operations decoded.
struct HistoryEntry {
    std::uint32_t revision = 0;
    document::HistoryKind kind = document::HistoryKind::create;
    document::Attribution attribution;
    std::string committed_at;
    std::vector<document::Operation> operations;
    std::string document;  // empty under HistoryDocuments::omit
    std::string action_key;
    VersionId from_version_id;  // 0 for none
    std::optional<std::uint32_t> from_revision;
    std::optional<JobRecordId> batch_job_id;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// Every row of the version's history, ascending; empty for a version without
// rows (the version itself is not looked up). An unreadable row or
// operations text fails the whole listing.
Result<std::vector<HistoryEntry>> history_of(Catalog& catalog, VersionId version,
                                             HistoryDocuments documents);

// The badge categories the version's edits touch. NOT_FOUND (entity
// "version") for a version the catalog does not hold.
Result<std::set<adjustments::BadgeCategory>> edit_categories_of(Catalog& catalog,
                                                                VersionId version);

namespace detail {

// The stored bits of versions.edit_categories: bit n for category n; bits
// above the last category are ignored.
std::set<adjustments::BadgeCategory> categories_from_bits(std::int64_t bits);

// The stored bits of a set of categories.
std::int64_t bits_of_categories(const std::set<adjustments::BadgeCategory>& categories);

}  // namespace detail

}  // namespace palomir::catalog
