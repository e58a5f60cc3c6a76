#pragma once

// What the socket endpoint's files share: the endpoint's state (its socket
// and discovery file, the accept thread, the connections and their reader
// threads) and the few helpers and JSON-RPC values more than one of them
// uses. Private to the socket's files; each member function lives with its
// seam: announcing the endpoint (socket_announce.cpp), accepting clients
// (socket_accept.cpp), reading a connection's lines (socket_reading.cpp),
// turning them into host calls and answers (socket_requests.cpp), and the
// handle's serve and stop with the state's own (endpoint_state.cpp).
//
// Locks, always taken in this order and never while waiting for the host queue:
// the state's mutex_, then a connection's calls_mutex_, then the unread
// total's mutex, then a connection's output_mutex_ (another connection's when
// the total disconnects its slowest reader); the line budget's mutex, when
// taken, is the last one held.
//
// Threads: the accept thread, and for each connection a reader and a writer.
// The reader joins its connection's writer once the connection has ended; the
// state joins the finished readers (when it admits a client, when a reader
// ends, and at the stop, which ends and joins every one of them). No thread of
// the endpoint outlives its stop.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "line_budget.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/socket_endpoint.hpp"
#include "socket_connection.hpp"

namespace palomir::service::detail {

// The id that answers a line which names no call it can be given to.
inline constexpr std::string_view k_null_id = "null";
inline constexpr std::int64_t k_invalid_request = -32600;

std::string system_text(int error_number);
// FILE_WRITE_FAILED: the socket at `socket_path` cannot be served, for `reason`.
Error serve_error(const std::filesystem::path& socket_path, std::string reason);
void close_descriptor(int& descriptor);
void remove_quietly(const std::filesystem::path& path);

class SocketEndpoint::State {
  public:
    State(Callbacks callbacks, std::filesystem::path socket_path,
          std::filesystem::path discovery_path, SocketLimits limits);

    // Only a state that failed to start, or one that has stopped, is destroyed.
    ~State();

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    Status start_serving();
    void stop();
    void start_call(const std::shared_ptr<Connection>& connection, const std::string& id,
                    const std::string& method, const std::string& params) const;

  private:
    // A connection's reader thread. The entry stays until the thread has been
    // joined; it holds the connection until then.
    struct Reader {
        std::shared_ptr<Connection> connection;
        std::thread thread;
        bool finished = false;  // guarded by mutex_
    };
    // How the reader ends its connection.
    enum class Ending {
        at_once,        // the client is gone, or the socket failed: cancel its calls
        after_answers,  // the client stopped sending: answer its calls, then close
        closing,        // a line was too long: send its answer, then close
    };

    Status bind_socket();
    void accept_clients();
    bool rest_before_accepting();
    void stop_accepting(int error_number);
    bool admit(int socket);
    void read(Reader& reader);
    Ending read_lines(const std::shared_ptr<Connection>& connection);
    void handle_line(const std::shared_ptr<Connection>& connection, std::string_view line);
    void cancel_by_params(Connection& connection, const std::string& params) const;
    bool await_answers(Connection& connection) const;
    void end_connection(const std::shared_ptr<Connection>& connection, bool closing);
    void join_finished_readers();

    const Callbacks callbacks_;
    const std::filesystem::path socket_path_;
    const std::filesystem::path discovery_path_;
    const std::uint64_t unread_limit_;
    const std::chrono::milliseconds line_timeout_;
    const std::shared_ptr<UnreadTotal> unread_total_;
    const std::shared_ptr<LineBudget> line_budget_ = std::make_shared<LineBudget>();
    int listener_ = -1;
    std::array<int, 2> wake_pipe_{-1, -1};  // read end, write end
    std::thread accept_thread_;

    std::mutex mutex_;
    std::vector<std::shared_ptr<Connection>> connections_;  // guarded by mutex_
    std::list<Reader> readers_;                             // guarded by mutex_
    // Notified whenever a connection leaves connections_ and when a reader finishes.
    std::condition_variable connection_left_;
    bool stopping_ = false;  // guarded by mutex_
};

}  // namespace palomir::service::detail
