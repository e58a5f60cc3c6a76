#pragma once

// One client's connection to the socket: the lines queued for it, the
// writer thread that sends them (printing calls' responses as JSON first, off
// the host queue), the bounds on what it may leave unread, and its lifetime.
// Private to the socket's files; the order of its locks among the
// endpoint's is given in endpoint_state.hpp.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "line_budget.hpp"
#include "palomir/service/host_types.hpp"
#include "palomir/service/stream_sink.hpp"

namespace palomir::service::detail {

class Connection;

// The bytes that every connection of an endpoint has queued and not yet sent,
// with the connections that hold them, so that past the endpoint's bound the
// one with the most can be disconnected.
class UnreadTotal {
  public:
    explicit UnreadTotal(std::uint64_t limit) : limit_(limit) {}

    void enter(Connection* connection);
    void leave(Connection* connection);
    void add(std::uint64_t bytes) { total_.fetch_add(bytes); }
    void remove(std::uint64_t bytes) { total_.fetch_sub(bytes); }

    // While the total is over the bound, disconnects the connection with the
    // most unread bytes (whose queue goes with it). Called with no output
    // mutex held.
    void shed();

  private:
    const std::uint64_t limit_;
    std::atomic<std::uint64_t> total_{0};
    std::mutex mutex_;
    std::vector<Connection*> connections_;  // guarded by mutex_
};

// The JSON-RPC line of a call's successful response (without its line feed):
// its result, or an error line when the bytes cannot be printed or the line
// could never be queued whole for a client with `unread_limit`.
std::string result_line(std::string_view id, std::string_view method, std::string_view bytes,
                        std::uint64_t unread_limit);

// What a connection's writer sends next: a line ready to go (with its line
// feed), or the encoded response of a call, which the writer prints as its
// result line first. Printing a large response takes far longer than building
// it, and the writer does it so that the host queue need not.
struct Outgoing {
    std::string text;    // the line with its line feed, or the response's bytes
    std::string id;      // responses only: the request id as printed
    std::string method;  // responses only: the method path
    bool response = false;

    // What the item holds until it is sent, counted against the unread limit.
    std::size_t size() const { return text.size() + id.size() + method.size(); }
};

// One client's connection: the socket, the calls it has in progress by the
// text of their request ids, and the lines queued for its writer thread.
class Connection {
  public:
    // Starts the writer. Throws std::system_error when no thread can be made;
    // the socket is then closed.
    static std::shared_ptr<Connection> make(int socket, ClientId client, std::uint64_t unread_limit,
                                            std::shared_ptr<LineBudget> budget,
                                            std::shared_ptr<UnreadTotal> unread_total);

    // The reader has joined the writer before the last reference goes (see
    // SocketEndpoint::State), so this never waits for a send; only a
    // connection whose reader never started joins an idle writer here.
    ~Connection();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int socket() const { return socket_; }
    ClientId client() const { return client_; }
    std::uint64_t unread_limit() const { return unread_limit_; }
    std::weak_ptr<Connection> weak() const { return self_; }
    LineBudget& budget() const { return *budget_; }
    // Set once the socket has been shut down in both directions.
    const std::atomic<bool>& ended() const { return ended_; }

    // Queues one line (a line feed is added) for the writer, or drops it when
    // the connection is closing or shut down. A client that would have more
    // than the unread limit queued is disconnected instead.
    void send_line(std::string_view line);

    static std::string with_line_feed(std::string_view line);

    // send_line in two steps, for callers that queue under a lock of their
    // own: queues `text` (a line with its line feed) and tells whether the
    // writer is to be woken, which the caller then does with wake_writer.
    bool queue(std::string text);

    // The same for an item of either kind. Past the bound of all connections
    // together, the one with the most unread is disconnected, which may be
    // this one.
    bool queue(Outgoing item);

    // The bytes queued and not yet sent, as last counted.
    std::uint64_t unread() const { return unread_.load(); }

    // Disconnects the client for the bound of all connections; its queue goes.
    void shed();

    void wake_writer() { output_ready_.notify_all(); }

    // Sends what is queued, then shuts the socket down; nothing more is queued.
    void close_after_sending();

    // Shuts the socket down in both directions unless that was done, which
    // wakes the reader (in its receive, its wait for the line budget or its
    // wait for the last answers) and ends the writer, even in a send.
    void shut_down(bool unless_closing);

    // Waits until the writer has ended: once the socket is shut down, or a
    // closing connection has sent what it queued (or failed to, at the latest
    // after the send time-out).
    void join_writer() {
        if (writer_.joinable()) writer_.join();
    }

    std::mutex calls_mutex_;
    std::map<std::string, CallId> calls_;  // guarded by calls_mutex_
    // While the reader waits for the answers of a client that has stopped
    // sending: an eventfd signalled when calls_ becomes empty; -1 otherwise.
    int calls_done_signal_ = -1;  // guarded by calls_mutex_

  private:
    Connection(int socket, ClientId client, std::uint64_t unread_limit,
               std::shared_ptr<LineBudget> budget, std::shared_ptr<UnreadTotal> unread_total);

    // Nothing queued is sent once the socket is shut down: it goes at once.
    void shut_down_locked();
    void drop_queue_locked();

    // Sends the whole line; false when the client is gone or did not read for
    // the send time-out.
    bool send_all(const std::string& line) const;
    void write_lines();

    std::weak_ptr<Connection> self_;
    const int socket_;
    const ClientId client_;

    std::mutex output_mutex_;
    std::condition_variable output_ready_;
    std::deque<Outgoing> output_;           // guarded by output_mutex_
    std::uint64_t queued_bytes_ = 0;        // guarded by output_mutex_
    std::atomic<std::uint64_t> unread_{0};  // queued_bytes_, read without the lock
    const std::uint64_t unread_limit_;
    bool closing_ = false;             // guarded by output_mutex_
    bool shut_down_ = false;           // guarded by output_mutex_
    std::atomic<bool> ended_ = false;  // shut_down_, for waits on other locks
    const std::shared_ptr<LineBudget> budget_;
    const std::shared_ptr<UnreadTotal> unread_total_;
    std::thread writer_;
};

}  // namespace palomir::service::detail
