#pragma once

// The catalog's SQLite connection and its prepared statements.
//
// A Connection owns one SQLite database handle, opened in multi-thread mode:
// one connection and its statements are used by one thread at a time (each
// catalog handle has its own). Every connection of one catalog package shares
// the package's WriteGate, which it passes around every write that runs outside
// a transaction. A connection outlives every Statement prepared on it.
//
// Every SQLite failure becomes an Error: CATALOG_LOCKED for SQLite's busy and
// locked results, INTERNAL otherwise, with the message "the catalog database
// reported an error" and the details "statement", "reason" and "code" (the
// extended result code). Programming errors (a parameter or column the
// statement lacks, a statement outliving its connection) are contract checks.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "palomir/catalog/write_gate.hpp"
#include "palomir/foundation/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace palomir::catalog::detail {

class StatementCache;

// A value bound to one SQL parameter: nothing (SQL NULL), an integer, a double,
// a text or bytes. Text and bytes are copied by SQLite when bound, so a view
// needs to live only for the bind. A view whose data pointer is null binds SQL
// NULL (SQLite's rule), which a NOT NULL column refuses: a default-constructed
// std::string_view is such a view. Bind texts that may be empty and go into a
// NOT NULL column through text_parameter.
using Parameter = std::variant<std::monostate, std::int64_t, double, std::string_view,
                               std::span<const std::byte>>;

// Element i binds SQL parameter i + 1.
using Parameters = std::vector<Parameter>;

// `text` as a parameter that always binds text, the empty text included.
Parameter text_parameter(std::string_view text);

class Statement;

// The element type `Connection::rows` collects for a row function returning T:
// T itself, or U when T is a Result holding a U.
template <typename T>
struct RowOfImpl {
    using type = T;
};
template <typename U>
struct RowOfImpl<Result<U>> {
    using type = U;
};
template <typename T>
using RowOf = typename RowOfImpl<T>::type;

// One compiled statement, bound to the connection that prepared it. Move-only;
// when destroyed it goes back to its connection's kept statements, reset, or
// is finalized. Views returned by text() and blob() stay valid until the
// statement is stepped, reset or destroyed.
class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    // Indices are 1-based. A bind that SQLite refuses is a contract failure.
    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, std::string_view text);
    void bind(int index, std::span<const std::byte> bytes);
    void bind_null(int index);
    template <std::same_as<Parameter> P>
    void bind(int index, const P& parameter) {
        bind_parameter(index, parameter);
    }

    // reset(), then binds `parameters` at 1..n.
    void rebind(const Parameters& parameters);
    // Resets the statement and clears every binding, for running it again.
    void reset();

    // Advances once: true on a row, false when done. A writing statement run
    // outside a transaction holds the write gate for this one step.
    Result<bool> step();
    // Steps once and requires that the statement finishes without a row.
    Status expect_done();

    // Columns of the current row, 0-based. SQL NULL reads as 0, 0.0 and empty.
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string_view text(int column) const;
    std::span<const std::byte> blob(int column) const;
    bool is_null(int column) const;

    const std::string& sql() const { return sql_; }

  private:
    friend class Connection;
    Statement(sqlite3* connection, WriteGate* gate, sqlite3_stmt* statement, std::string sql,
              StatementCache* cache);

    void bind_parameter(int index, const Parameter& parameter);
    void check_column(int column) const;
    // Gives the statement back to its cache, or finalizes it.
    void release() noexcept;

    sqlite3* connection_ = nullptr;
    WriteGate* gate_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    std::string sql_;
    StatementCache* cache_ = nullptr;
};

class Connection {
  public:
    // Opens or creates the database file and configures the connection: a busy
    // timeout of 10 s, WAL journal with synchronous NORMAL, foreign keys on,
    // incremental auto-vacuum, a 64 MiB page cache, the WAL cut back to 64 MiB.
    // Opening passes `gate` (two of the settings are writes), so a thread that
    // holds the gate must not open a further connection with it.
    static Result<Connection> open(const std::filesystem::path& path,
                                   std::shared_ptr<WriteGate> gate);

    Connection(Connection&& other) noexcept;
    // Closes the handle this connection held, then takes the other's.
    Connection& operator=(Connection&& other) noexcept;
    // Requires that every statement prepared on the connection is destroyed.
    ~Connection();

