// Virtual copies and the names of versions.

#include "palomir/catalog/virtual_copies.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/history_rows.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/document/json.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::catalog {
namespace {

// One row of the naming query in free_copy_name: column 0 fills master and column 1 fills copies,
// so the two selected expressions and the row reader must keep the same order.
struct Naming {
    std::string master;
    std::int64_t copies = 0;
};

// The first "<master> <copy_word> <n>" that no version of the asset carries,
// counting from the number of copies plus one.
Result<std::string> free_copy_name(detail::Connection& connection, Identifier<AssetTable> asset,
                                   std::string_view copy_word) {
    // Both facts come from scalar subqueries with no outer FROM, so the query yields exactly one
    // row, even for an asset with no copies, where the count is 0. That is why an empty result
    // below is a broken invariant and not an error returned to the caller.
    Result<std::vector<Naming>> naming = connection.rows(
        "SELECT (SELECT name FROM versions WHERE asset_id = ?1 AND kind = 'master'),"
        " (SELECT count(*) FROM versions WHERE asset_id = ?1 AND kind = 'virtual_copy')",
        {asset.value()}, [](const detail::Statement& row) {
            return Naming{.master = std::string(row.text(0)), .copies = row.integer(1)};
        });
    if (!naming.ok()) return std::move(naming).error();
    PALOMIR_CHECK(!naming->empty(), "the naming query answers a row");
    const Naming& facts = naming->front();
    // The count is only a starting guess, because rename_version can move a copy onto a later
    // number. With master "A", word "copy" and copies named "A copy 2" and "A copy 3", the count
    // is 2, so n starts at 3, finds that name taken and settles on "A copy 4". The loop has no
    // bound of its own; it ends because an asset holds finitely many versions.
    for (std::int64_t n = facts.copies + 1;; ++n) {
        std::string name = fmt::format("{} {} {}", facts.master, copy_word, n);
        // The lookup covers versions of every kind, and its name is not limited to generated ones,
        // so a name typed by hand through rename_version also blocks a number.
        Result<bool> taken =
            connection.any_row("SELECT 1 FROM versions WHERE asset_id = ? AND name = ?",
                               {asset.value(), detail::text_parameter(name)});
        if (!taken.ok()) return std::move(taken).error();
        if (!*taken) return name;
    }
}

// An empty name counts as blank too, since the search then finds no character and returns npos.
bool is_blank(std::string_view name) {
    return name.find_first_not_of(" \t\n") == std::string_view::npos;
}

}  // namespace

Result<Version> create_virtual_copy(Catalog& catalog, VersionId source,
                                    const document::Attribution& attribution,
                                    std::string_view copy_word) {
    detail::Connection& connection = catalog.connection();
    // The transaction opens before the first read, so the source row, the chosen name and the
    // inserts below belong to one unit. Each early return leaves before commit is called.
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<detail::VersionRow> original = detail::read_version(connection, source);
    if (!original.ok()) return std::move(original).error();
    Result<std::string> name = free_copy_name(connection, original->asset, copy_word);
    if (!name.ok()) return std::move(name).error();

    // The copy gets two layers: the source's first history row becomes the state it is created
    // with, and the source's current document is then written as a revision on top. This keeps the
    // starting state in the copy's own history.
    std::optional<HistoryRow> first;
    const Status read =
        detail::each_history_row(connection, source, 1, 1, [&](HistoryRow&& row) -> Status {
            first = std::move(row);
            return {};
        });
    if (!read.ok()) return read.error();
    // Finding no row is not a failure of the read itself, so the empty optional has to be tested
    // separately before first is dereferenced.
    if (!first) return detail::no_such_entry("revision");

    // The name and the first document are copied here and not moved: write_revision still needs
    // first->document, and the returned Version takes the name.
    Result<VersionId> copy =
        detail::insert_version(connection, detail::NewVersion{
                                               .asset = original->asset,
                                               .kind = VersionKind::virtual_copy,
                                               .name = *name,
                                               .document = first->document,
                                               .attribution = first->attribution,
                                               .operations = first->operations,
                                               .edited_at = detail::timestamp_now(),
                                           });
    if (!copy.ok()) return std::move(copy).error();

    Result<document::EditDocument> current = document::document_from_json(original->document);
    if (!current.ok()) return std::move(current).error();
    Result<document::EditDocument> creation = document::document_from_json(first->document);
    if (!creation.ok()) return std::move(creation).error();
    // The revision carries the source's current document with an empty operation list, and records
    // which version and revision it was taken from. Its attribution is the caller's, whereas the
    // inserted version keeps that of the source's first row.
    const detail::NewRevision revision{
        .document = std::move(current).value(),
        .operations = {},
        .attribution = attribution,
        .kind = document::HistoryKind::copy,
        .action_key = "history.virtual_copy",
        .from_version_id = source,
        .from_revision = original->revision,
        .batch = std::nullopt,
    };
    // The creation document is passed both as stored text and in parsed form; the two must
    // describe the same state, the one inserted above.
    Result<Commit> commit =
        detail::write_revision(connection, *copy, 1, first->document, *creation, revision);
    if (!commit.ok()) return std::move(commit).error();

    // The first parameter is the new version and the second the source; swapping them would read
    // the tags of the copy instead. A source without tags inserts no rows and still succeeds.
    const Status tagged = connection.run(
        "INSERT INTO version_tags (version_id, tag_id)"
        " SELECT ?, tag_id FROM version_tags WHERE version_id = ?",
        {copy->value(), source.value()});
    if (!tagged.ok()) return tagged.error();
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    // The revision and document come from the result of write_revision, not from the source row,
    // whose revision number belongs to another history.
    return Version{
        .id = *copy,
        .asset = original->asset,
        .kind = VersionKind::virtual_copy,
        .name = std::move(name).value(),
        .revision = commit->revision,
        .document = std::move(commit->document),
    };
}

Status rename_version(Catalog& catalog, VersionId version, std::string_view name) {
    // Names are only tested for blankness, not trimmed: " B " passes and is stored with its
    // spaces. The test needs no database, so it runs before the transaction opens.
    if (is_blank(name)) {
        return invalid_argument("name", "a version has a name", "an argument is not valid");
    }
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<detail::VersionRow> row = detail::read_version(connection, version);
    if (!row.ok()) return std::move(row).error();
    if (row->kind == VersionKind::master) {
        return invalid_argument("version", "a master is named after its file",
                                "an argument is not valid");
    }
    // The version itself is excluded, so renaming it to the name it already has succeeds. The
    // master is included, so a copy cannot take the master's name, while versions of other assets
    // may share it.
    Result<bool> taken =
        connection.any_row("SELECT 1 FROM versions WHERE asset_id = ? AND name = ? AND id <> ?",
                           {row->asset.value(), detail::text_parameter(name), version.value()});
    if (!taken.ok()) return std::move(taken).error();
    if (*taken) {
        return invalid_argument("name", "another version of the photo has the name",
                                "an argument is not valid");
    }
    // Only the name column changes; no revision is written, so a rename adds no history entry
    // here.
    Status renamed = connection.run("UPDATE versions SET name = ? WHERE id = ?",
                                    {detail::text_parameter(name), version.value()});
    if (!renamed.ok()) return renamed;
    return transaction->commit();
}

}  // namespace palomir::catalog
