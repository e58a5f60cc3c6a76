#pragma once

// Running a converter as a child process, so that its time and peak memory
// are its own: started with an argument list (no shell) and extra environment
// settings, standard output and error into files, its peak memory read from
// /proc every 5 ms while it runs, its times from wait4.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "processor_limit.hpp"

namespace palomir::bench {

// The converters the export benchmarks compare: ours and the peers.
enum class Converter : std::int64_t { palomir = 0, darktable = 1, rawtherapee = 2 };

// The converter's program name ("palomir" for ours).
const char* name_of(Converter converter);

struct ChildRun {
    double wall_seconds = 0.0;
    double cpu_seconds = 0.0;     // user and system time of the child and its children
    double peak_megabytes = 0.0;  // the largest resident set (VmHWM), in MiB
    int exit_status = -1;         // -1 when it did not exit on its own
    std::string output;           // what it wrote to standard output
    std::string errors;           // the end of what it wrote to standard error
};

// Whether an executable of that name lies on PATH.
bool on_path(const std::string& tool);

// The processors a converter may use: the first 8, as for every comparison.
inline constexpr unsigned k_converter_processors = k_compared_processors;

// Runs the command (argv[0] searched on PATH), on at most `processors`
// processors (the first of those this process may use), with `settings` ("NAME=value")
// replacing those of the same name in this process's environment; its output
// goes to files in `scratch`. Nothing when it cannot be started.
std::optional<ChildRun> run_child(const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& settings,
                                  const std::filesystem::path& scratch,
                                  unsigned processors = k_converter_processors);

}  // namespace palomir::bench
