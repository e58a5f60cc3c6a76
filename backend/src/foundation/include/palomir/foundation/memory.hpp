#pragma once

// Memory facts for the engine's budgets, and a watch that tells one handler when
// the system's memory pressure changes so caches can be shed.
//
// physical_memory_bytes() may be called from any thread. A MemoryPressureWatch
// owns one thread of its own ("palomir.memory-pressure", cut to the 15 bytes
// Linux allows) and the handler it was given; the handler runs only on that
// thread, never twice at once. The watch may be destroyed from any thread except
// its own (that is, not from inside its handler).
//
// Where pressure comes from: the watch polls the kernel's pressure-stall figures
// in /proc/pressure/memory at an interval. Within them,
//   - "full avg10" at or above 30 (per cent of the last ten seconds in which every
//     task stalled on memory) is critical;
//   - else "some avg10" at or above 10 (some task stalled) is warning;
//   - else normal.
// When that file cannot be read (kernels without pressure-stall information),
// /proc/meminfo stands in: MemAvailable below 5 % of MemTotal is critical, below
// 10 % is warning, else normal. When neither can be read, the level is left as
// it was.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace palomir {

enum class MemoryPressure : int {
    normal = 0,    // pressure has returned to normal
    warning = 1,   // the system asks for memory to be released
    critical = 2,  // memory is critically short
};

// The memory this process can use, in bytes: the machine's physical memory,
// bounded by the memory limit of the process's control group (and of the groups
// above it) where one is set. 0 when the machine's memory cannot be read.
std::uint64_t physical_memory_bytes() noexcept;

class MemoryPressureWatch {
  public:
    using Handler = std::function<void(MemoryPressure)>;

    // Where the watch reads pressure from and how often. Tests point the paths
    // at files of their own.
    struct Options {
        std::filesystem::path pressure_path = "/proc/pressure/memory";
        std::filesystem::path meminfo_path = "/proc/meminfo";
        std::chrono::milliseconds interval{1000};  // positive
    };

    // Starts watching at once, with the system's sources polled every second.
    // The handler must not be empty and must not throw; it is called whenever
    // the level changes, the first time when it first differs from normal.
    // Throws std::system_error when the watch's thread cannot be started.
    explicit MemoryPressureWatch(Handler handler);
    MemoryPressureWatch(Handler handler, Options options);

    // Stops watching. A handler call in progress finishes first; when this
    // returns, the handler has been destroyed and will not run again.
    ~MemoryPressureWatch();

    MemoryPressureWatch(const MemoryPressureWatch&) = delete;
    MemoryPressureWatch& operator=(const MemoryPressureWatch&) = delete;
    MemoryPressureWatch(MemoryPressureWatch&&) = delete;
    MemoryPressureWatch& operator=(MemoryPressureWatch&&) = delete;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

namespace detail {

// physical_memory_bytes() with its sources passed in: `system_bytes` bounded by
// the "memory.max" files under `cgroup_root` for the group named on the "0::"
// line of `proc_self_cgroup` and for each group above it. A file that is
// missing, says "max" or holds no number sets no bound.
std::uint64_t physical_memory_bytes(std::uint64_t system_bytes,
                                    const std::filesystem::path& proc_self_cgroup,
                                    const std::filesystem::path& cgroup_root) noexcept;

// The level that a /proc/pressure/memory text stands for; nothing when the text
// has no readable "some" line. A missing "full" line counts as no full stall.
std::optional<MemoryPressure> pressure_from_psi(std::string_view text);

// The level that a /proc/meminfo text stands for; nothing when MemTotal or
// MemAvailable is missing or MemTotal is 0.
std::optional<MemoryPressure> pressure_from_meminfo(std::string_view text);

}  // namespace detail

}  // namespace palomir
