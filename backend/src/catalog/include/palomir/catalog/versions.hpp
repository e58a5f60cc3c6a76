#pragma once

// Versions: a photo's master and its virtual copies. A version row carries
// the edit document at its current revision, a summary of its edits and how
// the user sorted it (0 to 5 stars and a flag).
//
// Free functions on the caller's catalog handle and thread. Those in detail
// take the connection; insert_version runs inside the caller's transaction.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/document/history.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::document {
class EditDocument;
}  // namespace palomir::document

namespace palomir::catalog {

// Stored as "master" and "virtual_copy".
enum class VersionKind : std::uint8_t { master = 0, virtual_copy = 1 };

// Stored as "unflagged", "picked" and "rejected".
enum class Flag : std::uint8_t { unflagged = 0, picked = 1, rejected = 2 };

// A version as the catalog hands it out.
struct Version {
    VersionId id;
    Identifier<AssetTable> asset;
    VersionKind kind = VersionKind::master;
    std::string name;
    std::uint32_t revision = 0;  // the revision of `document`; the first is 1
    std::string document;        // JSON of the current edit document

    friend bool operator==(const Version&, const Version&) = default;
};

// The stored names. A value outside its enumeration is a contract failure.
std::string_view kind_name(VersionKind kind);
std::string_view flag_name(Flag flag);

// NOT_FOUND (entity "version") for an id without a row.
Result<Version> find_version(Catalog& catalog, VersionId version);

// Every version of the photo: the master first, then the copies by id.
Result<std::vector<Version>> versions_of(Catalog& catalog, Identifier<AssetTable> asset);

// Sets the rating (0 removes it) of every listed version in one transaction
// and answers those whose rating changed, in list order. INVALID_ARGUMENT
// (argument "rating") above 5 stars; NOT_FOUND (entity "version") when a
// listed version does not exist, and then nothing changes.
Result<std::vector<VersionId>> set_rating(Catalog& catalog, std::span<const VersionId> versions,
                                          std::uint32_t rating);

// The same for the flag.
Result<std::vector<VersionId>> set_flag(Catalog& catalog, std::span<const VersionId> versions,
                                        Flag flag);

namespace detail {

// Exactly the stored names; anything else is the error of an unknown stored
// value of "versions.kind" or "versions.flag".
Result<VersionKind> parse_version_kind(std::string_view text);
Result<Flag> flag_named(std::string_view text);

// What insert_version writes. The views must stay valid for the call.
struct NewVersion {
    Identifier<AssetTable> asset;
    VersionKind kind = VersionKind::master;
    std::string_view name;
    std::string_view document;  // JSON of the first edit document
    document::Attribution attribution;
    std::string_view operations;  // JSON of the first history entry's operations
    std::string_view edited_at;   // stored timestamp text
    // `document` already decoded, when the caller has it: spares reading the
    // text again. Null: the text is read.
    const document::EditDocument* decoded = nullptr;
};

// A version row without its id.
struct VersionRow {
    Identifier<AssetTable> asset;
    VersionKind kind = VersionKind::master;
    std::string name;
    std::uint32_t revision = 0;
    std::string document;

    friend bool operator==(const VersionRow&, const VersionRow&) = default;
};

// Writes the version at revision 1 (unedited, no rating, unflagged) and its
// first history entry (kind create, "history.create"). Fails with the error of
// reading the document, or of the rows.
Result<VersionId> insert_version(Connection& connection, const NewVersion& version);

// NOT_FOUND (entity "version") for an id without a row.
Result<VersionRow> read_version(Connection& connection, VersionId version);
Status require_version(Connection& connection, VersionId version);

// Runs `sql` (?1 the version, ?2 `value`) for every listed version in one
// transaction, after checking that each exists; answers those it changed.
Result<std::vector<VersionId>> update_versions(Catalog& catalog,
                                               std::span<const VersionId> versions,
                                               std::string_view sql, const Parameter& value);

}  // namespace detail

}  // namespace palomir::catalog
