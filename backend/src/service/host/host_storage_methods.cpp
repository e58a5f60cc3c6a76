// Registration of the thumbnail and storage methods: GetThumbnail of the
// catalog service, GetStorage and ClearStorage of the system service.

#include <string>
#include <string_view>

#include "palomir/foundation/check.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/system_service.pb.h"

namespace palomir::service {
namespace {

// Looks the method up by name in the generated descriptors. A misspelt or renamed method therefore
// fails a check during registration, not later when a client calls it.
const google::protobuf::MethodDescriptor& method_of(const google::protobuf::FileDescriptor& file,
                                                    std::string_view service,
                                                    std::string_view method) {
    const google::protobuf::ServiceDescriptor* found = file.FindServiceByName(std::string(service));
    PALOMIR_CHECK(found != nullptr, "every implemented service is defined in its proto file");
    const google::protobuf::MethodDescriptor* named = found->FindMethodByName(std::string(method));
    PALOMIR_CHECK(named != nullptr, "every implemented method is defined in its service");
    return *named;
}

}  // namespace

// The handlers capture this and run inside HostState::run(), which has already compared the
// method's access with what the host and the client allow. That is why none of them tests for a
// read-only host.
void HostState::register_storage_methods() {
    // A proto file's descriptor is reached through a message defined in it, so the request type
    // named here must stay in the same file as the service looked up below.
    const google::protobuf::FileDescriptor& catalog_file =
        *v1::GetThumbnailRequest::descriptor()->file();
    const google::protobuf::FileDescriptor& system_file =
        *v1::GetStorageRequest::descriptor()->file();

    registry.add_unary<v1::GetThumbnailRequest, v1::GetThumbnailResponse>(
        method_of(catalog_file, "CatalogService", "GetThumbnail"),
        [this](const v1::GetThumbnailRequest& request) {
            return catalog_service.get_thumbnail(request);
        });
    // The declared return type converts what get_storage() returns into a Result. The other two
    // handlers pass on the type their service returns.
    registry.add_unary<v1::GetStorageRequest, v1::GetStorageResponse>(
        method_of(system_file, "SystemService", "GetStorage"),
        [this](const v1::GetStorageRequest& request) -> Result<v1::GetStorageResponse> {
            return system.get_storage(request);
        });
    registry.add_unary<v1::ClearStorageRequest, v1::ClearStorageResponse>(
        method_of(system_file, "SystemService", "ClearStorage"),
        [this](const v1::ClearStorageRequest& request) { return system.clear_storage(request); });
}

}  // namespace palomir::service
