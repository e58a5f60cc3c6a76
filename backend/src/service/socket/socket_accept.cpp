// The accept thread of an endpoint: it waits for clients until the stop,
// refuses a client of another user, rests after a failure that passes, and
// admits each client as a connection with a reader thread.

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "endpoint_state.hpp"
#include "palomir/foundation/log.hpp"

namespace palomir::service::detail {
namespace {

constexpr int k_send_timeout_seconds = 30;
// How long the accept thread rests after a failure that passes (out of
// descriptors or memory) before it accepts again.
constexpr int k_accept_retry_pause_ms = 100;

}  // namespace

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

bool peer_is_same_user(int socket) {
    struct ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof(credentials)) {
        return false;
    }
    return credentials.uid == ::geteuid();
}

}  // namespace palomir::service::detail
