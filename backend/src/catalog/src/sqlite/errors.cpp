/*
 * Turns failures into the catalog's Error values: statement_error stores SQLite's extended result
 * code as the detail "code", and is_unique_violation later reads it back, so the name and integer
 * type must agree in both.
 */
#include <sqlite3.h>

#include <string>

#include "palomir/catalog/connection.hpp"

namespace palomir::catalog::detail {

Error statement_error(sqlite3* connection, std::string_view sql) {
    // SQLite keeps the code and message of the connection's latest call, so both are read before
    // anything else uses it. As an example, SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff = 5, which
    // is SQLITE_BUSY.
    const int code = sqlite3_extended_errcode(connection);
    // The low byte is the primary result code: every extended form of busy and
    // locked means another connection holds the database.
    const int primary = code & 0xff;
    const ErrorCode error_code = (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
                                     ? ErrorCode::catalog_locked
                                     : ErrorCode::internal;
    return Error(error_code, "the catalog database reported an error")
        .with_detail("statement", std::string(sql))
        .with_detail("reason", std::string(sqlite3_errmsg(connection)))
        .with_detail("code", static_cast<std::int64_t>(code));
}

bool is_unique_violation(const Error& error) {
    // statement_error reports constraint failures as internal. An internal error without a "code"
    // detail, such as the one from expect_done, is not a violation.
    if (error.code() != ErrorCode::internal) return false;
    const auto found = error.details().find("code");
    if (found == error.details().end()) return false;
    const auto* code = std::get_if<std::int64_t>(&found->second);
    return code != nullptr &&
           (*code == SQLITE_CONSTRAINT_UNIQUE || *code == SQLITE_CONSTRAINT_PRIMARYKEY);
}

Error copy_error(const std::filesystem::path& destination, std::string_view reason) {
    return Error(ErrorCode::file_write_failed, "the catalog database cannot be copied")
        .with_detail("path", destination.string())
        .with_detail("reason", std::string(reason));
}

}  // namespace palomir::catalog::detail
