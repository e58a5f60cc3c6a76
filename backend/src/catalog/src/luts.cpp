/*
 * Stores color lookup tables under a hash of the table and its two encodings, and reads them back
 * either as list records or as whole definitions. An import recomputes the hash before it writes,
 * and a load recomputes it after reading, so a definition whose content and identifier disagree
 * passes in neither direction. The records and the full definition share one column list and one
 * row reader; the definition appends its own columns after those.
 */
#include "palomir/catalog/luts.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <optional>
#include <span>

#include "palomir/catalog/resources.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/document/content_hash.hpp"

namespace palomir::catalog {
namespace {

// Entries travel as their bytes in memory: the stored form is little-endian.
static_assert(std::endian::native == std::endian::little);

// read_lut_record takes these as columns 0 to 8, and read_definition counts on the next free
// column being 9.
constexpr std::string_view k_lut_columns =
    "lut_id, name, file_name, title, dimension, size, input_encoding, output_encoding, "
    "imported_at";

Result<color::LutEncoding> encoding_named(std::string_view text, std::string_view column) {
    const std::optional<color::LutEncoding> encoding = color::lut_encoding_from_name(text);
    // A name that this build does not know is an error that tells the column, not a silent default
    // that would change how colors are read.
    if (!encoding) return detail::unknown_value_error(column, text);
    return *encoding;
}

// The number of bytes the entries of a table of this shape take, or nothing
// when the count does not fit in 64 bits (sizes read back from the database
// are not trusted).
std::optional<std::uint64_t> entry_bytes(std::uint32_t dimension, std::uint32_t size) {
    // One dimension has `size` entries and any other has size cubed, with three floats to an
    // entry. A cube of side 33 has 35937 entries and takes 431244 bytes; a curve of size 1024
    // takes 12288.
    std::uint64_t entries = size;
    if (dimension != 1) {
        // The square of a 32-bit size still fits in 64 bits, but the cube may not. A wrapped
        // product could match a short blob by chance, so overflow gives no count at all.
        if (__builtin_mul_overflow(entries, std::uint64_t{size}, &entries) ||
            __builtin_mul_overflow(entries, std::uint64_t{size}, &entries)) {
            return std::nullopt;
        }
    }
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(entries, std::uint64_t{3 * sizeof(float)}, &bytes)) {
        return std::nullopt;
    }
    return bytes;
}

Error damaged_table(std::string_view message, std::string_view id) {
    return Error(ErrorCode::internal, std::string(message)).with_detail("id", std::string(id));
}

// The whole definition of the row the statement is on: the record columns,
// then the domain (minima red, green, blue, then maxima) and the entries.
Result<document::LutDefinition> read_definition(const detail::Statement& row, std::string_view id) {
    Result<LutRecord> record = detail::read_lut_record(row);
    if (!record.ok()) return std::move(record).error();

    document::LutDefinition lut;
    lut.identifier = record->lut_id;
    lut.input_encoding = record->input;
    lut.output_encoding = record->output;
    lut.table.dimension = record->dimension;
    lut.table.size = record->size;
    lut.table.title = record->title;
    // Columns 9 to 11 are the minima and 12 to 14 the maxima, as load_lut selects them. The values
    // were floats before they were stored as doubles, so narrowing them loses nothing.
    for (int channel = 0; channel < 3; ++channel) {
        lut.table.domain_min[channel] = static_cast<float>(row.real(9 + channel));
        lut.table.domain_max[channel] = static_cast<float>(row.real(12 + channel));
    }

    const std::span<const std::byte> data = row.blob(15);
    const std::optional<std::uint64_t> expected = entry_bytes(record->dimension, record->size);
    // Compared before the resize, so the vector is sized from the blob that is really there, a
    // whole number of entries.
    if (!expected || data.size() != *expected) {
        return damaged_table("the stored table does not hold its entries", id);
    }
    lut.table.values.resize(data.size() / sizeof(float));
    // Copies bytes because the blob need not be aligned for float. An empty blob may have a null
    // pointer, which memcpy does not accept even for a length of 0.
    if (!data.empty()) std::memcpy(lut.table.values.data(), data.data(), data.size());

    // The length check cannot notice changed values or encodings; the hash can.
    if (document::lut_content_hash(lut.table, lut.input_encoding, lut.output_encoding) !=
        lut.identifier) {
        return damaged_table("the stored table does not match its identifier", id);
    }
    return lut;
}

}  // namespace

