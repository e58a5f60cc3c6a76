#pragma once

// The catalog hosted by the helper itself, when no host serves it: a host of
// the backend library made through its C interface, holding the catalog (and
// its lock) from open() until the object ends, and serving it on the
// catalog's socket like any host. What agents may do is handed to that host,
// which holds every socket client to it.

#include <google/protobuf/message.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "palomir/foundation/error.hpp"
#include "palomir/helper/command_line.hpp"

struct palomir_host;

namespace palomir::helper {

// The folders the application uses: the helper's host keeps its caches and
// sockets where the application's does, so both find them.
struct HostFolders {
    std::filesystem::path home;
    std::filesystem::path sockets;
    // Empty when the program's layout holds none.
    std::filesystem::path kernel_library;
};

// From the environment ($HOME, $XDG_RUNTIME_DIR) and the program's own folder
// (`program`: the helper's path, whose ../../lib/palomir holds the kernels).
// The socket folder is made when missing and must be this user's own, mode
// 0700, not a link.
Result<HostFolders> host_folders(const std::filesystem::path& program);

class HostedCatalog {
  public:
    // Starts a headless host, gives it the session's limits for agents and
    // opens the catalog (never creating one). CATALOG_LOCKED when another
    // host holds it.
    static Result<std::unique_ptr<HostedCatalog>> open(const HostFolders& folders,
                                                       const SessionOptions& options);
    // Returns once no client is connected to the catalog's socket (looked at
    // every `pause`): other agents' sessions that came in through it go on
    // while this helper's own has ended.
    void wait_until_unused(std::chrono::milliseconds pause = std::chrono::milliseconds(250));
    // Closes the catalog, which releases its lock, and stops the host.
    ~HostedCatalog();
    HostedCatalog(const HostedCatalog&) = delete;
    HostedCatalog& operator=(const HostedCatalog&) = delete;

  private:
    explicit HostedCatalog(palomir_host* host);
    Status call(std::string_view method, const google::protobuf::Message& request,
                google::protobuf::Message& response);

    palomir_host* host_;
};

}  // namespace palomir::helper
