/*
 * Exercises the queue that lets one writer at a time at a SQLite database, first as a bare gate
 * between threads, then through transactions, single statements and connection opening.
 * Connections opened with the same gate_ queue behind one another, whichever thread uses them.
 * queue_length() counts the holder as well as the waiters: 0 is a free gate, 1 a held one, 2 a
 * holder with one waiter. Tests of contention put the second party on its own thread, wait until
 * the length shows it queued, and only then release the holder.
 */
#include "palomir/catalog/write_gate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database_fixture.hpp"

namespace palomir::catalog {
namespace {

using detail::Connection;
using detail::Transaction;
using detail::WriteGate;
using testing::DatabaseTest;
using testing::open_connection;
using testing::run_script;

// Waits until `condition` holds; the deadline only keeps a broken test from
// hanging.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        // The condition is tested before the clock, so one that already holds succeeds without
        // looking at the deadline.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(WriteGate, ServesWaitersInTheOrderTheyAsked) {
    WriteGate gate;
    // This thread holds the gate while the others start, so none can be served before all three
    // have queued in a known order.
    gate.enter();
    std::mutex served_mutex;
    std::vector<std::string> served;
    std::vector<std::thread> threads;
    for (const std::string name : {"A", "B", "C"}) {
        // Read before the thread starts, so that its arrival shows as exactly one more: A takes
        // the length from 1 to 2, B to 3, C to 4.
        const std::uint64_t queued = gate.queue_length();
        // The name is copied because the loop variable ends with its iteration, while the thread
        // lives on until the joins below.
        threads.emplace_back([&, name] {
            gate.enter();
            {
                // The vector has a lock of its own, so it stays intact even if the gate under test
                // were to admit two threads at once.
                const std::lock_guard lock(served_mutex);
                served.push_back(name);
            }
            gate.leave();
        });
        // The next thread starts only once this one waits with its ticket.
        ASSERT_TRUE(eventually([&] { return gate.queue_length() == queued + 1; }));
    }
    gate.leave();
    // Joining first makes every push_back visible here, so served can be read without the mutex.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(served, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(gate.queue_length(), 0u);
}

// Adds one table to the database fixture. The UNIQUE name gives tests a statement that fails on
// demand: inserting the same name twice.
class TransactionTest : public DatabaseTest {
  protected:
    void SetUp() override {
        run_script(connection_, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE) STRICT");
    }

