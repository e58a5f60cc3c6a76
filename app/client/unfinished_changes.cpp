#include "palomir/client/unfinished_changes.hpp"

#include <algorithm>
#include <cassert>
#include <memory>
#include <optional>

namespace palomir::client {

void UnfinishedChanges::Mark::end() {
    if (UnfinishedChanges* changes = std::exchange(changes_, nullptr)) changes->ended();
}

UnfinishedChanges::Mark UnfinishedChanges::begin() {
    ++count_;
    return Mark(this);
}

void UnfinishedChanges::ended() {
    assert(count_ > 0);
    if (--count_ > 0) return;
    for (const CallCompletion<std::monostate>& waiting : std::exchange(waiting_, {}))
        waiting(std::monostate{});
}

Task<> UnfinishedChanges::finish(Clock& clock, std::chrono::nanoseconds wait) {
    // Nothing to wait for, or no time left to wait.
    if (count_ == 0 || wait <= std::chrono::nanoseconds(0)) co_return;
    // Whichever comes first: the last answer or the end of the wait.
    auto ticket = std::make_shared<std::optional<Clock::Ticket>>();
    // The call is a named local, not a temporary of the co_await: GCC 12
    // destroys such a temporary's lambda twice, and the second release of
    // its copy of the ticket freed the ticket still read below.
    Call<std::monostate> call(
        [this, &clock, wait, ticket](const CallCompletion<std::monostate>& done) {
            waiting_.push_back(done);
            *ticket = clock.schedule(wait, [done] { done(std::monostate{}); });
        },
        {});
    const Result<std::monostate> ended = co_await std::move(call);
    (void)ended;
    if (*ticket) clock.unschedule(**ticket);
}

Task<> UnfinishedChanges::finishEach(Clock& clock, std::chrono::nanoseconds wait,
                                     std::vector<Finishing> finishings) {
    const std::chrono::nanoseconds until = clock.now() + wait;
    for (const Finishing& finishing : finishings) {
        co_await finishing(std::max(until - clock.now(), std::chrono::nanoseconds(0)));
    }
}

}  // namespace palomir::client
