// A connection's reader thread: it receives the client's bytes, cuts them into
// lines within the line bounds and the shared line budget, times out a line
// that stops arriving, waits for the last answers of a client that stopped
// sending, and ends the connection (its calls cancelled, its writer joined).

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "endpoint_state.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::service::detail {
namespace {

bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \r") == std::string_view::npos;
}

// Waits until the socket has something to receive (bytes, the client's end or
// a shut-down); false when the deadline comes, or has come, first and nothing
// is there.
bool line_arrives(int socket, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{.fd = socket, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&wait, 1,
                                 static_cast<int>(std::clamp<std::int64_t>(
                                     left.count(), 0, std::numeric_limits<int>::max())));
        if (ready < 0 && errno == EINTR) continue;
        // A failing poll is left to the receive, which meets the same fault.
        return ready != 0;
    }
}

}  // namespace

void SocketEndpoint::State::read(Reader& reader) {
    const std::shared_ptr<Connection>& connection = reader.connection;
    switch (read_lines(connection)) {
        case Ending::at_once:
            end_connection(connection, /*closing=*/false);
            break;
        case Ending::after_answers:
            if (await_answers(*connection)) {
                connection->close_after_sending();
                end_connection(connection, /*closing=*/true);
            } else {
                end_connection(connection, /*closing=*/false);
            }
            break;
        case Ending::closing:
            end_connection(connection, /*closing=*/true);
            break;
    }
    connection->join_writer();
    join_finished_readers();
    std::lock_guard lock(mutex_);
    reader.finished = true;
    connection_left_.notify_all();
}

// Receives lines and handles each; returns how the connection ends.
SocketEndpoint::State::Ending SocketEndpoint::State::read_lines(
    const std::shared_ptr<Connection>& connection) {
    std::string pending;
    std::size_t searched = 0;  // bytes of `pending` known to hold no line feed
    std::vector<char> chunk(k_receive_chunk);
    LineBudget::Hold long_line;  // held while a line past k_pending_without_budget is read
    // When the line that `pending` begins must be complete; set while it is.
    std::optional<std::chrono::steady_clock::time_point> line_deadline;
    for (;;) {
        if (pending.size() > k_pending_without_budget && !long_line.held()) {
            long_line = connection->budget().take(k_long_line_room, /*long_line=*/true,
                                                  connection->ended());
            if (!long_line.held()) return Ending::at_once;
            // The wait for room was the host's, not the client's: the whole
            // line's time starts now.
            line_deadline = std::chrono::steady_clock::now() + line_timeout_;
            // Reserved at once (untouched pages cost no memory), so that the
            // text is never copied as it grows.
            pending.reserve(k_long_line_room);
        }
        if (line_deadline && !line_arrives(connection->socket(), *line_deadline)) {
            connection->send_line(wire::error_response_json(
                k_null_id, k_invalid_request, "a line was not completed in time", ""));
            connection->close_after_sending();
            return Ending::closing;
        }
        const ssize_t received = ::recv(connection->socket(), chunk.data(), chunk.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0) return Ending::at_once;
        if (received == 0) {
            // A client that has closed its socket gets nothing more; one that
            // only stopped sending (shut its sending side down) still reads
            // the answers of the calls it sent.
            pollfd hang_up{.fd = connection->socket(), .events = 0, .revents = 0};
            const bool gone = ::poll(&hang_up, 1, 0) != 0;
            return gone ? Ending::at_once : Ending::after_answers;
        }
        pending.append(chunk.data(), static_cast<std::size_t>(received));

        std::size_t start = 0;
        bool handled = false;
        for (std::size_t feed = pending.find('\n', searched); feed != std::string::npos;
             feed = pending.find('\n', start)) {
            const std::string_view line(pending.data() + start, feed - start);
            start = feed + 1;
            handled = true;
            if (is_blank(line)) continue;
            LineBudget::Hold room;
            if (line.size() > k_line_without_budget && !long_line.held()) {
                room = connection->budget().take(line.size(), /*long_line=*/false,
                                                 connection->ended());
                if (!room.held()) return Ending::at_once;
            }
            handle_line(connection, line);
        }
        pending.erase(0, start);
        searched = pending.size();
        if (handled && long_line.held()) {
            long_line.release();
            // The long line's buffer goes back to the system; what follows it
            // came with the last receive.
            pending = std::string(pending);
        }
        // A short line in progress stalls when no byte of it arrives for the
        // time. A long line must be whole within the time from when it took
        // its room: the room is scarce, and a client dripping a byte now and
        // then would otherwise keep it for ever.
        if (pending.empty()) {
            line_deadline.reset();
        } else if (!long_line.held()) {
            line_deadline = std::chrono::steady_clock::now() + line_timeout_;
        }

        if (pending.size() > k_longest_line) {
            connection->send_line(
                wire::error_response_json(k_null_id, k_invalid_request,
                                          "a line is longer than the host accepts (64 MiB)", ""));
            connection->close_after_sending();
            return Ending::closing;
        }
    }
}

// Waits until every call of a client that has stopped sending has been
// answered (its answers queued); false when the client has gone meanwhile or
// the connection was shut down.
bool SocketEndpoint::State::await_answers(Connection& connection) const {
    const int signal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signal < 0) return false;
    {
        std::lock_guard lock(connection.calls_mutex_);
        connection.calls_done_signal_ = signal;
    }
    bool answered = false;
    for (;;) {
        {
            std::lock_guard lock(connection.calls_mutex_);
            if (connection.calls_.empty()) {
                answered = true;
                break;
            }
        }
        // The socket reports a hang-up when the client closes it and when the
        // connection is shut down here; the signal when the calls are done.
        std::array<pollfd, 2> waits{{{.fd = connection.socket(), .events = 0, .revents = 0},
                                     {.fd = signal, .events = POLLIN, .revents = 0}}};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (waits[0].revents != 0) break;
        std::uint64_t count = 0;
        while (::read(signal, &count, sizeof(count)) < 0 && errno == EINTR) {
        }
    }
    {
        std::lock_guard lock(connection.calls_mutex_);
        connection.calls_done_signal_ = -1;
    }
    ::close(signal);
    return answered;
}

void SocketEndpoint::State::end_connection(const std::shared_ptr<Connection>& connection,
                                           bool closing) {
    // A closing connection keeps its socket open until the writer has sent
    // the last answer.
    connection->shut_down(/*unless_closing=*/closing);
    std::vector<CallId> calls;
    {
        std::lock_guard lock(connection->calls_mutex_);
        for (const auto& [id, call] : connection->calls_) calls.push_back(call);
    }
    for (const CallId call : calls) callbacks_.cancel(call);
    callbacks_.client_closed(connection->client());
    std::lock_guard lock(mutex_);
    std::erase(connections_, connection);
    connection_left_.notify_all();
}

}  // namespace palomir::service::detail
