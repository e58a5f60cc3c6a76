#pragma once

// The Model Context Protocol over the helper's standard input and output:
// JSON-RPC 2.0, one message a line. It answers the lifecycle (initialize,
// ping), lists and runs the tools, lists and reads the resources, honours
// cancellations and reports progress where the client asked for it. Tool
// calls and resource reads run on threads of their own, so a long one does
// not hold up the rest; everything else is answered on the reading thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "palomir/helper/command_line.hpp"
#include "palomir/helper/json_values.hpp"
#include "palomir/helper/socket_client.hpp"

namespace palomir::helper {

// The protocol versions the helper speaks, newest first.
inline constexpr std::string_view k_protocol_versions[] = {"2025-06-18", "2025-03-26",
                                                           "2024-11-05"};

// The version to answer an initialize with: the client's when the helper
// knows it, else the newest.
std::string_view negotiated_version(std::string_view requested);

// Whole lines to a descriptor, one writer at a time.
class LineOutput {
  public:
    explicit LineOutput(int descriptor) : descriptor_(descriptor) {}
    // False once a write failed: the reader of the output is gone.
    bool write_line(std::string line);
    bool failed() const { return failed_.load(); }

  private:
    const int descriptor_;
    std::mutex mutex_;
    std::atomic<bool> failed_{false};
};

struct ServerLimits {
    // The longest message line taken from the client.
    std::size_t longest_line = 4 * 1024 * 1024;
    // Tool calls and resource reads running at once.
    std::size_t most_in_flight = 16;
    // The longest answer line sent; a larger answer is an error instead.
    std::size_t longest_answer = 48 * 1024 * 1024;
};

class McpServer {
  public:
    McpServer(SocketClient& catalog, const SessionOptions& options, LineOutput& output,
              ServerLimits limits = {});
    // Cancels what runs and waits for it.
    ~McpServer();
    McpServer(const McpServer&) = delete;
    McpServer& operator=(const McpServer&) = delete;

    // One line the client sent, without its line feed.
    void handle_line(std::string_view line);
    // The part of a line longer than the limit was received: answered once,
    // the rest of the line is dropped by the caller.
    void refuse_long_line();
    // Ends the session and waits for the threads of its calls. When the
    // agent ended it, every running call is cancelled and not answered; when
    // the catalog's host did, each fails on the closed connection and is
    // answered with that failure, so that the agent learns what became of it.
    void finish(bool host_ended = false);

    const ServerLimits& limits() const { return limits_; }

  private:
    struct Running {
        std::shared_ptr<CancelFlag> cancel;
    };

    void handle_request(const std::string& id, const std::string& method, Value params);
    void handle_notification(const std::string& method, const Value& params);
    void start_worker(const std::string& id, std::string method, Value params);
    void run_call(const std::string& id, const std::string& method, const Value& params,
                  CancelFlag& cancel);
    std::string tools_list_result() const;
    void send_result(const std::string& id, std::string_view result);
    void send_error(const std::string& id, int code, std::string_view message);
    // Runs `task` on a worker: an idle one, else a new one up to the limit
    // (the limit of calls in flight makes sure one is there).
    void submit(std::function<void()> task);
    void work();

    SocketClient& catalog_;
    const SessionOptions& options_;
    LineOutput& output_;
    const ServerLimits limits_;
    std::atomic<bool> initialized_{false};
    std::string version_;

    std::mutex running_mutex_;
    std::map<std::string, Running, std::less<>> running_;  // by request id text

    // Workers stay for the session, so a call costs no new thread.
    std::mutex work_mutex_;
    std::condition_variable work_ready_;
    std::deque<std::function<void()>> tasks_;  // work_mutex_
    std::size_t idle_ = 0;                     // work_mutex_
    bool finishing_ = false;                   // work_mutex_
    std::vector<std::thread> workers_;         // the reading thread only
};

}  // namespace palomir::helper
