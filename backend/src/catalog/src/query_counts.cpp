// Counts, positions, places and ids of a library query.

#include "palomir/catalog/query_counts.hpp"

#include <fmt/format.h>

#include <utility>

#include "palomir/catalog/query_conditions.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/version_pages.hpp"

namespace palomir::catalog {
namespace {

// Prepares `sql`, binds the conditions' parameters and calls `row` for every
// row; the first error ends the walk.
template <typename RowFunction>
Status each_row(Catalog& catalog, const std::string& sql, const detail::Conditions& conditions,
                RowFunction&& row) {
    Result<detail::Statement> statement = catalog.connection().prepare(sql);
    if (!statement.ok()) return std::move(statement).error();
    // Nothing else is bound, so `sql` may hold no placeholders beyond those of the conditions.
    // Binding comes before the first step, which starts the query.
    detail::bind_conditions(*statement, conditions);
    while (true) {
        Result<bool> stepped = statement->step();
        if (!stepped.ok()) return std::move(stepped).error();
        if (!*stepped) return {};
        // The callback gets the statement itself, standing at the current row; the next step moves
        // it on, so what is to be kept must be copied out.
        row(*statement);
    }
}

// `extra` only helps to choose the tables and does not enter the SELECT. The count always yields
// one row, so the callback runs once.
Result<std::int64_t> count_of(Catalog& catalog, const detail::Conditions& conditions,
                              std::string_view extra) {
    std::int64_t count = 0;
    Status counted = each_row(
        catalog,
        fmt::format("SELECT count(*) {}{}", detail::count_from_clause(conditions.conditions, extra),
                    detail::join_conditions(conditions)),
        conditions, [&](const detail::Statement& row) { count = row.integer(0); });
    if (!counted.ok()) return std::move(counted).error();
    return count;
}

}  // namespace

Result<std::int64_t> count_versions(Catalog& catalog, const Query& query) {
    Result<detail::Conditions> conditions = detail::query_conditions(query);
    if (!conditions.ok()) return std::move(conditions).error();
    return count_of(catalog, *conditions, {});
}

// Gives the version's place in the sorted query, counted from 0: it reads the version's own sort
// values, then counts the versions that come before it. A version the query does not match is an
// error, not a place.
Result<std::int64_t> locate_version(Catalog& catalog, const Query& query, std::int64_t version) {
    Result<detail::Conditions> conditions = detail::query_conditions(query);
    if (!conditions.ok()) return std::move(conditions).error();
    const detail::SortColumns columns = detail::sort_columns(query.sort);

    // A copy, because the test on the id must not reach the count below, which is about the other
    // versions.
    detail::Conditions of_version = *conditions;
    of_version.conditions.emplace_back("versions.id = ?");
    of_version.parameters.emplace_back(version);
    std::optional<std::pair<std::string, std::int64_t>> position;
    Status found = each_row(catalog,
                            fmt::format("SELECT {}, {} {}{}", columns.key, columns.tiebreak,
                                        detail::from_clause(of_version.conditions, columns.key),
                                        detail::join_conditions(of_version)),
                            of_version, [&](const detail::Statement& row) {
                                if (!position)
                                    position.emplace(std::string(row.text(0)), row.integer(1));
                            });
    if (!found.ok()) return std::move(found).error();
    if (!position) {
        return Error(ErrorCode::not_found, "the query does not name the version")
            .with_detail("entity", std::string("version"))
            .with_detail("id", std::to_string(version));
    }

    // "Before" means a smaller key and tiebreak, or the same two and a smaller id; a descending
    // order turns both signs round. In the ascending rows (a, 1, id 5), (a, 1, id 9), (b, 0, id
    // 2), id 9 has one row before it and id 2 has two. The outer parentheses hold the OR together
    // among the other conditions.
    conditions->conditions.push_back(
        fmt::format("(({0}, {1}) {2} (?, ?) OR ({0} = ? AND {1} = ? AND versions.id {2} ?))",
                    columns.key, columns.tiebreak, query.descending ? ">" : "<"));
    // Five values for five placeholders: key and tiebreak for the first comparison, both again for
    // the equality, then the id.
    conditions->parameters.emplace_back(position->first);
    conditions->parameters.emplace_back(position->second);
    conditions->parameters.emplace_back(position->first);
    conditions->parameters.emplace_back(position->second);
    conditions->parameters.emplace_back(version);
    return count_of(catalog, *conditions, columns.key);
}

Result<std::vector<WhereAndWhen>> where_and_when(Catalog& catalog, const Query& query) {
    Result<detail::Conditions> conditions = detail::query_conditions(query);
    if (!conditions.ok()) return std::move(conditions).error();
    // Built first because from_clause needs its text: an ORDER BY on a column of the file calls
    // for the file's join.
    const std::string order =
        detail::order_clause(detail::sort_columns(query.sort), query.descending);
    std::vector<WhereAndWhen> places;
    Status read = each_row(
        catalog,
        fmt::format("SELECT versions.id, assets.capture_clock, assets.latitude, assets.longitude "
                    "{}{} {}",
                    detail::from_clause(conditions->conditions, order),
                    detail::join_conditions(*conditions), order),
        *conditions, [&](const detail::Statement& row) {
            WhereAndWhen place{.version_id = row.integer(0),
                               .capture_clock = detail::optional_nonempty_text(row, 1),
                               .location = std::nullopt};
            // Half a position is no position: if either coordinate is NULL the location stays
            // empty, but the version is still listed.
            if (!row.is_null(2) && !row.is_null(3)) {
                place.location = GeoLocation{.latitude = row.real(2), .longitude = row.real(3)};
            }
            places.push_back(std::move(place));
        });
    if (!read.ok()) return std::move(read).error();
    return places;
}

Result<std::vector<std::int64_t>> query_version_ids(Catalog& catalog, const Query& query) {
    Result<detail::Conditions> conditions = detail::query_conditions(query);
    if (!conditions.ok()) return std::move(conditions).error();
    // Joined always, as pages are: the ids are those a browse shows.
    std::vector<std::int64_t> ids;
    // The sort and direction are the query's own, so the ids come in its order. The inner join
    // leaves out versions whose asset has no matching primary file.
    Status read = each_row(
        catalog,
        fmt::format("SELECT versions.id {}{} {}", detail::from_with_primary_file(),
                    detail::join_conditions(*conditions),
                    detail::order_clause(detail::sort_columns(query.sort), query.descending)),
        *conditions, [&](const detail::Statement& row) { ids.push_back(row.integer(0)); });
    if (!read.ok()) return std::move(read).error();
    return ids;
}

}  // namespace palomir::catalog
