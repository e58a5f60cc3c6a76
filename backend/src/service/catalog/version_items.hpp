#pragma once

// The item reports of a version job while the rest of one version's work
// (an export's encoding and writing) runs on a thread of its own beside the
// next version's task. The job's observers still see what a job run in one
// loop shows: items begun and finished one at a time, in the order of the
// versions, the progress of the current item only.
//
// Threads: made, begun, settled and destroyed on the job's worker; progress
// may come from any thread (the engine's render thread); the rest of a
// version runs on the object's own thread, one at a time, in the order given.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "palomir/foundation/serial_queue.hpp"
#include "palomir/jobs/job_context.hpp"

namespace palomir::service::detail {

class VersionItems {
  public:
    explicit VersionItems(jobs::JobContext& context) : context_(context) {}
    ~VersionItems();
    VersionItems(const VersionItems&) = delete;
    VersionItems& operator=(const VersionItems&) = delete;

    // Makes `item` the current item, or the next one while the item before it
    // is still being finished.
    void begin(std::string item);
    // The progress of the item begun last; held back while it waits.
    void progress(double progress);
    // Ends the current item now. Contract: nothing is being finished.
    void finish(jobs::ItemResult result);
    // Ends the current item with the result of `rest`, which runs on the
    // object's thread while the worker goes on; inline when no thread can be
    // made. Contract: nothing is being finished.
    void finish_later(std::function<jobs::ItemResult()> rest);
    // Waits until the item being finished, if any, has been.
    void settle();
    // Whether an item ended cancelled.
    bool any_cancelled() const;

  private:
    // With mutex_ held: ends the current item and begins the waiting one.
    void end_current(jobs::ItemResult result);

    jobs::JobContext& context_;
    mutable std::mutex mutex_;
    std::condition_variable settled_;
    bool finishing_ = false;
    std::optional<std::string> waiting_;
    std::optional<double> waiting_progress_;
    bool cancelled_ = false;
    // Made for the first rest of a version.
    std::optional<SerialQueue> rest_;
};

}  // namespace palomir::service::detail
