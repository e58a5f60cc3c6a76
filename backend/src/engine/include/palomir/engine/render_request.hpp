#pragma once

// The vocabulary of a render job: how urgent it is, which stream of work it
// belongs to, the work it runs and the completion that receives its outcome;
// the status of a job that did not run to its end; and scaled_size, the one
// rule by which a reduced render derives its pixel size.
//
// Plain values and pure functions: any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string_view>

#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::engine {

// A smaller value is more urgent.
enum class RenderPriority : std::uint8_t {
    interactive = 0,  // viewport renders of render sessions, colour samples
    thumbnail = 1,
    output = 2,      // export and picture renders, frame reads for merges
    analysis = 3,    // segmentations
    background = 4,  // precomputation of baked results
};

// Handed out by a scheduler: 1 for its first job, then one more for each
// further job (refused ones included); never reused within one scheduler.
using JobId = std::uint64_t;

struct RenderJob {
    RenderPriority priority = RenderPriority::interactive;
    // 0: the job replaces no other job and is never replaced. Otherwise the
    // stream of work in which only the newest job matters.
    std::uint64_t key = 0;
    // For a non-zero key: whether this job, arriving while a job of the same
    // key runs, asks the running one to stop (it then ends superseded).
    bool interrupt = false;
    // Must not be empty. The token is valid only until the work returns.
    std::function<Status(const CancellationToken&)> work;
    // May be empty: then it is simply not called.
    std::function<void(Status)> completion;
    // The caller's stop token (may have no stop state); stopping it cancels the job.
    std::stop_token cancellation;
    // The job waits in the queue until then, letting later jobs run before
    // it; the default, the clock's epoch, has passed. Waiting, it is still
    // replaced by a newer job of its key and ended by a cancel.
    std::chrono::steady_clock::time_point not_before{};
};

// The reasons of the not-finished status.
inline constexpr std::string_view k_reason_cancelled = "cancelled";
inline constexpr std::string_view k_reason_superseded = "superseded";
inline constexpr std::string_view k_reason_stopped = "stopped";

// CANCELLED "the render did not finish" with the one text detail "reason".
Error render_not_finished(std::string_view reason);

// The size of a render of `size` at `scale`: each side multiplied, rounded
// half away from zero, and kept within [1, the side]. Contract: both sides
// above 0 and `scale` in (0, 1].
pipeline::ImageSize scaled_size(pipeline::ImageSize size, double scale);

}  // namespace palomir::engine
