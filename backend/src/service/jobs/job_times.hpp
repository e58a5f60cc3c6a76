#pragma once

// Job times as the schema carries them: nanoseconds since the epoch.

#include <chrono>
#include <cstdint>

#include "palomir/jobs/job_status.hpp"

namespace palomir::service::detail {

inline std::int64_t nanoseconds_of(jobs::WallClock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

}  // namespace palomir::service::detail
