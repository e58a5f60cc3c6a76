#pragma once

// What a job reports and what its announcements carry: the job's state, its
// status and the results of its finished items. Plain values, copied into every
// announcement; any thread may read a copy it holds.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "palomir/foundation/error.hpp"

namespace palomir::jobs {

// A job's number within one runner: 1 for the first, never reused.
using JobId = std::uint64_t;

// The last three states are final: a job in one of them never changes again.
// The wire value is this value plus one.
enum class JobState : std::uint8_t {
    queued = 0,
    running = 1,
    succeeded = 2,
    failed = 3,
    cancelled = 4,
};

// How one item ended; indexes the four item counters of JobStatus. The wire
// value is this value plus one.
enum class ItemOutcome : std::uint8_t {
    succeeded = 0,
    failed = 1,
    skipped = 2,
    cancelled = 3,
};

using WallClock = std::chrono::system_clock;

struct JobStatus {
    JobId id = 0;
    // The job type given at submission.
    std::string type;
    // The identifier clients see, given at submission.
    std::string job_id;
    JobState state = JobState::queued;
    // Empty until the work sets a phase.
    std::string phase;
    // Items finished so far, and the count the work announced (0 until set);
    // the runner relates neither to the other.
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // The item being worked on; empty between items.
    std::string current_item;
    // Progress within the current item, 0 to 1.
    double item_progress = 0.0;
    // Finished items per outcome.
    std::uint64_t succeeded = 0;
    std::uint64_t failed = 0;
    std::uint64_t skipped = 0;
    std::uint64_t cancelled = 0;
    // Set only when the job ended failed.
    std::optional<Error> failure;
    WallClock::time_point submitted_at;
    std::optional<WallClock::time_point> started_at;
    std::optional<WallClock::time_point> finished_at;
};

// One finished item. The runner counts the outcome and passes the rest on.
struct ItemResult {
    std::string item;
    ItemOutcome outcome = ItemOutcome::succeeded;
    std::optional<Error> error;
    // Why the item ended as it did (a short word for skipped items).
    std::string reason;
    // What the item produced.
    std::string output;
};

// Whether `state` is succeeded, failed or cancelled.
constexpr bool is_final(JobState state) { return state >= JobState::succeeded; }

}  // namespace palomir::jobs
