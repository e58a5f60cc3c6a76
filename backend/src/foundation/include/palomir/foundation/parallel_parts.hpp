#pragma once

// Work split into parts that run at once on helper threads the process keeps:
// for one-off passes over large buffers outside the device's worker pool, such
// as copying freshly allocated memory, where the first touch of the pages
// costs more than the copy and is worth spreading over the cores, or
// converting a rendered piece while the device waits between pieces.
//
// Free functions: any thread, several at once.

#include <cstdint>
#include <functional>
#include <memory>

namespace palomir {

// The processors this process may run on: its affinity set (which a cpuset,
// container or `taskset` narrows), else the machine's hardware threads; at
// least 1. Worker pools size themselves by it so a narrowed process is never
// oversubscribed. Read once and kept for the life of the process (a test
// may put another count in place: detail::ProcessorThreadsInPlace). A
// result's bytes must not depend on it, only how the work is shared.
std::uint32_t processor_threads() noexcept;

// How many parts `amount` units of work make when each part should get at
// least `least_per_part` units (positive): at least 1, at most processor_threads().
std::uint32_t parts_for(std::uint64_t amount, std::uint64_t least_per_part);

// Runs work(part) once for every part in [0, parts), all finished before this
// returns: on the calling thread and on helper threads, each part on whichever
// takes it first. The helpers are started the first time calls want them, at
// most one fewer than processor_threads(), and kept, blocked between calls;
// the calling thread takes parts too, so the parts no helper is free for (or
// none could be started for) run on it, and `work` may itself call
// run_in_parts. `work` must not throw.
void run_in_parts(std::uint32_t parts, const std::function<void(std::uint32_t)>& work);

// Parts handed to the helpers without waiting for them, so that the caller
// goes on with other work meanwhile: wait() runs on the calling thread the
// parts no helper has taken yet and returns once every part has finished.
// `work` must outlive the wait and must not throw; the destructor waits. A
// default-constructed or waited-for handle waits for nothing. One thread at
// a time.
class PartsInFlight {
  public:
    PartsInFlight() = default;
    PartsInFlight(PartsInFlight&& other) noexcept = default;
    PartsInFlight& operator=(PartsInFlight&& other) noexcept;
    PartsInFlight(const PartsInFlight&) = delete;
    PartsInFlight& operator=(const PartsInFlight&) = delete;
    ~PartsInFlight();

    void wait();
    // Whether some part may not have finished yet (wait() has more to do).
    bool pending() const { return call_ != nullptr; }

  private:
    friend PartsInFlight start_parts(std::uint32_t parts,
                                     const std::function<void(std::uint32_t)>& work);
    std::shared_ptr<void> call_;
};

// Starts work(part) for every part in [0, parts) on the helpers, as
// run_in_parts would, and returns at once.
PartsInFlight start_parts(std::uint32_t parts, const std::function<void(std::uint32_t)>& work);

namespace detail {

// processor_threads() read afresh from the calling thread's affinity set.
std::uint32_t count_processor_threads() noexcept;

// processor_threads() answers `threads` (at least 1) while this lives, for
// tests that show a result is the same whatever the machine's processors:
// made before the work whose threads it sets (a device, an encoder) and kept
// until that work is done. One at a time.
class ProcessorThreadsInPlace {
  public:
    explicit ProcessorThreadsInPlace(std::uint32_t threads);
    ProcessorThreadsInPlace(const ProcessorThreadsInPlace&) = delete;
    ProcessorThreadsInPlace& operator=(const ProcessorThreadsInPlace&) = delete;
    ~ProcessorThreadsInPlace();

  private:
    std::uint32_t before_;
};

}  // namespace detail

}  // namespace palomir
