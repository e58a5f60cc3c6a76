// A query's filters as SQL conditions with bound parameters.

#include "palomir/catalog/query_conditions.hpp"

#include <fmt/format.h>

#include <cmath>
#include <set>
#include <utility>

#include "palomir/catalog/photos.hpp"
#include "palomir/io/container.hpp"

namespace palomir::catalog::detail {
namespace {

// The file's join is an inner one: an asset whose primary_file_id matches no row of files drops
// out here, where k_plain_from would keep its versions.
constexpr std::string_view k_primary_file_join =
    "FROM versions JOIN assets ON assets.id = versions.asset_id"
    " JOIN files primary_file ON primary_file.id = assets.primary_file_id";
// The text filter's condition; the first condition whenever a query has one.
constexpr std::string_view k_text_condition =
    "versions.id IN (SELECT rowid FROM metadata_fts WHERE metadata_fts MATCH ?)";
constexpr std::string_view k_plain_from =
    "FROM versions JOIN assets ON assets.id = versions.asset_id";
constexpr std::string_view k_versions_alone = "FROM versions";

// The longest LIKE pattern SQLite accepts (SQLITE_MAX_LIKE_PATTERN_LENGTH).
constexpr std::size_t k_longest_like_pattern = 50'000;

// Only A to Z change, whatever the locale, which is the folding SQLite's NOCASE does; bytes of
// other UTF-8 letters pass through untouched.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = ascii_lower(c);
    return lowered;
}

// Bytes from 0x80 up count as part of a term, so a letter that UTF-8 writes in several bytes is
// never split. The parameter is unsigned because a signed char holds such bytes as negative
// numbers, and the last test would fail for them.
bool is_term_byte(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
           (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
}

Error query_error(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason), "an argument is not valid");
}

void add_texts(Conditions& conditions, const std::vector<std::string>& values) {
    for (const std::string& value : values) conditions.parameters.emplace_back(value);
}

// `format` holds one {} for the placeholders, and callers pass at least one name. The condition
// and its values are appended in the same call, which keeps the placeholders and the parameters in
// step.
void add_names_in(Conditions& conditions, std::string_view format,
                  const std::vector<std::string>& names) {
    conditions.conditions.push_back(fmt::format(fmt::runtime(format), placeholders(names.size())));
    add_texts(conditions, names);
}

// Takes over the parameters alone: the caller has already written the nested conditions' text into
// a condition of its own. Call it right after that condition is pushed, before another one adds
// parameters.
void append(Conditions& conditions, Conditions&& nested) {
    for (QueryValue& value : nested.parameters) conditions.parameters.push_back(std::move(value));
}

// Appends nothing when it fails, as both checks come before the first condition.
Status area_condition(Conditions& conditions, const GeoArea& area) {
    // The limits themselves are allowed, so 180 and -180 both pass; infinities and NaN do not.
    const auto within = [](double value, double limit) {
        return std::isfinite(value) && value >= -limit && value <= limit;
    };
    if (!within(area.south, 90.0) || !within(area.north, 90.0) || !within(area.west, 180.0) ||
        !within(area.east, 180.0)) {
        return query_error("area", "an edge of the area lies outside the Earth's ranges");
    }
    if (area.south > area.north) {
        return query_error("area", "the south of the area lies north of its north");
    }
    // A comparison with NULL gives NULL, and NOT leaves that NULL. With these two tests the group
    // is plainly false for an asset without a position, so an area in none_of keeps such photos
    // instead of dropping them.
    conditions.conditions.emplace_back("assets.latitude IS NOT NULL");
    conditions.conditions.emplace_back("assets.longitude IS NOT NULL");
    conditions.conditions.emplace_back("assets.latitude BETWEEN ? AND ?");
    conditions.parameters.emplace_back(area.south);
    conditions.parameters.emplace_back(area.north);
    // A west above the east means the area crosses the 180th meridian: from 170 to -170 it takes
    // longitudes of at least 170 or at most -170. The parentheses keep the OR together among
    // conditions joined by AND, and both forms take west first, then east.
    conditions.conditions.emplace_back(area.west <= area.east
                                           ? "assets.longitude BETWEEN ? AND ?"
                                           : "(assets.longitude >= ? OR assets.longitude <= ?)");
    conditions.parameters.emplace_back(area.west);
    conditions.parameters.emplace_back(area.east);
    return {};
}

