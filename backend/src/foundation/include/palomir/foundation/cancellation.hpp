#pragma once

// The stop signal handed to the work of a render or a job. A token joins a stop
// source of its own with an optional further stop token (a caller's, a job's)
// and reads as cancelled as soon as either has had a stop requested. Work only
// tests the token; whoever holds it (or the further token's source) asks for the
// stop.
//
// Copies share the token's own source, so a stop requested through any copy is
// seen by all. Threads: every operation may be called from any thread at any
// time; reading the state takes no lock. A stop request runs the callbacks
// registered on that source at once, on the requesting thread.

#include <stop_token>

namespace palomir {

class CancellationToken {
  public:
    // A fresh source of its own and no further token: cancelled only through
    // request_stop().
    CancellationToken() = default;
    // A fresh source of its own, joined with `parent` (which may be empty).
    explicit CancellationToken(std::stop_token parent);

    // Whether a stop was requested on the token's own source or on the joined
    // token. Never blocks.
    bool is_cancelled() const noexcept;

    // Asks the token's own source to stop; true when this call made the request
    // (false when it had been made before).
    bool request_stop() noexcept;

    // The token of the token's own source, for work that takes a std::stop_token
    // or for joining another CancellationToken to this one.
    std::stop_token stop_token() const noexcept;

  private:
    std::stop_source source_;
    std::stop_token linked_;
};

}  // namespace palomir
