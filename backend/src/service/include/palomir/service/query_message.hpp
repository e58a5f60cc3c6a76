#pragma once

// A query of the API turned into the catalog's own: the catalog names folders
// and files by row, so their paths are looked up here; enumerations are
// checked; the rest is copied and checked by the catalog when it runs.
//
// Host thread (the caller's catalog handle).

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/query.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::v1 {
class Query;
}  // namespace palomir::v1

namespace palomir::service::detail {

// Errors: INVALID_ARGUMENT "flags" or "categories_any" for a value the catalog
// does not have; NOT_FOUND for a folder or file path the catalog does not
// hold (entity "folder" with id, entity "file" with path); the catalog's.
Result<catalog::Query> query_from_message(catalog::Catalog& catalog, const v1::Query& message);

}  // namespace palomir::service::detail
