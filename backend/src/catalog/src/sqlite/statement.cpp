/*
 * Wraps one compiled SQLite statement from binding through stepping to reading columns. A
 * Statement owns its handle: moving passes it on, and release either hands it to the cache under
 * its SQL text or finalizes it. The usual order is rebind, then step until it returns false,
 * reading columns after each true. A step that writes outside a transaction passes through the
 * write gate, and a failed one becomes an Error that carries the SQL.
 */
#include <sqlite3.h>

#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/check.hpp"
#include "src/sqlite/gate_pass.hpp"
#include "src/sqlite/statement_cache.hpp"

namespace palomir::catalog::detail {

Parameter text_parameter(std::string_view text) {
    // SQLite binds a null data pointer as NULL; an empty view may have one.
    if (text.data() == nullptr) return std::string_view("");
    return text;
}

Statement::Statement(sqlite3* connection, WriteGate* gate, sqlite3_stmt* statement, std::string sql,
                     StatementCache* cache)
    : connection_(connection),
      gate_(gate),
      statement_(statement),
      sql_(std::move(sql)),
      cache_(cache) {}

// The source is left with a null handle, so its destructor releases nothing and the handle has one
// owner.
Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_),
      gate_(other.gate_),
      statement_(std::exchange(other.statement_, nullptr)),
      sql_(std::move(other.sql_)),
      cache_(other.cache_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The old handle must go first: release needs the old sql_ and cache_, which the next
        // lines overwrite.
        release();
        connection_ = other.connection_;
        gate_ = other.gate_;
        statement_ = std::exchange(other.statement_, nullptr);
        sql_ = std::move(other.sql_);
        cache_ = other.cache_;
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() noexcept {
    // The member is cleared before anything else, so a second release does nothing.
    sqlite3_stmt* statement = std::exchange(statement_, nullptr);
    if (statement == nullptr) return;
    if (cache_ == nullptr) {
        sqlite3_finalize(statement);
        return;
    }
    // Keeping a statement allocates; when that fails, the statement is
    // finalized instead, as it would be without the cache.
    try {
        // The text moves into the cache as the key under which take will find this statement, so
        // sql_ is not usable afterwards.
        cache_->give_back(std::move(sql_), statement);
    } catch (...) {
        sqlite3_finalize(statement);
    }
}

void Statement::bind(int index, std::int64_t value) {
    const int status = sqlite3_bind_int64(statement_, index, value);
    PALOMIR_CHECK(status == SQLITE_OK, "a statement has the parameter it binds");
}

void Statement::bind(int index, double value) {
    const int status = sqlite3_bind_double(statement_, index, value);
    PALOMIR_CHECK(status == SQLITE_OK, "a statement has the parameter it binds");
}

// SQLITE_TRANSIENT makes SQLite copy the text before the call returns, so the view may point into
// a temporary string.
void Statement::bind(int index, std::string_view text) {
    const int status = sqlite3_bind_text64(statement_, index, text.data(), text.size(),
                                           SQLITE_TRANSIENT, SQLITE_UTF8);
    PALOMIR_CHECK(status == SQLITE_OK,
                  "a statement has the parameter it binds, and memory for its text");
}

// The bytes are copied, as for text. A span whose data pointer is null binds NULL, not an empty
// blob.
void Statement::bind(int index, std::span<const std::byte> bytes) {
    const int status =
        sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    PALOMIR_CHECK(status == SQLITE_OK,
                  "a statement has the parameter it binds, and memory for its bytes");
}

void Statement::bind_null(int index) {
    const int status = sqlite3_bind_null(statement_, index);
    PALOMIR_CHECK(status == SQLITE_OK, "a statement has the parameter it binds");
}

void Statement::bind_parameter(int index, const Parameter& parameter) {
    std::visit(
        [&](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            // A monostate value stands for SQL NULL; every other alternative picks a bind overload
            // by its type.
            if constexpr (std::is_same_v<Value, std::monostate>) {
                bind_null(index);
            } else {
                bind(index, value);
            }
        },
        parameter);
}

void Statement::rebind(const Parameters& parameters) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes before the first bind.
    reset();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // SQLite numbers parameters from 1: parameters[0] goes to ?1. A parameter past the end of
        // the list stays NULL, because reset cleared it.
        bind_parameter(static_cast<int>(i + 1), parameters[i]);
    }
}

void Statement::reset() {
    // The result of reset repeats the last step's, which was reported then.
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the bound values, so they are cleared separately.
    sqlite3_clear_bindings(statement_);
}

// True means a row is ready to be read, false that the statement has finished.
Result<bool> Statement::step() {
    int status = SQLITE_OK;
    // What counts as writing is SQLite's own read-only flag; inside a
    // transaction the transaction already holds the gate.
    if (sqlite3_stmt_readonly(statement_) == 0 && sqlite3_get_autocommit(connection_) != 0) {
        // Held for this one step and left at the end of the block. Taking the gate inside a
        // transaction that holds it would fail the check in WriteGate::enter.
        const GatePass pass(*gate_);
        status = sqlite3_step(statement_);
    } else {
        status = sqlite3_step(statement_);
    }
    if (status == SQLITE_ROW) return true;
    if (status == SQLITE_DONE) return false;
    return statement_error(connection_, sql_);
}

// Runs a statement that yields no rows. A row is reported as an internal error without a "code"
// detail, so it is never taken for a unique violation.
Status Statement::expect_done() {
    Result<bool> stepped = step();
    if (!stepped.ok()) return std::move(stepped).error();
    if (*stepped) {
        return Error(ErrorCode::internal, "the statement returned a row where none was expected")
            .with_detail("statement", sql_);
    }
    return {};
}

void Statement::check_column(int column) const {
    PALOMIR_CHECK(column < sqlite3_column_count(statement_), "a row has the column that is read");
}

std::int64_t Statement::integer(int column) const {
    check_column(column);
    return sqlite3_column_int64(statement_, column);
}

double Statement::real(int column) const {
    check_column(column);
    return sqlite3_column_double(statement_, column);
}

// The view points into SQLite's memory and lasts until the next step, reset or conversion of the
// column, so callers that keep the text copy it. NULL reads as an empty view; is_null tells the
// two apart.
std::string_view Statement::text(int column) const {
    check_column(column);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (text == nullptr) return {};
    // The length is read after the text, once SQLite has converted the value.
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::span<const std::byte> Statement::blob(int column) const {
    check_column(column);
    const auto* bytes = static_cast<const std::byte*>(sqlite3_column_blob(statement_, column));
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, and both give an
    // empty span.
    if (bytes == nullptr) return {};
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

// Ask before reading the column as another type: SQLite leaves the reported type undefined after a
// conversion.
bool Statement::is_null(int column) const {
    check_column(column);
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

}  // namespace palomir::catalog::detail
