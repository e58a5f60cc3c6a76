#pragma once

// The stored lens profiles of the catalog.
//
// A profile is named everywhere by its identifier, document::
// lens_profile_content_hash of the file's bytes; the catalog keeps the file,
// packed with Zstandard, with the facts the library lists. Deleting a profile
// marks it deleted and drops its lens assignments; the row lives on while a
// history entry or a preset links it, so that an undo still finds it, and is
// purged once nothing does. Importing the same bytes again, or linking the
// profile again, brings a deleted profile back.
//
// Functions take the caller's catalog handle (or the connection of one) and
// run on its thread, inside the caller's transaction when one is open.
// load_lens_profile goes through one cache of parsed profiles shared by every
// catalog and thread of the process; its profiles are constants that stay
// valid for as long as a caller holds them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::io {
struct LensProfile;
}  // namespace palomir::io

namespace palomir::catalog {

struct LensProfileRecord {
    std::string profile_id;
    std::string name;                  // the profile's own name, else the stem of its file name
    std::string file_name;             // the file it was first imported from
    std::vector<std::string> lenses;   // lens names the profile gives
    std::vector<std::string> cameras;  // cameras it was measured on
    bool raw = false;                  // a measurement was made on raw files
    bool pictures = false;             // a measurement was made on pictures
    double focal_minimum = 0;          // millimetres; 0 when no measurement states one
    double focal_maximum = 0;
    std::uint32_t measurements = 0;
    std::string imported_at;
    bool deleted = false;
    // Versions whose current revision links the profile.
    std::uint32_t photos = 0;

    friend bool operator==(const LensProfileRecord&, const LensProfileRecord&) = default;
};

struct ImportedLensProfile {
    LensProfileRecord record;
    // True when the import stored the profile or brought a deleted one back;
    // false when the library already had it (its record comes back unchanged).
    bool added = false;
};

// Stores the profile file `bytes`, imported from `file_name`. Fails with
// INVALID_ARGUMENT for an empty file name (argument "file_name") before the
// bytes are looked at, with the reader's DECODE_FAILED for bytes that are no
// usable profile, and with INTERNAL "a lens profile cannot be compressed".
Result<ImportedLensProfile> import_lens_profile(Catalog& catalog, std::string_view file_name,
                                                std::span<const std::byte> bytes);

// The profiles not deleted, by name without regard to ASCII case, then
// identifier.
Result<std::vector<LensProfileRecord>> lens_profiles(Catalog& catalog);

// One profile, deleted or not.
Result<LensProfileRecord> lens_profile_record(Catalog& catalog, std::string_view id);

// The file's bytes as they were imported, deleted or not, without comparing
// them with the identifier. INTERNAL "the stored lens profile cannot be read:
// ..." for a blob that is not a file the library stored or does not
// decompress.
Result<std::vector<std::byte>> lens_profile_data(Catalog& catalog, std::string_view id);

// The parsed profile, deleted or not, checked against its identifier. A cached
// profile is returned only while this catalog still holds the identifier.
Result<std::shared_ptr<const io::LensProfile>> load_lens_profile(Catalog& catalog,
                                                                 std::string_view id);

// Versions whose current revision links the profile, ascending.
Result<std::vector<VersionId>> versions_using_lens_profile(Catalog& catalog, std::string_view id);

// Marks the profile deleted, removes its lens assignments and purges what
// nothing links, in one transaction. NOT_FOUND for a profile the catalog does
// not hold or holds as deleted.
Status delete_lens_profile(Catalog& catalog, std::string_view id);

namespace detail {

Result<LensProfileRecord> read_lens_profile_record(Connection& connection, std::string_view id);

// Deletes every lens profile the user deleted that no history entry and no
// preset references any more. A deleted profile is kept while something
// references it, so that an undo still finds it.
Status purge_deleted_lens_profiles(Connection& connection);

// The stored form of a list of names: items separated by line feeds, a line
// feed inside an item replaced by a space. An empty first item leaves no
// trace; an empty later item adds a lone line feed.
std::string join_lines(std::span<const std::string> items);
// The list back, without empty items.
std::vector<std::string> split_lines(std::string_view text);

}  // namespace detail

}  // namespace palomir::catalog
