// The line budget that the connections of one endpoint share.

#include "line_budget.hpp"

namespace palomir::service::detail {

LineBudget::Hold LineBudget::take(std::size_t bytes, bool long_line,
                                  const std::atomic<bool>& abandoned) {
    std::unique_lock lock(mutex_);
    given_back_.wait(lock, [&] {
        return abandoned.load() || (in_use_ + bytes <= k_line_budget &&
                                    (!long_line || long_in_use_ + bytes <= k_long_lines_budget));
    });
    // Nothing has been counted yet, so the empty hold owes nothing back.
    if (abandoned.load()) return {};
    in_use_ += bytes;
    if (long_line) long_in_use_ += bytes;
    return Hold(this, bytes, long_line);
}

// Taking the mutex first means a waiter that read its flag just before it was set is already
// asleep when the notify comes, and cannot miss it.
void LineBudget::wake_all() {
    { std::lock_guard lock(mutex_); }
    given_back_.notify_all();
}

void LineBudget::give_back(std::size_t bytes, bool long_line) {
    {
        std::lock_guard lock(mutex_);
        in_use_ -= bytes;
        if (long_line) long_in_use_ -= bytes;
    }
    // Waiters need different amounts, so waking only one could pick a reader that still does not
    // fit.
    given_back_.notify_all();
}

}  // namespace palomir::service::detail
