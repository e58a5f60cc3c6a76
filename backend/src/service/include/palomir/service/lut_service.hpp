#pragma once

// The LUT methods: the lookup tables stored in the open catalog, their import
// from Cube files and Hald pictures, and the encodings a table maps between.
//
// Threads: the host thread only; no state of its own.

#include <string>
#include <string_view>

#include "palomir/catalog/luts.hpp"
#include "palomir/color/lut_encoding.hpp"
#include "palomir/document/library_resources.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/lut_data.hpp"

namespace palomir::v1 {
class DeleteLutRequest;
class DeleteLutResponse;
class ImportLutRequest;
class ImportLutResponse;
class ListLutEncodingsRequest;
class ListLutEncodingsResponse;
class ListLutsRequest;
class ListLutsResponse;
}  // namespace palomir::v1

namespace palomir::service::detail {

class LutService {
  public:
    explicit LutService(CatalogService& catalogs);

    // The stored tables by name, then identifier.
    Result<v1::ListLutsResponse> list_luts(const v1::ListLutsRequest& request);
    // Reads, checks and stores the table of the file at the request's
    // absolute path; a table stored already comes back with its stored name.
    // Errors: "path"; "input_encoding" or "output_encoding"; the file's, the
    // reader's and the table check's; the catalog's.
    Result<v1::ImportLutResponse> import_lut(const v1::ImportLutRequest& request);
    // Refused by the catalog while a history or a preset references it.
    Result<v1::DeleteLutResponse> delete_lut(const v1::DeleteLutRequest& request);
    // Needs no catalog: the encodings' ids, label keys, labels and display flags.
    static Result<v1::ListLutEncodingsResponse> list_lut_encodings(
        const v1::ListLutEncodingsRequest& request);

  private:
    CatalogService& catalogs_;
};

}  // namespace palomir::service::detail