    std::int64_t count(Connection& connection) {
        // The answer depends on the connection: it sees its own uncommitted rows, but of other
        // connections only what they have committed.
        return *connection.single_integer("SELECT count(*) FROM t", {});
    }
};

TEST_F(TransactionTest, ASecondWriterWaitsAtTheGateUntilTheFirstCommits) {
    Connection second = open_connection(database_path(), gate_);
    Result<Transaction> first = connection_.begin();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('first')", {}).ok());

    // The second begin blocks, so it needs a thread of its own; on this one it would wait for a
    // commit that could not come. GoogleTest's ASSERT macros need a function returning void, so
    // the lambda hands its failures back as a Status.
    auto writer = std::async(std::launch::async, [&]() -> Status {
        Result<Transaction> transaction = second.begin();
        if (!transaction.ok()) return std::move(transaction).error();
        // Began after the first committed, so it sees the first row.
        if (count(second) != 1) return Error(ErrorCode::internal, "began too early");
        Status inserted = second.run("INSERT INTO t (name) VALUES ('second')", {});
        if (!inserted.ok()) return inserted;
        return transaction->commit();
    });
    // Without this wait the first transaction might commit before the second asks, and the test
    // would pass without any waiting having taken place.
    ASSERT_TRUE(eventually([&] { return gate_->queue_length() == 2; }));
    ASSERT_TRUE(first->commit().ok());

    const Status written = writer.get();
    EXPECT_TRUE(written.ok()) << describe_error(written.error());
    EXPECT_EQ(count(connection_), 2);
    EXPECT_EQ(gate_->queue_length(), 0u);
}

// Neither commit nor roll_back is called in the inner block; its closing brace alone has to undo
// the insert and leave the gate.
TEST_F(TransactionTest, DestroyingAnOpenTransactionRollsBackAndFreesTheGate) {
    {
        Result<Transaction> transaction = connection_.begin();
        ASSERT_TRUE(transaction.ok());
        ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('gone')", {}).ok());
        EXPECT_EQ(gate_->queue_length(), 1u);
    }
    EXPECT_EQ(gate_->queue_length(), 0u);
    EXPECT_EQ(count(connection_), 0);
    // The connection is back in autocommit mode and can begin again.
    Result<Transaction> again = connection_.begin();
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('kept')", {}).ok());
    ASSERT_TRUE(again->commit().ok());
    EXPECT_EQ(count(connection_), 1);
}

TEST_F(TransactionTest, MoveAssignmentRollsBackTheTargetsTransaction) {
    // This database has a gate of its own. With gate_ shared, the begin of source below would wait
    // on this very thread for the transaction that target holds.
    Connection second = open_connection(folder_ / "second.sqlite", std::make_shared<WriteGate>());
    run_script(second, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE) STRICT");

    Result<Transaction> target = connection_.begin();
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('rolled back')", {}).ok());
    Result<Transaction> source = second.begin();
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(second.run("INSERT INTO t (name) VALUES ('committed')", {}).ok());

    *target = std::move(*source);
    // gate_ belonged to the old transaction of target, so it must be free as soon as the
    // assignment is done, before any commit.
    EXPECT_EQ(gate_->queue_length(), 0u);
    // target now stands for the transaction on the second database, so this commit keeps the row
    // there and leaves connection_ untouched.
    ASSERT_TRUE(target->commit().ok());
    EXPECT_EQ(count(connection_), 0);
    EXPECT_EQ(count(second), 1);
    source->roll_back();  // moved from: nothing happens
}

TEST_F(TransactionTest, AFailedCommitReturnsItsErrorKeepsNothingAndFreesTheGate) {
    // A deferred foreign key is checked at COMMIT, which then fails.
    run_script(connection_,
               "CREATE TABLE child (parent INTEGER REFERENCES t (id)"
               " DEFERRABLE INITIALLY DEFERRED) STRICT");
    Result<Transaction> transaction = connection_.begin();
    ASSERT_TRUE(transaction.ok());
    ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('kept out')", {}).ok());
    // The only row of t has id 1, so 42 refers to nothing. The insert still succeeds because the
    // check is deferred.
    ASSERT_TRUE(connection_.run("INSERT INTO child VALUES (42)", {}).ok());

    const Status committed = transaction->commit();
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().code(), ErrorCode::internal);
    EXPECT_EQ(std::get<std::int64_t>(committed.error().details().at("code")), 787);
    EXPECT_EQ(gate_->queue_length(), 0u);
    // SQLite leaves a transaction open when COMMIT fails on a deferred foreign key. Without a
    // rollback by the failed commit, this connection would still see its own row and count 1.
    EXPECT_EQ(count(connection_), 0);
    EXPECT_EQ(*connection_.single_integer("SELECT count(*) FROM child", {}), 0);
    transaction->roll_back();  // already ended: nothing happens
    Result<Transaction> again = connection_.begin();
    EXPECT_TRUE(again.ok());
}

// begin_batch opens the outer transaction and takes the gate; a begin on the same connection then
// nests inside it. Committing the nested one merges its rows into the outer transaction, while
// destroying it uncommitted undoes its rows and no others.
TEST_F(TransactionTest, ABeginInsideABatchIsASavepointThatRollsBackAlone) {
    Result<Transaction> outer = connection_.begin_batch();
    ASSERT_TRUE(outer.ok());
    ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('outer')", {}).ok());
    {
        Result<Transaction> kept = connection_.begin();
        ASSERT_TRUE(kept.ok());
        ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('released')", {}).ok());
        ASSERT_TRUE(kept->commit().ok());
    }
    {
        Result<Transaction> undone = connection_.begin();
        ASSERT_TRUE(undone.ok());
        ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('undone')", {}).ok());
        // Breaks the UNIQUE rule against the row of the outer transaction. The failed statement
        // must not end that transaction, which still has to commit below.
        EXPECT_FALSE(connection_.run("INSERT INTO t (name) VALUES ('outer')", {}).ok());
    }
    // The savepoints never touched the gate: the outer transaction holds it.
    EXPECT_EQ(gate_->queue_length(), 1u);
    // The two rows are 'outer' and 'released'; 'undone' went with its savepoint.
    EXPECT_EQ(count(connection_), 2);
    ASSERT_TRUE(outer->commit().ok());
    EXPECT_EQ(gate_->queue_length(), 0u);
    // A new connection sees committed rows only, so it shows that the outer commit reached the
    // database.
    Connection second = open_connection(database_path(), gate_);
    EXPECT_EQ(count(second), 2);
    EXPECT_FALSE(*second.any_row("SELECT 1 FROM t WHERE name = 'undone'", {}));
}

