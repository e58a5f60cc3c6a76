#pragma once

// A catalog package and the handle of one open catalog.
//
// A package is a folder holding the catalog database "catalog.sqlite", the lock
// file "catalog.lock" and, after a migration, the copy of the database made
// before it. Opening takes an exclusive lock on the package, so one host at a
// time works on it (a second open fails with CATALOG_LOCKED, in this process
// too), migrates the database to the current schema and tidies the package.
//
// A handle is used by one thread at a time; every catalog operation is a free
// function that takes it and runs on the caller's thread. Background work gets
// a handle of its own from reopen(), which shares the lock and the write gate
// and has its own connection. The lock is held until the last handle sharing
// it is destroyed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

class Catalog {
  public:
    // Opens the catalog in `package`. Without `create` the package must hold a
    // catalog (NOT_FOUND "there is no catalog at the path" otherwise); with it,
    // a missing folder (and its parents) and a missing database are created.
    static Result<Catalog> open(const std::filesystem::path& package, bool create);

    // A further handle on the same package: its own connection, the same lock
    // and write gate. Must not be called by a thread that holds the gate.
    Result<Catalog> reopen() const;

    Catalog(Catalog&& other) noexcept;
    Catalog& operator=(Catalog&& other) noexcept;
    ~Catalog();

    const std::filesystem::path& package_path() const;
    std::uint32_t schema_version() const;
    detail::Connection& connection();

  private:
    friend Status delete_catalog(const std::filesystem::path& package,
                                 const std::filesystem::path& thumbnail_cache);
    struct Impl;
    explicit Catalog(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

// The schema version that opening brings every catalog to: 6.
std::uint32_t current_schema_version();

// The catalog's identity: 32 lower-case hexadecimal digits that name its
// caches outside the package. Anything else stored there fails with INTERNAL
// "the catalog does not name itself".
Result<std::string> catalog_id(Catalog& catalog);

// Deletes the catalog in `package` and, when `thumbnail_cache` is not empty,
// its thumbnail folder there. A path without a catalog succeeds at once; a
// catalog another host has open fails with CATALOG_LOCKED and nothing is
// removed. Only the files of the package layout are removed (the database with
// SQLite's files beside it, the lock, the pre-migration copies, the discovery
// file), and the folder itself only when nothing else is left in it.
Status delete_catalog(const std::filesystem::path& package,
                      const std::filesystem::path& thumbnail_cache);

}  // namespace palomir::catalog
