/*
 * Narrows the calling thread's affinity mask on construction and puts the saved mask back on
 * destruction.
 */
#include "processor_limit.hpp"

namespace palomir::bench {

ProcessorLimit::ProcessorLimit(unsigned processors) {
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    if (CPU_COUNT(&saved_) <= static_cast<int>(processors)) return;
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    unsigned kept = 0;
    // Keeps the lowest-numbered allowed processors: with 2, 3, 6 and 7 allowed and a limit of 2,
    // processors 2 and 3 remain.
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < processors; ++cpu) {
        if (CPU_ISSET(cpu, &saved_)) {
            CPU_SET(cpu, &narrowed);
            ++kept;
        }
    }
    narrowed_ = sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
}

ProcessorLimit::~ProcessorLimit() {
    if (narrowed_) sched_setaffinity(0, sizeof saved_, &saved_);
}

}  // namespace palomir::bench