TEST_F(TransactionTest, ARolledBackBatchTakesItsReleasedSavepointsWithIt) {
    Result<Transaction> outer = connection_.begin_batch();
    ASSERT_TRUE(outer.ok());
    Result<Transaction> inner = connection_.begin();
    ASSERT_TRUE(inner.ok());
    ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('released')", {}).ok());
    // This commit succeeds but is not final: the row now belongs to the outer transaction and
    // falls with it.
    ASSERT_TRUE(inner->commit().ok());
    outer->roll_back();
    EXPECT_EQ(gate_->queue_length(), 0u);
    EXPECT_EQ(count(connection_), 0);
    // Back to a transaction of its own, which takes the gate again.
    Result<Transaction> again = connection_.begin();
    ASSERT_TRUE(again.ok());
    // A savepoint would leave the length at 0, so 1 shows that this begin opened a real
    // transaction.
    EXPECT_EQ(gate_->queue_length(), 1u);
}

TEST_F(TransactionTest, AWriteOutsideATransactionPassesTheGateForItsStepOnly) {
    ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('a')", {}).ok());
    EXPECT_EQ(gate_->queue_length(), 0u);
    const Status duplicate = connection_.run("INSERT INTO t (name) VALUES ('a')", {});
    ASSERT_FALSE(duplicate.ok());
    EXPECT_TRUE(detail::is_unique_violation(duplicate.error()));
    EXPECT_EQ(gate_->queue_length(), 0u);
    // The first statement is valid and the second names an unknown column, so the script fails
    // after a write has already passed. The gate must be left on that path too.
    const Status script = connection_.execute("INSERT INTO t (name) VALUES ('b'); SELECT nothing");
    EXPECT_FALSE(script.ok());
    EXPECT_EQ(gate_->queue_length(), 0u);
    // The gate is free for this thread.
    gate_->enter();
    gate_->leave();
}

TEST_F(TransactionTest, AWriterWaitsAtTheGateWhileAnotherThreadHoldsIt) {
    Connection second = open_connection(database_path(), gate_);
    Result<Transaction> held = connection_.begin();
    ASSERT_TRUE(held.ok());
    // Here the waiter has no transaction: the single statement queues by itself.
    auto writer = std::async(std::launch::async, [&] {
        return second.run("INSERT INTO t (name) VALUES ('after')", {});
    });
    ASSERT_TRUE(eventually([&] { return gate_->queue_length() == 2; }));
    held->roll_back();
    EXPECT_TRUE(writer.get().ok());
    EXPECT_EQ(count(connection_), 1);
}

TEST_F(TransactionTest, AReadDoesNotWaitForTheGate) {
    ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('committed')", {}).ok());
    // Opened before the transaction begins, because opening a connection waits for the gate as
    // well and would block this thread.
    Connection reader = open_connection(database_path(), gate_);
    Result<Transaction> held = connection_.begin();
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(connection_.run("INSERT INTO t (name) VALUES ('uncommitted')", {}).ok());

    auto read = std::async(std::launch::async, [&] { return count(reader); });
    // Were the read waiting for the gate, this would run into the safety net.
    const auto answered = read.wait_for(std::chrono::seconds(60));
    // Rolls back before the assertion, because a future from std::async blocks in its destructor
    // until its task ends. Were the read stuck at the gate, returning early with the transaction
    // still open would hang the test.
    held->roll_back();
    ASSERT_EQ(answered, std::future_status::ready);
    // The reader sees the committed row and not the one still pending on the other connection.
    EXPECT_EQ(read.get(), 1);
}

TEST_F(TransactionTest, OpeningAFurtherConnectionWaitsForTheGate) {
    Result<Transaction> held = connection_.begin();
    ASSERT_TRUE(held.ok());
    auto opener = std::async(std::launch::async,
                             [&] { return Connection::open(database_path(), gate_).ok(); });
    ASSERT_TRUE(eventually([&] { return gate_->queue_length() == 2; }));
    ASSERT_TRUE(held->commit().ok());
    EXPECT_TRUE(opener.get());
}

}  // namespace
}  // namespace palomir::catalog
