#pragma once

// The errors every merge reports the same way: a cancelled run, and one whose
// pictures do not fit in memory.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "palomir/foundation/error.hpp"

namespace palomir::merge::detail {

inline Error cancelled() { return Error(ErrorCode::cancelled, "the merge was cancelled"); }

inline Error too_large(std::uint64_t bytes) {
    return Error(ErrorCode::out_of_memory, "the merge does not fit in memory")
        .with_detail("requested_bytes", static_cast<std::int64_t>(std::min<std::uint64_t>(
                                            bytes, std::numeric_limits<std::int64_t>::max())));
}

}  // namespace palomir::merge::detail
