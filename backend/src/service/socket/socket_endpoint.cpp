// The socket endpoint of an open catalog: binding and announcing the socket,
// the accept thread, and for each connection a reader that turns request lines
// into host calls and a writer that sends the lines queued for the client
// (printing the calls' responses as JSON first, off the host queue).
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

#include "palomir/service/socket_endpoint.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "palomir/foundation/log.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/wire/discovery.hpp"
#include "palomir/wire/json_rpc.hpp"

namespace palomir::service::detail {
namespace {

constexpr int k_listen_backlog = 128;
constexpr std::size_t k_receive_chunk = 65536;
constexpr std::size_t k_longest_line = 67108864;  // 64 MiB
constexpr std::size_t k_calls_per_connection = 64;
// A request id is a handle that a call keeps twice while it runs (in the
// connection's calls and in its pending request); data has no place in it.
constexpr std::size_t k_longest_id = 1024;
// Lines up to this size are read and handled without the line budget: each
// connection holds at most about this much at a time.
constexpr std::size_t k_line_without_budget = 65536;
// A line in progress may grow this far before its reader needs the room of a
// whole longest line from the line budget.
constexpr std::size_t k_pending_without_budget = 1048576;  // 1 MiB
// The room a line past k_pending_without_budget takes: it may grow to the
// longest line, and one more receive can arrive before it is measured.
constexpr std::size_t k_long_line_room = k_longest_line + k_receive_chunk;
// Shared by every connection of an endpoint: at most two long lines at once,
// and room beside them for lines of up to about 1 MiB, so that long lines
// never hold up short ones.
constexpr std::size_t k_long_lines_budget = 2 * k_long_line_room;
constexpr std::size_t k_line_budget = k_long_lines_budget + 32 * k_pending_without_budget;
constexpr int k_send_timeout_seconds = 30;
constexpr mode_t k_socket_file_mode = 0600;
// How long the accept thread rests after a failure that passes (out of
// descriptors or memory) before it accepts again.
constexpr int k_accept_retry_pause_ms = 100;

constexpr std::int64_t k_parse_error = -32700;
constexpr std::int64_t k_invalid_request = -32600;

constexpr std::string_view k_null_id = "null";
constexpr std::string_view k_stream_message = "palomir.stream.message";
constexpr std::string_view k_cancel = "$/cancel";
constexpr std::string_view k_inexact_id = "a numeric id is smaller than 2^53 in magnitude";
constexpr std::string_view k_long_id = "an id is written in at most 1024 bytes";
constexpr std::string_view k_too_much_unread =
    "a client of the host's socket left too much unread and was disconnected";
constexpr std::string_view k_too_much_unread_by_all =
    "the clients of the host's socket left too much unread together: the one with the most "
    "was disconnected";

std::string system_text(int error_number) { return std::system_category().message(error_number); }

Error serve_error(const std::filesystem::path& socket_path, std::string reason) {
    return Error(ErrorCode::file_write_failed, "the host's socket cannot be served")
        .with_detail("path", socket_path.string())
        .with_detail("reason", std::move(reason));
}

void close_descriptor(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

bool is_blank(std::string_view line) {
    return line.find_first_not_of(" \r") == std::string_view::npos;
}

// The bytes of lines that the connections of one endpoint are receiving and
// handling at once. Reading a line costs several times its size (the text,
// its JSON values, the request made of them), so however many clients send
// long lines, only so many are read at a time; the others wait, and while they
// wait their readers receive nothing more. A reader takes the room it needs
// at once and gives it back when its line has been handled, so no two readers
// can wait for each other.
class LineBudget {
  public:
    // The room a reader holds; given back when destroyed.
    class Hold {
      public:
        Hold() = default;
        Hold(LineBudget* budget, std::size_t bytes, bool long_line)
            : budget_(budget), bytes_(bytes), long_line_(long_line) {}
        Hold(Hold&& other) noexcept
            : budget_(std::exchange(other.budget_, nullptr)),
              bytes_(other.bytes_),
              long_line_(other.long_line_) {}
        Hold& operator=(Hold&& other) noexcept {
            if (this != &other) {
                release();
                budget_ = std::exchange(other.budget_, nullptr);
                bytes_ = other.bytes_;
                long_line_ = other.long_line_;
            }
            return *this;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }

        bool held() const { return budget_ != nullptr; }
        void release() {
            if (budget_ != nullptr) std::exchange(budget_, nullptr)->give_back(bytes_, long_line_);
        }

      private:
        LineBudget* budget_ = nullptr;
        std::size_t bytes_ = 0;
        bool long_line_ = false;
    };

    // Waits until `bytes` fit (a long line's also within the long lines'
    // share) and takes them; an empty hold when `abandoned` holds first.
    Hold take(std::size_t bytes, bool long_line, const std::atomic<bool>& abandoned) {
        std::unique_lock lock(mutex_);
        given_back_.wait(lock, [&] {
            return abandoned.load() ||
                   (in_use_ + bytes <= k_line_budget &&
                    (!long_line || long_in_use_ + bytes <= k_long_lines_budget));
        });
        if (abandoned.load()) return {};
        in_use_ += bytes;
        if (long_line) long_in_use_ += bytes;
        return Hold(this, bytes, long_line);
    }

    // Wakes the waiting readers to look at their `abandoned` flags again.
    void wake_all() {
        { std::lock_guard lock(mutex_); }
        given_back_.notify_all();
    }

  private:
    void give_back(std::size_t bytes, bool long_line) {
        {
            std::lock_guard lock(mutex_);
            in_use_ -= bytes;
            if (long_line) long_in_use_ -= bytes;
        }
        given_back_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable given_back_;
    std::size_t in_use_ = 0;       // guarded by mutex_
    std::size_t long_in_use_ = 0;  // guarded by mutex_
};

class Connection;

// The bytes that every connection of an endpoint has queued and not yet sent,
// with the connections that hold them, so that past the endpoint's bound the
// one with the most can be disconnected.
class UnreadTotal {
  public:
    explicit UnreadTotal(std::uint64_t limit) : limit_(limit) {}

    void enter(Connection* connection) {
        std::lock_guard lock(mutex_);
        connections_.push_back(connection);
    }
    void leave(Connection* connection) {
        std::lock_guard lock(mutex_);
        std::erase(connections_, connection);
    }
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
                                            std::shared_ptr<UnreadTotal> unread_total) {
        auto connection = std::shared_ptr<Connection>(new Connection(
            socket, client, unread_limit, std::move(budget), std::move(unread_total)));
        connection->self_ = connection;
        connection->writer_ = std::thread([raw = connection.get()] { raw->write_lines(); });
        return connection;
    }

    // The reader has joined the writer before the last reference goes (see
    // SocketEndpoint::State), so this never waits for a send; only a
    // connection whose reader never started joins an idle writer here.
    ~Connection() {
        // First, so that the total no longer finds this connection to shed.
        unread_total_->leave(this);
        {
            std::lock_guard lock(output_mutex_);
            if (!closing_ && !shut_down_) shut_down_locked();
            drop_queue_locked();
        }
        output_ready_.notify_all();
        join_writer();
        ::close(socket_);
    }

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
    void send_line(std::string_view line) {
        if (queue(with_line_feed(line))) wake_writer();
    }

    static std::string with_line_feed(std::string_view line) {
        std::string text;
        text.reserve(line.size() + 1);
        text.append(line);
        text.push_back('\n');
        return text;
    }

    // send_line in two steps, for callers that queue under a lock of their
    // own: queues `text` (a line with its line feed) and tells whether the
    // writer is to be woken, which the caller then does with wake_writer.
    bool queue(std::string text) {
        Outgoing line;
        line.text = std::move(text);
        return queue(std::move(line));
    }

    // The same for an item of either kind. Past the bound of all connections
    // together, the one with the most unread is disconnected, which may be
    // this one.
    bool queue(Outgoing item) {
        bool queued = false;
        {
            std::lock_guard lock(output_mutex_);
            if (shut_down_ || closing_) return false;
            if (queued_bytes_ + item.size() <= unread_limit_) {
                queued_bytes_ += item.size();
                unread_.store(queued_bytes_);
                unread_total_->add(item.size());
                output_.push_back(std::move(item));
                queued = true;
            } else {
                // Told before the shutdown, which others see at once.
                log::write(log::Category::host, log::Level::error, k_too_much_unread,
                           log::Privacy::public_data);
                shut_down_locked();
            }
        }
        if (queued) {
            unread_total_->shed();
            return true;
        }
        budget_->wake_all();
        return true;
    }

    // The bytes queued and not yet sent, as last counted.
    std::uint64_t unread() const { return unread_.load(); }

    // Disconnects the client for the bound of all connections; its queue goes.
    void shed() {
        // Told before the shutdown, which others see at once.
        log::write(log::Category::host, log::Level::error, k_too_much_unread_by_all,
                   log::Privacy::public_data);
        {
            std::lock_guard lock(output_mutex_);
            if (!shut_down_) shut_down_locked();
        }
        output_ready_.notify_all();
        budget_->wake_all();
    }

    void wake_writer() { output_ready_.notify_all(); }

    // Sends what is queued, then shuts the socket down; nothing more is queued.
    void close_after_sending() {
        {
            std::lock_guard lock(output_mutex_);
            closing_ = true;
        }
        output_ready_.notify_all();
    }

    // Shuts the socket down in both directions unless that was done, which
    // wakes the reader (in its receive, its wait for the line budget or its
    // wait for the last answers) and ends the writer, even in a send.
    void shut_down(bool unless_closing) {
        {
            std::lock_guard lock(output_mutex_);
            if (!shut_down_ && !(unless_closing && closing_)) shut_down_locked();
        }
        output_ready_.notify_all();
        budget_->wake_all();
    }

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
               std::shared_ptr<LineBudget> budget, std::shared_ptr<UnreadTotal> unread_total)
        : socket_(socket),
          client_(client),
          unread_limit_(unread_limit),
          budget_(std::move(budget)),
          unread_total_(std::move(unread_total)) {
        unread_total_->enter(this);
    }

    // Nothing queued is sent once the socket is shut down: it goes at once.
    void shut_down_locked() {
        shut_down_ = true;
        ended_ = true;
        ::shutdown(socket_, SHUT_RDWR);
        drop_queue_locked();
    }

    void drop_queue_locked() {
        unread_total_->remove(queued_bytes_);
        queued_bytes_ = 0;
        unread_.store(0);
        output_.clear();
    }

    // Sends the whole line; false when the client is gone or did not read for
    // the send time-out.
    bool send_all(const std::string& line) const {
        std::size_t offset = 0;
        while (offset < line.size()) {
            // MSG_NOSIGNAL: a client that has gone is a failed send, never SIGPIPE.
            const ssize_t sent =
                ::send(socket_, line.data() + offset, line.size() - offset, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            offset += static_cast<std::size_t>(sent);
        }
        return true;
    }

    void write_lines() {
        std::unique_lock lock(output_mutex_);
        for (;;) {
            output_ready_.wait(lock, [this] { return shut_down_ || closing_ || !output_.empty(); });
            if (shut_down_) return;
            if (output_.empty()) {  // closing, and everything has been sent
                shut_down_locked();
                lock.unlock();
                budget_->wake_all();
                return;
            }
            Outgoing item = std::move(output_.front());
            output_.pop_front();
            queued_bytes_ -= item.size();
            unread_.store(queued_bytes_);
            unread_total_->remove(item.size());
            lock.unlock();
            if (item.response) {
                item.text =
                    with_line_feed(result_line(item.id, item.method, item.text, unread_limit_));
            }
            const bool sent = send_all(item.text);
            lock.lock();
            if (!sent) {
                if (!shut_down_) shut_down_locked();
                lock.unlock();
                output_ready_.notify_all();
                budget_->wake_all();
                return;
            }
        }
    }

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

void UnreadTotal::shed() {
    std::lock_guard lock(mutex_);
    while (total_.load() > limit_) {
        Connection* slowest = nullptr;
        for (Connection* connection : connections_) {
            if (slowest == nullptr || connection->unread() > slowest->unread()) {
                slowest = connection;
            }
        }
        if (slowest == nullptr || slowest->unread() == 0) return;
        // A connection leaves the list only under this mutex, before it goes.
        slowest->shed();
    }
}

// What a call's handlers need to answer it: shared by both handlers, constant.
struct PendingRequest {
    std::weak_ptr<Connection> connection;
    std::string id;
    std::string method;
};

// A response line that could never be queued whole would disconnect a client
// that reads; it is answered with an error for its call instead.
Error response_too_large(std::string_view method, std::uint64_t limit) {
    return Error(ErrorCode::internal, "the response is larger than the socket can send")
        .with_detail("method", std::string(method))
        .with_detail("limit", static_cast<std::int64_t>(limit));
}

std::string result_line(std::string_view id, std::string_view method, std::string_view bytes,
                        std::uint64_t unread_limit) {
    std::string line;
    if (Result<std::string> json = wire::response_to_json(method, bytes); json.ok()) {
        line = wire::result_json(id, *json);
    } else {
        line = wire::error_response_json(id, json.error());
    }
    if (line.size() + 1 > unread_limit) {
        line = wire::error_response_json(id, response_too_large(method, unread_limit));
    }
    return line;
}

// On the host queue: queues the call's answer. An error line is made here; a
// response goes as its bytes, and the connection's writer prints it (a
// response whose bytes alone could never be queued is printed here, and gets
// its error line).
void complete_request(const PendingRequest& request, CallId call,
                      const Result<std::string>& result) {
    const std::shared_ptr<Connection> connection = request.connection.lock();
    if (connection == nullptr) return;
    Outgoing item;
    if (!result.ok()) {
        item.text =
            Connection::with_line_feed(wire::error_response_json(request.id, result.error()));
    } else {
        item =
            Outgoing{.text = *result, .id = request.id, .method = request.method, .response = true};
        if (item.size() + 1 > connection->unread_limit()) {
            item = Outgoing{};
            item.text = Connection::with_line_feed(
                result_line(request.id, request.method, *result, connection->unread_limit()));
        }
    }
    // The answer is queued as the id leaves the calls, under the same lock:
    // a client that reads the answer and reuses the id, or starts its 65th
    // call, finds the call gone; a reader that waits for the last answers
    // finds each one queued.
    bool wake = false;
    {
        std::lock_guard lock(connection->calls_mutex_);
        wake = connection->queue(std::move(item));
        const auto found = connection->calls_.find(request.id);
        if (found != connection->calls_.end() && found->second == call) {
            connection->calls_.erase(found);
        }
        if (connection->calls_.empty() && connection->calls_done_signal_ >= 0) {
            const std::uint64_t one = 1;
            while (::write(connection->calls_done_signal_, &one, sizeof(one)) < 0 &&
                   errno == EINTR) {
            }
        }
    }
    if (wake) connection->wake_writer();
}

void send_stream_item(const PendingRequest& request, const std::string& bytes) {
    const std::shared_ptr<Connection> connection = request.connection.lock();
    if (connection == nullptr) return;
    const Result<std::string> item = wire::response_to_json(request.method, bytes);
    if (!item.ok()) return;
    connection->send_line(wire::notification_json(
        k_stream_message, fmt::format(R"({{"id":{},"message":{}}})", request.id, *item)));
}

// The id text of a "$/cancel" notification's params, printed as request ids
// are; nothing when the params are no object or name no id.
std::optional<std::string> cancelled_id(const std::string& params) {
    google::protobuf::Struct object;
    google::protobuf::util::JsonParseOptions options;
    options.ignore_unknown_fields = false;
    options.case_insensitive_enum_parsing = false;
    if (!google::protobuf::util::JsonStringToMessage(params, &object, options).ok()) {
        return std::nullopt;
    }
    const auto found = object.fields().find("id");
    if (found == object.fields().end()) return std::nullopt;
    // Requests carry only null, number or string ids, so nothing else can name a
    // call; refusing it here also spares printing a large object or array.
    const auto kind = found->second.kind_case();
    if (kind != google::protobuf::Value::kNullValue &&
        kind != google::protobuf::Value::kNumberValue &&
        kind != google::protobuf::Value::kStringValue) {
        return std::nullopt;
    }
    Result<std::string> text = wire::message_to_json(found->second, wire::api_print_options());
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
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

class SocketEndpoint::State {
  public:
    State(Callbacks callbacks, std::filesystem::path socket_path,
          std::filesystem::path discovery_path, SocketLimits limits)
        : callbacks_(std::move(callbacks)),
          socket_path_(std::move(socket_path)),
          discovery_path_(std::move(discovery_path)),
          unread_limit_(limits.unread_limit),
          line_timeout_(limits.line_timeout),
          unread_total_(std::make_shared<UnreadTotal>(limits.all_unread_limit)) {}

    // Only a state that failed to start, or one that has stopped, is destroyed.
    ~State() {
        close_descriptor(listener_);
        close_descriptor(wake_pipe_[0]);
        close_descriptor(wake_pipe_[1]);
    }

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

// Binds the socket under a private staging name and moves it to its final
// path only once it is restricted to its owner, then listens.
Status SocketEndpoint::State::bind_socket() {
    const std::filesystem::path folder = socket_path_.parent_path();
    std::string staging = (folder / ".palomir-socket-XXXXXX").string();
    if (::mkdtemp(staging.data()) == nullptr) return serve_error(socket_path_, system_text(errno));
    const std::filesystem::path staged = std::filesystem::path(staging) / "s";

    Status status;
    bool renamed = false;
    if (staged.native().size() > k_longest_socket_path) {
        status = serve_error(socket_path_, "the socket's staging path is too long");
    } else {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, staged.c_str(), staged.native().size() + 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::chmod(staged.c_str(), k_socket_file_mode) != 0) {
            status = serve_error(socket_path_, system_text(errno));
        } else if (::rename(staged.c_str(), socket_path_.c_str()) != 0) {
            status = serve_error(socket_path_, system_text(errno));
        } else {
            renamed = true;
            if (::listen(listener_, k_listen_backlog) != 0) {
                status = serve_error(socket_path_, system_text(errno));
            }
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    if (!status.ok() && renamed) remove_quietly(socket_path_);
    return status;
}

Status SocketEndpoint::State::start_serving() {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return serve_error(socket_path_, system_text(errno));

    remove_quietly(socket_path_);
    remove_stale_sockets(socket_path_.parent_path());

    if (Status bound = bind_socket(); !bound.ok()) return bound;

    const wire::Discovery discovery{.socket_path = socket_path_,
                                    .pid = static_cast<std::int32_t>(::getpid())};
    if (Status written = write_file_atomically(discovery_path_, wire::discovery_json(discovery),
                                               ExistingFile::replace);
        !written.ok()) {
        remove_quietly(socket_path_);
        return written;
    }

    Status status;
    if (::pipe2(wake_pipe_.data(), O_CLOEXEC) != 0) {
        status = serve_error(socket_path_, system_text(errno));
    } else if (const int flags = ::fcntl(listener_, F_GETFL);
               flags < 0 || ::fcntl(listener_, F_SETFL, flags | O_NONBLOCK) != 0) {
        status = serve_error(socket_path_, system_text(errno));
    } else {
        try {
            accept_thread_ = std::thread([this] { accept_clients(); });
        } catch (const std::system_error& error) {
            status = serve_error(socket_path_, error.what());
        }
    }
    if (!status.ok()) {
        remove_quietly(discovery_path_);
        remove_quietly(socket_path_);
        return status;
    }
    // The line is public and only the path private: "serving the API at
    // <private>" still says that the catalog is served.
    log::write(log::Category::host, log::Level::notice,
               fmt::format("serving the API at {}", log::private_part(socket_path_.string())),
               log::Privacy::public_data);
    return {};
}

void SocketEndpoint::State::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    const char wake = 0;
    while (::write(wake_pipe_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    if (accept_thread_.joinable()) accept_thread_.join();
    close_descriptor(listener_);
    close_descriptor(wake_pipe_[0]);
    close_descriptor(wake_pipe_[1]);
    {
        // Every connection whose threads still run, served or already
        // leaving: a closing one may still be sending its last answer.
        std::unique_lock lock(mutex_);
        for (const Reader& reader : readers_) reader.connection->shut_down(false);
        connection_left_.wait(lock, [this] {
            return connections_.empty() &&
                   std::all_of(readers_.begin(), readers_.end(),
                               [](const Reader& reader) { return reader.finished; });
        });
    }
    join_finished_readers();
    remove_quietly(discovery_path_);
    remove_quietly(socket_path_);
}

void SocketEndpoint::State::stop_accepting(int error_number) {
    log::write(
        log::Category::host, log::Level::error,
        fmt::format("the host's socket stopped accepting clients: {}", system_text(error_number)),
        log::Privacy::public_data);
    // No client is told that a socket which no longer accepts is served.
    remove_quietly(discovery_path_);
}

// Waits a little before accepting again; false when the stop came meanwhile.
bool SocketEndpoint::State::rest_before_accepting() {
    pollfd wake{.fd = wake_pipe_[0], .events = POLLIN, .revents = 0};
    for (;;) {
        const int ready = ::poll(&wake, 1, k_accept_retry_pause_ms);
        if (ready < 0 && errno == EINTR) continue;
        // A failing poll is met again, and reported, by the accept loop's own.
        return ready <= 0;
    }
}

void SocketEndpoint::State::accept_clients() {
    for (;;) {
        std::array<pollfd, 2> waits{{{.fd = listener_, .events = POLLIN, .revents = 0},
                                     {.fd = wake_pipe_[0], .events = POLLIN, .revents = 0}}};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR) continue;
            stop_accepting(errno);
            return;
        }
        if (waits[1].revents != 0) return;
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            const int error_number = errno;
            switch (error_number) {
                case EINTR:
                case EAGAIN:
                    continue;
                case ECONNABORTED:
                case EMFILE:
                case ENFILE:
                case ENOBUFS:
                case ENOMEM:
                    if (rest_before_accepting()) continue;
                    return;
                default:
                    stop_accepting(error_number);
                    return;
            }
        }
        if (!peer_is_same_user(socket)) {
            log::write(log::Category::host, log::Level::error,
                       "the host's socket refused a client of another user",
                       log::Privacy::public_data);
            ::close(socket);
            continue;
        }
        join_finished_readers();
        const int flags = ::fcntl(socket, F_GETFL);
        if (flags >= 0) ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
        const timeval timeout{.tv_sec = k_send_timeout_seconds, .tv_usec = 0};
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        if (!admit(socket)) return;
    }
}

// Makes the connection of an accepted socket and starts its threads; false
// when the endpoint is stopping, which ends the accept thread.
bool SocketEndpoint::State::admit(int socket) {
    const ClientId client = callbacks_.new_client();
    std::shared_ptr<Connection> connection;
    try {
        connection = Connection::make(socket, client, unread_limit_, line_budget_, unread_total_);
    } catch (const std::system_error& error) {
        log::write(log::Category::host, log::Level::error,
                   fmt::format("the host's socket could not serve a client: {}", error.what()),
                   log::Privacy::public_data);
        callbacks_.client_closed(client);
        return true;
    }
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        callbacks_.client_closed(client);
        return false;
    }
    connections_.push_back(connection);
    Reader& reader = readers_.emplace_back(Reader{.connection = connection, .thread = {}});
    try {
        reader.thread = std::thread([this, &reader] { read(reader); });
    } catch (const std::system_error& error) {
        readers_.pop_back();
        connections_.pop_back();
        lock.unlock();
        log::write(log::Category::host, log::Level::error,
                   fmt::format("the host's socket could not serve a client: {}", error.what()),
                   log::Privacy::public_data);
        callbacks_.client_closed(client);
    }
    return true;
}

// Joins the readers that have finished and drops their connections, whose
// writers they have joined.
void SocketEndpoint::State::join_finished_readers() {
    std::list<Reader> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = readers_.begin(); it != readers_.end();) {
            const auto next = std::next(it);
            if (it->finished) finished.splice(finished.end(), readers_, it);
            it = next;
        }
    }
    for (Reader& reader : finished) reader.thread.join();
}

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

void SocketEndpoint::State::handle_line(const std::shared_ptr<Connection>& connection,
                                        std::string_view line) {
    Result<wire::JsonRpcMessage> parsed = wire::parse_message(line);
    if (!parsed.ok()) {
        connection->send_line(
            wire::error_response_json(k_null_id, k_parse_error, parsed.error().message(), ""));
        return;
    }
    const wire::JsonRpcMessage& message = *parsed;
    if (!message.id_exact) {
        // Numbers pass through a double: whole ids from 2^53 on could name two
        // calls with one id text, and the id the client sent cannot be echoed.
        connection->send_line(
            wire::error_response_json(k_null_id, k_invalid_request, k_inexact_id, ""));
        return;
    }
    if (message.id && message.id->size() > k_longest_id) {
        connection->send_line(
            wire::error_response_json(k_null_id, k_invalid_request, k_long_id, ""));
        return;
    }
    if (!message.method) {
        connection->send_line(wire::error_response_json(message.id.value_or(std::string(k_null_id)),
                                                        k_invalid_request,
                                                        "a request names its method", ""));
        return;
    }
    if (!message.id) {
        if (*message.method == k_cancel) {
            cancel_by_params(*connection, message.params.value_or("{}"));
        }
        return;
    }
    start_call(connection, *message.id, *message.method, message.params.value_or("{}"));
}

void SocketEndpoint::State::cancel_by_params(Connection& connection,
                                             const std::string& params) const {
    const std::optional<std::string> id = cancelled_id(params);
    if (!id) return;
    std::optional<CallId> call;
    {
        std::lock_guard lock(connection.calls_mutex_);
        const auto found = connection.calls_.find(*id);
        if (found != connection.calls_.end()) call = found->second;
    }
    if (call) callbacks_.cancel(*call);
}

void SocketEndpoint::State::start_call(const std::shared_ptr<Connection>& connection,
                                       const std::string& id, const std::string& method,
                                       const std::string& params) const {
    const auto refuse = [&](const Error& error) {
        connection->send_line(wire::error_response_json(id, error));
    };
    const Result<bool> streams = wire::method_streams(method);
    if (!streams.ok()) return refuse(streams.error());
    if (const Status allowed = callbacks_.check_method(method); !allowed.ok()) {
        return refuse(allowed.error());
    }
    const Result<std::string> request = wire::request_from_json(method, params);
    if (!request.ok()) return refuse(request.error());
    {
        std::lock_guard lock(connection->calls_mutex_);
        if (connection->calls_.contains(id)) {
            return refuse(invalid_argument("id", "ids of calls that have not completed are unique",
                                           "a call with this id has not completed"));
        }
        if (connection->calls_.size() >= k_calls_per_connection) {
            return refuse(
                Error(ErrorCode::too_many_calls,
                      "the connection has as many calls in progress as it may have")
                    .with_detail("limit", static_cast<std::int64_t>(k_calls_per_connection)));
        }
    }

    const auto pending = std::make_shared<const PendingRequest>(
        PendingRequest{.connection = connection->weak(), .id = id, .method = method});
    CompletionHandler on_completion = [pending](CallId call, const Result<std::string>& result) {
        complete_request(*pending, call, result);
    };
    // Held from before the start until the id is recorded, so that a completion
    // that comes at once on the host queue finds the id to remove.
    std::lock_guard lock(connection->calls_mutex_);
    CallId call = 0;
    if (*streams) {
        MessageHandler on_message = [pending](CallId, const std::string& bytes) {
            send_stream_item(*pending, bytes);
        };
        call = callbacks_.start_stream(connection->client(), method, *request,
                                       std::move(on_message), std::move(on_completion));
    } else {
        call = callbacks_.start_unary(connection->client(), method, *request,
                                      std::move(on_completion));
    }
    connection->calls_.emplace(id, call);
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

Result<SocketEndpoint> SocketEndpoint::serve(Callbacks callbacks, std::filesystem::path socket_path,
                                             std::filesystem::path discovery_path,
                                             std::uint64_t unread_limit) {
    SocketLimits limits;
    limits.unread_limit = unread_limit;
    limits.all_unread_limit = std::max(limits.all_unread_limit, unread_limit);
    return serve(std::move(callbacks), std::move(socket_path), std::move(discovery_path), limits);
}

Result<SocketEndpoint> SocketEndpoint::serve(Callbacks callbacks, std::filesystem::path socket_path,
                                             std::filesystem::path discovery_path,
                                             SocketLimits limits) {
    if (socket_path.native().size() > k_longest_socket_path) {
        return Error(ErrorCode::invalid_argument, "the host's socket path is too long")
            .with_detail("path", socket_path.string())
            .with_detail("reason",
                         fmt::format("a socket path has at most {} bytes", k_longest_socket_path));
    }
    // Everything below happens inside the folder, so it is checked first.
    if (const std::optional<std::string> refusal =
            socket_folder_refusal(socket_path.parent_path())) {
        return serve_error(socket_path, *refusal);
    }
    auto state = std::make_shared<State>(std::move(callbacks), std::move(socket_path),
                                         std::move(discovery_path), limits);
    if (Status started = state->start_serving(); !started.ok()) {
        return std::move(started).error();
    }
    return SocketEndpoint(std::move(state));
}

SocketEndpoint::SocketEndpoint(std::shared_ptr<State> state) : state_(std::move(state)) {}

SocketEndpoint& SocketEndpoint::operator=(SocketEndpoint&& other) noexcept {
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
    }
    return *this;
}

SocketEndpoint::~SocketEndpoint() { stop(); }

void SocketEndpoint::stop() {
    if (state_ != nullptr) state_->stop();
    state_.reset();
}

}  // namespace palomir::service::detail
