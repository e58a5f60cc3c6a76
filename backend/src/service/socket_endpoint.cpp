// The socket endpoint of an open catalog: binding and announcing the socket,
// the accept thread, and for each connection a reader that turns request lines
// into host calls and a writer that sends the lines queued for the client.
//
// Locks, always taken in this order and never while waiting for the host queue:
// the state's mutex_, then a connection's calls_mutex_, then its output_mutex_.

#include "palomir/service/socket_endpoint.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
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
constexpr std::string_view k_too_much_unread =
    "a client of the host's socket left too much unread and was disconnected";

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

// One client's connection: the socket, the calls it has in progress by the
// text of their request ids, and the lines queued for its writer thread.
class Connection {
  public:
    // Starts the writer. Throws std::system_error when no thread can be made;
    // the socket is then closed.
    static std::shared_ptr<Connection> make(int socket, ClientId client,
                                            std::uint64_t unread_limit) {
        auto connection = std::shared_ptr<Connection>(new Connection(socket, client, unread_limit));
        connection->self_ = connection;
        connection->writer_ = std::thread([raw = connection.get()] { raw->write_lines(); });
        return connection;
    }

    ~Connection() {
        {
            std::lock_guard lock(output_mutex_);
            if (!closing_ && !shut_down_) shut_down_locked();
        }
        output_ready_.notify_all();
        if (writer_.joinable()) writer_.join();
        ::close(socket_);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int socket() const { return socket_; }
    ClientId client() const { return client_; }
    std::uint64_t unread_limit() const { return unread_limit_; }
    std::weak_ptr<Connection> weak() const { return self_; }

    // Queues one line (a line feed is added) for the writer, or drops it when
    // the connection is closing or shut down. A client that would have more
    // than the unread limit queued is disconnected instead.
    void send_line(std::string_view line) {
        std::string text;
        text.reserve(line.size() + 1);
        text.append(line);
        text.push_back('\n');
        bool cut_off = false;
        {
            std::lock_guard lock(output_mutex_);
            if (shut_down_ || closing_) return;
            if (queued_bytes_ + text.size() > unread_limit_) {
                shut_down_locked();
                cut_off = true;
            } else {
                queued_bytes_ += text.size();
                output_.push_back(std::move(text));
            }
        }
        output_ready_.notify_all();
        if (cut_off) {
            log::write(log::Category::host, log::Level::error, k_too_much_unread,
                       log::Privacy::public_data);
        }
    }

    // Sends what is queued, then shuts the socket down; nothing more is queued.
    void close_after_sending() {
        {
            std::lock_guard lock(output_mutex_);
            closing_ = true;
        }
        output_ready_.notify_all();
    }

    // Shuts the socket down in both directions unless that was done, which
    // wakes the reader's receive and ends the writer.
    void shut_down(bool unless_closing) {
        {
            std::lock_guard lock(output_mutex_);
            if (!shut_down_ && !(unless_closing && closing_)) shut_down_locked();
        }
        output_ready_.notify_all();
    }

    std::mutex calls_mutex_;
    std::map<std::string, CallId> calls_;  // guarded by calls_mutex_

  private:
    Connection(int socket, ClientId client, std::uint64_t unread_limit)
        : socket_(socket), client_(client), unread_limit_(unread_limit) {}

    void shut_down_locked() {
        shut_down_ = true;
        ::shutdown(socket_, SHUT_RDWR);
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
                return;
            }
            const std::string line = std::move(output_.front());
            output_.pop_front();
            queued_bytes_ -= line.size();
            lock.unlock();
            const bool sent = send_all(line);
            lock.lock();
            if (!sent) {
                if (!shut_down_) shut_down_locked();
                output_ready_.notify_all();
                return;
            }
        }
    }

    std::weak_ptr<Connection> self_;
    const int socket_;
    const ClientId client_;

    std::mutex output_mutex_;
    std::condition_variable output_ready_;
    std::deque<std::string> output_;  // guarded by output_mutex_
    std::uint64_t queued_bytes_ = 0;  // guarded by output_mutex_
    const std::uint64_t unread_limit_;
    bool closing_ = false;    // guarded by output_mutex_
    bool shut_down_ = false;  // guarded by output_mutex_
    std::thread writer_;
};

// What a call's handlers need to answer it: shared by both handlers, constant.
struct PendingRequest {
    std::weak_ptr<Connection> connection;
    std::string id;
    std::string method;
};