// Sets one bit per category, numbered by its value: categories 1 and 3 give 2 | 8 = 10. Values
// above 6 share bit 0, and a repeated category changes nothing.
std::int64_t category_mask(const std::vector<adjustments::BadgeCategory>& categories) {
    std::int64_t mask = 0;
    for (const adjustments::BadgeCategory category : categories) {
        const auto value = static_cast<unsigned>(category);
        mask |= std::int64_t{1} << (value <= 6 ? value : 0);
    }
    return mask;
}

// Refers to versions.id of the enclosing query, so it works only inside a statement that reads
// versions. Its {} is filled in later by add_names_in.
constexpr std::string_view k_tag_match =
    "SELECT 1 FROM version_tags JOIN tags ON tags.id = version_tags.tag_id"
    " WHERE version_tags.version_id = versions.id AND tags.name IN ({})";

}  // namespace

// A count of 3 gives "?, ?, ?" and 0 gives an empty text. The caller must add exactly as many
// parameters.
std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
    return text;
}

// `condition` must hold exactly one ?, as exactly one parameter goes with it. Parameters have no
// names, so their order in the list is all that ties them to their placeholders.
void add_condition(Conditions& conditions, std::string condition, std::string parameter) {
    conditions.conditions.push_back(std::move(condition));
    conditions.parameters.emplace_back(std::move(parameter));
}

// Picks the join by searching the SQL text, so a condition must write the file's columns as
// primary_file.something to get the table joined. `extra` is SQL used outside the conditions, such
// as a sort key or an ORDER BY. Filter values are bound and never appear in the text, so they
// cannot sway the choice.
std::string from_clause(const std::vector<std::string>& conditions, std::string_view extra) {
    // The dot matters: assets.primary_file_id, which the companion filter names, does not match
    // and so does not bring in the file.
    constexpr std::string_view k_names_file = "primary_file.";
    bool joins_file = extra.find(k_names_file) != std::string_view::npos;
    for (const std::string& condition : conditions) {
        if (joins_file) break;
        joins_file = condition.find(k_names_file) != std::string::npos;
    }
    return std::string(joins_file ? k_primary_file_join : k_plain_from);
}

std::string_view from_with_primary_file() { return k_primary_file_join; }

std::string count_from_clause(const std::vector<std::string>& conditions, std::string_view extra) {
    // Every version has its asset (a foreign key that cascades), so a count
    // that reads nothing of the asset or its file needs no join: an index of
    // the versions alone answers it, where the join looks up every asset.
    const auto reads_asset = [](std::string_view text) {
        // A filter on versions.rating alone matches neither name and is counted from versions; one
        // on assets.iso brings in the asset.
        return text.find("assets.") != std::string_view::npos ||
               text.find("primary_file.") != std::string_view::npos;
    };
    bool joins = reads_asset(extra);
    for (const std::string& condition : conditions) {
        if (joins) break;
        joins = reads_asset(condition);
    }
    return joins ? from_clause(conditions, extra) : std::string(k_versions_alone);
}

// Without conditions the clause is empty and the statement reads every row of its FROM. A
// condition with an OR at its top level must bring its own parentheses, because the parts are
// joined by a bare AND.
std::string join_conditions(const Conditions& conditions) {
    if (conditions.conditions.empty()) return {};
    return fmt::format(" WHERE {}", fmt::join(conditions.conditions, " AND "));
}

