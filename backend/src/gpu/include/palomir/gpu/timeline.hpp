#pragma once

// A timeline of the work a device ran, for finding where its threads idle: one
// entry per parallel loop (a dispatch, a row pass, a copy) and one per
// submitted command list. Recorded only by a device created with
// DeviceOptions::timeline; otherwise nothing is measured.

#include <cstdint>
#include <string>
#include <vector>

namespace palomir::gpu {

enum class TimelineKind : std::uint8_t { dispatch, row_pass, copy, list };

struct TimelineEntry {
    TimelineKind kind = TimelineKind::dispatch;
    std::string label;  // the kernel, the row pass's first kernel, or the list's name
    // Seconds of the steady clock. A loop: from its publication to the return
    // of the thread that ran it. A list: from its execution's start to its end,
    // with `recorded` the time its recording began.
    double start = 0.0;
    double end = 0.0;
    double recorded = 0.0;
    std::uint64_t indices = 0;  // the loop's indices (tasks or bands)
    // Loops only, in thread-seconds: the time the threads spent running the
    // loop's indices, and the time helpers took from the loop's publication to
    // their first index.
    double busy = 0.0;
    double joining = 0.0;
    // Loops only: the thread-seconds threads that had run out of indices
    // waited for the loop's last index, and the seconds from the end of that
    // index to the loop's end (the running thread's return).
    double finishing = 0.0;
    double closing = 0.0;
    unsigned threads = 0;  // threads that ran at least one index
    unsigned woken = 0;    // sleeping workers woken for the loop
};

}  // namespace palomir::gpu
