#pragma once

// What a catalog handle holds, for the files of this module that open, reopen
// and delete catalogs.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "palomir/catalog/catalog.hpp"

namespace palomir::catalog {

namespace detail {

// The exclusive flock on the package's lock file, held until the last handle
// sharing it is destroyed. A process that dies releases it with its descriptors.
class PackageLock {
  public:
    explicit PackageLock(int descriptor) : descriptor_(descriptor) {}
    ~PackageLock();
    PackageLock(const PackageLock&) = delete;
    PackageLock& operator=(const PackageLock&) = delete;

  private:
    int descriptor_;
};

}  // namespace detail

struct Catalog::Impl {
    std::filesystem::path package;
    std::shared_ptr<detail::PackageLock> lock;
    detail::Connection connection;
    std::uint32_t schema_version;
};

}  // namespace palomir::catalog
