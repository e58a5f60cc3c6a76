/*
 * Loads chosen processors with forked children that spin until the object is destroyed. The
 * constructor picks processors from the calling thread's affinity mask and records a child and its
 * processor together, so equal indices in the two lists belong to one child. The destructor works
 * from the list of children.
 */
#include "busy_processors.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "child_process.hpp"

namespace palomir::bench {

BusyProcessors::BusyProcessors(unsigned count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Without the mask no child is started, and `count()` is 0.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    // The converters run on the first k_converter_processors allowed ones.
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE && processors.size() < k_converter_processors; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
    }
    if (processors.size() > count) processors.resize(count);
    for (const int cpu : processors) {
        const pid_t child = fork();
        if (child < 0) break;
        if (child == 0) {
            // Only system calls and a loop between fork and the end: the
            // parent has threads.
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            // The empty `asm` counts as a side effect, so the compiler must keep the endless loop.
            for (;;) asm volatile("" ::: "memory");
        }
        children_.push_back(child);
        processors_.push_back(cpu);
    }
}

BusyProcessors::~BusyProcessors() {
    // All are killed before the first wait, so none keeps spinning while another is reaped.
    for (const pid_t child : children_) kill(child, SIGKILL);
    for (const pid_t child : children_) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace palomir::bench
