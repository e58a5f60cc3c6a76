#pragma once

// The schema of the catalog database is built and upgraded only by numbered
// migration scripts, run in order, each at most once per database; "PRAGMA
// user_version" holds the number of the last one that ran. Before an existing
// database is migrated, a copy of it is kept in the package as
// "catalog-v<found version>.sqlite"; copies 30 days old or more are removed
// when a catalog opens.
//
// Called by Catalog::open while it holds the package lock, on its thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog::detail {

struct Migration {
    std::uint32_t version;  // the schema version the script brings the database to
    std::string_view name;  // for logs and errors
    std::string_view sql;   // a script of several statements
};

// The migration table, in ascending version order.
std::span<const Migration> migrations();

// Brings the database from `found` to the last version of `table`. A database
// newer than the table fails with CATALOG_VERSION_UNSUPPORTED and is left
// untouched. Each script commits together with its version number, so a
// failed script leaves the database at the version before it.
Status migrate(Connection& connection, const std::filesystem::path& package, std::uint32_t found,
               std::span<const Migration> table);

// Removes the pre-migration copies in `package` whose last write is 30 days
// ago or more. Failures are ignored.
void remove_old_migration_copies(const std::filesystem::path& package);

}  // namespace palomir::catalog::detail
