// Programming errors of the SQLite layer end the process with a report that
// states the broken rule.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "database_fixture.hpp"
#include "death_pattern.hpp"

namespace palomir::catalog {
namespace {

using detail::Connection;
using detail::Statement;
using detail::Transaction;
using detail::WriteGate;
using palomir::testing::contract_report;
using testing::DatabaseTest;
using testing::open_connection;

using SqliteContractDeathTest = DatabaseTest;

// The process has to end inside open. A call that returned, even with an error in its Result,
// would fail this test, because a missing gate counts as a mistake of the caller and not as a
// failure to handle at run time.
TEST_F(SqliteContractDeathTest, OpeningWithoutAGate) {
    EXPECT_DEATH((void)Connection::open(database_path(), nullptr),
                 contract_report("gate != nullptr", "a connection has a write gate"));
}

// The statement in every case is SELECT ?1, which has one parameter. SQLite numbers parameters
// from 1, so index 2 is one past the end and index 0 is one before the start.
TEST_F(SqliteContractDeathTest, BindingAParameterTheStatementLacks) {
    struct Case {
        std::string_view what;
        std::function<void(Statement&)> bind;
        std::string_view message;
    };
    // Declared outside the lambdas because a span only refers to its bytes, which have to exist
    // while they are bound.
    const std::array<std::byte, 1> bytes{};
    const Case cases[] = {
        {"integer", [](Statement& s) { s.bind(2, std::int64_t{1}); },
         "a statement has the parameter it binds"},
        {"double", [](Statement& s) { s.bind(2, 1.0); }, "a statement has the parameter it binds"},
        {"null", [](Statement& s) { s.bind_null(0); }, "a statement has the parameter it binds"},
        {"parameter",
         [](Statement& s) {
             // No index is given here, as values take their places in order: the first fits ?1 and
             // the second has no parameter left.
             s.rebind({std::int64_t{1}, std::int64_t{2}});
         },
         "a statement has the parameter it binds"},
        {"text", [](Statement& s) { s.bind(2, std::string_view("x")); },
         "a statement has the parameter it binds, and memory for its text"},
        {"bytes", [&](Statement& s) { s.bind(2, std::span<const std::byte>(bytes)); },
         "a statement has the parameter it binds, and memory for its bytes"},
    };
    for (const Case& c : cases) {
        // The block runs in a child process, so the loop goes on after a death and each case
        // starts from the same untouched connection. The checked condition is SQLite's result
        // code, which also reports a lack of memory; hence the wider messages for text and bytes.
        EXPECT_DEATH(
            {
                Result<Statement> statement = connection_.prepare("SELECT ?1");
                c.bind(*statement);
            },
            contract_report("status == SQLITE_OK", c.message))
            << c.what;
    }
}

// Columns count from 0, so the row has columns 0 and 1, and 2 is the first index outside it. The
// step comes first so that there is a row to read.
TEST_F(SqliteContractDeathTest, ReadingAColumnTheRowLacks) {
    EXPECT_DEATH(
        {
            Result<Statement> statement = connection_.prepare("SELECT 1, 2");
            (void)statement->step();
            (void)statement->integer(2);
        },
        contract_report("column < sqlite3_column_count(statement_)",
                        "a row has the column that is read"));
}

// The optional lets the connection go before the statement. With two plain locals the statement,
// declared later, would be destroyed first and the rule would hold.
TEST_F(SqliteContractDeathTest, ClosingAConnectionWhileAStatementLives) {
    EXPECT_DEATH(
        {
            std::optional<Connection> connection = open_connection(database_path(), gate_);
            Result<Statement> statement = connection->prepare("SELECT 1");
            connection.reset();
        },
        contract_report("status == SQLITE_OK || connection_ == nullptr",
                        "every statement is finalized before its connection"));
}

// The first empty braces are the parameters, which this SQL does not need; the second are the
// function, which converts to false.
TEST_F(SqliteContractDeathTest, WalkingRowsWithoutAFunction) {
    EXPECT_DEATH(
        (void)connection_.each_row("SELECT 1", {}, {}),
        contract_report("static_cast<bool>(row)", "a walk over rows has a function to call"));
}

// Entering again would mean waiting for a gate that only the waiting thread can leave, so the gate
// compares its holder with the calling thread and reports instead.
constexpr std::string_view k_asks_again =
    "a thread that holds the write gate does not ask for it again";

TEST(WriteGateDeathTest, EnteringTwice) {
    EXPECT_DEATH(
        {
            WriteGate gate;
            gate.enter();
            gate.enter();
        },
        contract_report("holder_ != std::this_thread::get_id()", k_asks_again));
}

// Nobody has entered the new gate, so its holder differs from the calling thread and the check
// fails without a second thread.
TEST(WriteGateDeathTest, LeavingAGateNotHeld) {
    EXPECT_DEATH(
        {
            WriteGate gate;
            gate.leave();
        },
        contract_report("holder_ == std::this_thread::get_id()",
                        "the write gate is left by the thread that holds it"));
}

// The first transaction is still in scope and keeps the gate, so the second begin is stopped there
// before SQLite could refuse a nested transaction.
TEST_F(SqliteContractDeathTest, BeginningTwiceOnOneConnection) {
    EXPECT_DEATH(
        {
            Result<Transaction> first = connection_.begin();
            (void)connection_.begin();
        },
        contract_report("holder_ != std::this_thread::get_id()", k_asks_again));
}

// Both connections share one gate, which is how a write through one notices the transaction of the
// other. The second connection is opened before the transaction begins, since opening also enters
// the gate.
TEST_F(SqliteContractDeathTest, WritingThroughAnotherConnectionInsideATransaction) {
    EXPECT_DEATH(
        {
            Connection other = open_connection(database_path(), gate_);
            Result<Transaction> transaction = connection_.begin();
            (void)other.run("CREATE TABLE t (x INTEGER) STRICT", {});
        },
        contract_report("holder_ != std::this_thread::get_id()", k_asks_again));
}

TEST_F(SqliteContractDeathTest, OpeningAFurtherConnectionInsideATransaction) {
    EXPECT_DEATH(
        {
            Result<Transaction> transaction = connection_.begin();
            (void)Connection::open(database_path(), gate_);
        },
        contract_report("holder_ != std::this_thread::get_id()", k_asks_again));
}

// The first commit clears the transaction's connection pointer, and the second call finds it null.
TEST_F(SqliteContractDeathTest, CommittingTwice) {
    EXPECT_DEATH(
        {
            Result<Transaction> transaction = connection_.begin();
            (void)transaction->commit();
            (void)transaction->commit();
        },
        contract_report("connection_ != nullptr", "a transaction is committed once"));
}

}  // namespace
}  // namespace palomir::catalog
