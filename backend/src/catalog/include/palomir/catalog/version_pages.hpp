#pragma once

// Pages of a library query. Paging is keyset paging: the order of a query is
// its sort key, a tiebreak column and the version id, and a page's cursor
// records the position of its last row, from which the next page is read
// however far down the library it lies. A cursor carries the order's name and
// that position only ("<order>.<tiebreak>.<version>.<key in hex>"), no filter
// and no direction, and stays usable while the catalog changes.
//
// Free functions on the caller's catalog handle and thread; reads open no
// transaction.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/file_rows.hpp"
#include "palomir/catalog/query.hpp"
#include "palomir/catalog/query_conditions.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// One version of a page, with what a library grid shows of it.
struct VersionSummary {
    std::int64_t version_id = 0;
    std::int64_t asset_id = 0;
    VersionKind kind = VersionKind::master;
    std::string name;
    std::uint32_t revision = 0;
    std::string file_name;  // of the primary file
    std::string format;
    bool raw = false;
    bool has_companion = false;
    std::optional<std::string> companion_format;  // the other file with the lowest id
    FileStatus status = FileStatus::online;
    std::optional<std::string> capture_time;  // absent when not known
    std::optional<std::string> camera;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::set<adjustments::BadgeCategory> categories;
    std::string edit_time;
    std::uint8_t rating = 0;
    Flag flag = Flag::unflagged;
    bool sidecar_conflict = false;
    // A render found that the primary file's picture cannot be decoded.
    bool undecodable = false;
    // The size of the best thumbnail (rendered before embedded, larger level
    // first), else the photo's size turned by its orientation.
    std::optional<std::uint32_t> shown_width;
    std::optional<std::uint32_t> shown_height;
    std::optional<double> exposure_time;
    std::optional<double> aperture;
    std::optional<double> iso;
    std::optional<double> focal_length;

    friend bool operator==(const VersionSummary&, const VersionSummary&) = default;
};

struct VersionPage {
    std::vector<VersionSummary> summaries;
    std::string next_cursor;  // empty when no row follows the page

    friend bool operator==(const VersionPage&, const VersionPage&) = default;
};

// At most `limit` versions after `cursor` (empty for the first page).
// INVALID_ARGUMENT for a cursor that is not valid (argument "cursor"), or
// then for a limit of 0 (argument "limit"); the errors of the query.
Result<VersionPage> query_versions(Catalog& catalog, const Query& query, std::uint32_t limit,
                                   std::string_view cursor);

// At most `limit` versions from the row `offset` of the query's order (0 for
// the first); an offset at or beyond the end gives an empty page. A limit of
// 0 is refused before anything else.
Result<VersionPage> query_versions_from_offset(Catalog& catalog, const Query& query,
                                               std::uint32_t limit, std::uint64_t offset);

namespace detail {

// The columns a sort order walks: its key and the tiebreak before versions.id.
struct SortColumns {
    std::string_view key;
    std::string_view tiebreak;
};

SortColumns sort_columns(SortOrder order);
// "capture_time", "import_time", "file_name" or "edit_time".
std::string_view order_name(SortOrder order);
// "ORDER BY <key> <dir>, <tiebreak> <dir>, versions.id <dir>".
std::string order_clause(SortColumns columns, bool descending);

// A decoded cursor: the row after which (or at which) a page starts.
struct Cursor {
    std::string key;  // the key's bytes
    std::int64_t tiebreak_id = 0;
    std::int64_t version_id = 0;

    friend bool operator==(const Cursor&, const Cursor&) = default;
};

std::string cursor_text(SortOrder order, const Cursor& cursor);
// INVALID_ARGUMENT (argument "cursor") for a text that is not a cursor of `order`.
Result<Cursor> decode_cursor(std::string_view text, SortOrder order);

// Admits the rows after the cursor's row in the order, and with `inclusive`
// the cursor's row too.
void cursor_condition(Conditions& conditions, SortColumns columns, bool descending,
                      const Cursor& cursor, bool inclusive);

// The statement of a page: the summary columns, then the key (column 24) and
// the tiebreak (column 25); its last parameter is the number of rows read.
std::string summaries_sql(const Conditions& conditions, SortColumns columns, bool descending);

// The page of at most `limit` summaries that `conditions` (with any cursor
// condition) admit, in the query's order.
Result<VersionPage> summaries_page(Catalog& catalog, const Query& query,
                                   const Conditions& conditions, std::uint32_t limit);

}  // namespace detail

}  // namespace palomir::catalog
