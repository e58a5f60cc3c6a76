/*
 * Ends transactions, by commit or by rollback when one is destroyed unfinished. A non-null
 * connection_ marks a transaction as still open, and both endings clear it first, so it ends once.
 * A nested transaction is a savepoint and touches neither the batch flag nor the write gate. The
 * outermost one ends the SQLite transaction and then leaves the gate, which its thread must hold.
 */
#include <utility>

#include "palomir/catalog/connection.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::catalog::detail {

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), savepoint_(other.savepoint_) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        // Assigning over an open transaction undoes it before the other is taken over.
        roll_back();
        connection_ = std::exchange(other.connection_, nullptr);
        savepoint_ = other.savepoint_;
    }
    return *this;
}

Transaction::~Transaction() { roll_back(); }

Status Transaction::commit() {
    PALOMIR_CHECK(connection_ != nullptr, "a transaction is committed once");
    // Cleared before the statement runs, so the destructor does not roll back again after a failed
    // commit.
    Connection* connection = std::exchange(connection_, nullptr);
    --connection->open_transactions_;
    if (savepoint_) {
        // Every savepoint has the same name and SQLite picks the innermost, so nested transactions
        // must end in the reverse order of their start.
        Status released = connection->execute_unlocked("RELEASE nested");
        if (!released.ok()) {
            (void)connection->execute_unlocked("ROLLBACK TO nested; RELEASE nested");
        }
        return released;
    }
    connection->batch_ = false;
    Status committed = connection->execute_unlocked("COMMIT");
    if (!committed.ok()) {
        // A failed COMMIT leaves the transaction open; nothing of it may stay.
        (void)connection->execute_unlocked("ROLLBACK");
    }
    // Left after COMMIT or ROLLBACK has run, on success and failure alike, so the next writer does
    // not start while this transaction is open.
    connection->gate_->leave();
    return committed;
}

void Transaction::roll_back() noexcept {
    if (connection_ == nullptr) return;
    Connection* connection = std::exchange(connection_, nullptr);
    --connection->open_transactions_;
    if (savepoint_) {
        // Undone, then ended: the outer transaction goes on without it.
        run_without_throwing(
            [&] { (void)connection->execute_unlocked("ROLLBACK TO nested; RELEASE nested"); },
            "rolling a savepoint back does not throw",
            "an exception of unknown type escaped a rollback");
        return;
    }
    connection->batch_ = false;
    run_without_throwing([&] { (void)connection->execute_unlocked("ROLLBACK"); },
                         "rolling a transaction back does not throw",
                         "an exception of unknown type escaped a rollback");
    connection->gate_->leave();
}

}  // namespace palomir::catalog::detail
