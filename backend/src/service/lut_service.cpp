/*
 * Serves the LUT calls of the API and converts tables between catalog records, library definitions
 * and protobuf messages. The list, import and delete calls first ask the shared CatalogService for
 * the open catalog and return its error when there is none; the list of encodings needs no
 * catalog. An import runs its checks in order, from path and encodings to size, parsed table and
 * validity, before anything is stored. A table travels out through lut_data_message and comes back
 * through lut_definition_from_data, which trusts no field until the table validates and its
 * identifier matches the recomputed content hash.
 */
#include "palomir/service/lut_service.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <vector>

#include "palomir/document/content_hash.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/lut_file.hpp"
#include "palomir/operators/lut_resource.hpp"
#include "palomir/service/library_files.hpp"
#include "palomir/v1/lut_service.pb.h"

namespace palomir::service::detail {
namespace {

// Preset files carry the values as little-endian floats, which is how they
// lie in memory here.
static_assert(std::endian::native == std::endian::little);

// Every refusal of incoming table data names the argument "luts", so the reason alone tells the
// cases apart.
Error refused_data(std::string reason) {
    return invalid_argument("luts", std::move(reason), "an argument is not valid");
}

}  // namespace

// Keeps a reference only, so the CatalogService must outlive this object.
LutService::LutService(CatalogService& catalogs) : catalogs_(catalogs) {}

// True for just one of the four combinations: an input encoding that is not a display encoding and
// an output encoding that is one.
bool renders(color::LutEncoding input, color::LutEncoding output) {
    return !color::lut_encoding_info(input).display && color::lut_encoding_info(output).display;
}

// The caller passes the name of its own field, so the error points at what the client sent:
// "input_encoding" for an import, "luts" for table data.
Result<color::LutEncoding> lut_encoding_argument(std::string_view argument, std::string_view text) {
    if (const std::optional<color::LutEncoding> encoding = color::lut_encoding_from_name(text)) {
        return *encoding;
    }
    return invalid_argument(std::string(argument),
                            fmt::format("'{}' is not an encoding (ListLutEncodings)", text),
                            "an argument is not valid");
}

// Prefers the "reason" detail when it exists and holds a string; a missing detail or one of
// another type falls back to the error's message.
std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    if (found != error.details().end()) {
        if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    }
    return error.message();
}

// Describes a stored table without its values; lut_data_message is the form that carries them.
// Encodings go out as their ids, which lut_encoding_argument can look up again.
v1::Lut lut_message(const catalog::LutRecord& record) {
    v1::Lut message;
    message.set_lut_id(record.lut_id);
    message.set_name(record.name);
    message.set_file_name(record.file_name);
    message.set_title(record.title);
    message.set_dimension(record.dimension);
    message.set_size(record.size);
    message.set_input_encoding(std::string(color::lut_encoding_info(record.input).id));
    message.set_output_encoding(std::string(color::lut_encoding_info(record.output).id));
    message.set_renders(renders(record.input, record.output));
    message.set_imported_at(record.imported_at);
    return message;
}

v1::LutData lut_data_message(const document::LutDefinition& lut, std::string_view name) {
    v1::LutData message;
    message.set_lut_id(lut.identifier);
    message.set_name(std::string(name));
    message.set_title(lut.table.title);
    message.set_dimension(lut.table.dimension);
    message.set_size(lut.table.size);
    for (int channel = 0; channel < 3; ++channel) {
        message.add_domain_min(lut.table.domain_min[static_cast<std::size_t>(channel)]);
        message.add_domain_max(lut.table.domain_max[static_cast<std::size_t>(channel)]);
    }
    message.set_input_encoding(std::string(color::lut_encoding_info(lut.input_encoding).id));
    message.set_output_encoding(std::string(color::lut_encoding_info(lut.output_encoding).id));
    // The floats are copied as raw bytes, so 12 values become 48 bytes. lut_definition_from_data
    // reverses this with the same element size and byte order.
    message.set_values(std::string(reinterpret_cast<const char*>(lut.table.values.data()),
                                   lut.table.values.size() * sizeof(float)));
    return message;
}

