#pragma once

// Benchmarks that compare us with another program run both on the same
// processors: the first few the process may use.

#include <sched.h>

namespace palomir::bench {

// How many: the goals are set for 8 threads, and on a larger machine every
// program compared runs on the same 8.
inline constexpr unsigned k_compared_processors = 8;

// Narrows the calling thread to the first `processors` processors it may run
// on (k_compared_processors unless told), for as long as the object lives;
// threads and child processes started meanwhile inherit that. Nothing changes
// on a machine with fewer.
class ProcessorLimit {
  public:
    explicit ProcessorLimit(unsigned processors = k_compared_processors);
    ~ProcessorLimit();
    ProcessorLimit(const ProcessorLimit&) = delete;
    ProcessorLimit& operator=(const ProcessorLimit&) = delete;

  private:
    cpu_set_t saved_;
    bool narrowed_ = false;
};

}  // namespace palomir::bench
