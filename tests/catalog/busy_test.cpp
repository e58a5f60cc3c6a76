// Writers of another process are held off by SQLite's lock alone: a connection
// waits out its busy timeout and then reports the catalog as locked.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "database_fixture.hpp"
#include "helper_process.hpp"

namespace palomir::catalog {
namespace {

using detail::Connection;
using detail::Transaction;
using detail::WriteGate;
using testing::DatabaseTest;
using testing::HelperProcess;
using testing::open_connection;
using testing::run_script;

using BusyTest = DatabaseTest;

void expect_locked(const Error& error) {
    EXPECT_EQ(error.code(), ErrorCode::catalog_locked);
    EXPECT_EQ(error.message(), "the catalog database reported an error");
    const auto code = std::get<std::int64_t>(error.details().at("code"));
    EXPECT_EQ(code & 0xff, 5) << code;  // SQLITE_BUSY or one of its extended forms
}

// One slow test: the two writers wait out their 10-second busy timeouts side
// by side.
TEST_F(BusyTest, WritersGiveUpWithCatalogLockedAfterTheBusyTimeout) {
    run_script(connection_, "CREATE TABLE t (x INTEGER) STRICT");
    HelperProcess holder({"hold-write-lock", database_path().string()});
    ASSERT_TRUE(holder.running());
    ASSERT_EQ(holder.read_line(), "ready");
    // A connection with a gate of its own, as another package's would be, so
    // that the two writers meet only at SQLite's lock. Opening a catalog
    // database writes nothing, so it succeeds while the lock is held.
    Connection other = open_connection(database_path(), std::make_shared<WriteGate>());

    const auto started = std::chrono::steady_clock::now();
    auto transaction = std::async(std::launch::async, [&] { return connection_.begin(); });
    auto insert =
        std::async(std::launch::async, [&] { return other.run("INSERT INTO t VALUES (1)", {}); });
    Result<Transaction> begun = transaction.get();
    const Status inserted = insert.get();
    const auto waited = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(begun.ok());
    expect_locked(begun.error());
    EXPECT_EQ(std::get<std::string>(begun.error().details().at("statement")), "BEGIN IMMEDIATE");
    ASSERT_FALSE(inserted.ok());
    expect_locked(inserted.error());
    EXPECT_GE(waited, std::chrono::milliseconds(9500));
    // Both left the gate.
    EXPECT_EQ(gate_->queue_length(), 0u);

    EXPECT_EQ(holder.finish(), 0);
    // With the other process gone, writing works again.
    EXPECT_TRUE(connection_.run("INSERT INTO t VALUES (2)", {}).ok());
}

}  // namespace
}  // namespace palomir::catalog
