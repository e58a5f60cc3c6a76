/*
 * Reads the catalog's identity from its database and returns it only if it has the one accepted
 * form; a missing or malformed identity is an internal error that carries the query and the
 * reason.
 */
#include <algorithm>
#include <string>

#include "palomir/catalog/catalog.hpp"

namespace palomir::catalog {

namespace {

constexpr std::string_view k_identity_query = "SELECT catalog_id FROM catalog_identity";

Error unnamed(std::string_view reason) {
    return Error(ErrorCode::internal, "the catalog does not name itself")
        .with_detail("statement", std::string(k_identity_query))
        .with_detail("reason", std::string(reason));
}

// The length test also turns away an empty text, for which all_of alone would be true. A single
// upper-case digit is enough to fail.
bool is_identity(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

Result<std::string> catalog_id(Catalog& catalog) {
    Result<detail::Statement> statement = catalog.connection().prepare(k_identity_query);
    if (!statement.ok()) return std::move(statement).error();
    Result<bool> row = statement->step();
    if (!row.ok()) return std::move(row).error();
    if (!*row) return unnamed("the identity row is missing");
    // The identity names a folder that deleting the catalog removes; a
    // database from elsewhere must not make that any other folder.
    const std::string_view identity = statement->text(0);
    if (!is_identity(identity))
        return unnamed("the identity is not 32 lower-case hexadecimal digits");
    // Copied, because the view refers to memory of the statement, which is destroyed on return.
    return std::string(identity);
}

}  // namespace palomir::catalog
