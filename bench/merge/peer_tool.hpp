#pragma once

// Running a peer command-line tool from a benchmark: found on PATH, started
// with an argument list (no shell), standard input and output optionally
// redirected to files.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palomir::merge::bench {

// The tool's full path, or nothing when no executable of that name is on PATH.
std::optional<std::filesystem::path> find_tool(const std::string& name);

// Runs the tool and waits for it; true when it exited with status 0. Standard
// error goes to `log` (appended), standard output to `output` when given, else
// to `log` too. When `peak_kib` is given it receives the tool's peak resident
// memory in KiB (sampled every 10 ms).
bool run_tool(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
              const std::filesystem::path& log,
              const std::optional<std::filesystem::path>& input = {},
              const std::optional<std::filesystem::path>& output = {}, long* peak_kib = nullptr);

}  // namespace palomir::merge::bench
