// Pages of a library query: sort orders, cursors and the page statement.

#include "palomir/catalog/version_pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "palomir/catalog/rows.hpp"
#include "palomir/io/container.hpp"

namespace palomir::catalog {
namespace {

// read_summary reads these columns by position, 0 to 24, so a column added, removed or moved here
// must be matched there and in the two constants below. The companion is the asset's other file
// with the lowest id. The thumbnail subquery prefers rows that are not embedded previews, then the
// highest level, and packs both sides into one integer as width * 2^32 + height, because a
// subquery used as a column yields a single value.
constexpr std::string_view k_summary_columns =
    "versions.id, versions.asset_id, versions.kind, versions.name, versions.revision, "
    "primary_file.name, primary_file.format, "
    "(SELECT companion.format FROM files companion WHERE companion.asset_id = assets.id AND "
    "companion.id <> assets.primary_file_id ORDER BY companion.id LIMIT 1), "
    "primary_file.status, assets.capture_time, assets.camera, assets.width, assets.height, "
    "versions.edit_categories, versions.edited_at, versions.rating, versions.flag, "
    "(SELECT thumbnail_index.width * 4294967296 + thumbnail_index.height FROM thumbnail_index "
    "WHERE thumbnail_index.version_id = versions.id ORDER BY thumbnail_index.origin <> "
    "'embedded_preview' DESC, thumbnail_index.level DESC LIMIT 1), "
    "assets.orientation, assets.exposure_time, assets.aperture, assets.iso, "
    "assets.focal_length, "
    "coalesce((SELECT sidecars.conflict FROM sidecars WHERE sidecars.asset_id = assets.id), 0), "
    "EXISTS (SELECT 1 FROM undecodable_files WHERE undecodable_files.file_id = primary_file.id)";

// summaries_sql appends the sort key and the tiebreak after the 25 summary columns, which puts
// them at 25 and 26.
constexpr int k_key_column = 25;
constexpr int k_tiebreak_column = 26;
// Caps what summaries_page reserves up front. A larger page still fits, since the vector grows as
// rows arrive.
constexpr std::uint32_t k_most_reserved = 256;

Error cursor_error(std::string reason) {
    return invalid_argument("cursor", std::move(reason), "an argument is not valid");
}

Error limit_error() {
    return invalid_argument("limit", "a page holds at least one photo", "an argument is not valid");
}

// Accepts the text only if the number takes up all of it: "12" gives 12 and "-3" gives -3, while
// "12x", "+12", an empty text and a number beyond 64 bits give nothing.
std::optional<std::int64_t> whole_integer(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Returns -1 for any other character. Capital digits are accepted too, although cursor_text writes
// small ones.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps NULL apart from 0, so an unknown size stays unknown.
std::optional<std::uint32_t> optional_size(const detail::Statement& row, int column) {
    const std::optional<std::int64_t> value = detail::optional_integer(row, column);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Expects a row of summaries_sql, positioned by a successful step. The three texts that stand for
// enum values are parsed first, so an unknown one ends the read before a summary is filled in.
Result<VersionSummary> read_summary(const detail::Statement& row) {
    Result<VersionKind> kind = detail::parse_version_kind(row.text(2));
    if (!kind.ok()) return std::move(kind).error();
    Result<FileStatus> status = detail::parse_file_status(row.text(8));
    if (!status.ok()) return std::move(status).error();
    Result<Flag> flag = detail::flag_named(row.text(16));
    if (!flag.ok()) return std::move(flag).error();

    VersionSummary summary;
    summary.version_id = row.integer(0);
    summary.asset_id = row.integer(1);
    summary.kind = *kind;
    summary.name = std::string(row.text(3));
    summary.revision = static_cast<std::uint32_t>(row.integer(4));
    summary.file_name = std::string(row.text(5));
    summary.format = std::string(row.text(6));
    summary.raw = io::is_raw_format(summary.format);
    summary.companion_format = detail::optional_text(row, 7);
    // Follows from the companion's format: the subquery yields NULL when the asset has no file
    // besides the primary one.
    summary.has_companion = summary.companion_format.has_value();
    summary.status = *status;
    summary.capture_time = detail::optional_nonempty_text(row, 9);
    summary.camera = detail::optional_text(row, 10);
    summary.width = optional_size(row, 11);
    summary.height = optional_size(row, 12);
    const std::int64_t categories = row.integer(13);
    // Bit n stands for the category with value n, so a stored 5 (binary 101) gives categories 0
    // and 2. Bits above 6 are ignored; a new category needs a higher bound here.
    for (unsigned category = 0; category <= 6; ++category) {
        if ((categories & (std::int64_t{1} << category)) != 0) {
            summary.categories.insert(static_cast<adjustments::BadgeCategory>(category));
        }
    }
    summary.edit_time = std::string(row.text(14));
    summary.rating = static_cast<std::uint8_t>(row.integer(15));
    summary.flag = *flag;
    // Undoes the packing of the thumbnail subquery: a 3 by 2 thumbnail is stored as 12884901890,
    // whose upper 32 bits are 3 and lower 32 bits are 2.
    if (!row.is_null(17)) {
        const auto size = static_cast<std::uint64_t>(row.integer(17));
        summary.shown_width = static_cast<std::uint32_t>(size >> 32);
        summary.shown_height = static_cast<std::uint32_t>(size & 0xFFFF'FFFFu);
    } else {
        // Without a thumbnail the shown size comes from the size of the asset, turned if need be.
        summary.shown_width = summary.width;
        summary.shown_height = summary.height;
        const std::optional<std::int64_t> orientation = detail::optional_integer(row, 18);
        // EXIF orientations 5 to 8 include a quarter turn, so the sides change places: 6000 by
        // 4000 with orientation 6 is shown as 4000 by 6000.
        if (orientation && *orientation >= 5 && *orientation <= 8) {
            std::swap(summary.shown_width, summary.shown_height);
        }
    }
    summary.exposure_time = detail::optional_real(row, 19);
    summary.aperture = detail::optional_real(row, 20);
    summary.iso = detail::optional_real(row, 21);
    summary.focal_length = detail::optional_real(row, 22);
    summary.sidecar_conflict = row.integer(23) != 0;
    summary.undecodable = row.integer(24) != 0;
    return summary;
}

}  // namespace

namespace detail {

// The ORDER BY clause, the cursor condition and the selected key columns must all use the same
// pair, or a cursor would point to a different place than the order it was made in. For that
// reason they all take it from here.
SortColumns sort_columns(SortOrder order) {
    switch (order) {
        case SortOrder::import_time:
            return {.key = "assets.imported_at", .tiebreak = "assets.id"};
        case SortOrder::file_name:
            return {.key = "primary_file.sort_name", .tiebreak = "primary_file.id"};
        case SortOrder::edit_time:
            return {.key = "versions.edited_at", .tiebreak = "versions.id"};
        case SortOrder::capture_time:
            break;
    }
    return {.key = "assets.capture_time", .tiebreak = "assets.id"};
}

// These names are the first part of a cursor's text and are compared when it comes back, so
// renaming one invalidates cursors already handed out for that order.
std::string_view order_name(SortOrder order) {
    switch (order) {
        case SortOrder::import_time:
            return "import_time";
        case SortOrder::file_name:
            return "file_name";
        case SortOrder::edit_time:
            return "edit_time";
        case SortOrder::capture_time:
            break;
    }
    return "capture_time";
}

// versions.id comes last because versions of one asset can share both key and tiebreak; without it
// their order would be open and pages could repeat or miss one. All three run in the same
// direction, which the row comparison in cursor_condition relies on.
std::string order_clause(SortColumns columns, bool descending) {
    return fmt::format("ORDER BY {0} {2}, {1} {2}, versions.id {2}", columns.key, columns.tiebreak,
                       descending ? "DESC" : "ASC");
}

// Writes order, tiebreak, version and key, parted by dots. In import_time order, key "2024" with
// tiebreak 12 and version 34 becomes import_time.12.34.32303234. Hexadecimal keeps a cursor in
// plain ASCII whatever bytes the key holds, such as those of a file name.
std::string cursor_text(SortOrder order, const Cursor& cursor) {
    std::string key;
    key.reserve(cursor.key.size() * 2);
    for (const char byte : cursor.key) {
        // The cast gives bytes above 0x7F their value from 128 to 255 where char is signed, so
        // each byte yields exactly two digits.
        fmt::format_to(std::back_inserter(key), "{:02x}", static_cast<unsigned char>(byte));
    }
    return fmt::format("{}.{}.{}.{}", order_name(order), cursor.tiebreak_id, cursor.version_id,
                       key);
}

// The reverse of cursor_text. A cursor comes from outside, so each part is checked, and one made
// for another order is refused because its key would be compared with the wrong column.
Result<Cursor> decode_cursor(std::string_view text, SortOrder order) {
    std::string_view parts[3];
    std::string_view rest = text;
    // Takes the three parts that end in a dot; what is left in `rest` is the key, which may be
    // empty.
    for (std::string_view& part : parts) {
        const std::size_t stop = rest.find('.');
        if (stop == std::string_view::npos) {
            return cursor_error("a cursor names an order, a photo, a version, and a key");
        }
        part = rest.substr(0, stop);
        rest.remove_prefix(stop + 1);
    }
    if (parts[0] != order_name(order)) return cursor_error("the cursor belongs to another order");
    const std::optional<std::int64_t> tiebreak = whole_integer(parts[1]);
    const std::optional<std::int64_t> version = whole_integer(parts[2]);
    if (!tiebreak || !version) return cursor_error("the cursor names no photo");
    Cursor cursor{.key = {}, .tiebreak_id = *tiebreak, .version_id = *version};
    // An even length is required before the loop, which reads two digits at a time.
    if (rest.size() % 2 != 0) return cursor_error("the cursor's key is not hexadecimal");
    cursor.key.reserve(rest.size() / 2);
    for (std::size_t i = 0; i < rest.size(); i += 2) {
        const int high = hex_digit(rest[i]);
        const int low = hex_digit(rest[i + 1]);
        if (high < 0 || low < 0) return cursor_error("the cursor's key is not hexadecimal");
        // Two digits make one byte: "4a" is 4 * 16 + 10 = 74, the letter J.
        cursor.key += static_cast<char>(high * 16 + low);
    }
    return cursor;
}

// Keeps the rows from the cursor's place onward. The row comparison takes everything from the
// cursor's key and tiebreak on, and the NOT then drops versions of that same pair that were
// already passed. Ascending, with a cursor at version 34, versions up to 34 of that pair are
// dropped and 35 stays; if inclusive, 34 stays as well.
void cursor_condition(Conditions& conditions, SortColumns columns, bool descending,
                      const Cursor& cursor, bool inclusive) {
    const std::string_view from = descending ? "<=" : ">=";
    const std::string_view passed =
        descending ? (inclusive ? ">" : ">=") : (inclusive ? "<" : "<=");
    conditions.conditions.push_back(
        fmt::format("({0}, {1}) {2} (?, ?) AND NOT ({0} = ? AND {1} = ? AND versions.id {3} ?)",
                    columns.key, columns.tiebreak, from, passed));
    // One value for each question mark, in the order of the text above. The condition and its
    // values are both appended at the end, which keeps the two lists in step.
    conditions.parameters.emplace_back(cursor.key);
    conditions.parameters.emplace_back(cursor.tiebreak_id);
    conditions.parameters.emplace_back(cursor.key);
    conditions.parameters.emplace_back(cursor.tiebreak_id);
    conditions.parameters.emplace_back(cursor.version_id);
}

// The LIMIT placeholder comes after those of the conditions, so its value is bound last.
std::string summaries_sql(const Conditions& conditions, SortColumns columns, bool descending) {
    return fmt::format("SELECT {}, {}, {} {}{} {} LIMIT ?", k_summary_columns, columns.key,
                       columns.tiebreak, from_with_primary_file(), join_conditions(conditions),
                       order_clause(columns, descending));
}

Result<VersionPage> summaries_page(Catalog& catalog, const Query& query,
                                   const Conditions& conditions, std::uint32_t limit) {
    // With a limit of 0 the loop below would not run, and a next cursor could be made from a
    // `last` that names no row.
    if (limit == 0) return limit_error();
    const SortColumns columns = sort_columns(query.sort);
    Result<Statement> statement =
        catalog.connection().prepare(summaries_sql(conditions, columns, query.descending));
    if (!statement.ok()) return std::move(statement).error();
    // Fills the first placeholders, one for each parameter, so the limit goes to the position
    // right after them.
    bind_conditions(*statement, conditions);
    // One row more than the page tells whether another page follows.
    statement->bind(static_cast<int>(conditions.parameters.size()) + 1, std::int64_t{limit} + 1);

    VersionPage page;
    page.summaries.reserve(std::min(limit, k_most_reserved));
    Cursor last;
    while (page.summaries.size() < limit) {
        Result<bool> row = statement->step();
        if (!row.ok()) return std::move(row).error();
        // The rows ran out before the page was full, so this is the last page and it gets no
        // cursor.
        if (!*row) return page;
        Result<VersionSummary> summary = read_summary(*statement);
        if (!summary.ok()) return std::move(summary).error();
        // Overwritten with each row, so that it ends up naming the last one on the page. The text
        // is copied because SQLite's column text does not outlast the next step.
        last.key = std::string(statement->text(k_key_column));
        last.tiebreak_id = statement->integer(k_tiebreak_column);
        last.version_id = summary->version_id;
        page.summaries.push_back(std::move(summary).value());
    }
    // With a limit of 50 the statement asks for 51 rows. The 51st is not read, only noticed: if it
    // exists, the cursor names the 50th and the next page starts after it.
    Result<bool> more = statement->step();
    if (!more.ok()) return std::move(more).error();
    if (*more) page.next_cursor = cursor_text(query.sort, last);
    return page;
}

}  // namespace detail

Result<VersionPage> query_versions(Catalog& catalog, const Query& query, std::uint32_t limit,
                                   std::string_view cursor) {
    Result<detail::Conditions> conditions = detail::query_conditions(query);
    if (!conditions.ok()) return std::move(conditions).error();
    // Runs before the cursor condition is added, so it is given the conditions of the query alone.
    if (Status planned = detail::prefer_order_for_text(catalog.connection(), query, *conditions);
        !planned.ok()) {
        return planned.error();
    }
    if (!cursor.empty()) {
        Result<detail::Cursor> decoded = detail::decode_cursor(cursor, query.sort);
        if (!decoded.ok()) return std::move(decoded).error();
        // Not inclusive: the cursor names the last row of the previous page, which must not appear
        // again.
        detail::cursor_condition(*conditions, detail::sort_columns(query.sort), query.descending,
                                 *decoded, false);
    }
    return detail::summaries_page(catalog, query, *conditions, limit);
}

// Starts a page at a row number instead of a cursor. It looks up the row at the offset, makes a
// cursor of it and reads the page from there, so the page's next cursor can be continued with
// query_versions.
Result<VersionPage> query_versions_from_offset(Catalog& catalog, const Query& query,
                                               std::uint32_t limit, std::uint64_t offset) {
    // Checked here as well as in summaries_page, because an offset past the end returns before
    // that function is reached.
    if (limit == 0) return limit_error();
    Result<detail::Conditions> conditions = detail::query_conditions(query);
    if (!conditions.ok()) return std::move(conditions).error();
    if (Status planned = detail::prefer_order_for_text(catalog.connection(), query, *conditions);
        !planned.ok()) {
        return planned.error();
    }
    if (offset == 0) return detail::summaries_page(catalog, query, *conditions, limit);
    // No library holds that many rows, and SQLite reads a negative OFFSET as
    // none: such an offset lies past any end.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return VersionPage{};
    }

    const detail::SortColumns columns = detail::sort_columns(query.sort);
    // Selects just the three values a cursor consists of, without the subqueries of the summary
    // columns. It must use the same conditions and order as the page, or the offset would count
    // different rows.
    Result<detail::Statement> statement = catalog.connection().prepare(fmt::format(
        "SELECT {}, {}, versions.id {}{} {} LIMIT 1 OFFSET ?", columns.key, columns.tiebreak,
        detail::from_clause(conditions->conditions, columns.key),
        detail::join_conditions(*conditions), detail::order_clause(columns, query.descending)));
    if (!statement.ok()) return std::move(statement).error();
    detail::bind_conditions(*statement, *conditions);
    statement->bind(static_cast<int>(conditions->parameters.size()) + 1,
                    static_cast<std::int64_t>(offset));
    Result<bool> row = statement->step();
    if (!row.ok()) return std::move(row).error();
    // The offset lies at or past the end: an empty page, not an error.
    if (!*row) return VersionPage{};
    const detail::Cursor first{.key = std::string(statement->text(0)),
                               .tiebreak_id = statement->integer(1),
                               .version_id = statement->integer(2)};
    // Inclusive, because this row is itself the first of the page: offset 100 finds the 101st row,
    // and the page begins with it. Added after the lookup statement was built and bound, since the
    // condition brings five more parameters.
    detail::cursor_condition(*conditions, columns, query.descending, first, true);
    return detail::summaries_page(catalog, query, *conditions, limit);
}

}  // namespace palomir::catalog
