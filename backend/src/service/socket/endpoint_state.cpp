// The socket endpoint of an open catalog: the handle that serves it and stops
// it, the state's making and its stop, and the helpers its files share. The
// endpoint's seams live beside this file: announcing it (socket_announce.cpp),
// accepting its clients (socket_accept.cpp), a connection's reader
// (socket_reading.cpp) and requests (socket_requests.cpp), and its writer
// (socket_connection.cpp); the locks and threads they share are described in
// endpoint_state.hpp.

#include "endpoint_state.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "palomir/service/socket_endpoint.hpp"

namespace palomir::service::detail {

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

SocketEndpoint::State::State(Callbacks callbacks, std::filesystem::path socket_path,
                             std::filesystem::path discovery_path, SocketLimits limits)
    : callbacks_(std::move(callbacks)),
      socket_path_(std::move(socket_path)),
      discovery_path_(std::move(discovery_path)),
      unread_limit_(limits.unread_limit),
      line_timeout_(limits.line_timeout),
      unread_total_(std::make_shared<UnreadTotal>(limits.all_unread_limit)) {}

SocketEndpoint::State::~State() {
    close_descriptor(listener_);
    close_descriptor(wake_pipe_[0]);
    close_descriptor(wake_pipe_[1]);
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
