#pragma once

// The system service (palomir.v1.SystemService): what kind of host a client
// talks to, how much disk the host's stores take, and the clearing of the
// stores that are only caches (thumbnails, baked results, compiled models).
//
// Holds references to the catalog service and the engine holder and shares
// the model store; every fact about the host itself comes in with the call.
// Threads: the host queue thread only.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "palomir/foundation/error.hpp"
#include "palomir/service/host_types.hpp"

namespace palomir::ai {
class ModelStore;
}  // namespace palomir::ai

namespace palomir::v1 {
class ClearStorageRequest;
class ClearStorageResponse;
class GetInfoRequest;
class GetInfoResponse;
class GetStorageRequest;
class GetStorageResponse;
enum StorageKind : int;
}  // namespace palomir::v1

namespace palomir::service::detail {

class CatalogService;
class EngineHolder;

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
    // `models` may be null: the host keeps no models then.
    SystemService(CatalogService& catalog, EngineHolder& engine_holder,
                  std::shared_ptr<ai::ModelStore> models);

    // Never fails; the request has no fields and is not read.
    static v1::GetInfoResponse get_info(const v1::GetInfoRequest& request, const HostFacts& facts);

    // One use per store, in the order catalog (only while one is open),
    // models, thumbnails, baked results, compiled models; a store without a
    // folder is left out. Never fails.
    v1::GetStorageResponse get_storage(const v1::GetStorageRequest& request);

    // Clears the named caches in the request's order and answers the bytes
    // freed. Errors: INVALID_ARGUMENT "a kind of storage is no cache"
    // (argument "kinds") before anything is cleared when a kind is not a
    // cache; the thumbnail clearing's error, which ends the call.
    Result<v1::ClearStorageResponse> clear_storage(const v1::ClearStorageRequest& request);

    // Appends one StorageUse for `folder` with its bytes on disk (0 when it is
    // missing or unreadable); an empty folder path names no store and adds nothing.
    static void add_use(v1::GetStorageResponse& response, v1::StorageKind kind,
                        const std::filesystem::path& folder, bool clearable);

  private:
    // Through the engine when there is one, else through a store made over
    // the folder only to clear it; the bytes of the files removed.
    std::uint64_t clear_baked_results();

    CatalogService& catalog_;
    EngineHolder& engine_holder_;
    const std::shared_ptr<ai::ModelStore> models_;
};

}  // namespace palomir::service::detail
