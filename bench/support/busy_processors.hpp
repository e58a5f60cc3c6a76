#pragma once

// A busy machine for the loaded runs of the converter benchmarks: child
// processes that spin, each pinned to one of the processors the converters
// run on (the first of them), for as long as the object lives. Every
// converter compared meets the same load.

#include <sys/types.h>

#include <vector>

namespace palomir::bench {

class BusyProcessors {
  public:
    // Starts one spinning process on each of the first `count` of the
    // converters' processors (fewer when the machine has fewer).
    explicit BusyProcessors(unsigned count);
    // Kills and reaps them.
    ~BusyProcessors();
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

    unsigned count() const { return static_cast<unsigned>(children_.size()); }
    // The processor each spinning process keeps to.
    const std::vector<int>& processors() const { return processors_; }

  private:
    std::vector<pid_t> children_;
    std::vector<int> processors_;
};

}  // namespace palomir::bench
