#include "palomir/map/background_thread.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace palomir::map::detail {

void markBackgroundThread() {
#if defined(__linux__)
    // Batch threads keep their weight, so they are not starved on a busy
    // machine, as an idle priority would starve them; they only give up
    // preempting others on wake-up. Any thread may take this policy and
    // leave it again.
    thread_local const bool marked = [] {
        sched_param param{};
        param.sched_priority = 0;
        return sched_setscheduler(0, SCHED_BATCH, &param) == 0;
    }();
    (void)marked;
#endif
}

}  // namespace palomir::map::detail
