#pragma once

// Typed identifiers of catalog rows: the 64-bit INTEGER PRIMARY KEY of a row,
// tagged with its table so that the id of a version cannot be passed where the
// id of a photo is expected. Plain values, copied freely between threads.

#include <compare>
#include <cstdint>
#include <string>

namespace palomir::catalog {

// Table tags: never defined, only named.
struct VersionTable;
struct AssetTable;
struct FileTable;
struct JobTable;
struct FolderTable;
struct RootTable;
struct VolumeTable;

template <typename Table>
class Identifier {
  public:
    constexpr Identifier() = default;
    constexpr explicit Identifier(std::int64_t value) : value_(value) {}

    // The row's key, as it is bound to SQL.
    constexpr std::int64_t value() const { return value_; }

    // The decimal text, as error details carry it.
    std::string text() const { return std::to_string(value_); }

    friend constexpr auto operator<=>(Identifier, Identifier) = default;

  private:
    std::int64_t value_ = 0;
};

using VersionId = Identifier<VersionTable>;
using JobRecordId = Identifier<JobTable>;

}  // namespace palomir::catalog
