#pragma once

// The socket of an open catalog: a Unix-domain stream socket on which local
// clients (agents, command-line tools) reach the whole API, one JSON-RPC 2.0
// message per line in both directions, announced in the catalog's discovery file
// "host.json" while it serves.
//
// The endpoint knows the host only through the six callbacks it is given. Every
// request line becomes a host call carrying the connection's client id; results,
// errors and stream items come back on the host queue thread, where they are
// only queued for the connection's own writer thread, so a slow client never
// holds up the host.
//
// Lines are bounded: at most 64 MiB each, request ids of at most 1024 bytes of
// JSON, and lines with more JSON values than any request needs are refused
// before they are read. Connections share a budget of the bytes of lines being
// read at once, so that many clients with long lines cannot exhaust memory; a
// line that finds no room waits for it, and a line that stops arriving before
// its end times out, so that no client that stalls in a line holds that room. Answers wait for
// their client's writer in a queue bounded per connection and for all connections together: past
// the shared bound the client with the most unread bytes is disconnected. A client that shuts down
// its sending side still receives the answers of the calls it sent before the
// connection closes.
//
// Ownership: a SocketEndpoint handle owns the endpoint; destroying it stops the
// endpoint (no more clients, every connection ended and its calls cancelled,
// discovery file and socket file removed) and blocks until every thread of the
// endpoint has ended, those of connections that were already closing included.
//
// Threads: serve and the destructor run on the host queue thread and never on
// one of the endpoint's own threads. The callbacks are called on the endpoint's
// threads (new_client on its accept thread, the others on the reader thread of
// the connection concerned) and must never wait for the host queue. The handlers
// given to start_unary and start_stream are called one at a time on another
// thread than the caller's, never inside start_unary or start_stream (the host
// calls them on its queue thread).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "palomir/foundation/error.hpp"
#include "palomir/service/host_types.hpp"
#include "palomir/service/stream_sink.hpp"

namespace palomir::service {

// The folder for the sockets of this user's hosts: "$XDG_RUNTIME_DIR/palomir"
// when XDG_RUNTIME_DIR holds an absolute path, else "palomir-<uid>" in the
// system's temporary folder. Made with permissions 0700 when missing; a folder
// that cannot be made, or one that is not safe to serve from, is refused when
// an endpoint is served in it.
std::filesystem::path default_socket_directory();

}  // namespace palomir::service

namespace palomir::service::detail {

// The bounds of an endpoint.
struct SocketLimits {
    // The most bytes one connection may have queued and not yet sent; a
    // client over it is disconnected.
    std::uint64_t unread_limit = std::uint64_t{64} << 20;
    // The most bytes all connections together may have queued and not yet
    // sent; past it the connection with the most is disconnected.
    std::uint64_t all_unread_limit = std::uint64_t{256} << 20;
    // How long a line that has begun may go without another byte, and how
    // long a line past 1 MiB may take in all from when it is given room; a
    // client that stalls in a line, or drips a long one, is answered with an
    // error and disconnected.
    std::chrono::milliseconds line_timeout{60'000};
};

class SocketEndpoint {
  public:
    struct Callbacks {
        // A failure refuses the request with that error.
        std::function<Status(std::string_view method)> check_method;
        // The client id of a new connection.
        std::function<ClientId()> new_client;
        // The connection of this client has ended; its calls have been cancelled.
        std::function<void(ClientId)> client_closed;
        // The method path and request bytes are valid only during the call.
        std::function<CallId(ClientId, std::string_view method, std::string_view request,
                             CompletionHandler)>
            start_unary;
        std::function<CallId(ClientId, std::string_view method, std::string_view request,
                             MessageHandler, CompletionHandler)>
            start_stream;
        // Ids of calls that have completed are ignored.
        std::function<void(CallId)> cancel;
    };

    class State;

    // Binds the socket at `socket_path` (which must have at most 103 bytes, and
    // whose folder must belong to this process's user, be no symbolic link and
    // have permissions 0700), writes the discovery file at `discovery_path` and
    // starts accepting clients. `unread_limit` is the most bytes a connection may
    // have queued and not yet sent; a client over it is disconnected. Errors:
    // INVALID_ARGUMENT for a path too long, FILE_WRITE_FAILED when the socket or
    // the discovery file cannot be made; nothing is left behind on failure.
    static Result<SocketEndpoint> serve(Callbacks callbacks, std::filesystem::path socket_path,
                                        std::filesystem::path discovery_path,
                                        std::uint64_t unread_limit);
    // The same with every bound given.
    static Result<SocketEndpoint> serve(Callbacks callbacks, std::filesystem::path socket_path,
                                        std::filesystem::path discovery_path, SocketLimits limits);

    SocketEndpoint(SocketEndpoint&& other) noexcept = default;
    // Stops the endpoint this handle held, then takes the other's.
    SocketEndpoint& operator=(SocketEndpoint&& other) noexcept;
    SocketEndpoint(const SocketEndpoint&) = delete;
    SocketEndpoint& operator=(const SocketEndpoint&) = delete;
    ~SocketEndpoint();

  private:
    explicit SocketEndpoint(std::shared_ptr<State> state);
    void stop();

    std::shared_ptr<State> state_;
};

// The longest socket path served: a Unix-domain address holds 104 bytes with
// its final NUL on every platform the host runs on.
inline constexpr std::size_t k_longest_socket_path = 103;

// The folder joined with "palomir-<16 hex digits>-<pid>.sock": the low 64 bits
// of the catalog id's hash, then this process's id. Stable for one catalog in
// one process; different for processes serving the same catalog in turn.
std::filesystem::path socket_path_for(const std::filesystem::path& folder,
                                      std::string_view catalog_id);

// Removes the sockets in `folder` (not below it) that processes which have
// ended left behind, and returns how many. A folder that cannot be read removes
// nothing.
std::size_t remove_stale_sockets(const std::filesystem::path& folder);

// Why `folder` is not safe to serve a socket from, or nothing when it is: it
// must be a folder, no symbolic link, owned by this process's user and with
// permissions 0700 exactly, so that no other user can reach, replace or
// redirect the socket.
std::optional<std::string> socket_folder_refusal(const std::filesystem::path& folder);

// Whether the peer of a connected Unix-domain socket runs as this process's
// user (SO_PEERCRED); false when that cannot be read.
bool peer_is_same_user(int socket);

}  // namespace palomir::service::detail
