#include "palomir/helper/catalog_link.hpp"

#include <chrono>
#include <thread>

#include "palomir/foundation/process.hpp"
#include "palomir/host/agent_access.pb.h"
#include "palomir/wire/discovery.hpp"

namespace palomir::helper {
namespace {

namespace fs = std::filesystem;

// A host that opens the catalog while the helper tries to: how long its
// discovery file is waited for.
constexpr int k_discovery_tries = 20;
constexpr std::chrono::milliseconds k_discovery_pause(100);

// The socket of the host that serves the catalog now, when one does.
Result<std::unique_ptr<SocketClient>> served_socket(const fs::path& catalog,
                                                    const std::function<void()>& on_closed) {
    Result<std::optional<wire::Discovery>> discovery = wire::read_discovery_file(catalog);
    if (!discovery.ok()) return std::move(discovery).error();
    if (!discovery->has_value()) {
        return Error(ErrorCode::not_found, "no host serves the catalog");
    }
    // A file that an ended host left behind names a socket nobody serves.
    if (!process_is_alive((*discovery)->pid)) {
        return Error(ErrorCode::not_found, "the host that served the catalog has ended");
    }
    return SocketClient::connect((*discovery)->socket_path, on_closed);
}

// The session's limits, passed on to the host for this connection.
Status restrict_connection(SocketClient& client, const SessionOptions& options) {
    if (!options.read_only && !options.export_root) return {};
    host::RestrictAgentAccessRequest request;
    request.set_read_only(options.read_only);
    if (options.export_root) request.set_export_root(options.export_root->string());
    host::RestrictAgentAccessResponse response;
    return client.call("palomir.host.AgentAccess/Restrict", request, response);
}

Result<CatalogLink> linked(CatalogLink link, const SessionOptions& options) {
    if (Status restricted = restrict_connection(*link.client, options); !restricted.ok()) {
        return std::move(restricted).error();
    }
    return link;
}

}  // namespace

ExitStatus exit_status_of(const Error& failure) {
    return failure.code() == ErrorCode::not_found ? ExitStatus::no_catalog
                                                  : ExitStatus::unavailable;
}

Result<CatalogLink> link_catalog(const SessionOptions& options, const fs::path& program,
                                 const std::function<void()>& on_closed) {
    std::error_code ignored;
    if (!fs::is_regular_file(options.catalog / "catalog.sqlite", ignored)) {
        return Error(ErrorCode::not_found, "there is no catalog at the path")
            .with_detail("path", options.catalog.string());
    }
    // The catalog is open elsewhere: the session goes through that host.
    if (Result<std::unique_ptr<SocketClient>> served = served_socket(options.catalog, on_closed);
        served.ok()) {
        CatalogLink link;
        link.client = std::move(served).value();
        return linked(std::move(link), options);
    }

    Result<HostFolders> folders = host_folders(program);
    if (!folders.ok()) return std::move(folders).error();
    Result<std::unique_ptr<HostedCatalog>> hosted = HostedCatalog::open(*folders, options);
    if (!hosted.ok()) {
        if (hosted.error().code() != ErrorCode::catalog_locked) return std::move(hosted).error();
        // Another host took the catalog meanwhile: once it serves, go
        // through it.
        for (int attempt = 0; attempt < k_discovery_tries; ++attempt) {
            if (Result<std::unique_ptr<SocketClient>> served =
                    served_socket(options.catalog, on_closed);
                served.ok()) {
                CatalogLink link;
                link.client = std::move(served).value();
                return linked(std::move(link), options);
            }
            std::this_thread::sleep_for(k_discovery_pause);
        }
        return Error(ErrorCode::catalog_locked,
                     "another program has the catalog open and serves no socket for it")
            .with_detail("path", options.catalog.string());
    }
    CatalogLink link;
    link.hosted = std::move(hosted).value();
    Result<std::unique_ptr<SocketClient>> own = served_socket(options.catalog, on_closed);
    if (!own.ok()) return std::move(own).error();
    link.client = std::move(own).value();
    return linked(std::move(link), options);
}

}  // namespace palomir::helper
