#pragma once

// The catalog tests' second process: the helper program started with pipes on
// its standard input and output. It inherits no open database: SQLite and the
// pipes open their files close-on-exec.

#include <sys/types.h>

#include <string>
#include <vector>

namespace palomir::catalog::testing {

class HelperProcess {
  public:
    // Starts the helper program with `arguments`; check running() afterwards.
    explicit HelperProcess(const std::vector<std::string>& arguments);
    // Kills a helper that still runs.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    bool running() const { return pid_ > 0; }

    // The next line the helper writes, without its newline; empty when the
    // helper ends its output first or writes nothing for a minute.
    std::string read_line();

    // Closes the helper's input, which tells it to let go, and waits for it.
    // Returns its exit status (-1 when it did not exit normally).
    int finish();

    // Ends the helper with SIGKILL and waits for it.
    void kill();

  private:
    int wait();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
};

}  // namespace palomir::catalog::testing
