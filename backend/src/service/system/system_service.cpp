/*
 * Reports what the backend is and how it is hosted, the latter from HostFacts the caller passes
 * in, and builds the per-store entries from which get_storage assembles its answer.
 */
#include "palomir/service/system_service.hpp"

#include "palomir/foundation/folder_walk.hpp"
#include "palomir/foundation/version.hpp"
#include "palomir/v1/system_service.pb.h"

namespace palomir::service::detail {

v1::GetInfoResponse SystemService::get_info(const v1::GetInfoRequest& /*request*/,
                                            const HostFacts& facts) {
    v1::GetInfoResponse response;
    response.set_backend_version(std::string(backend_version()));
    // Read from the schema itself, so the answer names the package actually served.
    response.set_api_package(v1::GetInfoRequest::descriptor()->file()->package());
    response.set_host_mode(facts.mode == HostMode::in_process ? v1::HOST_MODE_IN_PROCESS
                                                              : v1::HOST_MODE_HEADLESS);
    response.set_read_only(facts.read_only);
    response.set_serves_socket(facts.serves_socket);
    response.set_socket_connections(facts.socket_connections);
    return response;
}

void SystemService::add_use(v1::GetStorageResponse& response, v1::StorageKind kind,
                            const std::filesystem::path& folder, bool clearable) {
    // An empty path stands for a store without a folder and adds no entry. Any other path appends
    // exactly one at the end, which get_storage relies on when it corrects the thumbnail entry's
    // bytes right after the call.
    if (folder.empty()) return;
    v1::StorageUse& use = *response.add_uses();
    use.set_kind(kind);
    use.set_bytes(bytes_on_disk(folder));
    use.set_clearable(clearable);
    use.set_path(folder.string());
}

}  // namespace palomir::service::detail
