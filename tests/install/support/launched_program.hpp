#pragma once

// A program run as a child process the way a person starts it: from an
// argument list (no shell), with this process's environment but for a few
// settings, its standard output and error in files. The caller waits for a
// line the program writes to a file of its own (the launch probe), then ends
// it. Used by the installation tests and the launch benchmark.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::testing {

class LaunchedProgram {
  public:
    // Starts arguments[0] (a path) with `settings` ("NAME=value" replaces that
    // variable, "NAME" alone removes it); standard output and error go to
    // files in `scratch`. Null, with the reason in `error`, when it cannot be
    // started.
    static std::unique_ptr<LaunchedProgram> start(const std::vector<std::string>& arguments,
                                                  const std::vector<std::string>& settings,
                                                  const std::filesystem::path& scratch,
                                                  std::string* error);

    // Ends the program when it still runs.
    ~LaunchedProgram();
    LaunchedProgram(const LaunchedProgram&) = delete;
    LaunchedProgram& operator=(const LaunchedProgram&) = delete;

    // The first line of `file` that starts with `prefix`, as soon as it is
    // there; nothing when the program ends first or `timeout` passes.
    std::optional<std::string> waitForLine(const std::filesystem::path& file,
                                           std::string_view prefix,
                                           std::chrono::milliseconds timeout);

    // Asks the program to end (SIGTERM), and kills it when it has not ended
    // after `grace`. Its wait status; the same on later calls.
    int end(std::chrono::milliseconds grace = std::chrono::seconds(10));

    // Whether the program has ended, and how (a wait status).
    std::optional<int> ended();

    // The wait status once the program has ended by itself; nothing when it
    // still runs after `timeout` (it is left running).
    std::optional<int> waitForEnd(std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }

    // The moment just before the program was started.
    std::chrono::steady_clock::time_point started() const { return started_; }

    // What the program wrote to standard output.
    std::string output() const;
    // The end of what the program wrote to standard error (the last 4 KiB).
    std::string errors() const;

    // The first executable of that name in the folders of PATH.
    static std::optional<std::filesystem::path> onPath(std::string_view name);

    // A wait status in words ("exit 1", "signal 15").
    static std::string describe(int status);

  private:
    LaunchedProgram(pid_t pid, std::filesystem::path output, std::filesystem::path errors,
                    std::chrono::steady_clock::time_point started)
        : pid_(pid), output_(std::move(output)), errors_(std::move(errors)), started_(started) {}

    pid_t pid_;
    std::filesystem::path output_;
    std::filesystem::path errors_;
    std::chrono::steady_clock::time_point started_;
    std::optional<int> status_;
};

}  // namespace palomir::testing
