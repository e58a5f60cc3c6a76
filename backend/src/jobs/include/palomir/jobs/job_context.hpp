#pragma once

// What a job's work receives from the runner: its cancellation token and the
// operations through which it reports its phase, its item count and, item by
// item, its progress and results.
//
// Threads: the work may call these from the runner's worker thread or from
// threads of its own, but only while its work call runs; the context is gone
// once the work returns. Every operation but cancellation() briefly takes the
// runner's lock. Reports never block on the callbacks that receive them.

#include <cstdint>
#include <string>

#include "palomir/foundation/cancellation.hpp"
#include "palomir/jobs/job_status.hpp"

namespace palomir::jobs {

class JobContext {
  public:
    virtual ~JobContext() = default;

    // Reads as cancelled once the job was cancelled or the runner is stopping.
    // Work that takes a std::stop_token passes its stop_token(). Stop callbacks
    // registered on it run under the runner's lock and must not call back into
    // the runner.
    virtual const CancellationToken& cancellation() const = 0;

    // Replaces the phase text and announces at once.
    virtual void set_phase(std::string phase) = 0;

    // Replaces the item count. Announces nothing by itself: the new total
    // travels with the next announcement.
    virtual void set_total(std::uint64_t total) = 0;

    // Makes `item` the current item with progress 0.
    virtual void begin_item(std::string item) = 0;

    // Sets the current item's progress, clamped to [0, 1] (a NaN is kept).
    virtual void set_item_progress(double progress) = 0;

    // Ends the current item: counts one more done and one more of the result's
    // outcome, and hands the result to the next announcement.
    virtual void finish_item(ItemResult result) = 0;

    // Ends the current item like finish_item, without a result to pass on.
    virtual void count_item(ItemOutcome outcome) = 0;

    // begin_item, set_item_progress, finish_item and count_item announce at
    // most once per update interval of the runner; a report that falls inside
    // the interval is sent by one later announcement that carries the latest
    // status and every item result gathered meanwhile.

  protected:
    JobContext() = default;
    JobContext(const JobContext&) = delete;
    JobContext& operator=(const JobContext&) = delete;
};

}  // namespace palomir::jobs