namespace detail {

// Used for lists, for single records and as the first part of read_definition, so it must read
// nothing beyond column 8.
Result<LutRecord> read_lut_record(const Statement& statement) {
    LutRecord record;
    record.lut_id = statement.text(0);
    record.name = statement.text(1);
    record.file_name = statement.text(2);
    record.title = statement.text(3);
    record.dimension = static_cast<std::uint32_t>(statement.integer(4));
    record.size = static_cast<std::uint32_t>(statement.integer(5));
    Result<color::LutEncoding> input = encoding_named(statement.text(6), "luts.input_encoding");
    if (!input.ok()) return std::move(input).error();
    Result<color::LutEncoding> output = encoding_named(statement.text(7), "luts.output_encoding");
    if (!output.ok()) return std::move(output).error();
    record.input = *input;
    record.output = *output;
    record.imported_at = statement.text(8);
    return record;
}

}  // namespace detail

Result<ImportedLut> import_lut(Catalog& catalog, std::string_view name, std::string_view file_name,
                               const document::LutDefinition& lut) {
    if (name.empty()) {
        return invalid_argument("name", "a table has a name", "an argument is not valid");
    }
    // The identifier becomes the key of the row. A wrong one would be stored without complaint and
    // then fail each load_lut, so it is refused here.
    if (lut.identifier !=
        document::lut_content_hash(lut.table, lut.input_encoding, lut.output_encoding)) {
        return invalid_argument("id",
                                "the identifier is not the hash of the table and its encodings",
                                "an argument is not valid");
    }

    detail::Connection& connection = catalog.connection();
    Result<LutRecord> stored = detail::read_resource_record(
        connection, detail::lut_table, k_lut_columns, lut.identifier, detail::read_lut_record);
    // The table is already there: the existing record is returned with its own name and file name,
    // and the ones given now are ignored.
    if (stored.ok()) return ImportedLut{.record = std::move(stored).value(), .added = false};
    // Only not_found leads on to the insertion; a failed read is reported as it is.
    if (stored.error().code() != ErrorCode::not_found) return std::move(stored).error();

    LutRecord record{
        .lut_id = lut.identifier,
        .name = std::string(name),
        .file_name = std::string(file_name),
        .title = lut.table.title,
        .dimension = lut.table.dimension,
        .size = lut.table.size,
        .input = lut.input_encoding,
        .output = lut.output_encoding,
        .imported_at = detail::timestamp_now(),
    };
    const io::Lut3D& table = lut.table;
    // The order differs from k_lut_columns: the domain stands before the encodings and the data
    // before the import time. The sixteen values below follow this list. The entries are passed as
    // a view of the caller's table, without a copy.
    const Status inserted = connection.run(
        "INSERT INTO luts (lut_id, name, file_name, title, dimension, size, domain_min_red,"
        " domain_min_green, domain_min_blue, domain_max_red, domain_max_green, domain_max_blue,"
        " input_encoding, output_encoding, data, imported_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {
            detail::text_parameter(record.lut_id),
            detail::text_parameter(record.name),
            detail::text_parameter(record.file_name),
            detail::text_parameter(record.title),
            std::int64_t{record.dimension},
            std::int64_t{record.size},
            double{table.domain_min[0]},
            double{table.domain_min[1]},
            double{table.domain_min[2]},
            double{table.domain_max[0]},
            double{table.domain_max[1]},
            double{table.domain_max[2]},
            detail::text_parameter(color::lut_encoding_info(record.input).id),
            detail::text_parameter(color::lut_encoding_info(record.output).id),
            std::as_bytes(std::span(table.values)),
            detail::text_parameter(record.imported_at),
        });
    if (!inserted.ok()) return inserted.error();
    return ImportedLut{.record = std::move(record), .added = true};
}

// The identifier breaks ties between tables of the same name, which are allowed, so the order is
// repeatable.
Result<std::vector<LutRecord>> luts(Catalog& catalog) {
    return catalog.connection().rows(
        fmt::format("SELECT {} FROM luts ORDER BY name, lut_id", k_lut_columns), {},
        detail::read_lut_record);
}

Result<LutRecord> lut_record(Catalog& catalog, std::string_view id) {
    return detail::read_resource_record(catalog.connection(), detail::lut_table, k_lut_columns, id,
                                        detail::read_lut_record);
}

Result<document::LutDefinition> load_lut(Catalog& catalog, std::string_view id) {
    // Appended after the nine record columns in the order read_definition expects: three minima,
    // three maxima, then the entries as column 15.
    const std::string columns = fmt::format(
        "{}, domain_min_red, domain_min_green, domain_min_blue, domain_max_red, domain_max_green,"
        " domain_max_blue, data",
        k_lut_columns);
    // The definition is built inside the callback, while the row and its blob can still be read,
    // and owns copies of what it keeps.
    return detail::read_resource_record(
        catalog.connection(), detail::lut_table, columns, id,
        [id](const detail::Statement& row) { return read_definition(row, id); });
}

Status delete_lut(Catalog& catalog, std::string_view id) {
    return detail::delete_resource(catalog.connection(), detail::lut_table, id);
}

}  // namespace palomir::catalog
