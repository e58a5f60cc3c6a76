#pragma once

// Work that a stop need not wait for: run on a thread of its own while the
// caller waits for its result or for a stop, whichever comes first. A stopped
// caller returns at once and the work runs on to its end unheard, with what
// it owns (an encoder cannot be interrupted, and a stop must not wait for a
// whole HEIF picture). The threads left running are joined before the
// process, or the library, ends, so that no work outlives the code it runs.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::exporting {

// The work's bytes, or CANCELLED "the export was stopped" once `stop` is
// requested before the work ends (also when it was requested before the
// call: the work then never starts). `work` owns what it reads: it may run
// after the call has returned. Without a thread of its own the work runs on
// the caller's.
Result<std::vector<std::uint8_t>> run_abandonable(
    std::stop_token stop, std::function<Result<std::vector<std::uint8_t>>()> work);

}  // namespace palomir::exporting
