#pragma once

// A program run as an agent runs the helper: its standard input, output and
// error are pipes of the test's, its environment the test's with some
// variables replaced.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::testing {

class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment);
    // Kills the program when it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool write(std::string_view bytes);
    bool write_line(std::string_view line) { return write(std::string(line) + "\n"); }
    // The next line of its output, without the line feed; none when the
    // output ends or nothing comes within `timeout`.
    std::optional<std::string> read_line(
        std::chrono::milliseconds timeout = std::chrono::seconds(60));
    void close_input();
    // The exit status, once the program ends within `timeout`; -1 when it
    // does not (it is killed then) or ends by a signal.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // What it wrote to its standard error until it ended.
    const std::string& errors() const { return errors_; }
    pid_t pid() const { return pid_; }

  private:
    void drain_errors(int timeout_milliseconds);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string pending_;
    std::string errors_;
    std::optional<int> status_;
};

}  // namespace palomir::testing
