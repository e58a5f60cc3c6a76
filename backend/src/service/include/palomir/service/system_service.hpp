#pragma once

// The system service (palomir.v1.SystemService): what kind of host a client
// talks to, and how much disk the host's stores take.
//
// Owns nothing; every fact about the host comes in with the call. Threads: the
// host queue thread only.

#include <cstdint>
#include <filesystem>

#include "palomir/service/host.hpp"

namespace palomir::v1 {
class GetInfoRequest;
class GetInfoResponse;
class GetStorageResponse;
enum StorageKind : int;
}  // namespace palomir::v1

namespace palomir::service::detail {

// What the host knows about itself when a GetInfo call runs, read by the host
// at that moment (the connection count atomically: the socket threads change it).
struct HostFacts {
    HostMode mode = HostMode::in_process;
    bool read_only = false;
    bool serves_socket = false;
    std::uint32_t socket_connections = 0;
};

class SystemService {
public:
    // Never fails; the request has no fields and is not read.
    v1::GetInfoResponse get_info(const v1::GetInfoRequest& request, const HostFacts& facts) const;

    // Appends one StorageUse for `folder` with its bytes on disk (0 when it is
    // missing or unreadable); an empty folder path names no store and adds nothing.
    static void add_use(v1::GetStorageResponse& response, v1::StorageKind kind,
                        const std::filesystem::path& folder, bool clearable);
};

}  // namespace palomir::service::detail
