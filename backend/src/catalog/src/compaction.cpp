// Compaction of every history and the return of the space it frees.

#include "palomir/catalog/compaction.hpp"

#include <utility>

#include "palomir/catalog/history_trimming.hpp"
#include "palomir/foundation/folder_walk.hpp"

namespace palomir::catalog {

Result<std::uint64_t> compact(Catalog& catalog) {
    const std::uint64_t before = bytes_on_disk(catalog.package_path());
    detail::Connection& connection = catalog.connection();
    {
        Result<detail::Transaction> transaction = connection.begin();
        if (!transaction.ok()) return std::move(transaction).error();
        // One step: revision 1, the snapshot revisions and the newest revision.
        if (Status trimmed = detail::trim_every_history(connection, 1); !trimmed.ok()) {
            return std::move(trimmed).error();
        }
        if (Status committed = transaction->commit(); !committed.ok()) {
            return std::move(committed).error();
        }
    }
    // Outside the transaction, each holding the write gate: the free pages go
    // back to the file system (the database uses incremental auto-vacuum),
    // then the write-ahead log is copied in and cut to nothing.
    if (Status vacuumed = connection.execute("PRAGMA incremental_vacuum"); !vacuumed.ok()) {
        return std::move(vacuumed).error();
    }
    if (Status checkpointed = connection.execute("PRAGMA wal_checkpoint(TRUNCATE)");
        !checkpointed.ok()) {
        return std::move(checkpointed).error();
    }
    const std::uint64_t after = bytes_on_disk(catalog.package_path());
    return after < before ? before - after : 0;
}

}  // namespace palomir::catalog