// A response line that could never be queued whole would disconnect a client
// that reads; it is answered with an error for its call instead.
Error response_too_large(const PendingRequest& request, std::uint64_t limit) {
    return Error(ErrorCode::internal, "the response is larger than the socket can send")
        .with_detail("method", request.method)
        .with_detail("limit", static_cast<std::int64_t>(limit));
}

void complete_request(const PendingRequest& request, CallId call,
                      const Result<std::string>& result) {
    const std::shared_ptr<Connection> connection = request.connection.lock();
    if (connection == nullptr) return;
    {
        std::lock_guard lock(connection->calls_mutex_);
        const auto found = connection->calls_.find(request.id);
        if (found != connection->calls_.end() && found->second == call) {
            connection->calls_.erase(found);
        }
    }
    std::string line;
    if (!result.ok()) {
        line = wire::error_response_json(request.id, result.error());
    } else if (Result<std::string> json = wire::response_to_json(request.method, *result);
               json.ok()) {
        line = wire::result_json(request.id, *json);
    } else {
        line = wire::error_response_json(request.id, json.error());
    }
    if (line.size() + 1 > connection->unread_limit()) {
        line = wire::error_response_json(request.id,
                                         response_too_large(request, connection->unread_limit()));
    }
    connection->send_line(line);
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

}  // namespace

class SocketEndpoint::State {
  public:
    State(Callbacks callbacks, std::filesystem::path socket_path,
          std::filesystem::path discovery_path, std::uint64_t unread_limit)
        : callbacks_(std::move(callbacks)),
          socket_path_(std::move(socket_path)),
          discovery_path_(std::move(discovery_path)),
          unread_limit_(unread_limit) {}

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

    std::weak_ptr<State> self_;

  private:
    Status bind_socket();
    void accept_clients();
    bool rest_before_accepting();
    void stop_accepting(int error_number);
    bool admit(int socket);
    void read_lines(const std::shared_ptr<Connection>& connection);
    void handle_line(const std::shared_ptr<Connection>& connection, std::string_view line);
    void cancel_by_params(Connection& connection, const std::string& params) const;
    void end_connection(const std::shared_ptr<Connection>& connection, bool closing);

    const Callbacks callbacks_;
    const std::filesystem::path socket_path_;
    const std::filesystem::path discovery_path_;
    const std::uint64_t unread_limit_;
    int listener_ = -1;
    std::array<int, 2> wake_pipe_{-1, -1};  // read end, write end
    std::thread accept_thread_;

    std::mutex mutex_;
    std::vector<std::shared_ptr<Connection>> connections_;  // guarded by mutex_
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
    log::write(log::Category::host, log::Level::notice,
               fmt::format("serving the API at {}", socket_path_.string()),
               log::Privacy::private_data);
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
        std::unique_lock lock(mutex_);
        for (const std::shared_ptr<Connection>& connection : connections_) {
            connection->shut_down(false);
        }
        connection_left_.wait(lock, [this] { return connections_.empty(); });
    }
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
        connection = Connection::make(socket, client, unread_limit_);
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
    try {
        std::thread([state = self_.lock(), connection] { state->read_lines(connection); }).detach();
    } catch (const std::system_error& error) {
        connections_.pop_back();
        lock.unlock();
        log::write(log::Category::host, log::Level::error,
                   fmt::format("the host's socket could not serve a client: {}", error.what()),
                   log::Privacy::public_data);
        callbacks_.client_closed(client);
    }
    return true;
}

void SocketEndpoint::State::read_lines(const std::shared_ptr<Connection>& connection) {
    std::string pending;
    std::size_t searched = 0;  // bytes of `pending` known to hold no line feed
    std::vector<char> chunk(k_receive_chunk);
    bool closing = false;
    for (;;) {
        const ssize_t received = ::recv(connection->socket(), chunk.data(), chunk.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) break;
        pending.append(chunk.data(), static_cast<std::size_t>(received));

        std::size_t start = 0;
        for (std::size_t feed = pending.find('\n', searched); feed != std::string::npos;
             feed = pending.find('\n', start)) {
            const std::string_view line(pending.data() + start, feed - start);
            if (!is_blank(line)) handle_line(connection, line);
            start = feed + 1;
        }
        pending.erase(0, start);
        searched = pending.size();

        if (pending.size() > k_longest_line) {
            connection->send_line(
                wire::error_response_json(k_null_id, k_invalid_request,
                                          "a line is longer than the host accepts (64 MiB)", ""));
            connection->close_after_sending();
            closing = true;
            break;
        }
    }
    end_connection(connection, closing);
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
                                         std::move(discovery_path), unread_limit);
    state->self_ = state;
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
