#pragma once

// One agent's session: lines read from the input and handed to the server
// until the input ends, the catalog's host closes the catalog, or the agent
// stops reading the output; then the session's calls are cancelled and the
// reason comes back as the exit status.

#include <atomic>

#include "palomir/helper/exit_status.hpp"
#include "palomir/helper/mcp_server.hpp"

namespace palomir::helper {

// Wakes the session from another thread to end it with `status`.
class SessionStop {
  public:
    SessionStop();
    ~SessionStop();
    SessionStop(const SessionStop&) = delete;
    SessionStop& operator=(const SessionStop&) = delete;

    // Any thread; the first reason given holds.
    void stop(ExitStatus status);
    int wake_descriptor() const { return pipe_[0]; }
    std::optional<ExitStatus> reason() const;

  private:
    int pipe_[2] = {-1, -1};
    std::atomic<int> reason_{-1};
};

ExitStatus run_session(int input, McpServer& server, const LineOutput& output,
                       const SessionStop& stop);

}  // namespace palomir::helper