// An empty group is the constant 1, true for every version: an empty query in any_of lets
// everything through, and one in none_of excludes everything.
std::string and_group(const Conditions& conditions) {
    if (conditions.conditions.empty()) return "1";
    return fmt::format("({})", fmt::join(conditions.conditions, " AND "));
}

// `name` appears in the errors only, while `column` goes into the SQL as it stands and so must
// come from the code, never from a user's input.
Status range_condition(Conditions& conditions, std::string_view name, std::string_view column,
                       const std::optional<NumberRange>& range) {
    if (!range) return {};
    if ((range->minimum && !std::isfinite(*range->minimum)) ||
        (range->maximum && !std::isfinite(*range->maximum))) {
        return query_error(std::string(name), "an end of the range is not a number");
    }
    // Equal ends are allowed and ask for exactly that value.
    if (range->minimum && range->maximum && *range->minimum > *range->maximum) {
        return query_error(std::string(name), "the minimum of the range lies above its maximum");
    }
    // Added even when both ends are open, so a range without ends still asks for a value to be
    // present. It also makes the group false, not NULL, for a missing value, which a NOT around it
    // needs.
    conditions.conditions.push_back(fmt::format("{} IS NOT NULL", column));
    if (range->minimum) {
        conditions.conditions.push_back(fmt::format("{} >= ?", column));
        conditions.parameters.emplace_back(*range->minimum);
    }
    if (range->maximum) {
        conditions.conditions.push_back(fmt::format("{} <= ?", column));
        conditions.parameters.emplace_back(*range->maximum);
    }
    return {};
}

// Moves a finished term into the expression as a quoted prefix search and empties it for the next
// one. An empty term adds nothing, so several separators in a row do no harm. The quotes keep a
// word such as OR from being read as an operator.
void add_search_term(std::string& term, std::string& expression) {
    if (term.empty()) return;
    expression += expression.empty() ? "\"" : " \"";
    expression += term;
    expression += "\"*";
    term.clear();
}

// Every byte outside a term separates terms, so IMG_12 sea becomes "IMG"* "12"* "sea"*, and all
// three must match. A text of nothing but punctuation gives an empty expression, which callers
// treat as no text filter.
std::string search_expression(std::string_view text) {
    // A double quotation mark always ends a term, so no term needs escaping.
    std::string expression;
    std::string term;
    for (const char c : text) {
        if (is_term_byte(static_cast<unsigned char>(c))) {
            term += c;
        } else {
            add_search_term(term, expression);
        }
    }
    // The last term has no separator after it to end it.
    add_search_term(term, expression);
    return expression;
}

// Makes % and _ stand for themselves: 50%_a becomes 50\%\_a. The backslash is escaped too, and the
// LIKE that uses the result must declare it with ESCAPE.
std::string like_escaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Gives the range lower <= name < upper that holds the names starting with `text`: "IMG" gives
// "img" and "imh".
PrefixBounds prefix_bounds(std::string_view text) {
    // NOCASE compares both sides with A to Z folded to a to z, so the bounds
    // are built in that folded form: a bound ending in a capital would
    // compare as its small letter and cut the range in the wrong place.
    PrefixBounds bounds{.lower = ascii_lowered(text), .upper = std::nullopt};
    // Trailing 0xFF bytes are dropped because adding one to them would wrap to 0; the byte before
    // them is raised instead.
    std::string upper = bounds.lower;
    while (!upper.empty() && static_cast<unsigned char>(upper.back()) == 0xFF) upper.pop_back();
    // An empty prefix, or one of 0xFF bytes alone, has nothing to raise, so the range stays open
    // above.
    if (upper.empty()) return bounds;
    char& last = upper.back();
    last = static_cast<char>(static_cast<unsigned char>(last) + 1);
    // After '@' comes 'A', which folds to 'a': the next byte that compares
    // above every '@' under NOCASE is '['.
    if (last == 'A') last = '[';
    bounds.upper = std::move(upper);
    return bounds;
}

