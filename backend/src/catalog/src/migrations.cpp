/*
 * Brings a catalog database up to the newest version in a table of migration scripts, keeping a
 * copy of the catalog as it was before. The version found decides the path: newer than the table
 * is refused, equal returns at once, older is copied into the package and then taken through each
 * later script in turn. Each script commits together with its own version number, so a failure
 * leaves the catalog at the last version that succeeded. Copies are recognised by file name alone,
 * both when a new one replaces them and when old ones are removed by age.
 */
#include "palomir/catalog/migrations.hpp"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "palomir/foundation/log.hpp"

namespace palomir::catalog::detail {

namespace {

// Prefix and suffix must match the name that migrate gives its copy, or later runs will not find
// it.
constexpr std::string_view k_copy_prefix = "catalog-v";
constexpr std::string_view k_copy_suffix = ".sqlite";
constexpr auto k_copy_lifetime = std::chrono::seconds(2'592'000);  // 30 days

bool is_migration_copy(const std::filesystem::path& entry) {
    const std::string name = entry.filename().string();
    return name.starts_with(k_copy_prefix) && name.ends_with(k_copy_suffix);
}

void log_notice(std::string_view text, log::Privacy privacy) {
    log::write(log::Category::catalog, log::Level::notice, text, privacy);
}

// Runs one script with its version number in one transaction. Foreign keys are
// off while it runs (a script may rebuild a table), and checked before it commits.
Status run_migration(Connection& connection, const Migration& migration) {
    Status off = connection.execute("PRAGMA foreign_keys = OFF");
    if (!off.ok()) return off;

    // The lambda gives every early return a single way out, so foreign keys are switched on again
    // after a failure too, and only once the transaction object is gone.
    auto migrated = [&]() -> Status {
        Result<Transaction> transaction = connection.begin();
        if (!transaction.ok()) return std::move(transaction).error();
        Status ran = connection.execute(migration.sql);
        if (!ran.ok()) return ran;
        // The check gives one row per broken reference, with the table's name in the first column;
        // the first is enough for the error.
        Result<std::vector<std::string>> broken =
            connection.rows("PRAGMA foreign_key_check", {},
                            [](const Statement& row) { return std::string(row.text(0)); });
        if (!broken.ok()) return std::move(broken).error();
        if (!broken->empty()) {
            return Error(ErrorCode::internal, "a migration left rows whose references are gone")
                .with_detail("migration", std::string(migration.name))
                .with_detail("table", broken->front());
        }
        Status versioned =
            connection.execute(fmt::format("PRAGMA user_version = {}", migration.version));
        if (!versioned.ok()) return versioned;
        return transaction->commit();
    }();

    Status on = connection.execute("PRAGMA foreign_keys = ON");
    // The migration's own error takes precedence over one from switching the keys back on.
    if (!migrated.ok()) return migrated;
    return on;
}

// The pre-migration copies in the package, by name; a listing that fails
// gives what it listed so far.
std::vector<std::filesystem::path> migration_copies(const std::filesystem::path& package) {
    std::error_code ignored;
    std::vector<std::filesystem::path> copies;
    for (std::filesystem::directory_iterator entry(package, ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
        if (is_migration_copy(entry->path())) copies.push_back(entry->path());
    }
    return copies;
}

}  // namespace

// The table must be in ascending order of version, as its last entry is taken for the latest. With
// versions 1 to 5 and 3 found, the copy is catalog-v3.sqlite and scripts 4 and 5 run.
Status migrate(Connection& connection, const std::filesystem::path& package, std::uint32_t found,
               std::span<const Migration> table) {
    const std::uint32_t latest = table.empty() ? 0 : table.back().version;
    if (found > latest) {
        return Error(ErrorCode::catalog_version_unsupported,
                     "the catalog was written by a newer version of Palomir")
            .with_detail("found", static_cast<std::int64_t>(found))
            .with_detail("supported", static_cast<std::int64_t>(latest));
    }
    if (found == latest) return {};

    if (found != 0) {
        std::error_code ignored;
        for (const std::filesystem::path& earlier : migration_copies(package)) {
            std::filesystem::remove(earlier, ignored);
        }
        const std::string copy_name = fmt::format("catalog-v{}.sqlite", found);
        const std::filesystem::path copy = package / copy_name;
        Status copied = connection.copy_to(copy);
        if (!copied.ok()) {
            // Whatever a failed copy left behind is removed, so that it is not later taken for a
            // complete one; no script has run yet.
            std::filesystem::remove(copy, ignored);
            return copied;
        }
        log_notice(fmt::format("copied the catalog to {} before migrating it", copy_name),
                   log::Privacy::private_data);
    }

    for (const Migration& migration : table) {
        if (migration.version <= found) continue;
        Status ran = run_migration(connection, migration);
        if (!ran.ok()) return ran;
        log_notice(fmt::format("migrated the catalog to version {} ({})", migration.version,
                               migration.name),
                   log::Privacy::public_data);
    }
    return {};
}

void remove_old_migration_copies(const std::filesystem::path& package) {
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const std::filesystem::path& copy : migration_copies(package)) {
        std::error_code failed;
        const auto written = std::filesystem::last_write_time(copy, failed);
        // A copy whose age cannot be read is kept.
        if (failed) continue;
        // A copy dated in the future has a negative age and stays.
        if (now - written < k_copy_lifetime) continue;
        // False also means the file was already gone, so only a removal made here is logged.
        if (std::filesystem::remove(copy, failed)) {
            log_notice(
                fmt::format("removed {}, the copy made before a migration {} days ago or more",
                            copy.filename().string(), 30),
                log::Privacy::public_data);
        }
    }
}

}  // namespace palomir::catalog::detail
