/*
 * Starts a converter with its own arguments, environment and output files, and measures it until
 * it ends. `run_child` builds the null-terminated arrays, spawns under a processor limit, then
 * alternates between asking `wait4` for the end and sampling memory from /proc. The output files
 * are read back and deleted once the child has been reaped.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

extern char** environ;

namespace palomir::bench {

const char* name_of(Converter converter) {
    switch (converter) {
        case Converter::palomir:
            return "palomir";
        case Converter::darktable:
            return "darktable-cli";
        case Converter::rawtherapee:
            return "rawtherapee-cli";
    }
    return "";
}
namespace {

// A file that cannot be opened gives an empty string.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool replaced(std::string_view entry, const std::vector<std::string>& settings) {
    for (const std::string& setting : settings) {
        // The compared name includes the '=', so the setting "LANG=C" replaces "LANG=en" but
        // leaves "LANGUAGE=en" alone. Each setting needs its '=': without one the name is empty
        // and matches every entry.
        const std::string_view name = std::string_view(setting).substr(0, setting.find('=') + 1);
        if (entry.starts_with(name)) return true;
    }
    return false;
}

// The process's peak resident set so far (VmHWM), in KiB; 0 once it has ended.
double high_water_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Skips the six characters of the label; `strtod` passes over the blanks and stops at the
        // unit, so "VmHWM:  20480 kB" gives 20480.
        if (line.starts_with("VmHWM:")) return std::strtod(line.c_str() + 6, nullptr);
    }
    return 0.0;
}

double seconds_of(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace

bool on_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    const std::string folders = path == nullptr ? "/usr/bin" : path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        // For "/usr/bin:/bin" the first round tests characters 0 to 7 and the next starts at 9.
        // The last folder has no colon, so `end` is the length, 13, and `start` becomes 14, which
        // ends the loop.
        if (access((folders.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::optional<ChildRun> run_child(const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& settings,
                                  const std::filesystem::path& scratch, unsigned processors) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry, settings)) environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    // Pointers are taken only after the last insertion, since growing `environment` may move its
    // strings.
    for (std::string& setting : environment) envp.push_back(setting.data());
    envp.push_back(nullptr);

    const std::filesystem::path out = scratch / "child.out";
    const std::filesystem::path err = scratch / "child.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A child inherits the affinity of the thread that starts it.
    const ProcessorLimit limit(processors);
    // The clock starts before the spawn, so wall time includes creating the process.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    // The child's high-water mark is read from its status while it runs:
    // wait4's ru_maxrss would not do, since a child's starts at the resident
    // set its parent had when it was started (the kernel carries the old
    // address space's mark over an exec), and this process is large.
    int status = 0;
    rusage usage{};
    double peak_kib = 0.0;
    for (;;) {
        // With `WNOHANG` the result is 0 while the child runs and its pid once it is reaped, when
        // `usage` is filled; anything else is an error.
        const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid) break;
        if (ended != 0) return std::nullopt;
        // The maximum keeps the earlier peak when a late sample finds the child already ended and
        // reads 0.
        peak_kib = std::max(peak_kib, high_water_kib(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto end = std::chrono::steady_clock::now();

    ChildRun run;
    run.wall_seconds = std::chrono::duration<double>(end - start).count();
    run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    run.peak_megabytes = peak_kib / 1024.0;
    // A child ended by a signal has no exit code and reports -1.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = read_all(out);
    run.errors = read_all(err);
    // Keeps the last 2,000 bytes: of 5,000, the first 3,000 are dropped.
    if (run.errors.size() > 2000) run.errors.erase(0, run.errors.size() - 2000);
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    std::filesystem::remove(err, ignored);
    return run;
}

}  // namespace palomir::bench
