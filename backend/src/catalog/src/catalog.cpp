/*
 * Opens a catalog package and hands out handles to it. Catalog::open takes the package's lock
 * first, then tidies the folder, creates the database if needed, migrates it and does some upkeep,
 * so that hosts do not do this work at the same time. Catalog::reopen gives a further handle with
 * its own connection, which shares the lock and the write gate of the first and skips the upkeep.
 * A handle that has been moved from holds nothing, and its accessors stop at a check.
 */
#include "palomir/catalog/catalog.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/migrations.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "src/camera_cleaning.hpp"
#include "src/catalog_impl.hpp"
#include "src/owner_only.hpp"

namespace palomir::catalog {

namespace {

constexpr std::string_view k_database = "catalog.sqlite";
constexpr std::string_view k_lock = "catalog.lock";

Error package_error(const std::filesystem::path& path, std::string reason) {
    return Error(ErrorCode::file_write_failed, "the catalog package cannot be written")
        .with_detail("path", path.string())
        .with_detail("reason", std::move(reason));
}

// Does not wait for the lock: with LOCK_NB, flock fails at once with EWOULDBLOCK while another
// open of the file holds it, and that becomes catalog_locked. Other failures become
// file_write_failed. O_CLOEXEC keeps the descriptor from programs this process starts, which could
// otherwise hold the lock after the catalog is closed.
Result<std::shared_ptr<detail::PackageLock>> lock_package(const std::filesystem::path& package) {
    const std::filesystem::path path = package / k_lock;
    const int descriptor =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, detail::k_owner_only_file);
    if (descriptor < 0) return package_error(path, std::system_category().message(errno));
    // The descriptor gets its owner before flock is tried, so the error returns below close it
    // too.
    auto lock = std::make_shared<detail::PackageLock>(descriptor);
    int locked = 0;
    do {
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Saved first, because building the error may change errno.
        const int failure = errno;
        if (failure == EWOULDBLOCK) {
            return Error(ErrorCode::catalog_locked, "another host has this catalog open")
                .with_detail("path", path.string());
        }
        return package_error(path, std::system_category().message(failure));
    }
    return lock;
}

// A new database is made here, empty and the owner's alone, before SQLite
// opens it: SQLite makes its journals (-wal, -shm) with the database's
// permissions.
Status make_database(const std::filesystem::path& path) {
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
               detail::k_owner_only_file);
    if (descriptor < 0) {
        // O_EXCL gives EEXIST when the database is already there; its content is left alone.
        if (errno == EEXIST) return {};
        return package_error(path, std::system_category().message(errno));
    }
    ::close(descriptor);
    return {};
}

}  // namespace

// Closing the descriptor is what gives up the flock; there is no separate unlock.
detail::PackageLock::~PackageLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// Defaulted in this file, where Impl is complete, because unique_ptr needs the full type to
// destroy it.
Catalog::Catalog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Catalog::Catalog(Catalog&& other) noexcept = default;
Catalog& Catalog::operator=(Catalog&& other) noexcept = default;
Catalog::~Catalog() = default;

Result<Catalog> Catalog::open(const std::filesystem::path& package, bool create) {
    // Tested before anything is created, so that a wrong path does not gain an empty package. A
    // path that cannot be examined counts as not found as well.
    if (!create) {
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(package / k_database, ignored)) {
            return Error(ErrorCode::not_found, "there is no catalog at the path")
                .with_detail("entity", "catalog")
                .with_detail("id", package.string());
        }
    }
    std::error_code created;
    std::filesystem::create_directories(package, created);
    // The error code decides, not the return value, which is false also for a folder that already
    // exists.
    if (created) return package_error(package, created.message());

    Result<std::shared_ptr<detail::PackageLock>> lock = lock_package(package);
    if (!lock.ok()) return std::move(lock).error();

    Result<std::size_t> swept = remove_abandoned_temporary_files(package);
    if (!swept.ok()) return std::move(swept).error();
    // Made so at creation, and mended for a package that was made or copied
    // with looser permissions.
    if (Status kept = detail::keep_tree_to_owner(package); !kept.ok()) return kept.error();
    if (Status made = make_database(package / k_database); !made.ok()) return made.error();

    // The write gate made here is the one that reopen passes on to later connections.
    Result<detail::Connection> connection =
        detail::Connection::open(package / k_database, std::make_shared<detail::WriteGate>());
    if (!connection.ok()) return std::move(connection).error();
    // SQLite reports 0 for a database whose user_version was never set, so 0 stands for a new
    // catalog here and below.
    Result<std::int64_t> found = connection->pragma_integer("user_version");
    if (!found.ok()) return std::move(found).error();
    Status migrated = detail::migrate(*connection, package, static_cast<std::uint32_t>(*found),
                                      detail::migrations());
    if (!migrated.ok()) return migrated.error();
    // The copy made before a migration is made by SQLite, with its default
    // permissions.
    if (*found != 0 && static_cast<std::uint32_t>(*found) != current_schema_version()) {
        if (Status kept = detail::keep_tree_to_owner(package); !kept.ok()) return kept.error();
    }
    detail::remove_old_migration_copies(package);
    Status purged = detail::purge_deleted_lens_profiles(*connection);
    if (!purged.ok()) return purged.error();
    // Cosmetic: a catalog whose names stay as they were is still whole.
    static_cast<void>(detail::clean_camera_names(*connection));
    // Comes after the purge, so that pages freed by it can go back to the file system too.
    Status vacuumed = connection->execute("PRAGMA incremental_vacuum");
    if (!vacuumed.ok()) return vacuumed.error();

    // Members are destroyed in reverse order, so the connection closes before this handle lets go
    // of the lock.
    return Catalog(std::make_unique<Impl>(Impl{
        .package = package,
        .lock = std::move(lock).value(),
        .connection = std::move(connection).value(),
        .schema_version = current_schema_version(),
    }));
}

// Shares the lock instead of taking it again: flock treats a second open of the file as a rival
// even within one process, so Catalog::open would fail with catalog_locked here.
Result<Catalog> Catalog::reopen() const {
    PALOMIR_CHECK(impl_ != nullptr, "a catalog handle is used while it is open");
    Result<detail::Connection> connection =
        detail::Connection::open(impl_->package / k_database, impl_->connection.write_gate());
    if (!connection.ok()) return std::move(connection).error();
    return Catalog(std::make_unique<Impl>(Impl{
        .package = impl_->package,
        .lock = impl_->lock,
        .connection = std::move(connection).value(),
        .schema_version = impl_->schema_version,
    }));
}

const std::filesystem::path& Catalog::package_path() const {
    PALOMIR_CHECK(impl_ != nullptr, "a catalog handle is used while it is open");
    return impl_->package;
}

std::uint32_t Catalog::schema_version() const {
    PALOMIR_CHECK(impl_ != nullptr, "a catalog handle is used while it is open");
    return impl_->schema_version;
}

// The reference stays valid when the handle is moved, since only the pointer to Impl changes
// hands, but not after the last owner of that Impl is gone.
detail::Connection& Catalog::connection() {
    PALOMIR_CHECK(impl_ != nullptr, "a catalog handle is used while it is open");
    return impl_->connection;
}

// Takes the version of the last migration, so the list must end with the newest one.
std::uint32_t current_schema_version() {
    const std::span<const detail::Migration> migrations = detail::migrations();
    PALOMIR_CHECK(!migrations.empty(), "a catalog has at least one migration");
    return migrations.back().version;
}

}  // namespace palomir::catalog
