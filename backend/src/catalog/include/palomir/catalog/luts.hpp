#pragma once

// The catalog's library of lookup tables. A table is stored once, under its
// identifier (document::lut_content_hash of the table and its two encodings),
// and checked against that identifier whenever it is loaded. A row is written
// once and never changed; it can be deleted only while no history entry and no
// preset names it.
//
// Free functions on the caller's catalog handle and thread. Importing runs its
// lookup and its insertion as separate statements, or inside the caller's
// transaction: two imports of one new table that race both pass the lookup and
// the second insertion fails on the table's uniqueness.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/color/lut_encoding.hpp"
#include "palomir/document/library_resources.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// One stored table without its domain and entries.
struct LutRecord {
    std::string lut_id;
    std::string name;       // shown by the library
    std::string file_name;  // the file it was imported from; empty for none
    std::string title;      // the title the file gives the table
    std::uint32_t dimension = 0;
    std::uint32_t size = 0;
    color::LutEncoding input = color::LutEncoding::srgb;
    color::LutEncoding output = color::LutEncoding::srgb;
    std::string imported_at;

    friend bool operator==(const LutRecord&, const LutRecord&) = default;
};

struct ImportedLut {
    LutRecord record;
    // False when the library already held the identifier: the stored record
    // comes back unchanged.
    bool added = false;
};

// Stores the table under `name`. Fails with INVALID_ARGUMENT for an empty name
// (argument "name") and for an identifier that is not the hash of the table
// and its encodings (argument "id").
Result<ImportedLut> import_lut(Catalog& catalog, std::string_view name, std::string_view file_name,
                               const document::LutDefinition& lut);

// Every stored table, by name (byte order) and then identifier.
Result<std::vector<LutRecord>> luts(Catalog& catalog);

Result<LutRecord> lut_record(Catalog& catalog, std::string_view id);

// The whole table, checked against its identifier: INTERNAL "the stored table
// does not hold its entries" or "the stored table does not match its
// identifier" for a damaged row.
Result<document::LutDefinition> load_lut(Catalog& catalog, std::string_view id);

// Refused while a history entry or a preset names the table.
Status delete_lut(Catalog& catalog, std::string_view id);

namespace detail {

// The record of the row the statement is on (the record columns, in order); an
// encoding text the catalog does not know fails with unknown_value_error.
Result<LutRecord> read_lut_record(const Statement& statement);

}  // namespace detail

}  // namespace palomir::catalog
