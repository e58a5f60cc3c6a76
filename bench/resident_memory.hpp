#pragma once

// The process's resident memory as the kernel reports it, for benchmarks that
// count peak memory: a field of /proc/self/status in bytes, and the reset of
// its high-water mark so that a run's peak is its own. Zero when the status
// cannot be read.

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace palomir::bench {

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS").
inline double status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtod(line.c_str() + field.size() + 1, nullptr) * 1024.0;
        }
    }
    return 0.0;
}

// Resets the high-water mark of resident memory to what is resident now.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The high-water mark of resident memory since the last reset, in MiB.
inline double peak_memory_mib() { return status_bytes("VmHWM") / (1024.0 * 1024.0); }

}  // namespace palomir::bench
