// Registration of the export methods: StartExport and the five export-preset
// methods, each answering at once.

#include "descriptor_lookup.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/export_service.pb.h"

namespace palomir::service {

// Adds one handler per method to the registry. The handlers capture `this`, so the HostState has
// to live as long as the registry can still call them.
void HostState::register_export_methods() {
    // Any message of the same proto file would lead to the service; StartExportRequest is just the
    // way in. A name the schema lacks fails its check here, during registration, and not at the
    // first call.
    const google::protobuf::ServiceDescriptor& service =
        detail::find_service(*v1::StartExportRequest::descriptor()->file(), "ExportService");

    registry.add_unary<v1::ListExportPresetsRequest, v1::ListExportPresetsResponse>(
        detail::find_method(service, "ListExportPresets"),
        [this](const v1::ListExportPresetsRequest& request) {
            return export_service.list_export_presets(request);
        });
    // The folder is worked out during each call, so a limit set or narrowed after registration
    // holds for the exports started next. If the application allows "/out" and the connection
    // narrowed itself to "/out/web", the export is held to "/out/web".
    registry.add_unary<v1::StartExportRequest, v1::StartExportResponse>(
        detail::find_method(service, "StartExport"), [this](const v1::StartExportRequest& request) {
            // The application exports anywhere; a socket client only into
            // the folder it was given, if any.
            return export_service.start_export(request, client_export_root());
        });
    // The preset methods pass on the request alone: no export folder is involved until an export
    // starts.
    registry.add_unary<v1::SaveExportPresetRequest, v1::SaveExportPresetResponse>(
        detail::find_method(service, "SaveExportPreset"),
        [this](const v1::SaveExportPresetRequest& request) {
            return export_service.save_export_preset(request);
        });
    registry.add_unary<v1::UpdateExportPresetRequest, v1::UpdateExportPresetResponse>(
        detail::find_method(service, "UpdateExportPreset"),
        [this](const v1::UpdateExportPresetRequest& request) {
            return export_service.update_export_preset(request);
        });
    registry.add_unary<v1::RenameExportPresetRequest, v1::RenameExportPresetResponse>(
        detail::find_method(service, "RenameExportPreset"),
        [this](const v1::RenameExportPresetRequest& request) {
            return export_service.rename_export_preset(request);
        });
    registry.add_unary<v1::DeleteExportPresetRequest, v1::DeleteExportPresetResponse>(
        detail::find_method(service, "DeleteExportPreset"),
        [this](const v1::DeleteExportPresetRequest& request) {
            return export_service.delete_export_preset(request);
        });
}

}  // namespace palomir::service
