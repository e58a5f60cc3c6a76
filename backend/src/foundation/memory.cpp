#include "palomir/foundation/memory.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/serial_queue.hpp"

namespace palomir {
namespace {

// Every file read here is a small kernel text; anything larger is not what we
// expect and is treated as unreadable.
constexpr std::size_t k_max_file_bytes = 64 * 1024;

// Thresholds of the pressure levels; see the header.
constexpr double k_psi_critical_full_avg10 = 30.0;
constexpr double k_psi_warning_some_avg10 = 10.0;
constexpr unsigned k_meminfo_critical_percent = 5;
constexpr unsigned k_meminfo_warning_percent = 10;

constexpr std::string_view k_thread_name = "palomir.memory-pressure";

// The whole file, or nothing when it cannot be opened or read or is too large.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[4096];
    bool ok = true;
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 || text.size() + static_cast<std::size_t>(count) > k_max_file_bytes) {
            ok = false;
            break;
        }
        if (count == 0) break;
        text.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        const std::string_view part = text.substr(0, end);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view k_space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(k_space);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(k_space);
    return text.substr(first, last - first + 1);
}

// A whole text of decimal digits as an unsigned number; nothing otherwise.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The "avg10=" figure of one pressure line ("some avg10=1.50 avg60=... total=..."):
// a finite, non-negative percentage, or nothing.
std::optional<double> psi_avg10(std::string_view line) {
    constexpr std::string_view k_key = "avg10=";
    for (const std::string_view field : split(line, ' ')) {
        if (!field.starts_with(k_key)) continue;
        const std::string_view number = field.substr(k_key.size());
        double value = 0.0;
        const char* end = number.data() + number.size();
        const auto [stop, error] =
            std::from_chars(number.data(), end, value, std::chars_format::fixed);
        if (number.empty() || error != std::errc() || stop != end || !std::isfinite(value) ||
            value < 0.0) {
            return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

// The memory.max bound of one control group, or nothing when it sets none.
std::optional<std::uint64_t> cgroup_memory_max(const std::filesystem::path& group) {
    const std::optional<std::string> text = read_small_file(group / "memory.max");
    if (!text) return std::nullopt;
    return parse_unsigned(trim(*text));  // "max" reads as no number: no bound
}

std::uint64_t bounded_by_cgroups(std::uint64_t system_bytes,
                                 const std::filesystem::path& proc_self_cgroup,
                                 const std::filesystem::path& cgroup_root) {
    const std::optional<std::string> listing = read_small_file(proc_self_cgroup);
    if (!listing) return system_bytes;
    constexpr std::string_view k_unified_prefix = "0::";
    for (const std::string_view line : split(*listing, '\n')) {
        if (!line.starts_with(k_unified_prefix)) continue;
        const std::string_view group = trim(line.substr(k_unified_prefix.size()));
        if (!group.starts_with('/')) return system_bytes;
        const std::vector<std::string_view> parts = split(group, '/');
        // A group outside this process's cgroup namespace shows as a path that
        // climbs above the root; it cannot be found under our mount.
        if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return system_bytes;

        // A limit on any group above ours bounds this process just as well.
        std::uint64_t bytes = system_bytes;
        std::filesystem::path path = cgroup_root;
        if (const auto limit = cgroup_memory_max(path)) bytes = std::min(bytes, *limit);
        for (const std::string_view part : parts) {
            path /= part;
            if (const auto limit = cgroup_memory_max(path)) bytes = std::min(bytes, *limit);
        }
        return bytes;
    }
    return system_bytes;
}

}  // namespace

namespace detail {

std::uint64_t physical_memory_bytes(std::uint64_t system_bytes,
                                    const std::filesystem::path& proc_self_cgroup,
                                    const std::filesystem::path& cgroup_root) noexcept {
    try {
        return bounded_by_cgroups(system_bytes, proc_self_cgroup, cgroup_root);
    } catch (...) {
        return system_bytes;  // out of memory while reading the bound: no bound
    }
}

std::optional<MemoryPressure> pressure_from_psi(std::string_view text) {
    std::optional<double> some;
    double full = 0.0;
    for (const std::string_view line : split(text, '\n')) {
        const bool is_some = line.starts_with("some ");
        const bool is_full = line.starts_with("full ");
        if (!is_some && !is_full) continue;
        const std::optional<double> value = psi_avg10(line);
        if (!value) return std::nullopt;
        if (is_some) {
            some = *value;
        } else {
            full = *value;
        }
    }
    if (!some) return std::nullopt;
    if (full >= k_psi_critical_full_avg10) return MemoryPressure::critical;
    if (*some >= k_psi_warning_some_avg10) return MemoryPressure::warning;
    return MemoryPressure::normal;
}

std::optional<MemoryPressure> pressure_from_meminfo(std::string_view text) {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
    for (const std::string_view line : split(text, '\n')) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        if (key != "MemTotal" && key != "MemAvailable") continue;
        // "MemTotal:       16318396 kB": the number is the first field after the colon.
        const std::vector<std::string_view> fields = split(line.substr(colon + 1), ' ');
        if (fields.empty()) return std::nullopt;
        const std::optional<std::uint64_t> value = parse_unsigned(fields.front());
        if (!value) return std::nullopt;
        (key == "MemTotal" ? total : available) = *value;
    }
    if (!total || !available || *total == 0) return std::nullopt;
    // Compared as available * 100 < total * percent in 128 bits, so no figure
    // can overflow.
    const auto available_x100 = static_cast<unsigned __int128>(*available) * 100;
    const auto total_wide = static_cast<unsigned __int128>(*total);
    if (available_x100 < total_wide * k_meminfo_critical_percent) return MemoryPressure::critical;
    if (available_x100 < total_wide * k_meminfo_warning_percent) return MemoryPressure::warning;
    return MemoryPressure::normal;
}

}  // namespace detail

std::uint64_t physical_memory_bytes() noexcept {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(pages),
                               static_cast<std::uint64_t>(page_size), &bytes)) {
        bytes = std::numeric_limits<std::uint64_t>::max();
    }
    return detail::physical_memory_bytes(bytes, "/proc/self/cgroup", "/sys/fs/cgroup");
}

