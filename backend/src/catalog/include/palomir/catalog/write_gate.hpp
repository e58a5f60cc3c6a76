#pragma once

// The write gate of one catalog package and the write transactions that hold it.
//
// Every connection of one package in this process shares one WriteGate, so that
// writers queue here, first come first served, instead of colliding on
// SQLite's file lock. The gate is held for a whole transaction, for one step of
// a writing statement outside a transaction, and for one script run outside a
// transaction. It is not re-entrant: a thread that holds it and asks again is a
// programming error. Readers never take it (the database runs in WAL mode).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "palomir/foundation/error.hpp"

namespace palomir::catalog::detail {

class Connection;

// A ticket lock. Any thread may enter; the thread that entered leaves.
class WriteGate {
  public:
    WriteGate() = default;
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

    // Returns once the calling thread holds the gate, after every thread that
    // asked before it; no time limit.
    void enter();
    // Releases the gate the calling thread holds.
    void leave();

    // The number of threads that hold the gate or wait for it.
    std::uint64_t queue_length() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t now_serving_ = 0;
    std::thread::id holder_;
};

// A write transaction (BEGIN IMMEDIATE) on one connection, holding the
// connection's gate from its start to its commit or rollback, or a savepoint
// inside a batch. Made only by Connection::begin and begin_batch; used on the
// thread that began it, and ended before the transaction it lies in.
// Destroying an open transaction rolls it back.
class Transaction {
  public:
    Transaction(Transaction&& other) noexcept;
    // Rolls back the transaction this one still holds, then takes the other's.
    Transaction& operator=(Transaction&& other) noexcept;
    ~Transaction();

    // Commits once. When COMMIT fails the transaction is rolled back, the gate
    // is left and COMMIT's error is returned. A savepoint is released into the
    // transaction it lies in, which still has to commit.
    Status commit();

    // Rolls back and leaves the gate; nothing on a transaction no longer open.
    // A failing ROLLBACK is ignored.
    void roll_back() noexcept;

  private:
    friend class Connection;
    Transaction(Connection* connection, bool savepoint)
        : connection_(connection), savepoint_(savepoint) {}

    Connection* connection_ = nullptr;
    bool savepoint_ = false;
};

}  // namespace palomir::catalog::detail