    // Compiles the first statement of `sql`; the rest of the text is ignored.
    // A text holding no statement fails (INTERNAL, code 0). The compiled
    // statements of the 64 texts used last are kept and handed out again.
    Result<Statement> prepare(std::string_view sql);
    Result<Statement> prepare_with(std::string_view sql, const Parameters& parameters);

    // Runs one statement that returns no row.
    Status run(std::string_view sql, const Parameters& parameters);
    // Whether the statement produced a row.
    Result<bool> any_row(std::string_view sql, const Parameters& parameters);
    // Column 0 of the first row (SQL NULL reads as 0); no row fails with "the
    // statement answered nothing".
    Result<std::int64_t> single_integer(std::string_view sql, const Parameters& parameters);
    // Calls `row` for every row in order; the first error, of a step or of
    // `row`, ends the walk and is returned.
    Status each_row(std::string_view sql, const Parameters& parameters,
                    const std::function<Status(const Statement&)>& row);
    // One value per row: `row` returns a value or a Result of one; the first
    // error ends the walk and is returned instead of the list.
    template <typename RowFunction>
    auto rows(std::string_view sql, const Parameters& parameters, RowFunction&& row)
        -> Result<std::vector<RowOf<std::invoke_result_t<RowFunction&, const Statement&>>>>;

    // "PRAGMA <name>" as an integer.
    Result<std::int64_t> pragma_integer(std::string_view name);

    // Runs a script of one or more statements; outside a transaction the whole
    // script holds the write gate.
    Status execute(std::string_view script);
    // The same without touching the gate (for transactions).
    Status execute_unlocked(std::string_view script);

    // Copies the whole database into the file at `destination` (created or
    // overwritten) through SQLite's backup, in one step. Does not take this
    // connection's gate.
    Status copy_to(const std::filesystem::path& destination);

    std::int64_t last_insert_id() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

    // A write transaction: enters the gate, then BEGIN IMMEDIATE (waiting up
    // to the busy timeout for other processes). On failure the gate is left.
    // Inside a batch of this connection it is a savepoint instead, whose
    // rollback undoes only the work since it began; the gate stays with the
    // batch. A batch SQLite has already rolled back whole (after a full disk
    // or an I/O error) takes no savepoint: that fails. Inside any other
    // transaction of this connection it is a contract failure.
    Result<Transaction> begin();
    // A write transaction as begin() makes it, inside which begin() takes
    // savepoints: many units of work committed together, each able to fail
    // alone.
    Result<Transaction> begin_batch();

    // The raw handle, for code of this module that calls SQLite directly.
    sqlite3* handle() const { return connection_; }

    // The gate this connection shares with every connection of its package.
    const std::shared_ptr<WriteGate>& write_gate() const { return gate_; }

  private:
    friend class Transaction;
    Connection(sqlite3* connection, std::shared_ptr<WriteGate> gate);
    // Finalizes the kept statements, then closes the handle.
    void close() noexcept;

    sqlite3* connection_ = nullptr;
    std::shared_ptr<WriteGate> gate_;
    // Transactions open on this connection: the outer one and its savepoints.
    int open_transactions_ = 0;
    // Whether the outer transaction is a batch.
    bool batch_ = false;
    // On the heap, so that statements keep their way back when the connection
    // is moved.
    std::unique_ptr<StatementCache> cache_;
};

// The Error for a failed prepare, step or script on `connection`, with `sql`
// as its "statement" detail.
Error statement_error(sqlite3* connection, std::string_view sql);

// Whether `error` is a UNIQUE or PRIMARY KEY violation reported by SQLite.
bool is_unique_violation(const Error& error);

// FILE_WRITE_FAILED "the catalog database cannot be copied".
Error copy_error(const std::filesystem::path& destination, std::string_view reason);

template <typename RowFunction>
auto Connection::rows(std::string_view sql, const Parameters& parameters, RowFunction&& row)
    -> Result<std::vector<RowOf<std::invoke_result_t<RowFunction&, const Statement&>>>> {
    using Returned = std::invoke_result_t<RowFunction&, const Statement&>;
    std::vector<RowOf<Returned>> values;
    Status walked = each_row(sql, parameters, [&](const Statement& statement) -> Status {
        if constexpr (std::is_same_v<Returned, RowOf<Returned>>) {
            values.push_back(row(statement));
        } else {
            Returned value = row(statement);
            if (!value.ok()) return std::move(value).error();
            values.push_back(std::move(value).value());
        }
        return {};
    });
    if (!walked.ok()) return std::move(walked).error();
    return values;
}

}  // namespace palomir::catalog::detail
