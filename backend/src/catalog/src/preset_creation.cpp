// Saving a new preset: its row and its links in one transaction of its own.

#include <utility>

#include "palomir/catalog/presets.hpp"
#include "palomir/catalog/write_gate.hpp"

namespace palomir::catalog {

Result<Preset> create_preset_in_transaction(Catalog& catalog, std::string_view group_name,
                                            std::string_view name,
                                            const document::Settings& settings) {
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    // A failure leaves the transaction uncommitted: it rolls back whatever the
    // insertion wrote and leaves the write gate.
    Result<Preset> inserted = detail::insert_preset(connection, group_name, name, settings);
    if (!inserted.ok()) return inserted;
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return inserted;
}

}  // namespace palomir::catalog