// SQLite numbers placeholders from 1 in the order they stand in the text, so the parameters must
// be in the order of the conditions.
void bind_conditions(Statement& statement, const Conditions& conditions) {
    int position = 1;
    for (const QueryValue& value : conditions.parameters) {
        std::visit(
            [&](const auto& held) {
                using Held = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<Held, std::string>) {
                    statement.bind(position, text_parameter(held));
                } else {
                    statement.bind(position, held);
                }
            },
            value);
        ++position;
    }
}

// Call it with the conditions query_conditions made from the same query, and before the SQL is put
// together, since it changes the text of the first one. A second call changes nothing: the first
// condition then starts with a plus and no longer equals k_text_condition.
Status prefer_order_for_text(Connection& connection, const Query& query, Conditions& conditions) {
    const std::string expression = search_expression(query.text);
    if (expression.empty() || conditions.conditions.empty() ||
        conditions.conditions.front() != k_text_condition) {
        return {};
    }
    Result<std::int64_t> matches =
        connection.single_integer("SELECT count(*) FROM metadata_fts WHERE metadata_fts MATCH ?",
                                  {text_parameter(expression)});
    if (!matches.ok()) return std::move(matches).error();
    // The highest id stands in for the number of versions, as it is read from the end of the table
    // without counting rows; ids left unused make it too high. With 1,000,000 versions the limit
    // is 25,000,000, so the walk is chosen from 5,000 matches on. An empty table gives NULL,
    // turned into 0.
    Result<std::int64_t> versions =
        connection.single_integer("SELECT coalesce(max(id), 0) FROM versions", {});
    if (!versions.ok()) return std::move(versions).error();
    // Drawing the page from the matches costs about four times as much per
    // match as walking the order costs per version passed, and a page of 100
    // passes about 100 x versions / matches of them: the walk wins once
    // matches^2 exceeds some 25 x versions.
    if (*matches * *matches >= 25 * *versions) {
        // The unary plus keeps the planner from driving the query from the
        // match list, so it walks the order's index and stops after a page.
        conditions.conditions.front().insert(0, "+");
    }
    return {};
}

