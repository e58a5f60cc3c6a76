#include "palomir/catalog/connection.hpp"

#include <sqlite3.h>

#include <array>
#include <string>

#include "palomir/foundation/check.hpp"
#include "src/sqlite/gate_pass.hpp"
#include "src/sqlite/statement_cache.hpp"

namespace palomir::catalog::detail {

namespace {

// Settings of every connection to a catalog database: WAL journal with
// synchronous NORMAL (a committed transaction survives a killed process), a
// page cache of 64 MiB (counted in KiB), the WAL cut back to 64 MiB after
// checkpoints, and incremental auto-vacuum so that freed pages can be given
// back later.
constexpr std::string_view k_incremental_vacuum = "PRAGMA auto_vacuum = INCREMENTAL";
constexpr std::array<std::string_view, 6> k_connection_settings = {
    k_incremental_vacuum,          "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON",
    "PRAGMA cache_size = -65536",  "PRAGMA journal_size_limit = 67108864",
};

constexpr int k_busy_timeout_milliseconds = 10000;
// Enough for every text of a busy loop, such as an import's, to stay compiled.
constexpr std::size_t k_kept_statements = 64;
constexpr std::int64_t k_auto_vacuum_incremental = 2;

}  // namespace

Connection::Connection(sqlite3* connection, std::shared_ptr<WriteGate> gate)
    : connection_(connection),
      gate_(std::move(gate)),
      cache_(std::make_unique<StatementCache>(k_kept_statements)) {}

Result<Connection> Connection::open(const std::filesystem::path& path,
                                    std::shared_ptr<WriteGate> gate) {
    PALOMIR_CHECK(gate != nullptr, "a connection has a write gate");
    sqlite3* handle = nullptr;
    const int status =
        sqlite3_open_v2(path.c_str(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (status != SQLITE_OK) {
        const std::string reason =
            handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(status);
        sqlite3_close(handle);
        return Error(ErrorCode::internal, "the catalog database cannot be opened")
            .with_detail("path", path.string())
            .with_detail("reason", reason);
    }
    Connection connection(handle, std::move(gate));
    sqlite3_busy_timeout(handle, k_busy_timeout_milliseconds);
    // Setting auto_vacuum commits a write of the database header even when
    // the value stays: a database that has the setting already is left
    // untouched, so that opening changes nothing in a catalog it then refuses.
    Result<std::int64_t> vacuum = connection.pragma_integer("auto_vacuum");
    if (!vacuum.ok()) return std::move(vacuum).error();
    for (const std::string_view setting : k_connection_settings) {
        if (setting == k_incremental_vacuum && *vacuum == k_auto_vacuum_incremental) continue;
        Result<Statement> statement = connection.prepare(setting);
        if (!statement.ok()) return std::move(statement).error();
        // journal_mode answers the mode it set; nothing else is read.
        Result<bool> stepped = statement->step();
        if (!stepped.ok()) return std::move(stepped).error();
    }
    return connection;
}

Connection::Connection(Connection&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      gate_(std::move(other.gate_)),
      open_transactions_(std::exchange(other.open_transactions_, 0)),
      batch_(std::exchange(other.batch_, false)),
      cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        connection_ = std::exchange(other.connection_, nullptr);
        gate_ = std::move(other.gate_);
        open_transactions_ = std::exchange(other.open_transactions_, 0);
        batch_ = std::exchange(other.batch_, false);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
    cache_.reset();
    const int status = sqlite3_close(connection_);
    PALOMIR_CHECK(status == SQLITE_OK || connection_ == nullptr,
                  "every statement is finalized before its connection");
}

Result<Statement> Connection::prepare(std::string_view sql) {
    if (sqlite3_stmt* kept = cache_->take(sql); kept != nullptr) {
        return Statement(connection_, gate_.get(), kept, std::string(sql), cache_.get());
    }
    sqlite3_stmt* statement = nullptr;
    const int status = sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()),
                                          &statement, nullptr);
    // A text without a statement compiles to nothing and reports success.
    if (status != SQLITE_OK || statement == nullptr) {
        sqlite3_finalize(statement);
        return statement_error(connection_, sql);
    }
    return Statement(connection_, gate_.get(), statement, std::string(sql), cache_.get());
}

Result<Statement> Connection::prepare_with(std::string_view sql, const Parameters& parameters) {
    Result<Statement> statement = prepare(sql);
    if (statement.ok()) statement->rebind(parameters);
    return statement;
}

Status Connection::run(std::string_view sql, const Parameters& parameters) {
    Result<Statement> statement = prepare_with(sql, parameters);
    if (!statement.ok()) return std::move(statement).error();
    return statement->expect_done();
}

Result<bool> Connection::any_row(std::string_view sql, const Parameters& parameters) {
    Result<Statement> statement = prepare_with(sql, parameters);
    if (!statement.ok()) return std::move(statement).error();
    return statement->step();
}

Result<std::int64_t> Connection::single_integer(std::string_view sql,
                                                const Parameters& parameters) {
    Result<Statement> statement = prepare_with(sql, parameters);
    if (!statement.ok()) return std::move(statement).error();
    Result<bool> stepped = statement->step();
    if (!stepped.ok()) return std::move(stepped).error();
    if (!*stepped) {
        return Error(ErrorCode::internal, "the statement answered nothing")
            .with_detail("statement", std::string(sql));
    }
    return statement->integer(0);
}

Status Connection::each_row(std::string_view sql, const Parameters& parameters,
                            const std::function<Status(const Statement&)>& row) {
    PALOMIR_CHECK(static_cast<bool>(row), "a walk over rows has a function to call");
    Result<Statement> statement = prepare_with(sql, parameters);
    if (!statement.ok()) return std::move(statement).error();
    for (;;) {
        Result<bool> stepped = statement->step();
        if (!stepped.ok()) return std::move(stepped).error();
        if (!*stepped) return {};
        Status status = row(*statement);
        if (!status.ok()) return status;
    }
}

Result<std::int64_t> Connection::pragma_integer(std::string_view name) {
    return single_integer("PRAGMA " + std::string(name), {});
}

Status Connection::execute(std::string_view script) {
    if (sqlite3_get_autocommit(connection_) == 0) return execute_unlocked(script);
    const GatePass pass(*gate_);
    return execute_unlocked(script);
}

Status Connection::execute_unlocked(std::string_view script) {
    // sqlite3_exec reads a NUL-terminated text.
    const std::string text(script);
    char* message = nullptr;
    const int status = sqlite3_exec(connection_, text.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (status != SQLITE_OK) return statement_error(connection_, script);
    return {};
}

Status Connection::copy_to(const std::filesystem::path& destination) {
    // The copy is a database of its own: a gate of its own, and the same
    // settings as every catalog connection.
    Result<Connection> target = Connection::open(destination, std::make_shared<WriteGate>());
    if (!target.ok()) return std::move(target).error();
    sqlite3_backup* backup = sqlite3_backup_init(target->connection_, "main", connection_, "main");
    if (backup == nullptr) return copy_error(destination, sqlite3_errmsg(target->connection_));
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) return copy_error(destination, sqlite3_errstr(stepped));
    if (finished != SQLITE_OK) return copy_error(destination, sqlite3_errstr(finished));
    return {};
}

std::int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(connection_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(connection_); }

Result<Transaction> Connection::begin() {
    if (open_transactions_ > 0 && batch_) {
        // SQLite ends a transaction by itself after some failures; a savepoint
        // taken then would start a transaction of its own outside the gate's
        // order, which the outer transaction believes it still holds.
        if (sqlite3_get_autocommit(connection_) != 0) {
            return Error(ErrorCode::internal, "the catalog database reported an error")
                .with_detail("statement", std::string("SAVEPOINT nested"))
                .with_detail("reason", std::string("the transaction was already rolled back"))
                .with_detail("code", std::int64_t{SQLITE_ERROR});
        }
        Status begun = execute_unlocked("SAVEPOINT nested");
        if (!begun.ok()) return std::move(begun).error();
        ++open_transactions_;
        return Transaction(this, true);
    }
    gate_->enter();
    Status begun = execute_unlocked("BEGIN IMMEDIATE");
    if (!begun.ok()) {
        gate_->leave();
        return std::move(begun).error();
    }
    open_transactions_ = 1;
    return Transaction(this, false);
}

Result<Transaction> Connection::begin_batch() {
    Result<Transaction> begun = begin();
    if (begun.ok()) batch_ = true;
    return begun;
}

}  // namespace palomir::catalog::detail
