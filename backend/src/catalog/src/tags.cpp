// Tags of versions: links, counts in natural order, renames with merges.

#include "palomir/catalog/tags.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/sort_name.hpp"
#include "palomir/catalog/versions.hpp"

namespace palomir::catalog {
namespace detail {
namespace {

Error nameless_tag(std::string_view argument) {
    return invalid_argument(std::string(argument), "a tag has a name", "an argument is not valid");
}

// Keeps a failed query apart from a missing tag: the first is an error, the second an empty
// optional. Callers therefore test the Result, then the optional, and read the id with a double
// dereference.
Result<std::optional<std::int64_t>> find_tag(Connection& connection, std::string_view name) {
    Result<Statement> statement =
        connection.prepare_with("SELECT id FROM tags WHERE name = ?", {text_parameter(name)});
    if (!statement.ok()) return std::move(statement).error();
    Result<bool> row = statement->step();
    if (!row.ok()) return std::move(row).error();
    if (!*row) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(statement->integer(0));
}

// Collects the whole list before returning, so callers can change the links afterwards and still
// report who had the tag.
Result<std::vector<VersionId>> versions_tagged(Connection& connection, std::int64_t tag) {
    return connection.rows(
        "SELECT version_id FROM version_tags WHERE tag_id = ? ORDER BY version_id", {tag},
        [](const Statement& row) { return VersionId(row.integer(0)); });
}

}  // namespace

// Every statement is prepared once and run for each name with ?1 the
// version and ?2 the name.
Status change_tags(Catalog& catalog, VersionId version, const std::vector<std::string>& names,
                   std::span<const std::string_view> statements) {
    // All names are checked before the transaction begins, so one empty name rejects the whole
    // call with nothing written.
    for (const std::string& name : names) {
        if (name.empty()) return nameless_tag("tags");
    }
    Connection& connection = catalog.connection();
    // Any return before the commit destroys this object, which rolls back: either all names are
    // applied or none.
    Result<Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    // Runs even when names is empty, so an unknown version is still reported.
    if (Status found = require_version(connection, version); !found.ok()) return found;
    // Each statement runs for all names before the next one starts: adding "a" and "b" first
    // creates both tags, then links both.
    for (const std::string_view sql : statements) {
        Result<Statement> statement = connection.prepare(sql);
        if (!statement.ok()) return std::move(statement).error();
        for (const std::string& name : names) {
            // Both values are bound even where the SQL mentions only ?2, because SQLite counts
            // parameters up to the highest number used. rebind also resets the statement after the
            // previous name.
            statement->rebind({version.value(), text_parameter(name)});
            if (Status done = statement->expect_done(); !done.ok()) return done;
        }
    }
    return transaction->commit();
}

}  // namespace detail

// Adding a tag the version already has, or naming one twice, changes nothing and is no error. The
// tags must be inserted before the links: the second statement looks up their ids and would
// silently link nothing without them.
Status add_tags(Catalog& catalog, VersionId version, const std::vector<std::string>& names) {
    static constexpr std::string_view statements[] = {
        "INSERT OR IGNORE INTO tags (name) VALUES (?2)",
        "INSERT OR IGNORE INTO version_tags (version_id, tag_id) SELECT ?1, id FROM tags WHERE "
        "name = ?2",
    };
    return detail::change_tags(catalog, version, names, statements);
}

// Removes links, not tags: a tag left without versions stays and tag_counts reports it with 0. A
// name that is unknown or not linked deletes nothing and is no error.
Status remove_tags(Catalog& catalog, VersionId version, const std::vector<std::string>& names) {
    static constexpr std::string_view statements[] = {
        "DELETE FROM version_tags WHERE version_id = ?1 AND tag_id IN (SELECT id FROM tags WHERE "
        "name = ?2)",
    };
    return detail::change_tags(catalog, version, names, statements);
}

// The version is not checked, so an unknown one gives an empty list. The order is the database's
// own, not the natural order of tag_counts.
Result<std::vector<std::string>> tags_of(Catalog& catalog, VersionId version) {
    return catalog.connection().rows(
        "SELECT tags.name FROM version_tags JOIN tags ON tags.id = version_tags.tag_id\n"
        "WHERE version_tags.version_id = ? ORDER BY tags.name",
        {version.value()}, [](const detail::Statement& row) { return std::string(row.text(0)); });
}

Result<std::vector<TagCount>> tag_counts(Catalog& catalog) {
    // The left join keeps tags without versions, as a row whose version_id is NULL. Counting that
    // column skips the NULL and gives 0, where count(*) would give 1.
    Result<std::vector<std::pair<std::string, TagCount>>> found = catalog.connection().rows(
        "SELECT tags.name, count(version_tags.version_id) FROM tags\n"
        "LEFT JOIN version_tags ON version_tags.tag_id = tags.id\n"
        "GROUP BY tags.id",
        {}, [](const detail::Statement& row) {
            TagCount count{.name = std::string(row.text(0)), .versions = row.integer(1)};
            // Built once per tag rather than in each comparison, and before count is moved into
            // the pair.
            std::string key = detail::sort_name(count.name);
            return std::pair(std::move(key), std::move(count));
        });
    if (!found.ok()) return std::move(found).error();
    // std::string compares its bytes as unsigned char, a prefix first.
    std::stable_sort(found->begin(), found->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TagCount> counts;
    counts.reserve(found->size());
    for (auto& [key, count] : *found) counts.push_back(std::move(count));
    return counts;
}

// Returns the versions that carried `from` before the change. When `to` already exists, the two
// tags are merged under the id of `to`.
Result<std::vector<VersionId>> rename_tag(Catalog& catalog, std::string_view from,
                                          std::string_view to) {
    if (to.empty()) return detail::nameless_tag("to");
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<std::optional<std::int64_t>> from_id = detail::find_tag(connection, from);
    if (!from_id.ok()) return std::move(from_id).error();
    if (!*from_id) return detail::no_such_entry("tag", from);
    // Read before the change, since after a merge the list could not be told from the versions
    // that had `to` all along.
    Result<std::vector<VersionId>> versions = detail::versions_tagged(connection, **from_id);
    if (!versions.ok()) return std::move(versions).error();
    Result<std::optional<std::int64_t>> to_id = detail::find_tag(connection, to);
    if (!to_id.ok()) return std::move(to_id).error();

    // The same id means the tag is renamed to itself. It must not reach the merge, which would
    // ignore the links as duplicates and then delete the tag.
    if (!*to_id || **to_id == **from_id) {
        const Status renamed = connection.run("UPDATE tags SET name = ? WHERE id = ?",
                                              {detail::text_parameter(to), **from_id});
        if (!renamed.ok()) return renamed.error();
    } else {
        // OR IGNORE passes over versions that have both tags. With `from` on versions 1 and 2 and
        // `to` on 2 and 3, a link is added for 1, `to` ends on 1, 2 and 3, and the call returns 1
        // and 2.
        const Status merged = connection.run(
            "INSERT OR IGNORE INTO version_tags (version_id, tag_id)\n"
            "SELECT version_id, ? FROM version_tags WHERE tag_id = ?",
            {**to_id, **from_id});
        if (!merged.ok()) return merged.error();
        // Comes after the copy, which finds the versions through the id of `from`.
        const Status removed = connection.run("DELETE FROM tags WHERE id = ?", {**from_id});
        if (!removed.ok()) return removed.error();
    }
    // The list is returned once the commit has succeeded; a failed commit returns the error
    // instead.
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return versions;
}

// Returns the versions that had the tag, which is an empty list for an unused tag; a name that
// does not exist is an error.
Result<std::vector<VersionId>> delete_tag(Catalog& catalog, std::string_view name) {
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<std::optional<std::int64_t>> id = detail::find_tag(connection, name);
    if (!id.ok()) return std::move(id).error();
    if (!*id) return detail::no_such_entry("tag", name);
    // The links are found by the tag's id, so they are read while the tag still exists.
    Result<std::vector<VersionId>> versions = detail::versions_tagged(connection, **id);
    if (!versions.ok()) return std::move(versions).error();
    const Status removed = connection.run("DELETE FROM tags WHERE id = ?", {**id});
    if (!removed.ok()) return removed.error();
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return versions;
}

}  // namespace palomir::catalog