// Each filter that is set adds its conditions, and its parameters in the same order, to one list
// that callers join with AND. Filters left empty or unset add nothing. The alternatives and
// exclusions are queries themselves and come back through this function, and the first error ends
// the whole build.
Result<Conditions> query_conditions(const Query& query) {
    Conditions conditions;

    // Stays the first filter: prefer_order_for_text looks for the text condition at the front of
    // the list only.
    if (std::string expression = search_expression(query.text); !expression.empty()) {
        add_condition(conditions, std::string(k_text_condition), std::move(expression));
    }
    if (!query.file_name_contains.empty()) {
        std::string escaped = like_escaped(query.file_name_contains);
        // The 2 counts the percent signs the SQL puts around the text, and the length is that
        // after escaping: 49,998 bytes still fit.
        if (escaped.size() + 2 <= k_longest_like_pattern) {
            add_condition(conditions, "primary_file.name LIKE '%' || ? || '%' ESCAPE '\\'",
                          std::move(escaped));
        } else {
            // SQLite refuses longer patterns with an error; no file name is
            // anywhere near that long, so such a text is in none.
            conditions.conditions.emplace_back("0");
        }
    }
    if (!query.file_name_starts_with.empty()) {
        PrefixBounds bounds = prefix_bounds(query.file_name_starts_with);
        // Two comparisons under one collation, unlike a LIKE with a bound pattern, can be answered
        // by a range of an index with that collation.
        add_condition(conditions, "primary_file.name COLLATE nocase >= ?", std::move(bounds.lower));
        if (bounds.upper) {
            add_condition(conditions, "primary_file.name COLLATE nocase < ?",
                          std::move(*bounds.upper));
        }
    }
    if (!query.tags_any.empty()) {
        // fmt does not look for {} in the text it inserts, so the one inside k_tag_match survives
        // this call and is filled by add_names_in.
        add_names_in(conditions, fmt::format("EXISTS ({})", k_tag_match), query.tags_any);
    }
    if (!query.tags_all.empty()) {
        // The count below must equal the number of names asked for, so repeats have to go first:
        // "Sea" and "sea" become one name and a count of 1. Left as two, they would ask for a
        // count that one tag cannot reach.
        std::set<std::string> distinct;
        for (const std::string& name : query.tags_all) distinct.insert(ascii_lowered(name));
        conditions.conditions.push_back(
            fmt::format("(SELECT count(*) FROM version_tags JOIN tags ON tags.id = "
                        "version_tags.tag_id WHERE version_tags.version_id = versions.id AND "
                        "tags.name IN ({})) = {}",
                        placeholders(distinct.size()), distinct.size()));
        // Binds the folded names from the set, not those of the query, so there are as many values
        // as placeholders.
        for (const std::string& name : distinct) conditions.parameters.emplace_back(name);
    }
    if (!query.tags_none.empty()) {
        add_names_in(conditions, fmt::format("NOT EXISTS ({})", k_tag_match), query.tags_none);
    }
    if (query.capture_from) {
        add_condition(conditions, "assets.capture_time >= ?", *query.capture_from);
    }
    if (query.capture_until) {
        // Empty text sorts before every time, so without the first test photos with no capture
        // time would pass any upper bound. The lower bound needs no such test.
        add_condition(conditions, "assets.capture_time <> '' AND assets.capture_time <= ?",
                      *query.capture_until);
    }
    if (query.clock_from) {
        add_condition(conditions, "assets.capture_clock >= ?", *query.clock_from);
    }
    if (query.clock_until) {
        add_condition(conditions, "assets.capture_clock <> '' AND assets.capture_clock <= ?",
                      *query.clock_until);
    }
    if (query.area) {
        if (Status added = area_condition(conditions, *query.area); !added.ok()) {
            return std::move(added).error();
        }
    }
    if (query.folder_id) {
        // The recursion starts from the folder itself, so its own files are included along with
        // those of all folders below. Both forms hold one placeholder, so the one parameter serves
        // either.
        conditions.conditions.emplace_back(
            query.include_subfolders
                ? "primary_file.folder_id IN (WITH RECURSIVE tree(id) AS (SELECT id FROM folders "
                  "WHERE id = ? UNION ALL SELECT folders.id FROM folders JOIN tree ON "
                  "folders.parent_id = tree.id) SELECT id FROM tree)"
                : "primary_file.folder_id = ?");
        conditions.parameters.emplace_back(*query.folder_id);
    }
    if (query.asset_id) {
        conditions.conditions.emplace_back("assets.id = ?");
        conditions.parameters.emplace_back(*query.asset_id);
    }
    if (query.version_id) {
        conditions.conditions.emplace_back("versions.id = ?");
        conditions.parameters.emplace_back(*query.version_id);
    }
    if (!query.formats.empty()) {
        std::vector<std::string> formats;
        formats.reserve(query.formats.size());
        for (const std::string& format : query.formats) formats.push_back(format_named(format));
        add_names_in(conditions, "primary_file.format IN ({})", formats);
    }
    if (query.status) {
        add_condition(conditions, "primary_file.status = ?",
                      std::string(status_name(*query.status)));
    }
    if (!query.cameras.empty()) {
        // With NULL turned into an empty text, an empty name in the list finds photos without a
        // camera, and a NOT around the condition keeps them when other cameras are excluded. The
        // collation stands on the left side because IN compares by that side's.
        add_names_in(conditions, "coalesce(assets.camera, '') COLLATE NOCASE IN ({})",
                     query.cameras);
    }
    if (!query.lenses.empty()) {
        add_names_in(conditions, "coalesce(assets.lens, '') COLLATE NOCASE IN ({})", query.lenses);
    }
    const std::pair<std::string_view, const std::optional<NumberRange>*> ranges[] = {
        {"iso", &query.iso},
        {"aperture", &query.aperture},
        {"exposure_time", &query.exposure_time},
        {"focal_length", &query.focal_length},
        {"rating", &query.rating},
    };
    // Matched to `ranges` by position, so both lists must keep the same order and length. The
    // rating belongs to the version, the other four to the asset.
    const std::string_view range_columns[] = {"assets.iso", "assets.aperture",
                                              "assets.exposure_time", "assets.focal_length",
                                              "versions.rating"};
    for (std::size_t i = 0; i < std::size(ranges); ++i) {
        if (Status added =
                range_condition(conditions, ranges[i].first, range_columns[i], *ranges[i].second);
            !added.ok()) {
            return std::move(added).error();
        }
    }
    if (query.edited) {
        conditions.conditions.emplace_back("versions.edited = ?");
        conditions.parameters.emplace_back(std::int64_t{*query.edited ? 1 : 0});
    }
    if (!query.flags.empty()) {
        std::vector<std::string> names;
        names.reserve(query.flags.size());
        for (const Flag flag : query.flags) names.emplace_back(flag_name(flag));
        add_names_in(conditions, "versions.flag IN ({})", names);
    }
    // An empty list is skipped, as it would leave "()", which is not valid SQL. Alternatives of
    // ISO from 800 and rating from 4 give one condition of two groups joined by OR, with the
    // parameters 800 and 4.
    if (!query.any_of.empty()) {
        std::string condition = "(";
        std::vector<Conditions> nested;
        nested.reserve(query.any_of.size());
        for (const Query& alternative : query.any_of) {
            Result<Conditions> made = query_conditions(alternative);
            if (!made.ok()) return std::move(made).error();
            // `nested` is still empty at the first alternative, which therefore gets no OR before
            // it.
            if (!nested.empty()) condition += " OR ";
            condition += and_group(*made);
            nested.push_back(std::move(made).value());
        }
        condition += ")";
        conditions.conditions.push_back(std::move(condition));
        // The parameters follow in the order their groups were written, so they meet their own
        // placeholders.
        for (Conditions& made : nested) append(conditions, std::move(made));
    }
    for (const Query& excluded : query.none_of) {
        Result<Conditions> made = query_conditions(excluded);
        if (!made.ok()) return std::move(made).error();
        // Each excluded query gets its own NOT, so matching any one of them removes a version. A
        // group that comes out NULL removes it too, since NOT NULL is NULL.
        conditions.conditions.push_back("NOT " + and_group(*made));
        append(conditions, std::move(made).value());
    }
    if (query.with_companion) {
        // A companion is any file of the asset besides its primary one. The condition takes no
        // parameter.
        conditions.conditions.push_back(
            fmt::format("{}EXISTS (SELECT 1 FROM files companion WHERE companion.asset_id = "
                        "assets.id AND companion.id <> assets.primary_file_id)",
                        *query.with_companion ? "" : "NOT "));
    }
    if (query.raw) {
        const std::span<const std::string_view> raw_formats = io::raw_format_names();
        conditions.conditions.push_back(fmt::format("primary_file.format {}IN ({})",
                                                    *query.raw ? "" : "NOT ",
                                                    placeholders(raw_formats.size())));
        for (const std::string_view format : raw_formats) {
            conditions.parameters.emplace_back(std::string(format));
        }
    }
    if (!query.categories_any.empty()) {
        // One shared bit is enough: asked for 10, a version with 8 stored matches, one with 4 does
        // not.
        conditions.conditions.emplace_back("(versions.edit_categories & ?) <> 0");
        conditions.parameters.emplace_back(category_mask(query.categories_any));
    }
    return conditions;
}

}  // namespace palomir::catalog::detail
