#include "palomir/foundation/cancellation.hpp"

#include <utility>

namespace palomir {

CancellationToken::CancellationToken(std::stop_token parent) : linked_(std::move(parent)) {}

// Both reads load the shared stop state with acquire ordering, so whatever the
// requester wrote before its request is visible once the stop is seen.
bool CancellationToken::is_cancelled() const noexcept {
    return source_.stop_requested() || linked_.stop_requested();
}

bool CancellationToken::request_stop() noexcept { return source_.request_stop(); }

std::stop_token CancellationToken::stop_token() const noexcept { return source_.get_token(); }

}  // namespace palomir