// Returns a definition only when every check passes. The message's name is not read, since a
// definition has no place for it here.
Result<document::LutDefinition> lut_definition_from_data(const v1::LutData& data) {
    Result<color::LutEncoding> input = lut_encoding_argument("luts", data.input_encoding());
    if (!input.ok()) return input.error();
    Result<color::LutEncoding> output = lut_encoding_argument("luts", data.output_encoding());
    if (!output.ok()) return output.error();
    // The domain accessors below are indexed 0 to 2, so both lists must have exactly three
    // entries. The byte count must be whole floats: 48 bytes give 12 values, while 50 leave a
    // remainder of 2 and are refused.
    if (data.domain_min_size() != 3 || data.domain_max_size() != 3 ||
        data.values().size() % sizeof(float) != 0) {
        return refused_data("a table has no domain for each channel or holds partial values");
    }
    document::LutDefinition lut;
    lut.input_encoding = input.value();
    lut.output_encoding = output.value();
    lut.table.dimension = data.dimension();
    lut.table.size = data.size();
    for (std::size_t channel = 0; channel < 3; ++channel) {
        lut.table.domain_min[channel] = data.domain_min(static_cast<int>(channel));
        lut.table.domain_max[channel] = data.domain_max(static_cast<int>(channel));
    }
    // The division is exact because of the remainder check above, so the copy fills the vector
    // completely.
    lut.table.values.resize(data.values().size() / sizeof(float));
    // Copied rather than read through a float pointer, because the bytes of a string need not be
    // aligned for floats.
    std::memcpy(lut.table.values.data(), data.values().data(), data.values().size());
    lut.table.title = data.title();
    // The validator's own error is reduced to its reason and wrapped again, so that the client
    // sees it against "luts".
    if (const Status checked =
            operators::validate_lut_table(lut.table, lut.input_encoding, lut.output_encoding);
        !checked.ok()) {
        return refused_data(reason_of(checked.error()));
    }
    // The hash covers the encodings too, so the same values declared with another encoding do not
    // pass under the old identifier.
    if (document::lut_content_hash(lut.table, lut.input_encoding, lut.output_encoding) !=
        data.lut_id()) {
        return refused_data("a table's identifier is not the hash of its data and encodings");
    }
    lut.identifier = data.lut_id();
    return lut;
}

// A catalog without tables gives an empty list, not an error.
Result<v1::ListLutsResponse> LutService::list_luts(const v1::ListLutsRequest&) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::vector<catalog::LutRecord>> stored = catalog::luts(*open.value());
    if (!stored.ok()) return stored.error();
    v1::ListLutsResponse response;
    for (const catalog::LutRecord& record : stored.value()) {
        *response.add_luts() = lut_message(record);
    }
    return response;
}

Result<v1::ImportLutResponse> LutService::import_lut(const v1::ImportLutRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::filesystem::path> path = import_path(request.path());
    if (!path.ok()) return path.error();
    Result<color::LutEncoding> input =
        lut_encoding_argument("input_encoding", request.input_encoding());
    if (!input.ok()) return input.error();
    Result<color::LutEncoding> output =
        lut_encoding_argument("output_encoding", request.output_encoding());
    if (!output.ok()) return output.error();
    // Refused before reading: any client of the socket names the file.
    Result<io::FileStat> stat = io::stat_file(path.value());
    if (!stat.ok()) return stat.error();
    // Uses the size from the file's status, so an oversized file is turned away before its
    // contents are loaded into memory.
    if (const Status size = io::check_lut_file_size(stat.value().size); !size.ok()) {
        return size.error();
    }
    Result<io::FileData> file = io::read_file(path.value());
    if (!file.ok()) return file.error();
    const std::string file_name = path.value().filename().string();
    Result<io::Lut3D> table = io::read_lut_file(
        std::span<const std::byte>(file.value().contents.data(), file.value().contents.size()),
        file_name);
    if (!table.ok()) return table.error();
    if (const Status checked =
            operators::validate_lut_table(table.value(), input.value(), output.value());
        !checked.ok()) {
        return checked.error();
    }
    document::LutDefinition lut;
    // Hashed before the next line moves the table out of its result; the other order would hash a
    // moved-from table.
    lut.identifier = document::lut_content_hash(table.value(), input.value(), output.value());
    lut.table = std::move(table).value();
    lut.input_encoding = input.value();
    lut.output_encoding = output.value();
    // The display name is worked out from the requested name and the path, while the file name is
    // stored separately as it was on disk.
    Result<catalog::ImportedLut> imported = catalog::import_lut(
        *open.value(), resource_name(request.name(), path.value()), file_name, lut);
    if (!imported.ok()) return imported.error();
    v1::ImportLutResponse response;
    *response.mutable_lut() = lut_message(imported.value().record);
    response.set_added(imported.value().added);
    return response;
}

Result<v1::DeleteLutResponse> LutService::delete_lut(const v1::DeleteLutRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    if (const Status deleted = catalog::delete_lut(*open.value(), request.lut_id());
        !deleted.ok()) {
        return deleted.error();
    }
    return v1::DeleteLutResponse();
}

// Has no failing path; the Result type only matches the other calls.
Result<v1::ListLutEncodingsResponse> LutService::list_lut_encodings(
    const v1::ListLutEncodingsRequest&) {
    v1::ListLutEncodingsResponse response;
    for (const color::LutEncodingInfo& info : color::lut_encodings()) {
        v1::LutEncoding& encoding = *response.add_encodings();
        encoding.set_id(std::string(info.id));
        // The key is built from the id, so an encoding with the id "abc" gets
        // "lut_encoding.abc.label". Renaming an id therefore changes its key as well.
        encoding.set_label_key(fmt::format("lut_encoding.{}.label", info.id));
        encoding.set_label_en(std::string(info.label));
        encoding.set_display(info.display);
    }
    return response;
}

}  // namespace palomir::service::detail
