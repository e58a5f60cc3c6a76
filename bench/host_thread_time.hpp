#pragma once

// The processor time of one thread of this process, read from the kernel's
// per-thread scheduler statistics, so that a benchmark can report the host
// queue thread's share of each call. Reads /proc; zero when the statistics
// cannot be read.
//
// Threads inherit their creator's name, so threads started from the host queue
// (the socket endpoint's) are also called "palomir.host": find the queue
// thread by name only where no such threads run, else by its id.

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace palomir::bench {

// Nanoseconds that thread `tid` has spent on a processor so far.
inline std::uint64_t thread_cpu_ns(pid_t tid) {
    std::ifstream schedstat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    std::uint64_t on_cpu = 0;
    schedstat >> on_cpu;
    return on_cpu;
}

// The id of the first thread named `name`, or 0.
inline pid_t thread_named(const std::string& name) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    pid_t found = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::string thread_name;
        std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"),
                     thread_name);
        if (thread_name == name) {
            found = static_cast<pid_t>(std::stol(entry->d_name));
            break;
        }
    }
    ::closedir(tasks);
    return found;
}

}  // namespace palomir::bench