// Polls the pressure source on a thread of its own and reports changes of level.
// Members are destroyed after the thread has been joined, so the handler never
// outlives the watch's last call.
class MemoryPressureWatch::Impl {
  public:
    Impl(Handler handler, Options options)
        : handler_(std::move(handler)), options_(std::move(options)) {
        thread_ = std::thread([this] { run(); });
    }

    ~Impl() {
        PALOMIR_CHECK(std::this_thread::get_id() != thread_.get_id(),
                      "a memory pressure watch is not destroyed from its own handler");
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();  // a handler call in progress finishes here
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

  private:
    std::optional<MemoryPressure> read_level() const {
        if (const std::optional<std::string> psi = read_small_file(options_.pressure_path)) {
            if (const auto level = detail::pressure_from_psi(*psi)) return level;
        }
        if (const std::optional<std::string> meminfo = read_small_file(options_.meminfo_path)) {
            return detail::pressure_from_meminfo(*meminfo);
        }
        return std::nullopt;
    }

    // Calls the handler; an exception escaping it ends the process.
    void report(MemoryPressure level) {
        run_without_throwing([&] { handler_(level); }, "memory pressure handlers do not throw",
                             "an exception of unknown type escaped a handler");
    }

    void run() {
        // The name only helps debugging; a refusal is harmless.
        (void)pthread_setname_np(pthread_self(), os_thread_name(k_thread_name).c_str());

        // The system signals only changes, so the level starts out as normal and
        // the first report is the first level that differs from it.
        MemoryPressure last = MemoryPressure::normal;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            lock.unlock();
            const std::optional<MemoryPressure> level = read_level();
            if (level && *level != last) {
                last = *level;
                report(*level);
            }
            lock.lock();
            wake_.wait_for(lock, options_.interval, [this] { return stopping_; });
        }
    }

    Handler handler_;
    Options options_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;     // started last, once every other member exists
};

MemoryPressureWatch::MemoryPressureWatch(Handler handler)
    : MemoryPressureWatch(std::move(handler), Options{}) {}

MemoryPressureWatch::MemoryPressureWatch(Handler handler, Options options) {
    PALOMIR_CHECK(static_cast<bool>(handler), "a memory pressure watch has a handler");
    PALOMIR_CHECK(options.interval.count() > 0, "a memory pressure watch polls at an interval");
    impl_ = std::make_unique<Impl>(std::move(handler), std::move(options));
}

MemoryPressureWatch::~MemoryPressureWatch() = default;

}  // namespace palomir
