// The host's side of the open catalog's socket: starting and stopping the
// endpoint, and the callbacks through which socket clients' requests become
// host calls like those of the C interface.

#include <memory>
#include <string>

#include "palomir/foundation/check.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::service {
namespace {

constexpr std::string_view k_open_catalog = "palomir.v1.CatalogService/OpenCatalog";
constexpr std::string_view k_close_catalog = "palomir.v1.CatalogService/CloseCatalog";
// The most bytes kept queued for a client that does not read its answers.
constexpr std::uint64_t k_endpoint_unread_limit = 67108864;  // 64 MiB

}  // namespace

detail::SocketEndpoint::Callbacks HostState::socket_callbacks() {
    return detail::SocketEndpoint::Callbacks{
        // The socket belongs to the catalog that is open: its clients can
        // neither close it nor open another.
        .check_method = [](std::string_view method) -> Status {
            if (method == k_open_catalog || method == k_close_catalog) {
                return Error(ErrorCode::method_unavailable,
                             "the catalog's socket cannot change the host's catalog")
                    .with_detail("method", std::string(method))
                    .with_detail("reason", "the socket belongs to the open catalog");
            }
            return {};
        },
        .new_client =
            [this] {
                socket_connections.fetch_add(1);
                return next_client_id.fetch_add(1);
            },
        // The client's render sessions and its own restrictions go with it,
        // on the host queue, where they live.
        .client_closed =
            [this](detail::ClientId client) {
                socket_connections.fetch_sub(1);
                queue.post([this, client] {
                    sessions.remove_for_client(client);
                    connection_access.erase(client);
                });
            },
        .start_unary =
            [this](detail::ClientId client, std::string_view method, std::string_view request,
                   CompletionHandler on_completion) {
                return start(client, method, request, MessageHandler(), std::move(on_completion),
                             detail::MethodKind::unary);
            },
        .start_stream =
            [this](detail::ClientId client, std::string_view method, std::string_view request,
                   MessageHandler on_message, CompletionHandler on_completion) {
                return start(client, method, request, std::move(on_message),
                             std::move(on_completion), detail::MethodKind::server_streaming);
            },
        .cancel = [this](CallId call) { cancel(call); },
    };
}

Status HostState::start_socket_endpoint(const std::filesystem::path& catalog_package,
                                        std::string_view catalog_id) {
    PALOMIR_CHECK(queue.is_queue_thread(), "the socket endpoint changes on the host queue");
    stop_socket_endpoint();
    if (socket_directory.empty()) return {};
    Result<detail::SocketEndpoint> served = detail::SocketEndpoint::serve(
        socket_callbacks(), detail::socket_path_for(socket_directory, catalog_id),
        catalog_package / "host.json", k_endpoint_unread_limit);
    if (!served.ok()) return std::move(served).error();
    endpoint = std::make_unique<detail::SocketEndpoint>(std::move(served).value());
    return {};
}

Result<v1::OpenCatalogResponse> HostState::open_catalog(const v1::OpenCatalogRequest& request) {
    if (read_only && request.create()) {
        return Error(ErrorCode::read_only_host, "a read-only host does not create a catalog")
            .with_detail("method", std::string(k_open_catalog))
            .with_detail("path", request.path());
    }
    // A request that names no absolute path is refused before anything
    // changes, so the open catalog stays served.
    if (request.path().empty() || !std::filesystem::path(request.path()).has_root_directory()) {
        return catalog_service.open_catalog(request);
    }
    stop_socket_endpoint();
    Result<v1::OpenCatalogResponse> opened = catalog_service.open_catalog(request);
    if (!opened.ok()) return opened;
    Status served = start_socket_endpoint(request.path(), opened.value().catalog().catalog_id());
    if (served.ok()) return opened;
    const Result<v1::CloseCatalogResponse> closed = catalog_service.close_catalog();
    PALOMIR_CHECK(closed.ok(), "closing the catalog that was just opened succeeds");
    return std::move(served).error();
}

Result<v1::CloseCatalogResponse> HostState::close_catalog() {
    stop_socket_endpoint();
    return catalog_service.close_catalog();
}

void HostState::stop_socket_endpoint() {
    PALOMIR_CHECK(queue.is_queue_thread(), "the socket endpoint changes on the host queue");
    endpoint.reset();
}

}  // namespace palomir::service
