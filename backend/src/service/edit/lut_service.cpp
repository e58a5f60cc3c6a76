/*
 * Lists, imports and deletes the lookup tables of the open catalogue, and names the encodings a
 * table can have. An import runs from the request's arguments through the file's size, its
 * contents and the table's validation to a content hash, and the catalogue is written only after
 * all of these succeed. The encoding list comes from the color library and needs no open
 * catalogue.
 */
#include "palomir/service/lut_service.hpp"

#include <fmt/format.h>

#include <vector>

#include "palomir/document/content_hash.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/lut_file.hpp"
#include "palomir/operators/lut_resource.hpp"
#include "palomir/service/library_files.hpp"
#include "palomir/v1/lut_service.pb.h"

namespace palomir::service::detail {

// The reference is kept for later calls, so the catalogue service has to live longer than this
// object.
LutService::LutService(CatalogService& catalogs) : catalogs_(catalogs) {}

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
    // Both encodings come from the request and are resolved before the file is touched, so a
    // misspelt one is reported without any reading.
    Result<color::LutEncoding> input =
        lut_encoding_argument("input_encoding", request.input_encoding());
    if (!input.ok()) return input.error();
    Result<color::LutEncoding> output =
        lut_encoding_argument("output_encoding", request.output_encoding());
    if (!output.ok()) return output.error();
    // Refused before reading: any client of the socket names the file.
    Result<io::FileStat> stat = io::stat_file(path.value());
    if (!stat.ok()) return stat.error();
    // Judges the size from the metadata, so that a file over the limit is never loaded.
    if (const Status size = io::check_lut_file_size(stat.value().size); !size.ok()) {
        return size.error();
    }
    Result<io::FileData> file = io::read_file(path.value());
    if (!file.ok()) return file.error();
    const std::string file_name = path.value().filename().string();
    // The parser gets the file name along with the bytes. The span doesn't own the data; file must
    // stay in scope during the call.
    Result<io::Lut3D> table = io::read_lut_file(
        std::span<const std::byte>(file.value().contents.data(), file.value().contents.size()),
        file_name);
    if (!table.ok()) return table.error();
    // Validated together with the chosen encodings, since the same table may suit one pair and not
    // another.
    if (const Status checked =
            operators::validate_lut_table(table.value(), input.value(), output.value());
        !checked.ok()) {
        return checked.error();
    }
    document::LutDefinition lut;
    // The hash has to be taken before the next line moves the table away. It is built from the
    // table and both encodings, the same inputs that lut_definition_from_data uses when it checks
    // an identifier.
    lut.identifier = document::lut_content_hash(table.value(), input.value(), output.value());
    lut.table = std::move(table).value();
    lut.input_encoding = input.value();
    lut.output_encoding = output.value();
    // resource_name gets both the requested name and the path to settle the stored name, while the
    // file name is stored separately.
    Result<catalog::ImportedLut> imported = catalog::import_lut(
        *open.value(), resource_name(request.name(), path.value()), file_name, lut);
    if (!imported.ok()) return imported.error();
    v1::ImportLutResponse response;
    *response.mutable_lut() = lut_message(imported.value().record);
    // Separates a new table from one for which nothing was added; the record is returned either
    // way.
    response.set_added(imported.value().added);
    return response;
}

Result<v1::DeleteLutResponse> LutService::delete_lut(const v1::DeleteLutRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    // The catalogue's answer is final here: unlike deleting a lens profile, no job follows that
    // edits versions.
    if (const Status deleted = catalog::delete_lut(*open.value(), request.lut_id());
        !deleted.ok()) {
        return deleted.error();
    }
    return v1::DeleteLutResponse();
}

Result<v1::ListLutEncodingsResponse> LutService::list_lut_encodings(
    const v1::ListLutEncodingsRequest&) {
    v1::ListLutEncodingsResponse response;
    for (const color::LutEncodingInfo& info : color::lut_encodings()) {
        v1::LutEncoding& encoding = *response.add_encodings();
        encoding.set_id(std::string(info.id));
        // The key is built from the id, so an encoding with the id "abc" gets
        // "lut_encoding.abc.label". The English label goes along beside it.
        encoding.set_label_key(fmt::format("lut_encoding.{}.label", info.id));
        encoding.set_label_en(std::string(info.label));
        encoding.set_display(info.display);
    }
    return response;
}

}  // namespace palomir::service::detail
