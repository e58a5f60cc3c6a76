// Registration of the catalog methods that import photos and keep the
// catalog's own settings. Each handler hands the decoded request to the
// catalog service and returns its answer unchanged.

#include <string>

#include "palomir/foundation/check.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::service {
namespace {

const google::protobuf::MethodDescriptor& catalog_method(std::string_view name) {
    const google::protobuf::ServiceDescriptor* service =
        v1::StartImportRequest::descriptor()->file()->FindServiceByName("CatalogService");
    PALOMIR_CHECK(service != nullptr, "every implemented service is defined in its proto file");
    const google::protobuf::MethodDescriptor* method = service->FindMethodByName(std::string(name));
    PALOMIR_CHECK(method != nullptr, "every implemented method is defined in its service");
    return *method;
}

}  // namespace

void HostState::register_catalog_import_methods() {
    registry.add_unary<v1::StartImportRequest, v1::StartImportResponse>(
        catalog_method("StartImport"), [this](const v1::StartImportRequest& request) {
            // A socket client's copies land in its folder, if it has one.
            return catalog_service.start_import(request, client_export_root());
        });
    registry.add_unary<v1::GetCatalogSettingsRequest, v1::GetCatalogSettingsResponse>(
        catalog_method("GetCatalogSettings"), [this](const v1::GetCatalogSettingsRequest&) {
            return catalog_service.get_catalog_settings();
        });
    registry.add_unary<v1::SetCatalogSettingsRequest, v1::SetCatalogSettingsResponse>(
        catalog_method("SetCatalogSettings"), [this](const v1::SetCatalogSettingsRequest& request) {
            return catalog_service.set_catalog_settings(request);
        });
    registry.add_unary<v1::ClearHistoriesRequest, v1::ClearHistoriesResponse>(
        catalog_method("ClearHistories"),
        [this](const v1::ClearHistoriesRequest&) { return catalog_service.clear_histories(); });

    // Settling sidecar conflicts.
    registry.add_unary<v1::ResolveSidecarConflictsRequest, v1::ResolveSidecarConflictsResponse>(
        catalog_method("ResolveSidecarConflicts"),
        [this](const v1::ResolveSidecarConflictsRequest& request) {
            return catalog_service.resolve_sidecar_conflicts(request);
        });
}

}  // namespace palomir::service
