#pragma once

// A small JSON-RPC line client for the tests of the catalog's socket: connects
// to the real socket, writes lines and reads lines with a time-out. One thread
// uses a client at a time.

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "palomir/foundation/hash.hpp"

namespace palomir::service::socket_test {

inline constexpr std::chrono::milliseconds k_generous_wait{30000};

// The socket this process's host serves the catalog `catalog_id` on, in the
// host's socket folder.
inline std::filesystem::path catalog_socket(const std::filesystem::path& folder,
                                            std::string_view catalog_id) {
    return folder / fmt::format("palomir-{:016x}-{}.sock",
                                hash_bytes(std::as_bytes(std::span(catalog_id))).low, getpid());
}

// A connected Unix-domain stream socket, or -1 with errno set.
inline int connect_to(const std::filesystem::path& socket_path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(socket);
        errno = error;
        return -1;
    }
    return socket;
}

class LineClient {
  public:
    explicit LineClient(const std::filesystem::path& socket_path)
        : socket_(connect_to(socket_path)) {}
    ~LineClient() { close(); }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connected() const { return socket_ >= 0; }
    int socket() const { return socket_; }

    void close() {
        if (socket_ >= 0) ::close(socket_);
        socket_ = -1;
    }

    // Writes all of `text`; false once the host has closed the connection.
    bool write(std::string_view text) {
        while (!text.empty()) {
            const ssize_t sent = ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    bool write_line(std::string_view line) { return write(std::string(line) + "\n"); }

    // The next line without its line feed; nothing when the connection ended or
    // no line came within the time-out.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = k_generous_wait) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const std::size_t feed = buffer_.find('\n'); feed != std::string::npos) {
                std::string line = buffer_.substr(0, feed);
                buffer_.erase(0, feed + 1);
                return line;
            }
            if (!receive_until(deadline)) return std::nullopt;
        }
    }

    // The next line for which `wanted` holds; the lines before it are dropped.
    std::optional<std::string> read_line_where(
        const std::function<bool(const std::string&)>& wanted,
        std::chrono::milliseconds timeout = k_generous_wait) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            std::optional<std::string> line =
                read_line(std::max(left, std::chrono::milliseconds(0)));
            if (!line || wanted(*line)) return line;
        }
    }

    // True once the host has ended the connection (lines still arriving are
    // dropped); false when it is still open at the time-out.
    bool wait_closed(std::chrono::milliseconds timeout = k_generous_wait) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            buffer_.clear();
            if (!receive_until(deadline)) return ended_;
        }
    }

  private:
    // Appends what arrives before the deadline; false at the end of the
    // connection or the deadline.
    bool receive_until(std::chrono::steady_clock::time_point deadline) {
        if (ended_) return false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd wait{.fd = socket_, .events = POLLIN, .revents = 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
            char chunk[65536];
            const ssize_t received = ::recv(socket_, chunk, sizeof(chunk), 0);
            if (received < 0 && errno == EINTR) continue;
            if (received <= 0) {
                ended_ = true;
                return false;
            }
            buffer_.append(chunk, static_cast<std::size_t>(received));
            return true;
        }
    }

    int socket_;
    std::string buffer_;
    bool ended_ = false;
};

}  // namespace palomir::service::socket_test
