// Announcing an endpoint: binding its socket so that only its owner can reach
// it, writing the discovery file "host.json" that tells clients where it is,
// and starting the accept thread; nothing is left behind on failure.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "endpoint_state.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/wire/discovery.hpp"

namespace palomir::service::detail {
namespace {

constexpr int k_listen_backlog = 128;
constexpr mode_t k_socket_file_mode = 0600;

}  // namespace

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

}  // namespace palomir::service::detail
