/*
 * Lets one thread write at a time, in order of arrival: enter draws a ticket and waits until it is
 * served, and leave serves the next.
 */
#include "palomir/catalog/write_gate.hpp"

#include "palomir/foundation/check.hpp"

namespace palomir::catalog::detail {

void WriteGate::enter() {
    std::unique_lock lock(mutex_);
    PALOMIR_CHECK(holder_ != std::this_thread::get_id(),
                  "a thread that holds the write gate does not ask for it again");
    const std::uint64_t ticket = next_ticket_++;
    turn_.wait(lock, [&] { return now_serving_ == ticket; });
    holder_ = std::this_thread::get_id();
}

void WriteGate::leave() {
    {
        const std::lock_guard lock(mutex_);
        PALOMIR_CHECK(holder_ == std::this_thread::get_id(),
                      "the write gate is left by the thread that holds it");
        ++now_serving_;
        // Clearing the holder lets the same thread enter again later.
        holder_ = std::thread::id();
    }
    // Every waiter re-tests its own ticket.
    turn_.notify_all();
}

std::uint64_t WriteGate::queue_length() const {
    const std::lock_guard lock(mutex_);
    // Counts the holder as well as the waiters: with next_ticket_ 5 and now_serving_ 3, ticket 3
    // holds the gate, 4 waits, and the result is 2.
    return next_ticket_ - now_serving_;
}

}  // namespace palomir::catalog::detail
