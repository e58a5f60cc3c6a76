#pragma once

// Reaching the catalog for a session: through the socket of the host that
// has it open (found by the catalog's discovery file), else by hosting it
// here for as long as the session lasts. Either way the session talks to the
// catalog's socket, and its limits are passed on to the host, which holds the
// connection to them.

#include <filesystem>
#include <functional>
#include <memory>

#include "palomir/foundation/error.hpp"
#include "palomir/helper/command_line.hpp"
#include "palomir/helper/exit_status.hpp"
#include "palomir/helper/hosted_catalog.hpp"
#include "palomir/helper/socket_client.hpp"

namespace palomir::helper {

struct CatalogLink {
    // Ends before the hosted catalog: the connection closes, then the host.
    std::unique_ptr<HostedCatalog> hosted;
    std::unique_ptr<SocketClient> client;

    CatalogLink() = default;
    CatalogLink(CatalogLink&&) = default;
    CatalogLink& operator=(CatalogLink&&) = default;
    ~CatalogLink() {
        client.reset();
        hosted.reset();
    }
};

// `program` is the helper's own path; `on_closed` runs when the host ends the
// connection during the session. NOT_FOUND when there is no catalog at the
// path; any other error when it can be neither reached nor opened.
Result<CatalogLink> link_catalog(const SessionOptions& options,
                                 const std::filesystem::path& program,
                                 const std::function<void()>& on_closed);

// The exit status a failure of link_catalog ends the helper with.
ExitStatus exit_status_of(const Error& failure);

}  // namespace palomir::helper
