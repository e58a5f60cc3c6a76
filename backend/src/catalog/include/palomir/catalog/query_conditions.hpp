#pragma once

// A query turned into SQL: fixed condition texts with "?" placeholders and the
// values bound to them, in placeholder order. Nothing a request supplies ever
// enters a condition's text; it travels only as a parameter. Pure functions;
// any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/query.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog::detail {

// One positional parameter: text, integer or real.
using QueryValue = std::variant<std::string, std::int64_t, double>;

// The placeholders of `conditions`, read in list order and left to right
// within each, match `parameters` one to one, so that parameter i binds at
// position i + 1 and a caller may append conditions of its own.
struct Conditions {
    std::vector<std::string> conditions;
    std::vector<QueryValue> parameters;

    friend bool operator==(const Conditions&, const Conditions&) = default;
};

// The conditions of every applied filter, in a fixed order. INVALID_ARGUMENT
// for an area or a range that is not valid, or the error of a nested query.
Result<Conditions> query_conditions(const Query& query);

// For a page of a query with a text filter: when the text matches many
// versions (so many that a page fills after a short walk along the order),
// makes the text condition a plain filter on the order's walk instead of the
// list the page is drawn and sorted from. Without a text filter, or with few
// matches, the conditions stay as they are. Errors: the full-text index's.
Status prefer_order_for_text(Connection& connection, const Query& query, Conditions& conditions);

// The FROM text over versions and assets, joining the primary file as
// "primary_file" when `extra` (a key column or ORDER BY clause the statement
// also names) or a condition names it.
std::string from_clause(const std::vector<std::string>& conditions, std::string_view extra);

// The FROM text that joins the primary file whatever the conditions name.
std::string_view from_with_primary_file();

// The FROM clause of a count: the versions alone when neither the conditions
// nor `extra` read the asset or its primary file, else from_clause's.
std::string count_from_clause(const std::vector<std::string>& conditions, std::string_view extra);

// "" without conditions, else " WHERE " and the conditions joined by " AND ".
std::string join_conditions(const Conditions& conditions);

// "1" without conditions, else the conditions joined by " AND " in parentheses.
std::string and_group(const Conditions& conditions);

// n placeholders joined by ", ".
std::string placeholders(std::size_t count);

void add_condition(Conditions& conditions, std::string condition, std::string parameter);

// Adds "<column> IS NOT NULL" and the bounds of a present range; INVALID_ARGUMENT
// (argument `name`) for an end that is not finite or a minimum above the maximum.
Status range_condition(Conditions& conditions, std::string_view name, std::string_view column,
                       const std::optional<NumberRange>& range);

// Ends the current term of a full-text expression: a non-empty term is added
// to `expression` quoted, as a prefix search, and `term` is emptied.
void add_search_term(std::string& term, std::string& expression);

// The full-text expression of a query's text: its runs of ASCII letters,
// digits and non-ASCII bytes, each quoted as a prefix search. Empty when the
// text holds none.
std::string search_expression(std::string_view text);

// The text bound to "LIKE '%' || ? || '%' ESCAPE '\'": a backslash before
// every percent sign, underscore and backslash.
std::string like_escaped(std::string_view text);

// The bounds under NOCASE of the names that start with `text`, case ignored:
// the lower bound, and the upper bound unless every name above the lower one
// starts with it.
struct PrefixBounds {
    std::string lower;
    std::optional<std::string> upper;

    friend bool operator==(const PrefixBounds&, const PrefixBounds&) = default;
};
PrefixBounds prefix_bounds(std::string_view text);

// Binds every parameter at its position, from 1.
void bind_conditions(Statement& statement, const Conditions& conditions);

}  // namespace palomir::catalog::detail
