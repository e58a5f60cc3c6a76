/*
 * Keeps a bounded list of refused files in a table of the catalog, one row per path with the size
 * and modification time last noted. Noting files updates or adds their rows and then trims the
 * table, all in one transaction. Row ids give the order, both for reading the list and for
 * choosing what to trim.
 */
#include "palomir/catalog/refused_files.hpp"

#include <string>
#include <utility>

#include "palomir/catalog/connection.hpp"

namespace palomir::catalog {

Result<std::vector<RefusedFile>> refused_files(Catalog& catalog) {
    return catalog.connection().rows(
        "SELECT path, size, modification_time FROM refused_files ORDER BY id", {},
        [](const detail::Statement& row) {
            return RefusedFile{.path = std::filesystem::path(std::string(row.text(0))),
                               .size = row.integer(1),
                               .modification_time = row.integer(2)};
        });
}

Status note_refused_files(Catalog& catalog, std::span<const RefusedFile> files, std::size_t most) {
    // Returns before the trim too, so a call without files never shortens the list.
    if (files.empty()) return {};
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    for (const RefusedFile& file : files) {
        const std::string path = file.path.string();
        // An upsert keeps the row, and with it the file's place in the order.
        Status noted = connection.run(
            "INSERT INTO refused_files (path, size, modification_time) VALUES (?, ?, ?) "
            "ON CONFLICT (path) DO UPDATE SET size = excluded.size, "
            "modification_time = excluded.modification_time",
            {detail::text_parameter(path), file.size, file.modification_time});
        if (!noted.ok()) return noted;
    }
    // Keeps the `most` highest ids: with ids 4, 7 and 9 and a limit of 2, row 4 goes. A limit of 0
    // empties the table.
    Status trimmed = connection.run(
        "DELETE FROM refused_files WHERE id NOT IN "
        "(SELECT id FROM refused_files ORDER BY id DESC LIMIT ?)",
        {static_cast<std::int64_t>(most)});
    if (!trimmed.ok()) return trimmed;
    return transaction->commit();
}

}  // namespace palomir::catalog
